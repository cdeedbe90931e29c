// Opening and reading a Set of 40 Banks x 24 pads, and saving it, beside the
// sqlite3 command-line tool reading the same rows from the same file.
// Targets: the read within 2x the command-line tool, a save under 60 ms.
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "model/SetSaveStamps.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace tarvelo;

namespace
{
// The two sizes give 40 x 24 = 960 pads. The fill, the row count check in the read benchmark and
// the printed summary all take their numbers from here, so a change of size stays consistent.
constexpr int bankCount = 40;
constexpr int padsPerBank = 24;

void fillShow (SetModel& model)
{
    // Counts the Banks already in the model, so a model that starts with some is topped up to 40
    // rather than given 40 more.
    while ((int) model.banks.size() < bankCount)
        model.addBank();
    model.displayName = "Benchmark show";
    for (int b = 0; b < bankCount; ++b)
    {
        model.banks[(size_t) b].audioDefaults.gainDb = -3.0f;
        for (int slot = 0; slot < padsPerBank; ++slot)
        {
            auto& pad = model.getOrCreateCart (b, slot);
            // Numbers pads across the whole Set, 0 to 959, so names, paths and asset ids never
            // repeat: Bank 2, slot 5 gives 2 * 24 + 5 = 53, "Jingle 53".
            const int n = b * padsPerBank + slot;
            pad.name = "Jingle " + juce::String (n);
            pad.filePath = "/srv/media/jingles/jingle_" + juce::String (n) + ".wav";
            pad.mediaAssetId = "media_" + juce::String (n);
            pad.notes = "Played after the news";
            pad.audio.gainState = (InheritState) (n % 2);
            pad.audio.gainOverrideDb = -6.0f;
            pad.analysisValid = true;
            pad.lufsDb = -16.0f;
            pad.peakDb = -1.0f;
            pad.truePeakDb = -0.8f;
        }
    }
}

struct Fixture
{
    // The members are initialised in this order: file is built from dir, so dir must stay declared
    // before it.
    tarvelo::test::TempDir dir;
    juce::File file = dir.file ("bench.tarvelo");
    SetModel model;

    Fixture()
    {
        fillShow (model);
        // Local to the constructor, so this store is gone before a benchmark opens the file with
        // one of its own.
        SQLiteSetStore store;
        if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model))
            std::fprintf (stderr, "could not write the benchmark Set\n");
    }
};

Fixture& fixture()
{
    // Built on the first call. Each benchmark asks for the fixture before its timed loop, so
    // filling and writing the Set is not counted.
    static Fixture f;
    return f;
}

void BM_OpenAndReadSet (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        // Store and snapshot are new in each iteration, so the figure covers opening the file and
        // filling an empty snapshot, not a reread over a warm connection.
        SQLiteSetStore store;
        SetSnapshot snapshot;
        if (! store.open (f.file, SQLiteSetStore::OpenMode::ReadOnly) || ! store.readSnapshot (snapshot, "main", {})
            || snapshot.carts.size() != (size_t) (bankCount * padsPerBank))
            state.SkipWithError ("read failed");
        benchmark::DoNotOptimize (snapshot);
    }
}

// Both baselines run this one list, which keeps them comparable with each other. The id 'main' is
// the one the snapshot read asks for.
const char* const sameRows[] = { "SELECT * FROM sets WHERE id = 'main';", "SELECT * FROM set_settings;",
                                 "SELECT * FROM set_settings_kv;", "SELECT * FROM banks ORDER BY idx;",
                                 "SELECT * FROM carts ORDER BY bank_id, slot;", "SELECT * FROM cue_usage;" };

void BM_SqliteCliReadsSameRows (benchmark::State& state)
{
    auto& f = fixture();
    std::string script;
    for (auto* sql : sameRows)
        script += std::string (sql) + " ";
    // All six statements travel as one argument, so an iteration starts a single process. Its time
    // includes that start and the opening of the file as well as the rows.
    const std::vector<std::string> argv { "sqlite3", "-batch", "-readonly", f.file.getFullPathName().toStdString(), script };
    for (auto _ : state)
    {
        const auto result = tarvelo::test::runCommand (argv, false);
        if (result.exitCode != 0)
            state.SkipWithError ("sqlite3 failed");
        benchmark::DoNotOptimize (result.output);
    }
}

