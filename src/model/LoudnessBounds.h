#pragma once

namespace tarvelo
{

// Worst-case gain of folding n source channels into a stereo buffer: each
// side takes its own first channel at full gain plus every further channel
// of its parity at half gain. 2 → 1.0, 3 → 1.5, 6 → 2.0, 64 → 16.5.
// The loudness plausibility limits of decoded and stored figures derive
// from this bound.
float foldedPeakGainBound (int channelCount) noexcept;

} // namespace tarvelo
