// The media library over 20,000 assets: a whole open (schema check, loudness
// repair scans, the asset list and its maps) and the two lookups the message
// thread and the package worker make by the thousand.
//
// Targets: an open under 1 s, a lookup under 1 µs. The plain baselines,
// measured in the same run: reading the same rows through a bare SQLite
// statement, and a hash-map lookup of the same keys without the library's
// lock and copy.
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <unordered_map>

using namespace tarvelo;

namespace
{
// The fixture inserts this many rows, and both BM_OpenLibrary and the row baseline fail unless
// they read back exactly as many.
constexpr int assetCount = 20000;
// Also the divisor in TargetReporter that turns the time of one iteration into the time of one
// lookup.
constexpr int lookupsPerIteration = 1000;
constexpr double openTargetMs = 1000.0;
constexpr double lookupTargetNs = 1000.0;

// Fills media.db in two stages: MediaLibrary creates the file and its schema, then plain SQL
// inserts the rows directly, without going through the library's import.
struct LibraryFixture
{
    tarvelo::test::TempDir dir;
    juce::File root = dir.file ("Tarvelo");
    // Parallel lists: entry i of each belongs to the i-th inserted asset. The lookup benchmarks
    // draw their keys from them.
    std::vector<juce::String> ids, keys;

    LibraryFixture()
    {
        {
            // The inner scope ends this library before the same file is opened below for writing.
            MediaLibrary maker;
            if (! maker.open (root))
                std::fprintf (stderr, "could not make media.db: %s\n", maker.getLastError().toRawUTF8());
        }
        SQLiteDatabase db;
        // One transaction spans all the inserts. Without it SQLite would commit each of the 20,000
        // rows by itself, which is far slower.
        if (! db.open (root.getChildFile ("media.db")) || ! db.beginImmediate())
            std::fprintf (stderr, "could not open media.db to fill it\n");
        // Prepared once and bound anew for each row. Loudness and true peak are filled in, so no
        // asset lacks a measurement.
        auto insert = db.prepare ("INSERT INTO media_assets (id, title, original_filename, original_source_path, "
                                  "duration_ms, sample_rate, channels, codec, lufs_db, true_peak_db, date_imported, "
                                  "source_path_key) VALUES (?1, ?2, ?3, ?4, 180000, 48000, 2, 'pcm_s16le', -14.0, "
                                  "-1.0, ?5, ?6)");
        for (int i = 0; i < assetCount; ++i)
        {
            const auto id = MediaLibrary::newAssetId();
            // Integer division puts twelve tracks in an album: tracks 0 to 11 go to Album 0, track
            // 12 starts Album 1 and track 19999 lands in Album 1666. The track number keeps every
            // path distinct.
            const auto path = "/srv/music/Album " + juce::String (i / 12) + "/Track " + juce::String (i) + ".wav";
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            insert.reset();
            insert.bindText (1, id);
            insert.bindText (2, "Track " + juce::String (i));
            insert.bindText (3, "Track " + juce::String (i) + ".wav");
            insert.bindText (4, path);
            // The seconds wrap at 60, so about 333 assets share each date; the baseline's ORDER BY
            // needs the id to settle those ties.
            insert.bindText (5, "2026-03-01T12:00:" + juce::String (i % 60).paddedLeft ('0', 2) + ".000Z");
            insert.bindText (6, MediaLibrary::makeSourcePathKey (path));
            insert.step();
            if (insert.failed())
            {
                std::fprintf (stderr, "insert %d failed: %s\n", i, db.lastError().toRawUTF8());
                break;
            }
            ids.push_back (id);
            keys.push_back (MediaLibrary::makeSourcePathKey (path));
        }
        // Lets go of the prepared statement before the database is closed, since an open statement
        // can keep an SQLite connection from closing.
        insert = {};
        if (! db.commit() || ! db.close())
            std::fprintf (stderr, "could not commit the assets\n");
    }
};

LibraryFixture& fixture()
{
    static LibraryFixture f;
    return f;
}

// The library kept open for the lookup benchmarks.
MediaLibrary& openLibrary()
{
    // Opened on the first call and kept, so the lookup benchmarks do not pay for an open. A failed
    // open is tried again on the next call.
    static MediaLibrary library;
    if (! library.isOpen() && ! library.open (fixture().root))
        std::fprintf (stderr, "open failed: %s\n", library.getLastError().toRawUTF8());
    return library;
}

void BM_OpenLibrary (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        // A new object each time makes every iteration a full open; its destruction falls inside
        // the timed loop too. The count check shows that the whole list was loaded.
        MediaLibrary library;
        if (! library.open (f.root) || library.getAssetCount() != (size_t) assetCount)
            state.SkipWithError ("open failed or wrong asset count");
        benchmark::DoNotOptimize (library);
    }
}

