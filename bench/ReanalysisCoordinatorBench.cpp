// The library re-analysis run: 40 thirty-second files decoded again through
// the re-analysis coordinator, pumped back to back into a real media.db,
// beside the same decodes and writes one after another on one thread.
//
// Targets: a speed-up of at least 0.8 x the most its workers can give over
// whole files (the worker count, or fewer when the files do not share out
// evenly: 40 files on 15 workers take three rounds, 13.3x at best); the
// longest pump at most 20 ms plus that run's longest publish.
#include "analysis/MediaReanalysisCoordinator.h"
#include "library/MediaLibraryLookup.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using namespace tarvelo;

namespace
{
// Also the number a run must reach to count as complete, and the base of the best possible
// speed-up in main().
constexpr int fileCount = 40;
constexpr double fileSeconds = 30.0;
constexpr double speedupPerWorker = 0.8;

// Failures here are only printed and the building goes on; the runs notice them later, when fewer
// than fileCount files come out analysed. The folder is declared before the library, so the
// library is destroyed while its files still exist.
struct ReanalysisFixture
{
    tarvelo::test::TempDir dir;
    MediaLibrary library;
    juce::StringArray ids;

    ReanalysisFixture()
    {
        if (! library.open (dir.file ("Tarvelo")))
            std::fprintf (stderr, "could not open the media library\n");
        for (int i = 0; i < fileCount; ++i)
        {
            const auto f = dir.file ("media/file" + juce::String (i).paddedLeft ('0', 2) + ".wav");
            f.getParentDirectory().createDirectory();
            // Each file holds a tone of its own, from 220 to 259 Hz, so no two have the same
            // content.
            if (! tarvelo::test::writeWav (f, 44100.0, 2, (juce::int64) (fileSeconds * 44100.0),
                                           tarvelo::test::sine (220.0 + i, 44100.0)))
                std::fprintf (stderr, "could not write %s\n", f.getFullPathName().toRawUTF8());
            const auto id = library.importFile (f, {});
            if (id.isEmpty())
                std::fprintf (stderr, "could not import %s\n", f.getFullPathName().toRawUTF8());
            // Added even when the import failed, which keeps one entry per file.
            ids.add (id);
        }
    }
};

// Built on the first call. The sequential baseline asks for it before its loop, and
// runCoordinator() before it starts its clock, so the import is never in wallMs.
ReanalysisFixture& fixture()
{
    static ReanalysisFixture f;
    return f;
}

// What each run measured: the default run (one worker per core) and the
// sequential baseline by iteration, and the worker-count sweep by count.
struct RunFigures
{
    // -1 marks a run that did not analyse every file.
    int workers = 0;
    double wallMs = 0.0, longestPumpMs = 0.0, longestPublishMs = 0.0;
    // Summed over all files, so with several workers the decode sum can exceed the wall time.
    double decodeMsSum = 0.0, publishMsSum = 0.0, workerIdleMsSum = 0.0;
};
// Filled by the benchmarks and read by main() once they have all finished.
std::vector<RunFigures> pooledRuns, sequentialRuns;
// Ordered by worker count, which gives the report its ascending lines.
std::map<int, std::vector<RunFigures>> sweepRuns;
// The machine's own parallelism as the run sees it: the same CPU-bound loop
// on one thread and on one per core, wall clock compared.
std::vector<double> machineParallelism;

// Works on its own copy, so the caller's order survives the sort. Three runs of 10, 30 and 20 give
// 20; two of 3.0 and 3.4 give their mean, 3.2; none gives 0.
double medianOf (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Each field gets its own median, so the figures on one report line can stem from different runs.
template <typename Field>
double medianField (const std::vector<RunFigures>& runs, Field field)
{
    std::vector<double> v;
    for (const auto& r : runs)
        v.push_back (field (r));
    return medianOf (v);
}

// One whole run, pumped from the calling thread. A count of 0 leaves the number of workers to the
// coordinator, and the number it chose is read back afterwards.
RunFigures runCoordinator (int workerCount)
{
    auto& f = fixture();
    RunFigures figures;
    {
        // Taken before the coordinator is built, so setting it up is paid for in the wall time.
        const auto runStart = juce::Time::getMillisecondCounterHiRes();
        // Plain doubles without a lock: publish updates one of them, so it must be called on the
        // thread that pumps.
        double longestPublish = 0.0, longestPump = 0.0;
        MediaReanalysisCoordinator::Callbacks c;
        c.enumerateAssets = [&] { return f.ids; };
        c.resolveFile = [&] (const juce::String& id) { return resolvePlayableMediaFile (f.library, id); };
        // Captures nothing, so decodes that run at the same time share no state of this function.
        c.decode = [] (const juce::File& file, const std::function<bool()>& shouldStop) {
            return MediaLibrary::decodeForReanalysis (file, shouldStop);
        };
        c.publish = [&] (const juce::String& id, const RecomputedAnalysis& a) {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool ok = f.library.applyRecomputedAnalysis (id, a);
            longestPublish = std::max (longestPublish, juce::Time::getMillisecondCounterHiRes() - start);
            return ok;
        };
        MediaReanalysisCoordinator coordinator (c, 0, workerCount, {});
        // This function keeps no handle to the flag, so it stays false from here for the whole
        // run.
        coordinator.start (std::make_shared<std::atomic<bool>> (false));
        while (coordinator.isRunning())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            coordinator.pump();
            // The sleep comes after this measurement and so never counts as pump time.
            longestPump = std::max (longestPump, juce::Time::getMillisecondCounterHiRes() - start);
            juce::Thread::sleep (1);
        }
        figures.wallMs = juce::Time::getMillisecondCounterHiRes() - runStart;
        if (coordinator.getCounts().analyzed != fileCount)
            figures.workers = -1;
        else
            figures.workers = coordinator.getWorkerCount();
        // Read after the loop has ended, when the sums cover the whole run. They come in
        // microseconds: 2500000 becomes 2500 ms.
        const auto stats = coordinator.getStats();
        figures.longestPumpMs = longestPump;
        figures.longestPublishMs = longestPublish;
        figures.decodeMsSum = (double) stats.decodeMicros / 1000.0;
        figures.publishMsSum = (double) stats.publishMicros / 1000.0;
        figures.workerIdleMsSum = (double) stats.workerIdleMicros / 1000.0;
    }
    return figures;
}

void BM_ReanalysisCoordinator (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto r = runCoordinator (0);
        if (r.workers < 0)
            state.SkipWithError ("not every file was re-analysed");
        pooledRuns.push_back (r);
    }
}

