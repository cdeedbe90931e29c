#pragma once

namespace tarvelo::test
{

// The number of frames strongestOtherComponentDb reads.
inline constexpr int spectrumFrames = 65536;

// Level in dB, relative to `reference` amplitude, of the strongest spectral
// component of x (spectrumFrames frames at `rate`, Kaiser window of beta 25
// whose side lobes stay near -200 dB), ignoring the 60 bins (about 44 Hz at
// 48 kHz) on each side of `ignoreHz` (when above 0): what a resampler, a
// mixer or an output adds beside a pure tone.
double strongestOtherComponentDb (const float* x, double rate, double ignoreHz, double reference);

} // namespace tarvelo::test
