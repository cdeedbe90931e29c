// The preload planner's two hot paths: one planning pass over 4096 cues
// spread across the five topology lists (a re-plan of an unchanged show, the
// pass the planner runs most), beside a plain baseline that only copies the
// lists and sorts each by heat; and one uncontended slot read by the audio
// thread (pin, read under the change counter, unpin), beside a bare pin and
// unpin of an atomic counter. A pass should stay well under one heartbeat
// tick (33 ms).
#include "planner/PreloadPlanner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace
{
using namespace tarvelo;

constexpr int cueCount = 4096;

class BenchTopology final : public ITopologySource
{
public:
    BenchTopology()
    {
        // 64 full-tier cues, 256 + 512 + 256 head-tier cues, the rest metadata.
        const int listSizes[TopologySnapshot::listCount] = { 64, 256, 512, 256, cueCount - 64 - 256 - 512 - 256 };
        // The ids run on across the lists, so no cue appears twice: 1 to 64 in the first list, 65
        // to 320 in the second, and 4096 last. The remainder list holds 3008.
        std::uint64_t id = 1;
        for (int list = 0; list < TopologySnapshot::listCount; ++list)
            for (int i = 0; i < listSizes[list]; ++i, ++id)
                lists.lists[(std::size_t) list].push_back ({ id, id, (std::int64_t) (id % 7) * 1000,
                                                             48000 * (std::int64_t) (5 + id % 300), 0 });
    }
    void snapshot (TopologySnapshot& out) override { out = lists; }
    TopologySnapshot lists;
};

class BenchHeat final : public IHeatProvider
{
public:
    // Scatters the cues over 0.00 to 9.99 in steps of 0.01, with the same value for a cue on each
    // call, so repeated passes rank the same show. Cue 1 gets 7.61 and cue 2 gets 5.22.
    float heatOf (std::uint64_t cueId) override { return (float) ((cueId * 2654435761u) % 1000) / 100.0f; }
};

class ZeroDecode final : public IRegionDecode
{
public:
    explicit ZeroDecode (std::int64_t frames) : left (frames) {}
    std::int64_t read (float* destination, std::int64_t maxFrames) override
    {
        // Hands out silent stereo frames until the length is used up, and then returns 0. A decode
        // of 1000 frames read 600 at a time gives 600, 400 and 0. The buffer needs room for two
        // floats per frame.
        const auto n = std::min (left, maxFrames);
        std::fill (destination, destination + n * 2, 0.0f);
        left -= n;
        return n;
    }
    std::int64_t left;
};

class BenchDecoder final : public IDecoderService
{
public:
    std::unique_ptr<IRegionDecode> openRegion (std::uint64_t, std::int64_t, std::int64_t frames) override
    {
        return std::make_unique<ZeroDecode> (frames);
    }
    std::unique_ptr<IRegionDecode> openSpan (std::uint64_t, const LoopRegion& region) override
    {
        return std::make_unique<ZeroDecode> (region.lengthFrames);
    }
};

class BenchArmer final : public IStreamArmer
{
public:
    std::uint64_t arm (std::uint64_t, std::int64_t, std::int64_t, const ClaimTicket& ticket) override
    {
        // Reports the claim at once, inside the call, so the sink hears of it before the caller
        // has the handle. The ticket's slot and generation go back unchanged. Handles start at 1.
        ticket.sink->onClaimed (ticket.slotIndex, ticket.generation);
        return ++handles;
    }
    std::uint64_t armRegion (std::uint64_t m, const LoopRegion& r, const ClaimTicket& t) override
    {
        return arm (m, r.startFrame, r.lengthFrames, t);
    }
    void release (std::uint64_t) override {}
    // Stays at 16 however many streams are armed, so the planner is not held back by a lack of
    // slots.
    std::uint64_t freeSlotCount() override { return 16; }
    bool isConsumed (std::uint64_t) override { return false; }
    std::atomic<std::uint64_t> handles { 0 };
};

class BenchMeta final : public IMetaSource
{
public:
    MetaLookup lookup (std::uint64_t) override { return { true, 256 }; }
    void forget (std::uint64_t) override {}
};

class BenchHost final : public IHostInfo
{
public:
    std::uint64_t totalMemoryBytes() override { return 16ull << 30; }
    double availableMemoryFraction() override { return 0.5; }
};

class BenchListener final : public IPlannerListener
{
public:
    void onContractReady (std::uint64_t) override { ++settled; }
    void onContractDegraded (std::uint64_t, std::uint64_t) override { ++settled; }
    void onCueFaulted (std::uint64_t) override {}
    // Atomic because BM_SlotRead polls it while the started planner runs. Ready and degraded both
    // count, so either outcome ends that wait.
    std::atomic<int> settled { 0 };
};

// The planner takes these by reference, so each benchmark that builds one declares its Services
// first, which also destroys them after the planner.
struct Services
{
    BenchTopology topology;
    BenchHeat heat;
    BenchDecoder decoder;
    BenchArmer armer;
    BenchMeta meta;
    BenchHost host;
    BenchListener listener;

    PlannerConfig config() const
    {
        PlannerConfig c;
        c.maxCues = cueCount;
        c.readyTimeoutSeconds = 0.0;
        return c;
    }
};

void BM_PlanningPass (benchmark::State& state)
{
    Services s;
    PreloadPlanner planner (s.config(), s.topology, s.heat, s.decoder, s.armer, s.meta, s.host, s.listener);
    // The first pass opens an epoch and queues its jobs (no worker runs
    // them); the passes timed re-plan the same show.
    planner.planPass ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    for (auto _ : state)
        planner.planPass ({ PlannerCommand::replan, 0, 0.0 });
    state.counters["cues"] = (double) planner.slotCount();
}

void BM_PassBaselineCopyAndSort (benchmark::State& state)
{
    Services s;
    // Kept outside the loop, like ranked, so that after the first round the copies can reuse their
    // storage and the baseline times copying and sorting rather than allocation.
    TopologySnapshot copy;
    std::vector<std::pair<float, std::int32_t>> ranked;
    for (auto _ : state)
    {
        s.topology.snapshot (copy);
        for (auto& list : copy.lists)
        {
            ranked.clear();
            // The size before the insertion is the cue's index in its list: 0, 1, 2 and so on.
            for (auto& spec : list)
                ranked.emplace_back (s.heat.heatOf (spec.cueId), (std::int32_t) ranked.size());
            // Hottest first. Cues share heat values, with 3008 cues over 1000 steps in the longest
            // list, and the stable sort keeps those in list order.
            std::stable_sort (ranked.begin(), ranked.end(), [] (auto& a, auto& b) { return a.first > b.first; });
            benchmark::DoNotOptimize (ranked.data());
        }
    }
}

void BM_SlotRead (benchmark::State& state)
{
    Services s;
    PreloadPlanner planner (s.config(), s.topology, s.heat, s.decoder, s.armer, s.meta, s.host, s.listener);
    planner.start();
    planner.postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    // Waits for the first contract to settle, with no time limit; the benchmark's timing has not
    // started yet.
    while (s.listener.settled.load() == 0)
        std::this_thread::yield();
    // Stopped before the timed loop so that no planner work competes with the reads.
    planner.stop(); // the table stays readable
    const auto cueId = s.topology.lists.lists[0].front().cueId;
    const auto index = planner.cueIndexForKey (cueId);
    for (auto _ : state)
    {
        auto reading = planner.pinAndReadSlot (index, cueId);
        benchmark::DoNotOptimize (reading.full);
        // Ends the reading in the same iteration, so pins do not pile up on the slot.
        refuseCueSlotReading (reading);
    }
    // Shows which state the slot was read in, as the wait above ends on the first settled cue,
    // whichever it is.
    state.counters["state"] = planner.cueStateAt (index);
}

void BM_SlotReadBaselinePinOnly (benchmark::State& state)
{
    std::atomic<std::uint32_t> pins { 0 };
    for (auto _ : state)
    {
        pins.fetch_add (1);
        benchmark::DoNotOptimize (pins.fetch_sub (1));
    }
}

BENCHMARK (BM_PlanningPass)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_PassBaselineCopyAndSort)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_SlotRead)->Unit (benchmark::kNanosecond)->MinTime (0.5);
BENCHMARK (BM_SlotReadBaselinePinOnly)->Unit (benchmark::kNanosecond)->MinTime (0.5);

