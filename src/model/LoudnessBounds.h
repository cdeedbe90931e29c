#pragma once

namespace tarvelo
{

// Worst-case gain of folding n source channels into a stereo buffer: each
// side takes its own first channel at full gain plus every further channel
// of its parity at half gain. 2 → 1.0, 3 → 1.5, 6 → 2.0, 64 → 16.5.
// The loudness plausibility limits of decoded and stored figures derive
// from this bound.
float foldedPeakGainBound (int channelCount) noexcept;

// The channel count to assume when a figure's source channel count is not
// known: the most any supported source has.
inline constexpr int worstCaseChannelCount = 64;

// The loudest integrated loudness (LUFS) the fold of `channelCount`
// channels can make from a full-scale signal; a figure above it is not
// believed. Channel counts below 1 count as 1.
float implausibleLufsBound (int channelCount) noexcept;

// The loudest true peak (dBTP) the fold of `channelCount` channels can make
// from full-scale input, with 24 dB to spare. Channel counts below 1 count
// as 1.
float implausibleTruePeakBound (int channelCount) noexcept;
bool isTruePeakImplausible (float truePeakDb, int channelCount) noexcept;

// Limits of loudness figures stored in the media library, beyond which no
// real recording can go: the integrated loudness of C channels is at most
// 10·log10(C / 2) + 20 LUFS (an unknown count, 0 or less, is taken as
// `worstCaseChannelCount`), and a true peak at most the single-channel
// `implausibleTruePeakBound`, 24 dBTP, whatever the channel count. Both
// comparisons are made on the figures rounded to 32-bit floats, as they are
// held in memory; the ceiling carries 2^-21 on top of 20, which rounds away
// in single precision.
double storedLoudnessCeiling (int channelCount) noexcept;
bool isStoredLoudnessImplausible (double lufs, int channelCount) noexcept;
bool isStoredTruePeakImplausible (double truePeakDb) noexcept;

} // namespace tarvelo