// The same run with 1, 2, 4 ... workers: how far the decode pool scales on
// this machine as it is loaded now.
void BM_ReanalysisWorkerSweep (benchmark::State& state)
{
    const auto workers = (int) state.range (0);
    for (auto _ : state)
    {
        const auto r = runCoordinator (workers);
        if (r.workers < 0)
            state.SkipWithError ("not every file was re-analysed");
        sweepRuns[workers].push_back (r);
    }
}

void BM_MachineParallelism (benchmark::State& state)
{
    const auto spin = []
    {
        // Volatile makes the compiler keep every load and store; otherwise the loop could be
        // removed. Each call has its own x, so the threads do not contend for it.
        volatile double x = 0.0;
        for (int i = 0; i < 60000000; ++i)
            x = x + 1.0e-9 * i;
    };
    // Physical cores, or the logical count where the physical one is reported as less than 1.
    const int threads = juce::SystemStats::getNumPhysicalCpus() >= 1 ? juce::SystemStats::getNumPhysicalCpus()
                                                                       : juce::SystemStats::getNumCpus();
    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        spin();
        const auto one = juce::Time::getMillisecondCounterHiRes() - start;
        start = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i)
            pool.emplace_back (spin);
        for (auto& t : pool)
            t.join();
        const auto many = juce::Time::getMillisecondCounterHiRes() - start;
        // The work grows with the threads, so perfect scaling leaves the time unchanged. With 8
        // threads, 100 ms alone and 160 ms together, the machine gives 100 * 8 / 160 = 5x.
        machineParallelism.push_back (one * threads / many);
    }
}

// The reference for every speed-up: the same decode and library write as the coordinator's
// callbacks, on this thread alone. Idle and pump figures stay 0.
void BM_ReanalysisSequentialBaseline (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        RunFigures r;
        r.workers = 1;
        const auto runStart = juce::Time::getMillisecondCounterHiRes();
        int analysed = 0;
        for (const auto& id : f.ids)
        {
            auto start = juce::Time::getMillisecondCounterHiRes();
            // Finding the file is timed along with its decode.
            const auto d = MediaLibrary::decodeForReanalysis (resolvePlayableMediaFile (f.library, id));
            r.decodeMsSum += juce::Time::getMillisecondCounterHiRes() - start;
            start = juce::Time::getMillisecondCounterHiRes();
            // A decode whose status is not 0 is neither published nor counted, because && stops
            // before the write.
            analysed += d.status == 0 && f.library.applyRecomputedAnalysis (id, RecomputedAnalysis::from (d)) ? 1 : 0;
            const auto publishMs = juce::Time::getMillisecondCounterHiRes() - start;
            r.publishMsSum += publishMs;
            r.longestPublishMs = std::max (r.longestPublishMs, publishMs);
        }
        if (analysed != fileCount)
            state.SkipWithError ("not every file was re-analysed");
        r.wallMs = juce::Time::getMillisecondCounterHiRes() - runStart;
        sequentialRuns.push_back (r);
    }
}

