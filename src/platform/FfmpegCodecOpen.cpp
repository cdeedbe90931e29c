/*
 * Opens an FFmpeg audio decoder and lends it a small set of reusable buffers for its output. The
 * open hooks the set into the context first, and FFmpeg then calls back into it whenever a frame
 * needs memory. A buffer's reference count tells whether a frame still uses it; requests the set
 * cannot serve go to FFmpeg's default allocator.
 */
#include "platform/FfmpegCodecOpen.h"

extern "C"
{
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <limits>
#include <mutex>

namespace tarvelo::platform
{

namespace
{
constexpr int planeAlignment = 64;
} // namespace

void quietenFfmpegLog()
{
    static std::once_flag quietLog;
    std::call_once (quietLog, [] { av_log_set_level (AV_LOG_QUIET); });
}

bool openDecoderWithPacketAndFrame (AVCodecContext* context, const AVCodec* decoder, bool keepAllSamples,
                                    DecoderFrameBuffers& frameBuffers, AVPacket*& packet, AVFrame*& frame)
{
    frameBuffers.attachTo (context, decoder);
    if (keepAllSamples)
        context->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (avcodec_open2 (context, decoder, nullptr) < 0)
        return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet != nullptr && frame != nullptr;
}

DecoderFrameBuffers::~DecoderFrameBuffers()
{
    // Drops only the set's own references: a buffer that a frame still holds lives until that
    // frame lets go.
    for (auto& buffer : held)
        av_buffer_unref (&buffer);
}

void DecoderFrameBuffers::attachTo (AVCodecContext* context, const AVCodec* decoder)
{
    // With one decoding thread (FFmpeg's default) every frame is asked for
    // on the caller's thread.
    if (decoder->type != AVMEDIA_TYPE_AUDIO || (decoder->capabilities & AV_CODEC_CAP_DR1) == 0
        || context->thread_count != 1)
        return;
    context->opaque = this;
    context->get_buffer2 = &DecoderFrameBuffers::provide;
}

AVBufferRef* DecoderFrameBuffers::freeBufferOfAtLeast (size_t bytes)
{
    AVBufferRef** freeSlot = nullptr;
    for (auto& buffer : held)
    {
        // A count of 1 is this set's own reference: no frame uses the buffer.
        const bool unused = buffer == nullptr || av_buffer_get_ref_count (buffer) == 1;
        if (! unused)
            continue;
        if (buffer != nullptr && buffer->size >= bytes)
            return buffer;
        // The search goes on past the first free slot, since a later one may already hold a large
        // enough buffer.
        if (freeSlot == nullptr)
            freeSlot = &buffer;
    }
    if (freeSlot == nullptr)
        return nullptr;
    // If the allocation fails the slot stays null and counts as unused on the next call.
    av_buffer_unref (freeSlot);
    *freeSlot = av_buffer_alloc (bytes);
    return *freeSlot;
}

int DecoderFrameBuffers::provide (AVCodecContext* context, AVFrame* frame, int flags)
{
    auto& self = *static_cast<DecoderFrameBuffers*> (context->opaque);
    const auto format = (AVSampleFormat) frame->format;
    const int channels = frame->ch_layout.nb_channels;
    const int planes = av_sample_fmt_is_planar (format) ? channels : 1;
    // Planes as FFmpeg's own pool sizes them (the samples rounded up to 32),
    // each starting on a 64-byte boundary as the decoders' vector code wants.
    int lineBytes = 0;
    if (channels < 1 || planes > AV_NUM_DATA_POINTERS
        || av_samples_get_buffer_size (&lineBytes, channels, frame->nb_samples, format, 0) < 0
        || lineBytes > std::numeric_limits<int>::max() - planeAlignment)
        return avcodec_default_get_buffer2 (context, frame, flags);
    // Rounds up to a multiple of 64: 32 bytes give (32 + 63) / 64 = 1, so 64. The limit checked
    // above keeps the addition within int.
    lineBytes = (lineBytes + planeAlignment - 1) / planeAlignment * planeAlignment;
    AVBufferRef* buffer = self.freeBufferOfAtLeast ((size_t) lineBytes * (size_t) planes);
    if (buffer == nullptr)
        return avcodec_default_get_buffer2 (context, frame, flags);

    // The frame's reference raises the count to 2; once the frame is unreferenced it is 1 again
    // and the buffer can be reused.
    frame->buf[0] = av_buffer_ref (buffer);
    if (frame->buf[0] == nullptr)
        return AVERROR (ENOMEM);
    frame->linesize[0] = lineBytes;
    // Enough only because planes is at most AV_NUM_DATA_POINTERS here.
    frame->extended_data = frame->data;
    for (int plane = 0; plane < planes; ++plane)
        frame->data[plane] = frame->buf[0]->data + (size_t) plane * (size_t) lineBytes;
    return 0;
}

} // namespace tarvelo::platform
