#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_core/juce_core.h>

#include <cstdint>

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

// Counts the audio frames of an MPEG Layer III file without decoding it:
// skips one leading ID3v2 tag and a Xing/Info/VBRI frame, accepts an
// encoder's filler frame cut short by one or two bytes, and strips up to
// eight trailing APE/ID3v1 tags. Never throws for bad content. A walk that
// shouldStop ends (asked every 1024 steps) gives the empty result.
Mp3LengthProbe probeMp3ExactLength (const juce::File& file, const DecodeStopPredicate& shouldStop = {});

// True when the bytes right after one leading ID3v2 tag (or the file's
// first bytes) are a valid Layer III frame header: nothing foreign stands
// before the first frame, where JUCE's reader expects it.
bool mp3StartsWithFrame (const juce::File& file);

// Internal steps of the walk, exposed for tests.
bool acceptsTruncatedFinalMp3Frame (juce::InputStream& stream, std::int64_t framePosition, std::int64_t fileLength,
                                    int frameLength, const std::uint8_t header[4]);
bool mp3TrailingTagsReachEnd (juce::InputStream& stream, std::int64_t position, std::int64_t end);

} // namespace tarvelo
