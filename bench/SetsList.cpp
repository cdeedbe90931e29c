// The Sets list's row provider over a Sets folder of 200 Set files.
//
// The synchronous provider (scan the folder, read every file's deletion mark
// and identity, register each, then build the rows from the registry) is set
// against one frame of the message thread (16 ms) and against the registry
// rows alone, which is all SidebarSetRowsProvider::takeRows does on the
// message thread when no background scan has prepared rows. A bare folder
// listing is the plain baseline.
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "sets/SidebarSetRows.h"
#include "support/TestEnvironment.h"

#include "support/BenchTimesReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace tarvelo;

namespace
{
constexpr int setCount = 200;
constexpr double frameMs = 16.0;

struct Fixture
{
    tarvelo::test::TempDir dir;
    juce::File folder = dir.file ("sets");
    SetsRegistry registry;

    Fixture()
    {
        folder.createDirectory();
        const auto first = folder.getChildFile ("set_000.tarvelo");
        {
            SetModel model;
            model.displayName = "Show 0";
            SQLiteSetStore store;
            if (! store.open (first, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model) || ! store.close())
                std::fprintf (stderr, "could not write the first Set\n");
        }
        // Copies with their own identity, made with plain SQL (faster than 200 saves).
        for (int i = 1; i < setCount; ++i)
        {
            const auto file = folder.getChildFile ("set_" + juce::String (i).paddedLeft ('0', 3) + ".tarvelo");
            first.copyFileTo (file);
            SQLiteDatabase db;
            if (! db.openConnection (file)
                || ! db.exec ("UPDATE sets SET stable_set_id = '" + juce::Uuid().toDashedString() + "', name = 'Show "
                              + juce::String (i) + "';")
                || ! db.close())
                std::fprintf (stderr, "could not make Set %d\n", i);
        }
        if (! registry.open (dir.file ("sets.db")))
            std::fprintf (stderr, "registry: %s\n", registry.lastError().toRawUTF8());
        registerDiscoveredSets (registry, scanSetsFolderForSidebar (folder));
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_SyncRowProvider (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        registerDiscoveredSets (f.registry, scanSetsFolderForSidebar (f.folder));
        auto rows = buildSidebarSetEntries (f.registry);
        if (rows.size() != (size_t) setCount)
            state.SkipWithError ("wrong row count");
        benchmark::DoNotOptimize (rows);
    }
}

void BM_ScanOnly (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (scanSetsFolderForSidebar (f.folder));
}

void BM_RegistryRowsOnly (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        auto rows = buildSidebarSetEntries (f.registry);
        if (rows.size() != (size_t) setCount)
            state.SkipWithError ("wrong row count");
        benchmark::DoNotOptimize (rows);
    }
}

void BM_FolderListingBaseline (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (f.folder.findChildFiles (juce::File::findFiles, false, "*.tarvelo"));
}

BENCHMARK (BM_SyncRowProvider)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_ScanOnly)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_RegistryRowsOnly)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_FolderListingBaseline)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// After the table: each figure against one frame and against the baseline.
void printFrameSummary (const tarvelo::bench::BenchTimesReporter& times)
{
    const double baseline = times.milliseconds ("BM_FolderListingBaseline");
    std::printf ("\n%d Set files; one frame = %.0f ms; baseline (folder listing) %.3f ms\n", setCount, frameMs,
                 baseline);
    for (auto* name : { "BM_SyncRowProvider", "BM_ScanOnly", "BM_RegistryRowsOnly" })
    {
        const double ms = times.milliseconds (name);
        std::printf ("%-22s %8.3f ms  %5.2f frames  %7.1fx baseline\n", name, ms, ms / frameMs,
                     baseline > 0 ? ms / baseline : 0.0);
    }
    const bool tooSlow = times.milliseconds ("BM_SyncRowProvider") > frameMs;
    std::printf ("synchronous provider %s one frame: %s\n", tooSlow ? "exceeds" : "fits in",
                 tooSlow ? "the list takes the registry rows and scans in the background"
                         : "the synchronous path would do");
}
} // namespace

int main (int argc, char** argv)
{
    tarvelo::bench::BenchTimesReporter::runSpecified (argc, argv, printFrameSummary);
    return 0;
}
