/*
 * Builds one shared table of interpolation taps and runs it over each channel's recent samples,
 * raising a single peak across all channels. The inline push in the header evaluates a position
 * once four later samples exist; flush supplies zeros for the positions still waiting.
 */
#include "analysis/TruePeakInterpolator.h"

#include <cmath>

namespace tarvelo
{

const TruePeakInterpolator::TapTable& TruePeakInterpolator::taps()
{
    static const TapTable table = []
    {
        TapTable t {};
        constexpr double pi = 3.14159265358979323846;
        for (int k = 1; k <= 3; ++k)
        {
            const double fraction = k / 4.0;
            double sum = 0.0;
            for (int j = 0; j < 8; ++j)
            {
                // Tap j multiplies the sample at n + j - 3.
                const double d = fraction - (double) (j - 3);
                // For k = 1 the distance d runs from 3.25 at j = 0 to -3.75 at j = 7, inside the
                // window's reach of 4.
                const double sinc = std::abs (d) < 1.0e-9 ? 1.0 : std::sin (pi * d) / (pi * d);
                const double window = std::abs (d) <= 4.0 ? 0.5 + 0.5 * std::cos (pi * d / 4.0) : 0.0;
                t[(std::size_t) k - 1][(std::size_t) j] = sinc * window;
                sum += sinc * window;
            }
            // Dividing by the sum makes a constant signal interpolate to its own value.
            if (std::abs (sum) > 1.0e-12)
                for (auto& tap : t[(std::size_t) k - 1])
                    tap /= sum;
        }
        return t;
    }();
    return table;
}

TruePeakInterpolator::TruePeakInterpolator (int channelCount)
    : channels ((std::size_t) std::max (1, channelCount)), table (taps())
{
}

// append leaves write at the oldest of the eight samples, so s[0] to s[7] run oldest to newest
// without wrapping.
void TruePeakInterpolator::evaluate (const Channel& ch) noexcept
{
    // The window of position n = newest - 4: samples n - 3 .. n + 4.
    const double* s = ch.history + ch.write;
    for (const auto& phase : table)
    {
        double v = 0.0;
        for (int j = 0; j < 8; ++j)
            v += phase[(std::size_t) j] * s[j];
        peak = std::max (peak, std::abs (v));
    }
}

void TruePeakInterpolator::flush() noexcept
{
    for (auto& ch : channels)
    {
        auto virtualNewest = ch.newest;
        // After three samples newest is 2 and next is 0: the first zero evaluates nothing, the
        // next three evaluate positions 0, 1 and 2. A channel without samples skips the loop.
        while (ch.next <= ch.newest)
        {
            append (ch, 0.0);
            ++virtualNewest;
            if (virtualNewest - 4 == ch.next)
            {
                evaluate (ch);
                ++ch.next;
            }
        }
        ch.newest = virtualNewest;
    }
}

} // namespace tarvelo
