#pragma once

#include "audio/decode/StereoFold.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <limits>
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
    // The read failed because the file no longer holds the frames it needed
    // (it was cut short on disk after it was opened).
    bool fileCut = false;
};

// Tells a streamed read of real audio from one that reached past what its
// file now holds. A file cut short on disk while it plays still "reads":
// JUCE's readers fill what they could not read with zero bytes (full-scale
// DC for unsigned 8-bit, silence for the rest) and report success. After
// each read the streaming thread asks heldFrames(): one stat of the path,
// and only when the same file (same device and inode) is now smaller than
// when it was opened, a look at its structure for the frames it still
// holds (WAV, AIFF, FLAC), or the share of its bytes left for other formats.
// A pipe or any other file that is not a regular one (a file still being
// written), a file that grew, one that is gone or was replaced by another
// under its name (the open reader still reads the old one) is never judged.
// Created on the thread that opens the reader, then used by one streaming
// thread at a time; never on the audio thread.
class StreamedFileCutCheck final
{
public:
    static constexpr std::int64_t allFrames = std::numeric_limits<std::int64_t>::max();

    StreamedFileCutCheck() = default;
    // `totalFrames`: the length the reader was opened with.
    StreamedFileCutCheck (const juce::File& file, std::int64_t totalFrames);

    // The frames from the start that the file still holds: allFrames while
    // it is not smaller than when it was opened.
    std::int64_t heldFrames (const juce::AudioFormatReader& reader);

    // What the operator is told: "<file> is shorter than when it was loaded".
    juce::String describeCut() const;

private:
    juce::File file;
    bool watched = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t openedBytes = 0;
    std::int64_t totalFrames = 0;
    std::int64_t lastBytes = -1;          // the size heldFrames last measured for
    std::int64_t lastHeld = allFrames;
};

// Where the streaming threads of the deck and the cue pads report a file
// they play from that no longer holds the audio they need (`why` is the
// sentence to show, naming the file). The program sets one handler at
// start-up and clears it before it goes; the handler is called on the
// streaming thread that found the fault (never the audio thread) and must
// hand the report on to the message thread itself. No handler: the report
// is only logged.
using StreamedFileFaultHandler = std::function<void (const juce::File& file, const juce::String& why)>;
void setStreamedFileFaultHandler (StreamedFileFaultHandler handler);
void reportStreamedFileFault (const juce::File& file, const juce::String& why);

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
// standard downmix for a declared 5.1 or 7.1 layout). A read that reaches
// past what the file now holds (StreamedFileCutCheck) fails, with fileCut
// set and the error naming the file.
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
    StreamedFileCutCheck cutCheck;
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
