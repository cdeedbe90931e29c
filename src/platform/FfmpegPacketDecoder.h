#pragma once

#include <cstdint>
#include <memory>

namespace tarvelo::platform
{

// A bare FFmpeg audio decoder without a container: the caller cuts the
// stream into packets (one coded frame each) and hands them in one by one;
// each packet gives back its decoded frames as planar 32-bit float. Used by
// readers that find frame boundaries themselves (the MP3 frame reader), so
// no demuxer or parser runs and no sample is converted or copied on the way.
// One decoder belongs to one thread at a time.
class FfmpegPacketDecoder final
{
public:
    enum class Codec
    {
        mp3,
    };

    struct Output
    {
        enum class Status
        {
            audio,       // `frames` frames in `planes`, one plane per channel
            noAudio,     // the packet was taken but gave no frames yet
            decodeError, // the packet does not decode
            failed,      // the decoder cannot go on
        };

        Status status = Status::failed;
        // Valid until the next call on the decoder.
        const float* const* planes = nullptr;
        int frames = 0;
        int channels = 0;
        int sampleRate = 0;
    };

    // Null when FFmpeg or its decoder for `codec` cannot be had.
    static std::unique_ptr<FfmpegPacketDecoder> open (Codec codec);

    ~FfmpegPacketDecoder();
    FfmpegPacketDecoder (const FfmpegPacketDecoder&) = delete;
    FfmpegPacketDecoder& operator= (const FfmpegPacketDecoder&) = delete;

    // Decodes one packet of `size` bytes at `data` (copied: the caller may
    // reuse its buffer at once).
    Output decode (const std::uint8_t* data, int size);

    // Forgets everything decoded so far (filter and overlap state, an MP3's
    // bit reservoir), as before a jump.
    void reset();

    struct State;

private:
    explicit FfmpegPacketDecoder (std::unique_ptr<State>);
    std::unique_ptr<State> state;
};

} // namespace tarvelo::platform