// A second, in-process baseline: a bare read-only connection stepping the
// same rows and taking every column as text, without the gate or records.
void BM_BareConnectionReadsSameRows (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        SQLiteDatabase db;
        if (! db.openReadOnly (f.file))
            state.SkipWithError ("open failed");
        size_t bytes = 0;
        for (auto* sql : sameRows)
        {
            auto rows = db.prepare (sql);
            while (rows.step())
                for (int column = 0; column < 45; ++column) // past the last column reads as empty
                    bytes += (size_t) rows.columnText (column).getNumBytesAsUTF8();
        }
        benchmark::DoNotOptimize (bytes);
    }
}

void BM_SaveSet (benchmark::State& state)
{
    auto& f = fixture();
    // Opened once, outside the loop: the figure is for the save alone, on a connection that is
    // already open.
    SQLiteSetStore store;
    if (! store.open (f.file, SQLiteSetStore::OpenMode::ReadWrite))
        state.SkipWithError ("open failed");
    int round = 0;
    for (auto _ : state)
    {
        ++round;
        // Renames one pad before each save, so that the model differs from what the previous
        // iteration saved. The remainder walks through the pads and wraps: with 960 pads, round
        // 959 edits index 959 and round 960 index 0.
        f.model.carts[(size_t) round % f.model.carts.size()]->name = "Edited " + juce::String (round);
        if (! store.save (f.model))
            state.SkipWithError ("save failed");
    }
}

// The part of a save that is not SQLite: the Set and Bank fingerprints.
void BM_SaveStampsOnly (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (computeSaveStamps (f.model));
}

BENCHMARK (BM_OpenAndReadSet)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_SqliteCliReadsSameRows)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_BareConnectionReadsSameRows)->Unit (benchmark::kMillisecond)->MinTime (2.0);
// Benchmarks run in the order registered here, so the reads above see the file before these saves
// edit it.
BENCHMARK (BM_SaveSet)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_SaveStampsOnly)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// Prints the ratios against the baseline and the targets after the table.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // Times come in each benchmark's own unit. All of them are registered in milliseconds, so
        // no conversion is needed.
        for (auto& run : runs)
            msPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The keys must match the reported names exactly, including the suffix that MinTime (2.0)
        // adds; changing a MinTime means changing its key here. A name that did not run reads as
        // 0, which is why the ratios test their divisor: 12 ms against 8 ms prints 1.50, against 0
        // prints 0.00.
        const double read = msPerIteration["BM_OpenAndReadSet/min_time:2.000"];
        const double cli = msPerIteration["BM_SqliteCliReadsSameRows/min_time:2.000"];
        const double bare = msPerIteration["BM_BareConnectionReadsSameRows/min_time:2.000"];
        const double save = msPerIteration["BM_SaveSet/min_time:2.000"];
        const double stamps = msPerIteration["BM_SaveStampsOnly/min_time:2.000"];
        std::printf ("\nopen + read %d pads: %.2f ms; sqlite3 CLI reading the same rows: %.2f ms; ratio %.2f (target <= 2.00)\n",
                     bankCount * padsPerBank, read, cli, cli > 0 ? read / cli : 0.0);
        std::printf ("bare connection stepping the same rows in process: %.2f ms; ratio %.2f\n", bare,
                     bare > 0 ? read / bare : 0.0);
        // The fingerprint time comes from its own benchmark over the same model; it is not
        // measured inside the save.
        std::printf ("save %d Banks x %d pads: %.2f ms (target < 60 ms), of which fingerprints %.2f ms\n", bankCount,
                     padsPerBank, save, stamps);
    }

private:
    std::map<std::string, double> msPerIteration;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    // Calls the reporter's Finalize after the last benchmark, which is what prints the ratios
    // under the table.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
