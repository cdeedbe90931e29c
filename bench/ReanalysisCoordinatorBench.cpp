// The library re-analysis run: 40 thirty-second files decoded again through
// the re-analysis coordinator, pumped back to back into a real media.db,
// beside the same decodes and writes one after another on one thread.
//
// Targets: a speed-up of at least 0.8 x the coordinator's worker count; the
// longest pump at most 20 ms plus that run's longest publish.
#include "analysis/MediaReanalysisCoordinator.h"
#include "library/MediaLibraryLookup.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace tarvelo;

namespace
{
constexpr int fileCount = 40;
constexpr double fileSeconds = 30.0;
constexpr double speedupPerWorker = 0.8;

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
            if (! tarvelo::test::writeWav (f, 44100.0, 2, (juce::int64) (fileSeconds * 44100.0),
                                           tarvelo::test::sine (220.0 + i, 44100.0)))
                std::fprintf (stderr, "could not write %s\n", f.getFullPathName().toRawUTF8());
            const auto id = library.importFile (f, {});
            if (id.isEmpty())
                std::fprintf (stderr, "could not import %s\n", f.getFullPathName().toRawUTF8());
            ids.add (id);
        }
    }
};

ReanalysisFixture& fixture()
{
    static ReanalysisFixture f;
    return f;
}

// What the last iteration of each run measured.
struct PumpFigures
{
    int workers = 0;
    double longestPumpMs = 0.0, longestPublishMs = 0.0;
    double pooledMs = 0.0, sequentialMs = 0.0;
} figures;

void BM_ReanalysisCoordinator (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        const auto runStart = juce::Time::getMillisecondCounterHiRes();
        double longestPublish = 0.0, longestPump = 0.0;
        MediaReanalysisCoordinator::Callbacks c;
        c.enumerateAssets = [&] { return f.ids; };
        c.resolveFile = [&] (const juce::String& id) { return resolvePlayableMediaFile (f.library, id); };
        c.decode = [] (const juce::File& file) { return MediaLibrary::decodeForReanalysis (file); };
        c.publish = [&] (const juce::String& id, const RecomputedAnalysis& a) {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool ok = f.library.applyRecomputedAnalysis (id, a);
            longestPublish = std::max (longestPublish, juce::Time::getMillisecondCounterHiRes() - start);
            return ok;
        };
        MediaReanalysisCoordinator coordinator (c, 0, 0, {});
        coordinator.start (std::make_shared<std::atomic<bool>> (false));
        while (coordinator.isRunning())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            coordinator.pump();
            longestPump = std::max (longestPump, juce::Time::getMillisecondCounterHiRes() - start);
            juce::Thread::sleep (1);
        }
        if (coordinator.getCounts().analyzed != fileCount)
            state.SkipWithError ("not every file was re-analysed");
        figures.workers = coordinator.getWorkerCount();
        figures.longestPumpMs = longestPump;
        figures.longestPublishMs = longestPublish;
        figures.pooledMs = juce::Time::getMillisecondCounterHiRes() - runStart;
    }
}

void BM_ReanalysisSequentialBaseline (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        const auto runStart = juce::Time::getMillisecondCounterHiRes();
        int analysed = 0;
        for (const auto& id : f.ids)
        {
            const auto d = MediaLibrary::decodeForReanalysis (resolvePlayableMediaFile (f.library, id));
            analysed += d.status == 0 && f.library.applyRecomputedAnalysis (id, RecomputedAnalysis::from (d)) ? 1 : 0;
        }
        if (analysed != fileCount)
            state.SkipWithError ("not every file was re-analysed");
        figures.sequentialMs = juce::Time::getMillisecondCounterHiRes() - runStart;
    }
}

BENCHMARK (BM_ReanalysisCoordinator)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (BM_ReanalysisSequentialBaseline)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double speedup = figures.pooledMs > 0 ? figures.sequentialMs / figures.pooledMs : 0.0;
    const double target = speedupPerWorker * figures.workers;
    std::printf ("\n%d files of %.0f s: coordinator %.1f ms, one at a time %.1f ms, %.2fx with %d workers "
                 "(target %.2fx): %s\n",
                 fileCount, fileSeconds, figures.pooledMs, figures.sequentialMs, speedup, figures.workers, target,
                 speedup >= target ? "met" : "MISSED");
    std::printf ("longest pump %.2f ms, longest publish %.2f ms (target: pump at most 20 ms + publish): %s\n",
                 figures.longestPumpMs, figures.longestPublishMs,
                 figures.longestPumpMs <= 20.0 + figures.longestPublishMs ? "met" : "MISSED");
    return 0;
}
