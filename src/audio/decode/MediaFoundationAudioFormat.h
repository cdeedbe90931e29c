#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

namespace platform
{
class FfmpegAudioSource;
}

// The program's own format for AAC/M4A/M4B files (".m4a", ".aac", ".m4b"),
// registered last in every format set. It reads, never writes; its readers
// decode through our FFmpeg layer (platform/FfmpegAudioSource).
class MediaFoundationAudioFormat final : public juce::AudioFormat
{
public:
    static constexpr const char* formatName = "AAC/M4A (Media Foundation)";

    MediaFoundationAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // An MfAacReader, or null when the media cannot be opened or reports no
    // duration.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};

// Reads one AAC/M4A stream. Hands out 32-bit float (16-bit integer samples
// when float output cannot be had); the length is the container's duration
// at the stream's rate, or, for raw ADTS whose duration is only an estimate,
// the count of decoded frames. Reading straight on continues the decode;
// any other start position seeks (with a short decoder pre-roll), except in
// raw streams without a sample index, which are decoded forward to the
// wanted frame. Past the end of the stream it yields silence. Used by one
// thread at a time.
//
// The same reader, opened with keepAllSamples, serves any media FFmpeg can
// read (an MP3 that the frame reader cannot take whole): every coded sample,
// no gapless trimming, the length given by the caller.
class MfAacReader final : public juce::AudioFormatReader
{
public:
    struct Options
    {
        bool allowFloatOutput = true;
        // Every coded sample (priming and padding too), as an MP3 counts them.
        bool keepAllSamples = false;
        // The length to report when above 0 (nothing is counted then);
        // otherwise the container's duration, or a decode count for raw
        // streams. With keepAllSamples nothing is ever counted: the length is
        // knownLength or the container's estimate, and the reader opens even
        // when that is 0 (its owner sets lengthInSamples).
        std::int64_t knownLength = 0;
        const char* formatName = MediaFoundationAudioFormat::formatName;
    };

    // Takes ownership of `source` (released through the base class).
    explicit MfAacReader (juce::InputStream* source, bool allowFloatOutput = true);
    MfAacReader (juce::InputStream* source, const Options& options);
    ~MfAacReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    bool isOpen() const noexcept { return decoder != nullptr && sampleRate > 0.0; }
    bool isFloatOutput() const noexcept { return isFloat; }
    // Speaker places of the channels (WAVE channel-mask bit indices, -1
    // where the stream does not say).
    std::vector<int> channelPositions() const;
    // The container's own length of the stream in frames (0 when unknown),
    // whatever length the reader reports.
    std::int64_t containerLength() const noexcept { return containerFrames; }

private:
    bool openDecoder (bool allowFloatOutput);
    std::int64_t countDecodedFrames();
    bool readNextBlock (std::int64_t wantedStart, bool afterSeek, int wantedFrames);

    std::unique_ptr<platform::FfmpegAudioSource> decoder;
    std::vector<int> positions;
    // The frames at hand: interleaved in `decoded`, or the decoder's own
    // planes (valid until its next read); neither at the end of the stream,
    // where the frames at hand are silence.
    std::vector<std::uint8_t> decoded;
    const float* const* decodedPlanes = nullptr;
    std::int64_t bufferStart = 0;
    std::int64_t bufferEnd = 0;
    int bytesPerFrame = 0;
    bool isFloat = true;
    bool floatAllowed = true;
    bool keepAll = false;
    std::int64_t containerFrames = 0;
    bool seekByDecoding = false;
    bool producedAudio = false;
    bool sawDecodeError = false;
};

// Counts every frame of a media file by decoding it whole, with gapless
// trimming off (an MP3 is never shorter than its frames × samples per
// frame). Fails (0, rate 0) on an unreadable file, a read error, a change of
// rate or channels, more than 4096 empty reads in a row, more than
// 2,073,600,000 frames, or when shouldStop answered true. A packet that
// does not decode fails the measurement too, except in an MP3: there a
// damaged frame has no samples, as every MP3 reader of the program treats
// it. The process-wide exact-length decoder.
std::int64_t measureLengthWithMediaFoundation (const juce::File& file, double& sampleRate,
                                               const DecodeStopPredicate& shouldStop = {});

// Copies interleaved frames into separate channel arrays. Destination
// channels past `sourceChannels` are zero-filled; null ones are skipped.
void deinterleaveFloatFrames (const float* source, int sourceChannels, int* const* dest, int destChannels,
                              int destOffset, int frames);
// 16-bit samples become 32-bit integers shifted left by 16.
void deinterleavePcm16Frames (const std::int16_t* source, int sourceChannels, int* const* dest, int destChannels,
                              int destOffset, int frames);

} // namespace tarvelo
