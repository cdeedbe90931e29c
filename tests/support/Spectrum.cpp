/*
 * Finds the loudest spectral line in a block of samples apart from a known tone, in dB against a
 * reference amplitude. The samples are weighted with a Kaiser window, transformed in place, and
 * scanned bin by bin around the tone.
 */
#include "support/Spectrum.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tarvelo::test
{

double strongestOtherComponentDb (const float* x, double rate, double ignoreHz, double reference)
{
    constexpr int n = spectrumFrames;
    // With this beta the window's main lobe reaches about 8 bins to each side, so 60 clears the
    // tone's own spread.
    constexpr int skipBins = 60;
    constexpr double beta = 25.0;
    const auto bessel0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (v / 2.0) / k;
            sum += term * term;
        }
        return sum;
    };
    std::vector<std::complex<double>> a ((size_t) n);
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = 2.0 * i / (n - 1) - 1.0;
        const double w = bessel0 (beta * std::sqrt (std::max (0.0, 1.0 - t * t))) / bessel0 (beta);
        a[(size_t) i] = x[i] * w;
        windowSum += w;
    }
    // In-place radix-2 FFT.
    for (size_t i = 1, j = 0; i < (size_t) n; ++i)
    {
        size_t bit = (size_t) n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i < j moves each pair once; a second swap would undo it. The bit
        // reversal needs n to be a power of two.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= (size_t) n; len <<= 1)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < (size_t) n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    // A sine's energy splits between two mirrored bins, hence the factor 2: amplitude 0.5 against
    // reference 1 reads about -6 dB. The tiny addend keeps log10 finite for an empty bin.
    const auto level = [&] (size_t bin) { return 20.0 * std::log10 (std::abs (a[bin]) * 2.0 / windowSum / reference + 1e-30); };
    const auto toneBin = (long) std::llround (ignoreHz / rate * n);
    double worst = -400.0;
    // Starts at 1 to leave out the constant offset; an ignoreHz of 0 or less ignores no tone.
    for (size_t bin = 1; bin < (size_t) n / 2; ++bin)
        if (ignoreHz <= 0.0 || std::abs ((long) bin - toneBin) > skipBins)
            worst = std::max (worst, level (bin));
    return worst;
}

} // namespace tarvelo::test
