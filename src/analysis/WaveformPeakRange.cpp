/*
 * Reduces a run of bins to one in a single pass, tracking the extremes separately from the loudest
 * bin that supplies the remaining values.
 */
#include "analysis/WaveformPeakRange.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

std::optional<WaveformBin> reducePeakRange (const std::vector<WaveformBin>& bins, std::int64_t first,
                                            std::int64_t last) noexcept
{
    const auto count = static_cast<std::int64_t> (bins.size());
    first = std::max<std::int64_t> (first, 0);
    last = std::min<std::int64_t> (last, count - 1);
    if (count == 0 || first > last)
        return std::nullopt;

    WaveformBin result = bins[static_cast<size_t> (first)];
    float loudest = std::max (std::abs (result.min), std::abs (result.max));
    for (auto i = first + 1; i <= last; ++i)
    {
        const auto& bin = bins[static_cast<size_t> (i)];
        const float peak = std::max (std::abs (bin.min), std::abs (bin.max));
        // Both extremes are taken before result may be overwritten by bin, which would lose those
        // gathered so far.
        const float lowest = std::min (result.min, bin.min);
        const float highest = std::max (result.max, bin.max);
        // Ties keep the earlier bin. With (-0.2, 0.9) then (-0.95, 0.1), the second supplies rms
        // and bands, while the extremes become -0.95 and 0.9.
        if (peak > loudest)
        {
            loudest = peak;
            result = bin;
        }
        result.min = lowest;
        result.max = highest;
    }
    return result;
}

} // namespace tarvelo
