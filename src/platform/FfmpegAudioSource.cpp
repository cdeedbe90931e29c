/*
 * Decodes the first audio stream of a juce::InputStream with FFmpeg, as blocks of interleaved
 * float or 16-bit samples, or as the decoder's own float planes. open builds the chain from stream
 * callbacks to demuxer to decoder and fixes the output format; readNext then pulls frames, feeding
 * packets when the decoder asks, and seek moves the demuxer and resets the decoder. All of it
 * works on one State, whose destructor also cleans up after an open that stops halfway. The input
 * is held by pointer, so it must outlive the source.
 */
#include "platform/FfmpegAudioSource.h"

#include "platform/FfmpegCodecOpen.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <vector>

namespace tarvelo::platform
{

namespace
{
constexpr int ioBufferBytes = 65536;
// Four AAC packets of 1024 samples, or about three and a half MP3 frames of 1152; at 44.1 kHz it
// is about 93 ms.
constexpr int seekPrerollFrames = 4096;
constexpr AVRational hundredNanoseconds { 1, 10000000 };

// AVIOContext callbacks over a juce::InputStream (the opaque pointer).
int readFromStream (void* opaque, std::uint8_t* buffer, int size)
{
    auto& input = *static_cast<juce::InputStream*> (opaque);
    const int got = input.read (buffer, size);
    // A result of 0 or less becomes AVERROR_EOF, the end mark FFmpeg expects from a read callback
    // in place of 0.
    return got > 0 ? got : AVERROR_EOF;
}

std::int64_t seekStream (void* opaque, std::int64_t offset, int whence)
{
    auto& input = *static_cast<juce::InputStream*> (opaque);
    const auto total = input.getTotalLength();
    // AVSEEK_FORCE is a flag added to whence, so it is cleared before the comparisons. AVSEEK_SIZE
    // asks for the length and moves nothing.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : AVERROR (ENOSYS);

    std::int64_t target = 0;
    switch (whence)
    {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = input.getPosition() + offset; break;
        case SEEK_END:
            if (total < 0)
                return AVERROR (ENOSYS);
            target = total + offset;
            break;
        default: return AVERROR (EINVAL);
    }
    if (target < 0 || ! input.setPosition (target))
        return AVERROR (EIO);
    return target;
}

// True for an MPEG audio Layer III frame that carries a Xing, Info or VBRI
// tag instead of audio (the tag sits after the side information, or 32
// bytes after the header for VBRI).
bool isMp3TagFrame (const std::uint8_t* data, int size)
{
    // Eleven set sync bits, then layer bits 01, which mean Layer III.
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0 || ((data[1] >> 1) & 3) != 1)
        return false;
    const int version = (data[1] >> 3) & 3;
    if (version == 1)
        return false;
    const bool mpeg1 = version == 3;
    const bool mono = ((data[3] >> 6) & 3) == 3;
    // With the 4-byte header, the tag starts at byte 36 for MPEG-1 stereo, 21 for MPEG-1 mono or
    // MPEG-2 stereo, and 13 for MPEG-2 mono.
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const auto tagAt = [&] (int offset) {
        return offset + 4 <= size
               && (std::memcmp (data + offset, "Xing", 4) == 0 || std::memcmp (data + offset, "Info", 4) == 0);
    };
    // A cleared protection bit means a 2-byte CRC after the header; the tag is then looked for
    // both with and without that shift.
    const bool crc = (data[1] & 1) == 0;
    if (tagAt (4 + sideInfo) || (crc && tagAt (4 + 2 + sideInfo)))
        return true;
    return size >= 40 && std::memcmp (data + 36, "VBRI", 4) == 0;
}

// WAVE channel-mask bit index of each channel, -1 where the layout says none.
std::vector<int> positionsOf (const AVChannelLayout& layout)
{
    std::vector<int> positions ((size_t) std::max (0, layout.nb_channels), -1);
    // Without a native or custom order each channel stays -1. A native stereo layout gives 0 and
    // 1; 5.1 with side speakers gives 0, 1, 2, 3, 9, 10.
    if (layout.order != AV_CHANNEL_ORDER_NATIVE && layout.order != AV_CHANNEL_ORDER_CUSTOM)
        return positions;
    for (int i = 0; i < layout.nb_channels; ++i)
    {
        const auto channel = av_channel_layout_channel_from_index (&layout, (unsigned) i);
        // The first 18 speakers of FFmpeg's native order are the WAVE mask's.
        if (channel >= AV_CHAN_FRONT_LEFT && channel <= AV_CHAN_TOP_BACK_RIGHT)
            positions[(size_t) i] = (int) channel;
    }
    return positions;
}
} // namespace

