// Trigger latency of a cue pad press, in audio blocks of 256 frames at
// 48 kHz: from the press's source resolution (what launchCart does after its
// play-mode decision) to the first block whose output is not silent, over
// 1000 presses each. "Preloaded": the full sample is resident. "Cold": only
// the file exists; the press decodes a 2-second hot-start head on the spot,
// as the launch does for a long file, and triggers it. The trigger command
// is the one the engine builds for the launch, rendered by the cart mixer.
// Targets: a preloaded press sounds in the first block after the press every
// time (max_blocks 1); a cold press within 2 blocks (max_blocks <= 2).
// Baseline beside: one block rendered with nothing playing.
#include "audio/AudioEngine.h"
#include "audio/CartMixer.h"
#include "audio/SampleCache.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
using namespace tarvelo;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int channels = 8;
constexpr int presses = 1000;
constexpr std::int32_t cartId = 7;
constexpr int headFrames = 96000; // 2000 ms at 48 kHz

struct Rig
{
    Rig() : outputs ((size_t) channels, std::vector<float> (block))
    {
        for (auto& ch : outputs)
            pointers.push_back (ch.data());
        mixer.prepare (rate, block);
        cache.setCacheDirectory (dir.file ("cache"));
        cache.setDeviceSampleRate (rate);
        cache.setEpochSource ([this] { return blocks; });
        // A minute of tone: long enough for a head, as a long cue would be.
        if (! test::writeWav (file, rate, 2, (juce::int64) (60 * rate), test::sine (440.0, rate, 0.5f)))
            std::abort();
    }

    bool render()
    {
        mixer.render (pointers.data(), channels, block, queue, routing);
        ++blocks;
        for (const auto& ch : outputs)
            if (std::any_of (ch.begin(), ch.end(), [] (float s) { return s != 0.0f; }))
                return true;
        return false;
    }

    void trigger (SampleBuffer* buffer)
    {
        queue.post (AudioEngine::buildTriggerCommand (cartId, buffer, 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, -1, 0,
                                                      true, ++launchId, false, rate),
                    "trigger_cart");
    }

    // Stops the pad and renders until its voice is gone.
    void settle()
    {
        EngineCommand stop;
        stop.type = panicCommand;
        queue.post (stop, "panic");
        do
            render();
        while (mixer.isCartActive (cartId));
        render();
        render();
    }

    test::TempDir dir;
    juce::File file { dir.file ("long.wav") };
    CartMixer mixer;
    EngineCommandQueue queue;
    BusRouting routing;
    SampleCache cache;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> pointers;
    std::uint64_t blocks = 0;
    std::uint64_t launchId = 0;
};

void report (benchmark::State& state, const std::vector<int>& counts)
{
    const auto max = counts.empty() ? 0 : *std::max_element (counts.begin(), counts.end());
    double sum = 0.0;
    int first = 0;
    for (const int c : counts)
    {
        sum += c;
        first += c == 1 ? 1 : 0;
    }
    state.counters["max_blocks"] = max;
    state.counters["mean_blocks"] = counts.empty() ? 0.0 : sum / (double) counts.size();
    state.counters["first_block_share"] = counts.empty() ? 0.0 : (double) first / (double) counts.size();
}

void BM_PressPreloaded (benchmark::State& state)
{
    Rig rig;
    auto* full = rig.cache.getOrDecodeFull (cartId, rig.file);
    if (full == nullptr)
        return state.SkipWithError ("decode failed");
    std::vector<int> counts;
    for (auto _ : state)
    {
        auto* buffer = rig.cache.findFull (cartId);
        rig.trigger (buffer);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_PressPreloaded)->Iterations (presses)->Unit (benchmark::kMicrosecond);

void BM_PressColdHead (benchmark::State& state)
{
    Rig rig;
    std::vector<int> counts;
    for (auto _ : state)
    {
        auto* head = rig.cache.getOrDecodeHead (cartId, rig.file, headFrames, 0, -1, 30.0);
        if (head == nullptr)
            return state.SkipWithError ("no head");
        rig.trigger (head);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        rig.cache.retireHead (cartId);
        rig.cache.reapRetiredBuffers (rig.blocks);
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_PressColdHead)->Iterations (presses)->Unit (benchmark::kMicrosecond);

// Baseline: one 256-frame block with nothing playing.
void BM_EmptyBlockBaseline (benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize (rig.render());
}
BENCHMARK (BM_EmptyBlockBaseline)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
