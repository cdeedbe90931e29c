#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvelo
{

// The largest absolute value of a signal between its samples: each channel
// is interpolated at the three quarter positions between consecutive
// samples by an 8-tap windowed sinc (a raised-cosine window over four
// samples each side, every phase normalised to unit gain at DC). Samples
// before the first and after the last count as 0. Only the interpolated
// points enter its maximum; the owner takes the sample peak beside it.
// Owned by one IngestLoudnessMeter, on the thread that measures.
class TruePeakInterpolator final
{
public:
    using TapTable = std::array<std::array<double, 8>, 3>;

    explicit TruePeakInterpolator (int channels);

    // Appends the channel's next sample and evaluates the position whose
    // look-ahead it completes.
    void push (int channel, double sample) noexcept
    {
        auto& ch = channels[(std::size_t) channel];
        append (ch, sample);
        ++ch.newest;
        if (ch.newest >= ch.next + 4)
        {
            evaluate (ch);
            ++ch.next;
        }
    }

    // Evaluates every position not yet evaluated, up to each channel's
    // newest sample, with the missing look-ahead taken as 0.
    void flush() noexcept;

    double maximum() const noexcept { return peak; }

    static const TapTable& taps();

private:
    struct Channel
    {
        // The last eight samples twice over, so that they always lie in
        // order at history[write + 1 .. write + 8].
        double history[16] {};
        int write = 0;
        std::int64_t newest = -1; // index of the newest sample
        std::int64_t next = 0;    // next position to evaluate
    };

    static void append (Channel& ch, double sample) noexcept
    {
        ch.history[ch.write] = sample;
        ch.history[ch.write + 8] = sample;
        ch.write = (ch.write + 1) & 7;
    }

    void evaluate (const Channel& ch) noexcept;

    std::vector<Channel> channels;
    const TapTable& table;
    double peak = 0.0;
};

} // namespace tarvelo