struct FfmpegAudioSource::State
{
    // Works on a half-built State, as the FFmpeg calls here accept null. The container goes before
    // the I/O context it reads through, and the buffer is freed through io because FFmpeg may have
    // replaced the one given to it.
    ~State()
    {
        swr_free (&resampler);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&container);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Freed after the decoder (the destructor's body frees that first).
    DecoderFrameBuffers frameBuffers;
    SwrContext* resampler = nullptr;
    int resamplerInputFormat = -1;
    int streamIndex = -1;
    AVRational timeBase { 1, 1 };
    std::int64_t startTime = 0;
    bool decoderDrained = false;
    bool isMp3 = false;
    bool sentAudioPacket = false;
    bool planarFloat = false;
    // Reads from the container since audio was last handed out or a seek was made.
    int emptyRun = 0;
    // Backs DecodedBlock::data, so a block's samples last until the next read that converts.
    std::vector<std::uint8_t> converted;
    // The planes of the frame handed out last, kept referenced until the
    // next read.
    std::vector<const float*> planes;
};

std::unique_ptr<FfmpegAudioSource> FfmpegAudioSource::open (juce::InputStream& input, Options options)
{
    quietenFfmpegLog();

    auto st = std::make_unique<State>();
    // FFmpeg may free or replace this buffer, so it must come from av_malloc. It belongs to the
    // I/O context once that exists, hence the av_free below when making the context fails.
    auto* ioBuffer = static_cast<std::uint8_t*> (av_malloc (ioBufferBytes));
    if (ioBuffer == nullptr)
        return nullptr;
    st->io = avio_alloc_context (ioBuffer, ioBufferBytes, 0, &input, readFromStream, nullptr, seekStream);
    if (st->io == nullptr)
    {
        av_free (ioBuffer);
        return nullptr;
    }

    st->container = avformat_alloc_context();
    if (st->container == nullptr)
        return nullptr;
    st->container->pb = st->io;
    // Keeps avformat_close_input from closing pb, which State frees itself.
    st->container->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input (&st->container, nullptr, nullptr, nullptr) < 0)
        return nullptr; // the context is freed by FFmpeg on failure
    if (avformat_find_stream_info (st->container, nullptr) < 0)
        return nullptr;

    for (unsigned i = 0; i < st->container->nb_streams; ++i)
    {
        // The first audio stream wins; discarding the rest, such as cover art, spares the demuxer
        // work. readNext still checks the index, as a demuxer may return such packets all the
        // same.
        if (st->streamIndex < 0 && st->container->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            st->streamIndex = (int) i;
        else
            st->container->streams[i]->discard = AVDISCARD_ALL;
    }
    if (st->streamIndex < 0)
        return nullptr;

    AVStream* stream = st->container->streams[st->streamIndex];
    const AVCodec* decoder = avcodec_find_decoder (stream->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    st->codec = avcodec_alloc_context3 (decoder);
    if (st->codec == nullptr || avcodec_parameters_to_context (st->codec, stream->codecpar) < 0)
        return nullptr;
    st->codec->pkt_timebase = stream->time_base;
    st->isMp3 = stream->codecpar->codec_id == AV_CODEC_ID_MP3;
    st->planarFloat = options.planarFloat && options.allowFloat;
    if (! openDecoderWithPacketAndFrame (st->codec, decoder, options.keepAllSamples, st->frameBuffers, st->packet,
                                        st->frame))
        return nullptr;

    DecodedStreamFormat format;
    format.channels = st->codec->ch_layout.nb_channels;
    format.sampleRate = st->codec->sample_rate;
    if (format.channels < 1 || format.sampleRate < 1)
        return nullptr;
    format.sampleFormat = options.allowFloat ? DecodedSampleFormat::float32 : DecodedSampleFormat::int16;
    format.bytesPerFrame = format.channels * (format.sampleFormat == DecodedSampleFormat::float32 ? 4 : 2);

    st->timeBase = stream->time_base;
    // Subtracted from frame timestamps and added to seek targets, so callers count from 0.
    st->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

    std::int64_t duration100ns = 0, durationFrames = 0;
    // The stream's own duration is preferred. The container's is in microseconds: 2500000 becomes
    // 25000000 units of 100 ns and, at 48 kHz, 120000 frames. With neither, both stay 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    {
        duration100ns = av_rescale_q (stream->duration, stream->time_base, hundredNanoseconds);
        durationFrames = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, format.sampleRate });
    }
    else if (st->container->duration != AV_NOPTS_VALUE && st->container->duration > 0)
    {
        duration100ns = av_rescale (st->container->duration, 10000000, AV_TIME_BASE);
        durationFrames = av_rescale (st->container->duration, format.sampleRate, AV_TIME_BASE);
    }
    const bool estimated = st->container->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;

    std::unique_ptr<FfmpegAudioSource> source (new FfmpegAudioSource (std::move (st)));
    source->outputFormat = format;
    source->positions = positionsOf (source->state->codec->ch_layout);
    source->duration100ns = duration100ns;
    source->durationInFrames = durationFrames;
    source->durationEstimated = estimated;
    return source;
}

