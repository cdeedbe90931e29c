// The audio thread's planner paths: taking and returning a full voice grant
// on a real planner host (a one-second cue decoded whole), beside a bare pin
// and unpin of two atomic counters; and reading 256 frames from an armed
// stream's ring, beside a plain copy of the same 256 interleaved frames.
#include "planner/PlannerHostManager.h"
#include "planner/ShadowPlannerHost.h"
#include "planner/host/StreamArmerService.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using namespace tarvelo;

constexpr std::int32_t cart = 1;

// A manager whose one cart is decoded whole, built on first use.
struct GrantRig
{
    // Declared first so that it is destroyed last, after the manager that works on the files in
    // it.
    test::TempDir dir;
    std::unique_ptr<PlannerHostManager> manager;
    std::int32_t slotIndex = -1;
    std::uint64_t cueId = 0;
    bool ready = false;

    // A step that fails returns early with ready still false, and the benchmark then skips with an
    // error instead of timing an empty rig.
    GrantRig()
    {
        const auto wav = dir.file ("a.wav"), db = dir.file ("media.db");
        if (! test::writeWav (wav, 48000.0, 2, 48000, test::sine (440.0, 48000.0)))
            return;
        // The row describes the WAV just written: 48000 frames, 48000 Hz, two channels. These
        // values have to change together with the writeWav call.
        const auto sql = std::string ("CREATE TABLE cue_meta (media_key TEXT PRIMARY KEY, status INTEGER, "
                                      "media_asset_id TEXT, src_frames INTEGER, src_rate REAL, channels INTEGER, "
                                      "lufs REAL DEFAULT 0, auto_trim_start INTEGER DEFAULT 0, auto_trim_end INTEGER "
                                      "DEFAULT 0, seek_safe INTEGER DEFAULT 1, meta_version INTEGER);"
                                      "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate, "
                                      "channels, meta_version) VALUES ('asset:a', 1, 'a', 48000, 48000, 2, 2);");
        if (test::runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql }).exitCode != 0)
            return;
        manager = std::make_unique<PlannerHostManager> (db, 512ull << 20, 120.0, 48000.0);
        // The media is registered and the cart bound before the planner starts and the topology
        // names the cart, so both are in place when planning for it begins.
        manager->registerMedia ("a", wav);
        manager->bindCart (cart, "set", "bank", 0, "a", 0, 1000, 48000.0, false);
        manager->startPlanner();
        manager->setTopologyTiers ({ cart }, {}, {}, {}, true);
        // The returned state is not used; the call is made for slotIndex and cueId, which the
        // grant benchmark passes back to the manager.
        manager->contractStateOf (cart, slotIndex, cueId);
        // Polls up to 30000 times with a 1 ms sleep, so a cue that does not get ready costs at
        // least 30 seconds before the benchmark skips.
        for (int i = 0; i < 30000 && ! ready; ++i)
        {
            ready = manager->cueStateOf (cart) == CueContractState::FullReady;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
};

GrantRig& grantRig()
{
    static GrantRig rig;
    return rig;
}

void BM_FullGrantAcquireRelease (benchmark::State& state)
{
    auto& rig = grantRig();
    if (! rig.ready)
    {
        state.SkipWithError ("the cue did not become FullReady (sqlite3 missing?)");
        return;
    }
    auto& manager = *rig.manager;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        auto grant = manager.acquireFullGrant (rig.slotIndex, rig.cueId);
        frames += grant.fullFrames;
        benchmark::DoNotOptimize (grant.fullSamples);
        // Each grant goes back before the next is taken, so this loop has at most one out at a
        // time.
        manager.releaseGrant (grant);
    }
    benchmark::DoNotOptimize (frames);
    // The mean length of a grant. The cue has 48000 frames, so a lower figure shows that some
    // grants did not carry it whole. The maximum with 1 guards the division when nothing ran.
    state.counters["granted"] = (double) (frames / std::max<std::int64_t> (1, (std::int64_t) state.iterations()));
}

void BM_GrantBaselinePinAndCount (benchmark::State& state)
{
    std::atomic<std::uint32_t> pins { 0 };
    std::atomic<std::int32_t> outstanding { 0 };
    for (auto _ : state)
    {
        pins.fetch_add (1);
        outstanding.fetch_add (1);
        pins.fetch_sub (1);
        outstanding.fetch_sub (1);
    }
    benchmark::DoNotOptimize (pins.load());
}

