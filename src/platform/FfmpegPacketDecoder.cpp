#include "platform/FfmpegPacketDecoder.h"

#include "platform/FfmpegCodecOpen.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

namespace tarvelo::platform
{

namespace
{
// The largest MPEG audio frame is under 3 kB: one buffer serves them all.
constexpr size_t minimumPacketBuffer = 4096;
} // namespace

struct FfmpegPacketDecoder::State
{
    ~State()
    {
        av_buffer_unref (&packetBytes);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
    }

    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    // The packets' bytes, in a buffer of the decoder's own that it takes a
    // reference to: FFmpeg copies a packet that does not own its bytes into
    // a buffer it allocates for each packet. Used again once the decoder has
    // let go of it.
    AVBufferRef* packetBytes = nullptr;
    AVFrame* frame = nullptr;
    // Freed after the decoder (the destructor's body frees that first).
    DecoderFrameBuffers frameBuffers;
    // The planes of the frame handed out last; the frame stays referenced
    // until the next call.
    const float* planes[AV_NUM_DATA_POINTERS] {};
};

std::unique_ptr<FfmpegPacketDecoder> FfmpegPacketDecoder::open (Codec codec)
{
    quietenFfmpegLog();
    const AVCodecID id = codec == Codec::mp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_NONE;
    const AVCodec* decoder = avcodec_find_decoder (id);
    if (decoder == nullptr)
        return nullptr;
    auto st = std::make_unique<State>();
    st->codec = avcodec_alloc_context3 (decoder);
    // Every coded sample: nothing is trimmed at either end.
    if (st->codec == nullptr
        || ! openDecoderWithPacketAndFrame (st->codec, decoder, true, st->frameBuffers, st->packet, st->frame))
        return nullptr;
    return std::unique_ptr<FfmpegPacketDecoder> (new FfmpegPacketDecoder (std::move (st)));
}

FfmpegPacketDecoder::FfmpegPacketDecoder (std::unique_ptr<State> s) : state (std::move (s)) {}

FfmpegPacketDecoder::~FfmpegPacketDecoder() = default;

void FfmpegPacketDecoder::reset()
{
    av_frame_unref (state->frame);
    avcodec_flush_buffers (state->codec);
}

FfmpegPacketDecoder::Output FfmpegPacketDecoder::decode (const std::uint8_t* data, int size)
{
    auto& st = *state;
    Output out;
    av_frame_unref (st.frame);

    if (data == nullptr || size <= 0)
        return out; // failed: nothing to decode
    const auto wanted = (size_t) size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (st.packetBytes == nullptr || st.packetBytes->size < wanted || ! av_buffer_is_writable (st.packetBytes))
    {
        av_buffer_unref (&st.packetBytes);
        st.packetBytes = av_buffer_alloc (std::max<size_t> (wanted, minimumPacketBuffer));
        if (st.packetBytes == nullptr)
            return out; // failed
    }
    std::memcpy (st.packetBytes->data, data, (size_t) size);
    std::memset (st.packetBytes->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    st.packet->buf = av_buffer_ref (st.packetBytes);
    if (st.packet->buf == nullptr)
        return out; // failed
    st.packet->data = st.packetBytes->data;
    st.packet->size = size;
    int result = avcodec_send_packet (st.codec, st.packet);
    av_packet_unref (st.packet);
    if (result == AVERROR_INVALIDDATA)
    {
        out.status = Output::Status::decodeError;
        return out;
    }
    if (result < 0)
        return out; // failed

    result = avcodec_receive_frame (st.codec, st.frame);
    if (result == AVERROR (EAGAIN))
    {
        out.status = Output::Status::noAudio;
        return out;
    }
    if (result == AVERROR_INVALIDDATA)
    {
        out.status = Output::Status::decodeError;
        return out;
    }
    if (result < 0)
        return out; // failed

    const int channels = st.frame->ch_layout.nb_channels;
    const bool planarFloat = st.frame->format == AV_SAMPLE_FMT_FLTP
                             || (st.frame->format == AV_SAMPLE_FMT_FLT && channels == 1);
    if (! planarFloat || channels < 1 || channels > AV_NUM_DATA_POINTERS || st.frame->nb_samples < 0)
    {
        av_frame_unref (st.frame);
        return out; // failed: a decoder of another sample format
    }
    for (int c = 0; c < channels; ++c)
        st.planes[c] = reinterpret_cast<const float*> (st.frame->extended_data[c]);
    out.status = st.frame->nb_samples > 0 ? Output::Status::audio : Output::Status::noAudio;
    out.planes = st.planes;
    out.frames = st.frame->nb_samples;
    out.channels = channels;
    out.sampleRate = st.frame->sample_rate;
    return out;
}

} // namespace tarvelo::platform