// Prints the usual table, then the ratios against the baselines.
class PlannerRatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // Keeps plain runs and leaves out aggregates such as mean and median. The bare function
        // name is the key, without suffixes such as the minimum time, so printRatios can look it
        // up. The times are brought to nanoseconds because the passes are reported in microseconds
        // and the slot reads in nanoseconds.
        for (auto& r : runs)
            if (r.run_type == Run::RT_Iteration)
                nanos[r.run_name.function_name] = r.GetAdjustedRealTime() * unitNanos (r.time_unit);
    }

    void printRatios() const
    {
        for (auto name : { "BM_PlanningPass", "BM_PassBaselineCopyAndSort", "BM_SlotRead", "BM_SlotReadBaselinePinOnly" })
            if (nanos.count (name) == 0)
                return; // a filtered run: no ratios
        // Held in nanoseconds: a pass of 850000 prints as 850 us, which is 2.6 % of the tick's
        // 33000000.
        const auto pass = nanos.at ("BM_PlanningPass");
        std::printf ("\nplanning pass over %d cues: %.0f us beside copy-and-sort %.0f us = %.2fx; %.1f %% of a 33 ms tick\n",
                     cueCount, pass / 1000.0, nanos.at ("BM_PassBaselineCopyAndSort") / 1000.0,
                     pass / nanos.at ("BM_PassBaselineCopyAndSort"), pass / 33.0e6 * 100.0);
        std::printf ("uncontended slot read: %.1f ns beside a bare pin and unpin %.1f ns = %.2fx\n",
                     nanos.at ("BM_SlotRead"), nanos.at ("BM_SlotReadBaselinePinOnly"),
                     nanos.at ("BM_SlotRead") / nanos.at ("BM_SlotReadBaselinePinOnly"));
    }

private:
    static double unitNanos (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond: return 1.0;
            case benchmark::kMicrosecond: return 1.0e3;
            case benchmark::kMillisecond: return 1.0e6;
            default: return 1.0e9;
        }
    }
    std::map<std::string, double> nanos;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    PlannerRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // Needs the same reporter that took part in the run, as it holds the collected times.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