void BM_ReadAssetRowsBaseline (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        // Opening the connection and preparing the statement are part of this baseline's time, as
        // they are part of a library open.
        SQLiteDatabase db;
        if (! db.open (f.root.getChildFile ("media.db")))
            state.SkipWithError ("open failed");
        auto select = db.prepare ("SELECT id, title, original_filename, original_source_path, duration_ms, "
                                  "sample_rate, channels, codec, date_imported, parent_folder_path, source_path_key, "
                                  "lufs_db, true_peak_db FROM media_assets ORDER BY date_imported ASC, id ASC");
        // Only columns 0 (id) and 10 (source_path_key) are turned into strings. Both are found by
        // position, so a change to the SELECT list must keep these numbers in step.
        std::vector<std::pair<juce::String, juce::String>> rows;
        while (select.step())
            rows.emplace_back (select.columnText (0), select.columnText (10));
        if (rows.size() != (size_t) assetCount)
            state.SkipWithError ("wrong row count");
        benchmark::DoNotOptimize (rows);
    }
}

// 1000 lookups of assets spread over the whole list.
template <typename Lookup>
void runLookups (benchmark::State& state, const std::vector<juce::String>& keys, Lookup&& lookup)
{
    for (auto _ : state)
    {
        int found = 0;
        // The stride is 20000 / 1000 = 20 with an offset of 7: indices 7, 27, 47 and so on up to
        // 999 x 20 + 7 = 19987, still inside the list. Raising lookupsPerIteration above
        // assetCount would make the stride 0 and repeat a single key.
        for (int i = 0; i < lookupsPerIteration; ++i)
            found += lookup (keys[(size_t) (i * (assetCount / lookupsPerIteration) + 7)]) ? 1 : 0;
        if (found != lookupsPerIteration)
            state.SkipWithError ("an asset was not found");
    }
    state.SetItemsProcessed (state.iterations() * lookupsPerIteration);
}

void BM_FindAssetById (benchmark::State& state)
{
    auto& library = openLibrary();
    runLookups (state, fixture().ids, [&] (const juce::String& id) { return library.findAssetById (id).has_value(); });
}

void BM_FindAssetBySourcePathKey (benchmark::State& state)
{
    auto& library = openLibrary();
    runLookups (state, fixture().keys,
                [&] (const juce::String& key) { return library.findAssetBySourcePathKey (key).has_value(); });
}

void BM_HashMapLookupBaseline (benchmark::State& state)
{
    struct Hash
    {
        std::size_t operator() (const juce::String& s) const noexcept { return (std::size_t) s.hash(); }
    };
    // Static because the framework may call this function several times while it settles on an
    // iteration count; the map is built once, before the timed loop.
    static const auto map = []
    {
        std::unordered_map<juce::String, std::size_t, Hash> m;
        for (std::size_t i = 0; i < fixture().ids.size(); ++i)
            m.emplace (fixture().ids[i], i);
        return m;
    }();
    runLookups (state, fixture().ids, [&] (const juce::String& id) { return map.find (id) != map.end(); });
}

// MinTime lets the framework choose the iteration count, running until about 2 s have been
// measured; the lookups use 1 s.
BENCHMARK (BM_OpenLibrary)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_ReadAssetRowsBaseline)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_FindAssetById)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_FindAssetBySourcePathKey)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
BENCHMARK (BM_HashMapLookupBaseline)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

// After the table: each figure against its target and its baseline.
class TargetReporter final : public benchmark::ConsoleReporter
{
public:
    // Prints the usual table rows through the base class, then keeps each time for Finalize.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (auto& run : runs)
        {
            // Adjusted times are in each benchmark's own unit: kept in ns.
            const double toNs = run.time_unit == benchmark::kMillisecond   ? 1.0e6
                                : run.time_unit == benchmark::kMicrosecond ? 1.0e3
                                                                           : 1.0;
            // function_name is the bare name without suffixes such as the minimum time, so
            // Finalize can look it up by the plain function name. An open of 150 ms is stored as
            // 1.5e8 ns.
            ns[run.run_name.function_name] = run.GetAdjustedRealTime() * toNs;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // operator[] gives 0 for a name that has no entry, which is why the ratios test their
        // divisor before dividing.
        const double openMs = ns["BM_OpenLibrary"] / 1.0e6;
        const double rowsMs = ns["BM_ReadAssetRowsBaseline"] / 1.0e6;
        std::printf ("\n%d assets\n", assetCount);
        std::printf ("open                      %9.2f ms   target %.0f ms: %s   %5.1fx baseline (rows alone %.2f ms)\n",
                     openMs, openTargetMs, openMs < openTargetMs ? "met" : "MISSED", rowsMs > 0 ? openMs / rowsMs : 0.0,
                     rowsMs);
        // A lookup run's time covers 1000 lookups: 50 µs per iteration is 50,000 ns, or 50 ns
        // each.
        const double baselineNs = ns["BM_HashMapLookupBaseline"] / lookupsPerIteration;
        for (auto* name : { "BM_FindAssetById", "BM_FindAssetBySourcePathKey" })
        {
            const double each = ns[name] / lookupsPerIteration;
            // name + 3 skips the "BM_" prefix, so names in this list must begin with it.
            std::printf ("%-26s %8.1f ns   target %.0f ns: %s   %5.1fx baseline (bare map %.1f ns)\n", name + 3, each,
                         lookupTargetNs, each < lookupTargetNs ? "met" : "MISSED",
                         baselineNs > 0 ? each / baselineNs : 0.0, baselineNs);
        }
    }

private:
    std::map<std::string, double> ns;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    TargetReporter reporter;
    // The custom reporter has to be passed here; without it the default one runs and the target
    // lines are not printed.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
