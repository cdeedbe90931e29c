#pragma once

#include "audio/decode/Mp3LengthProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

namespace platform
{
class FfmpegPacketDecoder;
}

// Reads an MP3 whose frame walk came out whole: the frames the walk counted
// are cut from the file by their headers and decoded one by one through
// FFmpeg's decoder (platform::FfmpegPacketDecoder), no demuxer or parser
// between, into 32-bit float. Every frame gives all its samples (the
// program's MP3 convention: the walk's frames × samples per frame, no
// gapless trimming), so the length is the walk's.
//
// A jump lands on the frame asked for: the decoder starts again a few frames
// earlier, enough of them to fill the bit reservoir of the frame before the
// wanted one, and drops what they decode, so reading from any frame gives
// the samples a decode from the start gives there. A counted frame that does
// not decode fails the read (the caller may then turn to FFmpeg's demuxing
// reader, which leaves such frames out). Used by one thread at a time.
class Mp3FrameReader final : public juce::AudioFormatReader
{
public:
    static constexpr const char* formatName = "MP3 (frames)";

    // Null when the file cannot be read, FFmpeg's decoder cannot be had, or
    // the first frame does not decode at the walk's rate. `walk` must count
    // frames and `index` be its frame index.
    static std::unique_ptr<Mp3FrameReader> open (const juce::File& file, const Mp3LengthProbe& walk,
                                                 Mp3FrameIndex index);

    ~Mp3FrameReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    Mp3FrameReader (juce::InputStream* input, const Mp3LengthProbe& walk, Mp3FrameIndex index,
                    std::unique_ptr<platform::FfmpegPacketDecoder> decoder);

    struct FrameBytes
    {
        const std::uint8_t* data = nullptr;
        int length = 0;
        int samples = 0;
    };

    const std::uint8_t* bytesAt (std::int64_t offset, int count);
    bool frameAt (std::int64_t offset, std::int64_t frame, FrameBytes& bytes);
    bool moveTo (std::int64_t frame);
    bool decodeNext (bool keep);
    bool jumpTo (std::int64_t frame);
    bool loadFrame (std::int64_t frame);

    std::unique_ptr<platform::FfmpegPacketDecoder> decoder;
    Mp3FrameIndex index;
    std::int64_t frameCount = 0;
    int samplesPerFrame = 0;
    int walkRate = 0;
    std::int64_t fileLength = 0;

    // A window of the file's bytes, read in large pieces.
    std::vector<std::uint8_t> window;
    std::int64_t windowStart = 0;
    int windowBytes = 0;
    // The last frame, cut short in the file, completed with its filler.
    std::vector<std::uint8_t> completedFinalFrame;

    // The frame the decoder takes next and where it starts.
    std::int64_t nextFrame = 0;
    std::int64_t nextOffset = 0;
    // The decoded frame at hand (-1: none) and its samples, valid until the
    // decoder's next call.
    std::int64_t heldFrame = -1;
    const float* const* heldPlanes = nullptr;
};

} // namespace tarvelo