FfmpegAudioSource::FfmpegAudioSource (std::unique_ptr<State> s) : state (std::move (s)) {}

FfmpegAudioSource::~FfmpegAudioSource() = default;

juce::String FfmpegAudioSource::containerName() const
{
    return juce::String (state->container->iformat->name);
}

juce::String FfmpegAudioSource::codecName() const
{
    return juce::String (avcodec_get_name (state->codec->codec_id));
}

bool FfmpegAudioSource::seek (std::int64_t hundredNs)
{
    auto& st = *state;
    // Land a little before the wanted time: decoders of overlapped or
    // bit-reservoir formats (AAC, MP3) only produce settled output from the
    // second packet after a jump. The caller discards what comes before.
    const auto wanted = av_rescale_q_rnd (std::max<std::int64_t> (0, hundredNs), hundredNanoseconds, st.timeBase,
                                          AV_ROUND_DOWN);
    const auto preroll = av_rescale_q (seekPrerollFrames, AVRational { 1, outputFormat.sampleRate }, st.timeBase);
    // With a time base of 1/44100 and a start of 0, one second is 44100 and the target 40004. Near
    // the beginning it falls below the start time, which the open lower bound allows.
    const auto target = wanted - preroll + st.startTime;
    // First a landing at or before the target is asked for; if that fails, a later point is
    // accepted too.
    if (avformat_seek_file (st.container, st.streamIndex, INT64_MIN, target, target, 0) < 0
        && avformat_seek_file (st.container, st.streamIndex, INT64_MIN, target, INT64_MAX, 0) < 0)
        return false;
    // Drops frames from the old place, and lets a drained decoder take packets again.
    avcodec_flush_buffers (st.codec);
    st.decoderDrained = false;
    st.emptyRun = 0;
    // Back at the start, a leading tag frame may come again.
    st.sentAudioPacket = target > st.startTime;
    return true;
}

