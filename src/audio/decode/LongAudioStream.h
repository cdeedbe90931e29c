#pragma once

#include "audio/decode/StereoFold.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace tarvelo
{

// One decoded frame range of a file, two channels at the file's own rate.
// Owns its samples; movable.
struct DecodedAudioFile
{
    bool ok = false;
    double targetRate = 0.0;
    double sourceRate = 48000.0;
    std::int64_t totalFrames = 0;
    std::int32_t channels = 2;
    std::int32_t reserved = 0;
    std::int32_t sourceChannels = 0;
    juce::AudioBuffer<float> audio;
    std::int64_t startFrame = 0;
    std::int64_t frameCount = 0;
    juce::String error;
};

namespace stream
{
// Decodes any frame range of one open file on request.
class LongAudioStreamDecodeSession
{
public:
    virtual ~LongAudioStreamDecodeSession() = default;
    virtual DecodedAudioFile read (std::int64_t startFrame, std::int32_t frameCount) = 0;
};
} // namespace stream

// A session over one reader of one file (openDecodeSource's: an MP3 through
// its frame reader, whose jumps land exactly, a damaged one through the
// FFmpeg layer). Created on the thread that asks for it and used by one
// thread at a time; nothing is cached between reads, and a read that does
// not continue the previous one seeks and decodes again, an MP3 read by
// JUCE's reader (without FFmpeg) with readSamplesWithPreroll's 8192-frame
// pre-roll. An MP3 whose frame reader or JUCE's reader fails on it goes to
// FFmpeg's demuxing reader from then on. The range
// is clamped to the file; a mono file fills both result channels, and a
// file of more than two channels folds to stereo as a full decode does (the
// standard downmix for a declared 5.1 or 7.1 layout).
class RealLongAudioStreamSession final : public stream::LongAudioStreamDecodeSession
{
public:
    DecodedAudioFile read (std::int64_t startFrame, std::int32_t frameCount) override;

    double getSourceRate() const noexcept { return sourceRate; }
    std::int64_t getTotalFrames() const noexcept { return totalFrames; }
    std::int32_t getSourceChannels() const noexcept { return sourceChannels; }

private:
    friend std::unique_ptr<RealLongAudioStreamSession> createLongAudioStreamSession (const juce::File&, double);

    // Reads [first, first + length) into the two channels of `audio`.
    bool readRange (std::int64_t first, int length, juce::AudioBuffer<float>& audio);
    // Reads the range into every channel of `destination` (two for a mono or
    // stereo file, else one per source channel).
    bool readSourceRange (std::int64_t first, int length, juce::AudioBuffer<float>& destination);

    juce::AudioFormatManager formats;
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    double targetRate = 0.0;
    double sourceRate = 48000.0;
    std::int64_t totalFrames = 0;
    std::int32_t channels = 2;
    std::int32_t reserved = 0;
    std::int32_t sourceChannels = 0;
    bool prerollJumps = false;
    bool mayTurnToFfmpeg = false;
    StereoFold fold;                        // used for more than two source channels
    juce::AudioBuffer<float> sourceScratch; // their frames before the fold
    std::int64_t nextFrame = -1; // where the reader stands after the last read, -1 when unknown
};

// Null when the file is missing, has no reader or no positive exact length.
std::unique_ptr<RealLongAudioStreamSession> createLongAudioStreamSession (const juce::File& file, double targetRate);
std::unique_ptr<stream::LongAudioStreamDecodeSession> openLongAudioStream (const juce::File& file, double targetRate);

// Reads `count` frames from `start` into `destination` at `destinationStart`,
// decoding up to 8192 frames before `start` first so that a compressed
// decoder has settled. False for a negative start, a count below 1, a range
// that does not fit the destination or a read (count plus pre-roll) of more
// frames than one buffer can hold.
bool readSamplesWithPreroll (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination,
                             int destinationStart, std::int64_t start, int count);

} // namespace tarvelo
