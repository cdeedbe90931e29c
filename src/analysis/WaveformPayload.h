#pragma once

#include "analysis/WaveformPeaks.h"

namespace tarvelo
{

// The stored form of one waveform resolution: every bin's values as
// two's-complement 16-bit little-endian integers, clamp(v, -1, 1) x 32767
// rounded to nearest with halves to even; overview and detail bins as the
// seven values min, max, rms, low, lowMid, highMid, high (14 bytes), seeker
// bins as min and max (4 bytes). Version kWaveformFormatVersion.

inline constexpr int waveformBytesPerBin = 14;
inline constexpr int seekerBytesPerBin = 4;

// Bytes a bin of the resolution takes (4 for the seeker, else 14).
int waveformPayloadBytesPerBin (int resolution) noexcept;

juce::MemoryBlock encodeWaveformPayload (int resolution, const std::vector<WaveformBin>& bins);

// False (and no bins) for an empty payload or one whose size is not a
// whole number of bins; values come back divided by 32767.
bool decodeWaveformPayload (int resolution, const juce::MemoryBlock& bytes, std::vector<WaveformBin>& bins);

// "size:<bytes>|mtime:<last modification, ms since 1970>|dur:<durationMs>",
// which ties stored payloads to the file they were made from.
juce::String makeWaveformFingerprint (const juce::File& file, std::int64_t durationMs);

} // namespace tarvelo