// Asks the decoder first and reads a packet when it answers EAGAIN, since one packet may give
// several frames or none.
DecodedBlock FfmpegAudioSource::readNext()
{
    auto& st = *state;
    DecodedBlock block;
    for (;;)
    {
        int result = avcodec_receive_frame (st.codec, st.frame);
        if (result == 0)
        {
            const int frames = st.frame->nb_samples;
            if (frames <= 0)
            {
                av_frame_unref (st.frame);
                continue;
            }
            // The caller was told one format at open, and the buffer sizes below rest on it, so a
            // frame with another rate or channel count is dropped and reported.
            if (st.frame->sample_rate != outputFormat.sampleRate
                || st.frame->ch_layout.nb_channels != outputFormat.channels)
            {
                av_frame_unref (st.frame);
                block.status = DecodedBlock::Status::formatChanged;
                return block;
            }

            const auto timestamp = st.frame->pts != AV_NOPTS_VALUE ? st.frame->pts : st.frame->best_effort_timestamp;
            // With a time base of 1/44100 and a start of 1105, pts 45205 becomes 10000000, one
            // second.
            const auto timestamp100ns = timestamp != AV_NOPTS_VALUE
                                            ? av_rescale_q (timestamp - st.startTime, st.timeBase, hundredNanoseconds)
                                            : DecodedBlock::unknownTimestamp;

            // Packed float with one channel has the same layout as a single plane, so mono needs
            // no conversion either.
            if (st.planarFloat
                && (st.frame->format == AV_SAMPLE_FMT_FLTP
                    || (st.frame->format == AV_SAMPLE_FMT_FLT && outputFormat.channels == 1)))
            {
                // Handed out as the decoder made it; the frame is released
                // by the next receive.
                st.planes.resize ((size_t) outputFormat.channels);
                for (int c = 0; c < outputFormat.channels; ++c)
                    st.planes[(size_t) c] = reinterpret_cast<const float*> (st.frame->extended_data[c]);
                st.emptyRun = 0;
                block.status = DecodedBlock::Status::audio;
                block.planes = st.planes.data();
                block.frames = frames;
                block.timestamp100ns = timestamp100ns;
                return block;
            }

            // Made at the first frame that needs converting and again when the decoder changes its
            // sample format. Rate and layout are equal on both sides, so output room for as many
            // samples as came in is enough.
            if (st.resampler == nullptr || st.resamplerInputFormat != st.frame->format)
            {
                swr_free (&st.resampler);
                const auto outFormat = outputFormat.sampleFormat == DecodedSampleFormat::float32 ? AV_SAMPLE_FMT_FLT
                                                                                                 : AV_SAMPLE_FMT_S16;
                if (swr_alloc_set_opts2 (&st.resampler, &st.frame->ch_layout, outFormat, st.frame->sample_rate,
                                         &st.frame->ch_layout, (AVSampleFormat) st.frame->format,
                                         st.frame->sample_rate, 0, nullptr)
                        < 0
                    || swr_init (st.resampler) < 0)
                {
                    swr_free (&st.resampler);
                    av_frame_unref (st.frame);
                    return block; // failed
                }
                st.resamplerInputFormat = st.frame->format;
            }

            st.converted.resize ((size_t) frames * (size_t) outputFormat.bytesPerFrame);
            std::uint8_t* out = st.converted.data();
            const int got = swr_convert (st.resampler, &out, frames, (const std::uint8_t**) st.frame->extended_data,
                                         frames);
            av_frame_unref (st.frame);
            if (got < 0)
                return block; // failed
            if (got == 0)
                continue;

            st.emptyRun = 0;
            block.status = DecodedBlock::Status::audio;
            block.data = st.converted.data();
            block.frames = got;
            block.timestamp100ns = timestamp100ns;
            return block;
        }
        if (result == AVERROR_EOF)
        {
            block.status = DecodedBlock::Status::endOfStream;
            return block;
        }
        if (result == AVERROR_INVALIDDATA)
        {
            block.status = DecodedBlock::Status::decodeError;
            return block;
        }
        if (result != AVERROR (EAGAIN))
            return block; // failed

        // The decoder wants input.
        if (st.decoderDrained)
        {
            block.status = DecodedBlock::Status::endOfStream;
            return block;
        }
        // Counts packets of other streams and skipped tag frames too, so a file without decodable
        // audio cannot hold the loop for ever.
        if (++st.emptyRun > maxConsecutiveEmptyReads)
            return block; // failed

        result = av_read_frame (st.container, st.packet);
        // An error at the end of the input, as in a file cut short, counts as the end, so what the
        // decoder still holds is handed out.
        if (result == AVERROR_EOF || (result < 0 && avio_feof (st.container->pb)))
        {
            st.decoderDrained = true;
            // The null packet starts draining: the decoder gives its delayed frames, then
            // AVERROR_EOF.
            avcodec_send_packet (st.codec, nullptr);
            continue;
        }
        if (result < 0)
            return block; // failed
        if (st.packet->stream_index != st.streamIndex
            || (st.isMp3 && ! st.sentAudioPacket && isMp3TagFrame (st.packet->data, st.packet->size)))
        {
            av_packet_unref (st.packet);
            continue;
        }
        st.sentAudioPacket = true;
        result = avcodec_send_packet (st.codec, st.packet);
        av_packet_unref (st.packet);
        if (result == AVERROR_INVALIDDATA)
        {
            block.status = DecodedBlock::Status::decodeError;
            return block;
        }
        if (result < 0 && result != AVERROR (EAGAIN))
            return block; // failed
    }
}

} // namespace tarvelo::platform
