// Cost of the output processing chain on one 256-frame block of the 12-channel
// mix (six bus pairs): leveler and compressor on Master, look-ahead limiter and
// soft clipper on every channel, with the Radio preset (every stage on) and a
// loud programme that keeps them all working. Beside it, on the same machine:
//   Copy:   refilling the 12 x 256 block from the programme (part of each
//           chain iteration, subtracted in the summary);
//   Render: the 64-voice cart mixer block of the engine benchmark, fading and
//           settled (which itself ends with the limiter and soft clipper).
// Pass mark: the chain costs less than the 64-voice render.
#include "MixerBenchFixture.h"

#include "audio/engine/OutputProcessing.h"
#include "audio/engine/ProcessingConfig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
using namespace tarvelo;
using namespace tarvelo::bench;

constexpr int mixChannels = 12;
constexpr int programmeFrames = blockFrames * 64;

// Two seconds' worth of blocks of a loud, moving programme: every pair a
// different sine, swelling between -20 dB and +6 dB.
const juce::AudioBuffer<float>& programme()
{
    static const auto audio = []
    {
        juce::AudioBuffer<float> b (mixChannels, programmeFrames);
        for (int ch = 0; ch < mixChannels; ++ch)
            for (int i = 0; i < programmeFrames; ++i)
            {
                const double swell = std::pow (10.0, (-7.0 + 13.0 * std::sin (i * 0.0004)) / 20.0);
                b.setSample (ch, i, (float) (swell * std::sin (i * (0.02 + 0.003 * ch))));
            }
        return b;
    }();
    return audio;
}

struct ChainBench
{
    ChainBench() : block (mixChannels, blockFrames)
    {
        mixer.prepare (sampleRate, blockFrames);
        mixer.applyProcessingConfig (makeProcessingPresetConfig (4));
    }

    void fill()
    {
        for (int ch = 0; ch < mixChannels; ++ch)
            block.copyFrom (ch, 0, programme(), ch, offset, blockFrames);
        offset = (offset + blockFrames) % programmeFrames;
    }

    enum Stage { leveler = 1, compressor = 2, limiter = 4, softClipper = 8, all = 15 };

    void process (int stages = all)
    {
        if ((stages & leveler) != 0)
            mixer.leveler.process (block, 0, 2, blockFrames);
        if ((stages & compressor) != 0)
            mixer.compressor.process (block, 0, 2, blockFrames);
        if ((stages & limiter) != 0)
            mixer.limiter.process (block, 0, mixChannels, blockFrames);
        if ((stages & softClipper) != 0)
            for (int ch = 0; ch < mixChannels; ++ch)
                softClip (block.getWritePointer (ch), blockFrames);
    }

    CartMixer mixer;   // the processors as the engine holds them
    juce::AudioBuffer<float> block;
    int offset = 0;
};

// The whole chain (15), or one stage of it: 1 leveler, 2 compressor,
// 4 limiter, 8 soft clipper.
void BM_Chain (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    auto bench = std::make_unique<ChainBench>();
    for (auto _ : state)
    {
        bench->fill();
        bench->process ((int) state.range (0));
        benchmark::DoNotOptimize (bench->block.getReadPointer (0)[0]);
    }
}

void BM_Copy (benchmark::State& state)
{
    auto bench = std::make_unique<ChainBench>();
    for (auto _ : state)
    {
        bench->fill();
        benchmark::DoNotOptimize (bench->block.getReadPointer (0)[0]);
    }
}

void BM_Render64 (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    auto bench = std::make_unique<MixerBench> (64, state.range (0) != 0);
    for (auto _ : state)
    {
        bench->renderBlock();
        benchmark::DoNotOptimize (bench->outputs[0][0]);
    }
}

BENCHMARK (BM_Chain)->Arg (15)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_Copy)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_Render64)->Arg (1)->Arg (0)->Unit (benchmark::kNanosecond);

class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                nanos[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    bool printSummary() const
    {
        const double budget = blockFrames / sampleRate * 1e9;
        const double copy = find ("BM_Copy");
        const double chain = find ("BM_Chain/15") - copy;
        const double fading = find ("BM_Render64/1");
        const double steady = find ("BM_Render64/0");
        if (chain <= 0.0 || fading <= 0.0 || steady <= 0.0)
            return false;
        std::printf ("\nOne %d-frame block at %.0f Hz (budget %.1f us)\n", blockFrames, sampleRate, budget / 1000.0);
        std::printf ("%-34s %10s %10s %12s\n", "", "ns/block", "% budget", "x chain");
        std::printf ("%-34s %10.0f %9.3f%% %12s\n", "chain, 12 channels, all stages on", chain, chain / budget * 100.0, "1.00");
        for (auto [arg, stage] : { std::pair { 1, "  leveler (Master)" }, std::pair { 2, "  compressor (Master)" },
                                   std::pair { 4, "  limiter (12 channels)" }, std::pair { 8, "  soft clipper (12 channels)" } })
        {
            const double ns = find ("BM_Chain/" + std::to_string (arg)) - copy;
            std::printf ("%-34s %10.0f %9.3f%% %12.2f\n", stage, ns, ns / budget * 100.0, ns / chain);
        }
        std::printf ("%-34s %10.0f %9.3f%% %12.2f\n", "64-voice render, fading", fading, fading / budget * 100.0, fading / chain);
        std::printf ("%-34s %10.0f %9.3f%% %12.2f\n", "64-voice render, settled", steady, steady / budget * 100.0, steady / chain);
        const bool pass = chain < std::min (fading, steady);
        std::printf ("Pass mark: the chain costs less than the 64-voice render: %s\n", pass ? "PASS" : "FAIL");
        return pass;
    }

private:
    double find (const std::string& name) const
    {
        const auto it = nanos.find (name);
        return it != nanos.end() ? it->second : -1.0;
    }

    std::map<std::string, double> nanos;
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
