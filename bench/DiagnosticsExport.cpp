// The diagnostics export over an application-data folder whose coordination
// journal holds 1 GiB, beside the same export with a 1 MiB journal (the
// baseline): the peak resident memory and the time of each, as ratios (goal:
// both near 1, since only the journal's last 2 MiB are read; the time may
// reach 2, the copy of the 1 GiB journal's 2 MiB tail being twice the whole
// 1 MiB one, where reading the whole journal would take a thousand times).
//
// Each export runs in a child process of its own, so that its peak memory
// is its own (the kernel reports it when the child is reaped). The 1 GiB
// journal is sparse but for its last 8 MiB of records: what a reader that
// took the whole file would hold is there all the same.
#include "app/shell/DiagnosticsExport.h"

#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
using namespace tarvelo;

constexpr std::int64_t mib = 1024 * 1024;

// An application-data folder with a coordination journal of `journalBytes`
// whose last `recordBytes` are records, and a handful of logs.
struct DiagnosticsFolder
{
    test::TempDir dir;
    juce::File root = dir.file ("Tarvelo");

    DiagnosticsFolder (std::int64_t journalBytes, std::int64_t recordBytes)
    {
        root.getChildFile ("logs").createDirectory();
        for (int i = 0; i < 8; ++i)
            root.getChildFile ("logs/mt-diagnostics-" + juce::String (i) + ".log")
                .replaceWithText ("[ev] record " + juce::String (i) + "\n", false, false, "\n");
        const auto journal = root.getChildFile ("coordination.log");
        {
            juce::FileOutputStream out (journal);
            out.truncate();
        }
        if (::truncate (journal.getFullPathName().toRawUTF8(), (off_t) (journalBytes - recordBytes)) != 0)
            std::abort();
        juce::FileOutputStream out (journal); // appends after the sparse part
        std::string record = "{\"ts\":\"2026-01-01T00:00:00.000+00:00\",\"kind\":\"instance.heartbeat\",\"data\":{}}\n";
        record.push_back ('\0');
        for (std::int64_t written = 0; written < recordBytes; written += (std::int64_t) record.size())
            out.write (record.data(), record.size());
    }

    DiagnosticsExportOptions options() const
    {
        DiagnosticsExportOptions o;
        o.destination = dir.file ("out/bundle.zip");
        o.appDataRoot = root;
        o.crashDumpFolder = dir.file ("CrashDumps");
        o.journalProvider = [] { return platform::JournalReadResult { true, {}, {} }; };
        return o;
    }
};

struct ExportRun
{
    double milliseconds = 0.0;
    long peakResidentKiB = 0;
};

// One export in a child process: its time as the parent sees it, and the
// child's peak resident memory.
ExportRun exportInChild (const DiagnosticsExportOptions& options)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const pid_t child = ::fork();
    if (child == 0)
    {
        DiagnosticsExportResult result;
        ::_exit (exportDiagnosticsBundle (options, result) ? 0 : 1);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || ::wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return {};
    return { juce::Time::getMillisecondCounterHiRes() - started, usage.ru_maxrss };
}

void BM_ExportWithA1GiBCoordinationJournalBesideA1MiBOne (benchmark::State& state)
{
    const DiagnosticsFolder small (mib, mib);
    const DiagnosticsFolder large (1024 * mib, 8 * mib);
    ExportRun smallTotal, largeTotal;
    for (auto _ : state)
    {
        const auto baseline = exportInChild (small.options());
        const auto measured = exportInChild (large.options());
        if (baseline.milliseconds <= 0.0 || measured.milliseconds <= 0.0)
        {
            state.SkipWithError ("an export failed");
            return;
        }
        smallTotal.milliseconds += baseline.milliseconds;
        largeTotal.milliseconds += measured.milliseconds;
        smallTotal.peakResidentKiB = std::max (smallTotal.peakResidentKiB, baseline.peakResidentKiB);
        largeTotal.peakResidentKiB = std::max (largeTotal.peakResidentKiB, measured.peakResidentKiB);
    }
    state.counters["baseline_ms"] = smallTotal.milliseconds / (double) state.iterations();
    state.counters["export_ms"] = largeTotal.milliseconds / (double) state.iterations();
    state.counters["time_ratio"] = largeTotal.milliseconds / std::max (1.0, smallTotal.milliseconds);
    state.counters["baseline_peak_rss_kib"] = (double) smallTotal.peakResidentKiB;
    state.counters["export_peak_rss_kib"] = (double) largeTotal.peakResidentKiB;
    state.counters["peak_rss_ratio"] = (double) largeTotal.peakResidentKiB / std::max (1.0, (double) smallTotal.peakResidentKiB);
    state.counters["goal_near"] = 1.0;
}
} // namespace

BENCHMARK (BM_ExportWithA1GiBCoordinationJournalBesideA1MiBOne)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_MAIN();