// Interleaved so that a change of the machine's load falls on both sides.
BENCHMARK (BM_MachineParallelism)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// Each entry runs once, and the repeated entries supply the samples: three sequential, three
// coordinator and two parallelism runs. Real time is used because the decoding happens on other
// threads.
BENCHMARK (BM_ReanalysisSequentialBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_ReanalysisCoordinator)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_ReanalysisWorkerSweep)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_ReanalysisSequentialBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_ReanalysisCoordinator)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_MachineParallelism)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_ReanalysisSequentialBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (BM_ReanalysisCoordinator)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

} // namespace

// Written out instead of BENCHMARK_MAIN() because the report compares several benchmarks and can
// only be printed after the last one.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A filter on the command line can leave out one side, and then there is nothing to compare.
    if (pooledRuns.empty() || sequentialRuns.empty())
        return 0;
    const auto wall = [] (const RunFigures& r) { return r.wallMs; };
    const double pooledMs = medianField (pooledRuns, wall), sequentialMs = medianField (sequentialRuns, wall);
    const int workers = pooledRuns.front().workers;
    const double speedup = pooledMs > 0 ? sequentialMs / pooledMs : 0.0;
    // Each file is one worker's job: the run takes at least as many rounds
    // as the files need on the workers.
    const int rounds = workers > 0 ? (fileCount + workers - 1) / workers : 1;
    // With 12 workers the 40 files need (40 + 11) / 12 = 4 rounds, so 10x is the best possible and
    // the target is 8x.
    const double bestSpeedup = (double) fileCount / rounds;
    const double target = speedupPerWorker * bestSpeedup;
    // 0 when the parallelism benchmark was filtered out.
    const double parallelism = medianOf (machineParallelism);
    std::printf ("\n%d files of %.0f s, medians of %zu runs: coordinator %.1f ms, one at a time %.1f ms, %.2fx with %d "
                 "workers (target %.2fx, 0.8 x the %.2fx whole files allow): %s\n",
                 fileCount, fileSeconds, pooledRuns.size(), pooledMs, sequentialMs, speedup, workers, target, bestSpeedup,
                 speedup >= target ? "met" : "MISSED");
    std::printf ("the machine gave %.2fx on %d CPU-bound threads against one in the same run (the most any pool "
                 "can reach now)\n",
                 parallelism, workers);
    const auto& seq = sequentialRuns;
    std::printf ("one at a time: decode %.1f ms + publish %.1f ms (longest publish %.2f ms) per run\n",
                 medianField (seq, [] (const RunFigures& r) { return r.decodeMsSum; }),
                 medianField (seq, [] (const RunFigures& r) { return r.publishMsSum; }),
                 medianField (seq, [] (const RunFigures& r) { return r.longestPublishMs; }));
    // Busy workers are the decode sum divided by the wall time: 12000 ms of decoding within 2000
    // ms means 6 workers were decoding on average.
    const auto line = [&] (const char* label, const std::vector<RunFigures>& runs)
    {
        const auto w = medianField (runs, wall);
        std::printf ("%-12s wall %8.1f ms  %.2fx  decode sum %8.1f ms (%.2f busy workers)  publish sum %6.1f ms  "
                     "worker idle %8.1f ms  longest pump %.2f ms, publish %.2f ms\n",
                     label, w, w > 0 ? sequentialMs / w : 0.0,
                     medianField (runs, [] (const RunFigures& r) { return r.decodeMsSum; }),
                     w > 0 ? medianField (runs, [] (const RunFigures& r) { return r.decodeMsSum; }) / w : 0.0,
                     medianField (runs, [] (const RunFigures& r) { return r.publishMsSum; }),
                     medianField (runs, [] (const RunFigures& r) { return r.workerIdleMsSum; }),
                     medianField (runs, [] (const RunFigures& r) { return r.longestPumpMs; }),
                     medianField (runs, [] (const RunFigures& r) { return r.longestPublishMs; }));
    };
    // The label points into a temporary string that lives until the call returns, so line() must
    // not keep it.
    for (const auto& [count, runs] : sweepRuns)
        line ((juce::String (count) + " worker(s)").toRawUTF8(), runs);
    line ((juce::String (workers) + " (default)").toRawUTF8(), pooledRuns);
    // The worst value counts here, not the median, and only the default runs are judged; the sweep
    // is left out.
    double longestPump = 0.0, longestPublish = 0.0;
    for (const auto& r : pooledRuns)
    {
        longestPump = std::max (longestPump, r.longestPumpMs);
        longestPublish = std::max (longestPublish, r.longestPublishMs);
    }
    std::printf ("longest pump %.2f ms, longest publish %.2f ms (target: pump at most 20 ms + publish): %s\n",
                 longestPump, longestPublish, longestPump <= 20.0 + longestPublish ? "met" : "MISSED");
    // A missed target shows only in the printed text, not in the exit code.
    return 0;
}
