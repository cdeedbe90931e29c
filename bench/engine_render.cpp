// Render cost of one 256-frame block of the cart mixer with 1, 16 and 64
// playing voices (stereo, looping), beside a plain loop that only sums the
// same buffers at the same positions. Two mixer cases:
//   Fading: every voice inside a fade-in and all but one ducked by the
//           remaining voice, so every frame takes the full per-frame path;
//   Steady: the same voices after their fades, ducking settled.
// Pass mark: 64 fading voices under 2 % of the block's real-time budget.
#include "MixerBenchFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tarvelo;
using namespace tarvelo::bench;

void BM_MixerFading (benchmark::State& state)
{
    auto bench = std::make_unique<MixerBench> ((int) state.range (0), true);
    for (auto _ : state)
    {
        bench->renderBlock();
        benchmark::DoNotOptimize (bench->outputs[0][0]);
    }
}

void BM_MixerSteady (benchmark::State& state)
{
    auto bench = std::make_unique<MixerBench> ((int) state.range (0), false);
    for (auto _ : state)
    {
        bench->renderBlock();
        benchmark::DoNotOptimize (bench->outputs[0][0]);
    }
}

// The least any mixer must do: add every voice's two channels into a pair.
void BM_PlainSum (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    std::vector<float> left (blockFrames), right (blockFrames);
    std::vector<int> positions;
    for (int v = 0; v < voices; ++v)
        positions.push_back (startFrameOf (v));
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (int v = 0; v < voices; ++v)
        {
            const auto& audio = sharedBuffers()[(size_t) (v % bufferCount)]->audio;
            int& pos = positions[(size_t) v];
            if (pos + blockFrames > bufferFrames)
                pos = 0;
            const float* l = audio.getReadPointer (0, pos);
            const float* r = audio.getReadPointer (1, pos);
            for (int i = 0; i < blockFrames; ++i)
            {
                left[(size_t) i] += l[i];
                right[(size_t) i] += r[i];
            }
            pos += blockFrames;
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
}

BENCHMARK (BM_MixerFading)->Arg (1)->Arg (16)->Arg (64)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_MixerSteady)->Arg (1)->Arg (16)->Arg (64)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_PlainSum)->Arg (1)->Arg (16)->Arg (64)->Unit (benchmark::kNanosecond);

// Prints the usual table, then a summary: ns per voice-frame, the ratio to the
// plain sum and the share of the real-time budget.
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                nanosPerBlock[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    bool printSummary() const
    {
        const double budgetNs = blockFrames / sampleRate * 1e9;
        bool pass = false;
        std::printf ("\nRender of one %d-frame block at %.0f Hz (budget %.1f us)\n", blockFrames, sampleRate,
                     budgetNs / 1000.0);
        std::printf ("%-8s %-8s %12s %16s %12s %12s\n", "voices", "case", "ns/block", "ns/voice-frame",
                     "x plain sum", "% budget");
        for (int voices : { 1, 16, 64 })
        {
            const auto plain = find ("BM_PlainSum/" + std::to_string (voices));
            for (const char* kind : { "Fading", "Steady" })
            {
                const auto ns = find (std::string ("BM_Mixer") + kind + "/" + std::to_string (voices));
                if (ns <= 0.0 || plain <= 0.0)
                    continue;
                const double share = ns / budgetNs * 100.0;
                std::printf ("%-8d %-8s %12.0f %16.3f %12.2f %11.3f%%\n", voices, kind, ns,
                             ns / (voices * (double) blockFrames), ns / plain, share);
                if (voices == 64 && std::string (kind) == "Fading")
                    pass = share < 2.0;
            }
            std::printf ("%-8d %-8s %12.0f %16.3f %12s\n", voices, "plain", plain,
                         plain / (voices * (double) blockFrames), "1.00");
        }
        std::printf ("Pass mark: 64 fading, ducked voices under 2%% of the budget: %s\n", pass ? "PASS" : "FAIL");
        return pass;
    }

private:
    double find (const std::string& name) const
    {
        const auto it = nanosPerBlock.find (name);
        return it != nanosPerBlock.end() ? it->second : -1.0;
    }

    std::map<std::string, double> nanosPerBlock;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return reporter.printSummary() ? 0 : 1;
}