constexpr std::int32_t blockFrames = 256;
constexpr std::uint64_t ringFrames = 65536;

// A primed stream ring, read 256 frames at a time and rewound when empty.
struct PrimedStream
{
    host::StreamSlot slot;
    PrimedStream()
    {
        slot.capacity = ringFrames;
        // Works as a wrap only while the capacity is a power of two: position 65540 masked with
        // 65535 gives 4, the same as its remainder by 65536.
        slot.mask = ringFrames - 1;
        slot.channels = 2;
        slot.ring.reset (new float[ringFrames * 2]);
        for (std::uint64_t i = 0; i < ringFrames * 2; ++i)
            slot.ring[i] = (float) (i % 1000) / 1000.0f;
        // Marks the whole ring as written. No thread adds frames later, so a reader has to rewind
        // to get more.
        slot.writePosition.store (ringFrames);
    }
};

void BM_ReadStreamFrames256 (benchmark::State& state)
{
    PrimedStream stream;
    std::vector<float> out ((std::size_t) blockFrames * 2);
    for (auto _ : state)
    {
        // 256 reads use up the 65536 frames, and the next one starts again at 0. Relaxed order is
        // enough because this thread is the only one using the slot.
        if (stream.slot.readPosition.load (std::memory_order_relaxed) + blockFrames > ringFrames)
            stream.slot.readPosition.store (0, std::memory_order_relaxed);
        benchmark::DoNotOptimize (PlannerHostManager::readStreamFrames (&stream.slot, out.data(), blockFrames));
        benchmark::ClobberMemory();
    }
}

void BM_StreamBaselinePlainCopy256 (benchmark::State& state)
{
    PrimedStream stream;
    std::vector<float> out ((std::size_t) blockFrames * 2);
    std::uint64_t position = 0;
    for (auto _ : state)
    {
        // Wraps at the same point as the ring read, so both walk the same 512 KiB and differ in
        // the work per read, not in the samples they touch.
        if (position + blockFrames > ringFrames)
            position = 0;
        // Positions count frames, hence the factor of 2 for interleaved samples; each copy moves
        // 2048 bytes.
        std::memcpy (out.data(), stream.slot.ring.get() + position * 2, (std::size_t) blockFrames * 2 * sizeof (float));
        position += blockFrames;
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// The reporter keeps only runs in nanoseconds, so changing the unit of one of these drops its
// ratio from the output.
BENCHMARK (BM_FullGrantAcquireRelease)->Unit (benchmark::kNanosecond)->MinTime (0.5);
BENCHMARK (BM_GrantBaselinePinAndCount)->Unit (benchmark::kNanosecond)->MinTime (0.5);
BENCHMARK (BM_ReadStreamFrames256)->Unit (benchmark::kNanosecond)->MinTime (0.5);
BENCHMARK (BM_StreamBaselinePlainCopy256)->Unit (benchmark::kNanosecond)->MinTime (0.5);

namespace
{
// The usual table, then each path beside its baseline (every figure here is
// timed in nanoseconds).
class GrantRatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.time_unit == benchmark::kNanosecond)
                nanos[r.run_name.function_name] = r.GetAdjustedRealTime();
    }

    void printRatio (const char* what, const std::string& path, const std::string& baseline) const
    {
        if (nanos.count (path) == 0 || nanos.count (baseline) == 0)
            return; // a filtered run
        std::printf ("%s: %.1f ns beside %.1f ns = %.2fx\n", what, nanos.at (path), nanos.at (baseline),
                     nanos.at (path) / nanos.at (baseline));
    }

private:
    std::map<std::string, double> nanos;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    GrantRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    std::printf ("\n");
    reporter.printRatio ("full grant acquire + release (beside a bare pin and count)", "BM_FullGrantAcquireRelease",
                         "BM_GrantBaselinePinAndCount");
    reporter.printRatio ("256-frame readStreamFrames (beside a plain 256-frame copy)", "BM_ReadStreamFrames256",
                         "BM_StreamBaselinePlainCopy256");
    benchmark::Shutdown();
    // Shuts the manager down here, while the rest of the program is intact, rather than during the
    // destruction of statics at exit.
    grantRig().manager.reset();
    return 0;
}
