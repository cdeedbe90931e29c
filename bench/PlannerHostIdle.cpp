// What started planner hosts cost while nothing happens: each host's main
// loop and its stream armer's refill thread wake every millisecond. Process
// CPU time from /proc/self/stat over 10 s, as percent of one core, for 1 and
// 5 started hosts, beside a plain thread that sleeps 1 ms in a loop (the
// least a millisecond waker can cost; "x_sleeper" is the ratio). Parked
// hosts multiply the figure.
//
// Then one armed stream over a five-minute WAV file drained at device rate
// (48 kHz in 256-frame blocks, paced by the clock) for three minutes: blocks
// that found fewer frames than they needed (underruns, which must stay 0)
// and the CPU time, beside the same paced loop copying from memory.
#include "planner/PlannerMetaBackend.h"
#include "planner/ShadowPlannerHost.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
using namespace tarvelo;
using Clock = std::chrono::steady_clock;

constexpr double idleSeconds = 10.0;

// utime + stime of this process, in seconds.
double processCpuSeconds()
{
    std::ifstream in ("/proc/self/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoll (field);
        if (i == 15)
            stime = std::stoll (field);
    }
    return (double) (utime + stime) / (double) ::sysconf (_SC_CLK_TCK);
}

// Percent of one core the process used while `during` ran.
template <typename Body>
double cpuPercentOver (Body&& during)
{
    const auto cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    during();
    const auto wall = std::chrono::duration<double> (Clock::now() - t0).count();
    return 100.0 * (processCpuSeconds() - cpu0) / wall;
}

void sleepFor (double seconds)
{
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
}

// The baseline's figure, for the ratios of the benchmarks after it.
double sleeperPercent = 0.0;

void BM_IdleBaselineMillisecondSleeper (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::atomic<bool> run { true };
        std::thread sleeper ([&] {
            while (run)
                std::this_thread::sleep_until (Clock::now() + std::chrono::milliseconds (1));
        });
        sleeperPercent = cpuPercentOver ([] { sleepFor (idleSeconds); });
        state.counters["cpu_percent_of_core"] = sleeperPercent;
        run = false;
        sleeper.join();
        state.SetIterationTime (idleSeconds);
    }
}

void BM_IdleStartedHosts (benchmark::State& state)
{
    test::TempDir dir;
    PlannerMetaBackend backend (dir.file ("media.db"));
    ShadowPlannerOptions options;
    options.metaSource = &backend;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<ShadowPlannerHost>> hosts;
        for (int i = 0; i < state.range (0); ++i)
        {
            hosts.push_back (makeShadowPlannerHost (options, {}));
            hosts.back()->start();
        }
        sleepFor (0.5); // let the threads settle
        const auto percent = cpuPercentOver ([] { sleepFor (idleSeconds); });
        state.counters["cpu_percent_of_core"] = percent;
        if (sleeperPercent > 0.0)
            state.counters["x_sleeper"] = percent / sleeperPercent;
        hosts.clear();
        state.SetIterationTime (idleSeconds);
    }
}

constexpr int blockFrames = 256;
constexpr double deviceRate = 48000.0;

// Reads blocks at device rate from `readBlock` for `seconds`; underruns are
// blocks that got fewer frames than they asked for before the source ended.
template <typename ReadBlock, typename Ended>
void drainAtDeviceRate (double seconds, ReadBlock&& readBlock, Ended&& ended, std::int64_t& underruns)
{
    const auto period = std::chrono::duration<double> (blockFrames / deviceRate);
    const auto blocks = (std::int64_t) (seconds * deviceRate / blockFrames);
    const auto start = Clock::now();
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (double) b));
        if (readBlock() < blockFrames && ! ended())
            ++underruns;
    }
}

void BM_ArmerDrainedAtDeviceRate (benchmark::State& state)
{
    const double seconds = (double) state.range (0);
    test::TempDir dir;
    const auto wav = dir.file ("long.wav");
    const auto fileFrames = (juce::int64) ((seconds + 120.0) * deviceRate);
    test::writeWav (wav, deviceRate, 2, fileFrames, test::sine (440.0, deviceRate));
    PlannerMetaBackend backend (dir.file ("media.db"));
    ShadowPlannerOptions options;
    options.metaSource = &backend;
    for (auto _ : state)
    {
        auto bundle = makeShadowPlannerHost (options, {});
        const auto mediaId = bundle->registerMediaFile ("file:long", wav);
        auto& armer = bundle->host()->streamArmer();
        const auto handle = armer.arm (mediaId, 0, fileFrames, {});
        auto* stream = armer.slotOf (handle);
        if (stream == nullptr)
        {
            state.SkipWithError ("the stream could not be armed");
            return;
        }
        std::vector<float> block (blockFrames * 2);
        std::int64_t underruns = 0;
        state.counters["cpu_percent_of_core"] = cpuPercentOver ([&] {
            drainAtDeviceRate (
                seconds, [&] { return host::readStreamFrames (stream, block.data(), blockFrames); },
                [&] { return host::isStreamFinished (stream); }, underruns);
        });
        state.counters["underruns"] = (double) underruns;
        state.counters["refill_chunks"] = (double) armer.counters().refillChunks;
        state.SetIterationTime (seconds);
    }
}

void BM_DeviceRateBaselineFromMemory (benchmark::State& state)
{
    const double seconds = (double) state.range (0);
    std::vector<float> source ((std::size_t) (seconds * deviceRate) * 2 + blockFrames * 2, 0.25f);
    for (auto _ : state)
    {
        std::vector<float> block (blockFrames * 2);
        std::size_t position = 0;
        std::int64_t underruns = 0;
        state.counters["cpu_percent_of_core"] = cpuPercentOver ([&] {
            drainAtDeviceRate (
                seconds,
                [&] {
                    std::copy (source.begin() + (std::ptrdiff_t) position,
                               source.begin() + (std::ptrdiff_t) (position + blockFrames * 2), block.begin());
                    position += blockFrames * 2;
                    return blockFrames;
                },
                [] { return false; }, underruns);
        });
        state.counters["underruns"] = (double) underruns;
        state.SetIterationTime (seconds);
    }
}

BENCHMARK (BM_IdleBaselineMillisecondSleeper)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_IdleStartedHosts)->Arg (1)->Arg (5)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_ArmerDrainedAtDeviceRate)->Arg (180)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_DeviceRateBaselineFromMemory)->Arg (180)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
