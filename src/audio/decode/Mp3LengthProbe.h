#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// What a walk over an MP3 file's frames found. frameCount 0 means nothing
// usable (every field then 0 or false).
struct Mp3LengthProbe
{
    std::int64_t totalSamples = 0;  // frames × samples per frame (1152 MPEG-1, 576 MPEG-2/2.5)
    std::int32_t sampleRate = 0;
    std::int64_t frameCount = 0;
    bool exact = false;     // the walk ended cleanly at the end of the file or at trailing tags
    bool tooLarge = false;  // over 256 MiB: the walk stopped after the first counted frame
};

// Files above this size are not walked past their first audio frame.
inline constexpr std::int64_t mp3WalkSizeLimit = 268435456;

// Where the counted frames of a walk lie: the counted frames follow one
// another without a gap, so the byte offset of every `stride`-th one is
// enough to find any of them by stepping over headers.
struct Mp3FrameIndex
{
    static constexpr int stride = 32;
    // offsets[k]: where counted frame k × stride starts.
    std::vector<std::int64_t> offsets;
    // The last counted frame was cut short by one or two bytes (an encoder's
    // empty filler frame; see acceptsTruncatedFinalMp3Frame).
    bool truncatedFinalFrame = false;
};

// Counts the audio frames of an MPEG Layer III file without decoding it:
// skips one leading ID3v2 tag and a Xing/Info/VBRI frame, accepts an
// encoder's filler frame cut short by one or two bytes, and strips up to
// eight trailing APE/ID3v1 tags. Never throws for bad content. A walk that
// shouldStop ends (asked every 1024 steps) gives the empty result.
Mp3LengthProbe probeMp3ExactLength (const juce::File& file, const DecodeStopPredicate& shouldStop = {});
// The same walk, also noting where the counted frames lie (`index` is
// filled when the result counts frames).
Mp3LengthProbe probeMp3ExactLength (const juce::File& file, Mp3FrameIndex& index,
                                    const DecodeStopPredicate& shouldStop = {});

// What a valid Layer III frame header says of its frame, as the walk reads it.
struct Mp3FrameLayout
{
    int frameLength = 0;
    int samplesPerFrame = 0;
    int sampleRate = 0;
    // Bytes before the frame's main data: header, CRC and side information.
    int mainDataOffset = 0;
    // How far back into earlier frames its main data may begin (the bit
    // reservoir: 511 bytes for MPEG-1, 255 for MPEG-2 and 2.5).
    int maxReservoirBytes = 0;
};
// False (and an empty layout) for an invalid header.
bool readMp3FrameLayout (const std::uint8_t header[4], Mp3FrameLayout& layout);

// True when the bytes right after one leading ID3v2 tag (or the file's
// first bytes) are a valid Layer III frame header: nothing foreign stands
// before the first frame, where JUCE's reader expects it.
bool mp3StartsWithFrame (const juce::File& file);

// Internal steps of the walk, exposed for tests.
bool acceptsTruncatedFinalMp3Frame (juce::InputStream& stream, std::int64_t framePosition, std::int64_t fileLength,
                                    int frameLength, const std::uint8_t header[4]);
bool mp3TrailingTagsReachEnd (juce::InputStream& stream, std::int64_t position, std::int64_t end);

} // namespace tarvelo
