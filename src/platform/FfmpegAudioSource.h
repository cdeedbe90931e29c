#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo::platform
{

// Decoded samples are handed out interleaved, as 32-bit float or, when float
// is not wanted or cannot be had, as signed 16-bit integers.
enum class DecodedSampleFormat
{
    float32,
    int16,
};

struct DecodedStreamFormat
{
    int channels = 0;
    int sampleRate = 0;
    DecodedSampleFormat sampleFormat = DecodedSampleFormat::float32;
    int bytesPerFrame = 0;
};

// One step of a decode: a block of interleaved frames, the end of the stream,
// or why nothing came.
struct DecodedBlock
{
    enum class Status
    {
        audio,          // `frames` frames at `data`
        endOfStream,
        formatChanged,  // the stream changed rate or channels mid-way
        decodeError,    // a packet could not be decoded (the stream goes on)
        failed,         // reading the media failed or too many empty reads in a row
    };

    static constexpr std::int64_t unknownTimestamp = INT64_MIN;

    Status status = Status::failed;
    const std::uint8_t* data = nullptr;  // valid until the next call on the source
    // Instead of `data`, for a source opened with planarFloat whose decoder
    // gives planar float: one array of `frames` floats per channel, as the
    // decoder made them (valid until the next call on the source).
    const float* const* planes = nullptr;
    int frames = 0;
    // Presentation time of the first frame in 100-ns units from the stream's
    // start, or unknownTimestamp.
    std::int64_t timestamp100ns = unknownTimestamp;
};

// Our own decoding layer over FFmpeg (libavformat, libavcodec,
// libswresample): opens the first audio stream of a media file read through a
// juce::InputStream, decodes it packet by packet into interleaved blocks, and
// seeks by presentation time. One source belongs to one thread at a time.
class FfmpegAudioSource final
{
public:
    struct Options
    {
        // Hand out 32-bit float when possible; false forces 16-bit output.
        bool allowFloat = true;
        // Keep the encoder's priming and padding samples instead of trimming
        // them (gapless trimming off): every coded sample is counted.
        bool keepAllSamples = false;
        // Where the decoder gives planar float (AAC, MP3, Vorbis, Opus do)
        // and float is allowed, hand its planes out as they are, without a
        // conversion to interleaved frames (DecodedBlock::planes).
        bool planarFloat = false;
    };

    // A run of more than this many reads that produce no audio fails the read.
    static constexpr int maxConsecutiveEmptyReads = 4096;

    // Opens `input` (not owned; it must outlive the source). Null when the
    // media cannot be opened, has no audio stream or no decoder for it.
    static std::unique_ptr<FfmpegAudioSource> open (juce::InputStream& input, Options options);

    ~FfmpegAudioSource();
    FfmpegAudioSource (const FfmpegAudioSource&) = delete;
    FfmpegAudioSource& operator= (const FfmpegAudioSource&) = delete;

    const DecodedStreamFormat& format() const noexcept { return outputFormat; }

    // The container's duration of the audio stream in 100-ns units, 0 when it
    // reports none.
    std::int64_t durationHundredNs() const noexcept { return duration100ns; }
    // The container's duration converted to frames at the stream's rate
    // without rounding through 100-ns units; 0 when unknown.
    std::int64_t durationFrames() const noexcept { return durationInFrames; }
    // True when the demuxer only estimated the duration (from the bitrate, as
    // for raw ADTS AAC): the length then has to come from counting.
    bool durationIsEstimate() const noexcept { return durationEstimated; }
    // Short name of the container FFmpeg found ("mov,mp4,m4a,3gp,3g2,mj2", "aac", "mp3", …).
    juce::String containerName() const;
    // Short name of the audio codec ("aac", "mp3", "flac", …).
    juce::String codecName() const;

    // Where each channel of the stream plays, as the bit index of the
    // speaker in a WAVE channel mask (0 front left, 1 front right, 2 front
    // centre, 3 LFE, 4 back left, 5 back right, … 9 side left, 10 side
    // right); -1 for a channel whose place the stream does not say.
    const std::vector<int>& channelPositions() const noexcept { return positions; }

    // Moves to the packet at or before the given presentation time; the next
    // block carries its own timestamp. False when the move fails.
    bool seek (std::int64_t hundredNs);

    // Decodes until a block of audio, the end of the stream or a failure.
    // An MP3's leading Xing, Info or VBRI frame is never audio: it is
    // dropped wherever it sits (the demuxer only skips it at the very start).
    DecodedBlock readNext();

    struct State;

private:
    explicit FfmpegAudioSource (std::unique_ptr<State>);

    std::unique_ptr<State> state;
    DecodedStreamFormat outputFormat;
    std::vector<int> positions;
    std::int64_t duration100ns = 0;
    std::int64_t durationInFrames = 0;
    bool durationEstimated = false;
};

} // namespace tarvelo::platform
