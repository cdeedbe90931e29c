#pragma once

#include "analysis/WaveformPeaks.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvelo
{

// One bin standing for the bins first..last (inclusive, clamped to the
// list): the smallest min, the largest max, and the rms and band values of
// the bin with the largest absolute peak. Nothing when the clamped range is
// empty. Reads only its arguments, so any thread may call it.
std::optional<WaveformBin> reducePeakRange (const std::vector<WaveformBin>& bins, std::int64_t first,
                                            std::int64_t last) noexcept;

} // namespace tarvelo
