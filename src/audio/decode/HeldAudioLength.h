#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// What a file really holds, read from its own structure without decoding,
// for formats whose header states a length the bytes may not back (a
// truncated copy, an interrupted recording). The exact length of a file is
// never more than this.

// The whole frames of `frameBytes` bytes that an AIFF/AIFF-C file's SSND
// chunk holds: its declared data bounded by the bytes the file has after the
// data's start. False when the file has no SSND chunk.
bool aiffFramesHeldByFile (const juce::File& file, int frameBytes, std::int64_t& frames);

// The samples per channel a FLAC file's frames hold: the end of its last
// complete frame (its CRC-16 checks out), or the start of a last frame cut
// short, found by walking back from the end of the file over at most two
// of its largest frames; never more than STREAMINFO's total. False when
// STREAMINFO is missing or no frame header consistent with it is found there.
bool flacFramesHeldByFile (const juce::File& file, std::int64_t& frames);

// FLAC's frame-header CRC-8 (polynomial 0x07) and frame CRC-16 (0x8005).
std::uint8_t flacCrc8 (const std::uint8_t* data, size_t size);
std::uint16_t flacCrc16 (const std::uint8_t* data, size_t size, std::uint16_t crc = 0);

} // namespace tarvelo
