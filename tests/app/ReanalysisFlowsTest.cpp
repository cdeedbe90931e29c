// The re-analysis run over a real media library with imported WAV files and
// a real waveform provider, driven through its message loop: the outcome
// texts, both performance lines read back by a regular expression, an empty
// library, a second request while a run goes, Cancel on the badge, the
// confirmation's answers, a coordinator that cannot be built, and the one
// owner of the progress badge among re-analysis, imports, package
// operations and Reset Library.
#include "app/library/ReanalysisFlows.h"

#include "app/library/ImportGate.h"
#include "app/packages/PackageOperationFrame.h"
#include "RecordingMessageBoxes.h"
#include "analysis/WaveformProvider.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryLookup.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using Counts = MediaReanalysisCoordinator::Counts;

class ReanalysisFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT ends SetUp on failure, and gtest then skips the test body, so no test works on a
        // library that did not open.
        ASSERT_TRUE (ensureGuiSession());
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        boxes = std::make_unique<RecordingMessageBoxes> (answers);
    }

    // The flows were given a reference to the provider, and the provider's resolver reads the
    // library, so they are released in that order while the other members still exist.
    void TearDown() override
    {
        flows.reset();
        provider.reset();
    }

    // Writes half a second of stereo 440 Hz tone (22050 frames at 44100 Hz) and imports it,
    // returning the asset id. The source goes under "sources", apart from the library's own
    // "Tarvelo" folder, so a test can delete the source and the managed copy separately. Failures
    // use EXPECT because ASSERT cannot be used in a function that returns a value.
    juce::String importTone (const juce::String& name)
    {
        const auto file = dir.file ("sources/" + name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeWav (file, 44100.0, 2, 22050, sine (440.0, 44100.0)));
        const auto id = library.importFile (file, {});
        EXPECT_TRUE (id.isNotEmpty()) << library.getLastError();
        return id;
    }

    // Call it after the imports or with an empty library, but before any use of `flows`, which is
    // null until then. An empty factory leaves the building of the coordinator to the flows; a
    // test passes its own to make that step fail. Each status text is appended to `statuses`, so
    // the last entry is the latest message.
    void makeFlows (std::function<std::unique_ptr<MediaReanalysisCoordinator> (MediaReanalysisCoordinator::Callbacks)>
                        factory = {})
    {
        flows = std::make_unique<ReanalysisFlows> (
            ReanalysisServices { library, *provider, badge, boxes, gate },
            ReanalysisCallbacks { [this] (const juce::String& s) { statuses.add (s); }, {}, std::move (factory) });
    }

    bool logHas (const juce::String& part) const
    {
        for (const auto& line : log.lines())
            if (line.contains (part))
                return true;
        return false;
    }

    // Returns the first line with this prefix, so after two runs it still gives the line of the
    // first. With no match the result is empty, which then fails the regular expressions below
    // instead of passing unnoticed.
    juce::String logLine (const juce::String& start) const
    {
        for (const auto& line : log.lines())
            if (line.startsWith (start))
                return line;
        return {};
    }

    TempDir dir;
    // Declared ahead of the library, the provider and the flows, so it is destroyed after them.
    CapturingLogger log;
    MediaLibrary library;
    // The resolver captures `this` and reads `library`, so the library has to be declared first
    // and outlive the provider.
    std::unique_ptr<WaveformProvider> provider = std::make_unique<WaveformProvider> (
        library, [this] (const juce::String& id) { return resolvePlayableMediaFile (library, id); });
    ImportProgressBadge badge;
    ImportGate gate;
    // Shared with the RecordingMessageBoxes made in SetUp: the test changes the preset answer and
    // reads the shown boxes through this pointer while the flows hold the boxes themselves.
    std::shared_ptr<RecordingMessageBoxes::Log> answers = std::make_shared<RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes;
    juce::StringArray statuses;
    std::unique_ptr<ReanalysisFlows> flows;
};

// Pins how the counts turn into a sentence. The third and fourth numbers are added up as skipped:
// { 6, 3, 1, 1, 0 } gives 3 refreshed and 1 + 1 = 2 skipped. A zero skipped or failed part is left
// out, a full success gets the short text, and a cancelled run reports refreshed of total and does
// not mention its skipped file.
TEST (ReanalysisOutcomeText, EveryCase)
{
    const struct
    {
        Counts counts;
        const char* text;
    } cases[] = {
        { { 5, 5, 0, 0, 0, false, true }, "Media analysis refreshed." },
        { { 5, 2, 1, 0, 0, true, true }, "Re-analysis cancelled. Refreshed 2 of 5 files." },
        { { 4, 0, 4, 0, 0, false, true }, "Media analysis complete. 0 refreshed, 4 skipped." },
        { { 6, 3, 1, 1, 0, false, true }, "Media analysis complete. 3 refreshed, 2 skipped." },
        { { 3, 2, 0, 0, 1, false, true }, "Media analysis complete. 2 refreshed, 1 failed." },
        { { 7, 3, 2, 0, 2, false, true }, "Media analysis complete. 3 refreshed, 2 skipped, 2 failed." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ReanalysisFlows::outcomeText (c.counts), c.text);
}

TEST (ReanalysisPerfLines, PhasesLineFiguresFromKnownStats)
{
    MediaReanalysisCoordinator::Stats s;
    // Deliberately unsorted, since the percentiles need sorted values. The sum is 10000 µs, so
    // 10.0 ms, with a mean of 2.5 ms. Sorted as 1, 2, 3, 4 ms, the expected p50 of 2.0 and p95 of
    // 3.0 are actual samples, not interpolated ones: positions 0.5 * 3 = 1.5 and 0.95 * 3 = 2.85
    // rounded down pick the second and third.
    s.perFileMicros = { 4000, 1000, 3000, 2000 };
    // Percentages are shares of the 10 ms sum: 6000 µs is 60.0%, the 1500 µs of packing 15.0% and
    // the 2000 µs of reader opening 20.0%. The fingerprint time is printed without a share.
    s.decodePassMicros = 6000;
    s.readerOpenMicros = 2000;
    s.packMicros = 1500;
    s.fingerprintMicros = 500;
    s.readerOpens = 4;
    s.fullFileReads = 1;
    EXPECT_EQ (ReanalysisFlows::formatPhasesLine (s),
               "[reanalyze-phases] files=4 sum=10.0ms mean=2.5ms p50=2.0ms p95=3.0ms max=4.0ms | readerOpens=4 "
               "fullFileReads=1 | decodePass=6.0ms/60.0% mpegScan=0.0ms/0.0% pack=1.5ms/15.0% readerOpen=2.0ms/20.0% "
               "preflight=0.0ms metadata=0.0ms wavLength=0.0ms fingerprint=0.5ms");
    // With no files the sum and the count are zero, so the mean, percentiles and shares must come
    // out as 0.0 rather than as the result of a division by zero or a read from an empty list.
    EXPECT_EQ (ReanalysisFlows::formatPhasesLine ({}),
               "[reanalyze-phases] files=0 sum=0.0ms mean=0.0ms p50=0.0ms p95=0.0ms max=0.0ms | readerOpens=0 "
               "fullFileReads=0 | decodePass=0.0ms/0.0% mpegScan=0.0ms/0.0% pack=0.0ms/0.0% readerOpen=0.0ms/0.0% "
               "preflight=0.0ms metadata=0.0ms wavLength=0.0ms fingerprint=0.0ms");
}

TEST_F (ReanalysisFlowsTest, AnEmptyLibraryHasNothingToDo)
{
    makeFlows();
    flows->startReanalyzeRun();
    EXPECT_EQ (statuses.strings.getLast(), "No media files to re-analyze.");
    EXPECT_FALSE (badge.isVisible());
    EXPECT_FALSE (flows->isPumpTimerRunning());
    // Gives a wrongly started run time to show itself: without these 250 ms the missing log line
    // would prove nothing, as a run writes it later from the message loop.
    runMessageLoopFor (250);
    EXPECT_FALSE (logHas ("[reanalyze-perf]"));
}

TEST_F (ReanalysisFlowsTest, ARunRefreshesWhatItCanAndWritesBothLines)
{
    const auto a = importTone ("a.wav");
    const auto b = importTone ("b.wav");
    const auto gone = importTone ("gone.wav");
    // Neither the copy nor the source of one asset is left.
    ASSERT_TRUE (juce::File (library.findExistingMediaFile (gone)).deleteFile());
    ASSERT_TRUE (dir.file ("sources/gone.wav").deleteFile());
    makeFlows();

    answers->answer = 1; // "Cancel" on the question starts nothing
    flows->beginReanalyzeMediaFiles();
    ASSERT_TRUE (answers->hasTitle ("Re-analyze all media files?"));
    EXPECT_FALSE (flows->hasCoordinator());

    answers->answer = 0;
    flows->beginReanalyzeMediaFiles();
    ASSERT_TRUE (flows->isRunning());
    EXPECT_TRUE (badge.isVisible());
    EXPECT_EQ (badge.title, "Re-analyzing media...");
    EXPECT_TRUE (flows->isPumpTimerRunning());
    // Kept to compare with the coordinator of the second run at the end of the test.
    const auto* coordinator = flows->getCoordinator();

    // A second request while it runs is refused, at the question and at start.
    const auto questions = answers->shown.size();
    flows->beginReanalyzeMediaFiles();
    EXPECT_EQ (answers->shown.size(), questions);
    EXPECT_EQ (statuses.strings.getLast(), "Re-analysis is already running.");
    // Both refusals have the same text, so the list is emptied to prove that the second one comes
    // from startReanalyzeRun itself.
    statuses.clear();
    flows->startReanalyzeRun();
    EXPECT_EQ (statuses.strings.getLast(), "Re-analysis is already running.");

    // Waits for the pump timer as well as the run, so the checks below see a finished state and
    // the next start does not meet a timer left over from this one.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! flows->isRunning() && ! flows->isPumpTimerRunning(); }));
    EXPECT_EQ (statuses.strings.getLast(), "Media analysis complete. 2 refreshed, 1 skipped.");

    // Counts that follow from the three imports are fixed, while timings and load-dependent
    // figures are matched by shape. The missing file is resolved but never decoded, hence resolve
    // over 3 and decode, publish and invalidate over 2. regex_match has to cover the whole line,
    // so an added, renamed or reordered field fails the test.
    const std::regex perf (
        R"(\[reanalyze-perf\] total=3 analyzed=2 skippedMissing=1 deferred=0 failed=0 \| total=\d+\.\dms pumps=\d+ )"
        R"(feeds=\d+ drains=\d+ droppedOnCancel=0 workers=(\d+) peakInFlight=\d+ peakDoneBacklog=\d+ peakDoneMB=\d+\.\d )"
        R"(drainBudgetHits=\d+ feedBudgetHits=\d+ byteBudgetHits=\d+ \| enumerate=\d+\.\dms resolve=\d+\.\dms/3 )"
        R"(decode=\d+\.\dms/2 publish=\d+\.\dms/2 invalidate=\d+\.\dms/2 staleDropped=0 \| )"
        R"(decodePerWorker=\d+\.\dms workerIdle=\d+\.\dms workerIdlePerWorker=\d+\.\dms)");
    const auto perfLine = logLine ("[reanalyze-perf]").toStdString();
    std::smatch m;
    EXPECT_TRUE (std::regex_match (perfLine, m, perf)) << perfLine;
    // files=2 and not 3: the file that was skipped as missing adds no per-file time.
    const std::regex phases (
        R"(\[reanalyze-phases\] files=2 sum=(\d+\.\d)ms mean=\d+\.\dms p50=\d+\.\dms p95=\d+\.\dms max=\d+\.\dms )"
        R"(\| readerOpens=\d+ fullFileReads=\d+ \| decodePass=\d+\.\dms/\d+\.\d% mpegScan=\d+\.\dms/\d+\.\d% )"
        R"(pack=\d+\.\dms/\d+\.\d% readerOpen=\d+\.\dms/\d+\.\d% preflight=\d+\.\dms metadata=\d+\.\dms )"
        R"(wavLength=\d+\.\dms fingerprint=\d+\.\dms)");
    const auto phasesLine = logLine ("[reanalyze-phases]").toStdString();
    EXPECT_TRUE (std::regex_match (phasesLine, phases)) << phasesLine;

    // The stored analysis is there for the refreshed assets.
    EXPECT_FALSE (resolvePlayableMediaFile (library, a) == juce::File());
    EXPECT_FALSE (resolvePlayableMediaFile (library, b) == juce::File());

    // A later run reuses the coordinator.
    flows->startReanalyzeRun();
    // The same address as in the first run shows that the coordinator was kept, not built anew.
    EXPECT_EQ (flows->getCoordinator(), coordinator);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! flows->isRunning() && ! flows->isPumpTimerRunning(); }));
    EXPECT_EQ (statuses.strings.getLast(), "Media analysis complete. 2 refreshed, 1 skipped.");
}

TEST_F (ReanalysisFlowsTest, CancelOnTheBadgeEndsTheRunWithTheRefreshedCount)
{
    for (int i = 0; i < 6; ++i)
        importTone ("t" + juce::String (i) + ".wav");
    makeFlows();
    flows->startReanalyzeRun();
    ASSERT_TRUE (flows->isRunning());
    // Taken before the click, so the test watches the flag of this very run.
    const auto flag = flows->getCancelFlag();
    // triggerClick posts the click as a message, so nothing is cancelled until the loop below
    // runs.
    badge.getCancelButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return flag->load(); }));
    EXPECT_TRUE (statuses.contains ("Canceling re-analysis..."));
    // The flag only asks for the end; the run finishes on later turns of the loop, and the counts
    // are final after that.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! flows->isRunning() && ! flows->isPumpTimerRunning(); }));
    const auto counts = flows->getCoordinator()->getCounts();
    EXPECT_TRUE (counts.cancelled);
    // How many files were done before the cancel depends on the machine, so the expected text is
    // built from the coordinator's own count; the total of 6 is fixed.
    EXPECT_EQ (statuses.strings.getLast(),
               "Re-analysis cancelled. Refreshed " + juce::String (counts.analyzed) + " of 6 files.");
}

// The progress badge and its Cancel have one owner at a time: a re-analysis
// starts only while no import, package operation or Reset Library holds
// them (the status line says which does, and nothing is asked or shown),
// and while it runs imports and package operations are refused in turn,
// leaving its badge and its Cancel alone.
TEST_F (ReanalysisFlowsTest, ItTakesTheBadgeOnlyWhenNothingElseHoldsItAndKeepsItWhileItRuns)
{
    for (int i = 0; i < 3; ++i)
        importTone ("t" + juce::String (i) + ".wav");
    makeFlows();
    PackageWorker packageWorker;
    // Lets the gate see whether a package operation is running, which the third holder below
    // relies on.
    gate.setPackageWorker (&packageWorker);
    std::atomic<bool> packageJobMayEnd { false };

    // One way of occupying the badge: how to take it, how to give it back, and the status text
    // expected while it is held.
    struct Holder
    {
        const char* name;
        const char* refusal;
        std::function<void()> take, release;
    };
    const Holder holders[] = {
        { "import", "Import already running - finish or cancel it first.", [&] { gate.beginRun(); },
          [&] { gate.getDelivery()->deliver(); } },
        { "Reset Library", "Reset Library is still running.", [&] { gate.holdForLibraryReset (true); },
          [&] { gate.holdForLibraryReset (false); } },
        { "package operation", "A package operation is already running.",
          [&]
          {
              // Cleared before the start, as the job loops until it turns true; this keeps the
              // worker busy for as long as the checks need.
              packageJobMayEnd = false;
              ASSERT_TRUE (packageWorker.start ("Exporting...", {}, [&] { while (! packageJobMayEnd) juce::Thread::sleep (1); },
                                                {}, {}, {}));
          },
          [&]
          {
              packageJobMayEnd = true;
              // The worker becomes free after its job has returned, so the loop runs until it says
              // so; otherwise the re-analysis started after the holders could still be refused.
              ASSERT_TRUE (runMessageLoopUntil ([&] { return ! packageWorker.isBusy(); }));
          } },
    };
    for (const auto& holder : holders)
    {
        SCOPED_TRACE (holder.name);
        holder.take();
        statuses.clear();
        const auto questions = answers->shown.size();
        flows->beginReanalyzeMediaFiles();
        EXPECT_EQ (answers->shown.size(), questions);
        flows->startReanalyzeRun();
        // Two entries, one from the question and one from the direct start: both paths check the
        // holder, and neither adds another message.
        EXPECT_EQ (statuses, juce::StringArray ({ holder.refusal, holder.refusal }));
        EXPECT_FALSE (flows->hasCoordinator());
        EXPECT_FALSE (badge.isVisible());
        holder.release();
    }

    flows->startReanalyzeRun();
    ASSERT_TRUE (flows->isRunning());
    EXPECT_TRUE (gate.isHeldForReanalysis());
    const auto runCancel = flows->getCancelFlag();

    // An import asks the gate: refused with the dialog, logged.
    EXPECT_TRUE (gate.denyImportIfBusy (ImportBusySource::library, 2, *boxes));
    EXPECT_EQ (answers->messageOf ("Re-analysis Running"), ImportGate::reanalysisBusyText);
    EXPECT_TRUE (logHas ("[import.busy] source=library reason=reanalysis action=denied count=2"));

    // A package operation asks its frame: refused in the status line.
    PackageOperationJournal journal;
    journal.initialise (dir.file ("package-operations"));
    PackageOperationFrame frame ({ packageWorker, gate, badge, journal },
                                 { [this] (const juce::String& text) { statuses.add (text); }, {}, {}, {}, {} });
    EXPECT_TRUE (frame.refuseIfBusy (PackageOperationFrame::exportBusyText));
    EXPECT_EQ (statuses.strings.getLast(), ImportGate::reanalysisBusyText);
    // The refused package operation has not replaced the title of the running re-analysis.
    EXPECT_EQ (badge.title, "Re-analyzing media...");

    // Its Cancel is still the run's own.
    badge.getCancelButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return runCancel->load(); }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! flows->isRunning() && ! flows->isPumpTimerRunning(); }));
    // The end of the run must give the gate back, or imports and package operations would stay
    // refused.
    EXPECT_FALSE (gate.isHeldForReanalysis());
    EXPECT_TRUE (gate.describeBadgeHolder().isEmpty());
    EXPECT_FALSE (frame.refuseIfBusy (PackageOperationFrame::exportBusyText));
    // The worker is local to this test while the gate belongs to the fixture and outlives it, so
    // the gate must not keep the pointer.
    gate.setPackageWorker (nullptr);
}

TEST_F (ReanalysisFlowsTest, ACoordinatorThatCannotBeBuiltChangesNothing)
{
    // With an empty library the run would end with its own message, so one asset is needed to
    // reach the failing factory.
    importTone ("a.wav");
    // The return type is spelled out because the body only throws: deduced, it would be void and
    // would not fit the factory's signature.
    makeFlows ([] (MediaReanalysisCoordinator::Callbacks) -> std::unique_ptr<MediaReanalysisCoordinator>
               { throw std::runtime_error ("MediaReanalysisCoordinator: no decode worker could be started"); });
    flows->startReanalyzeRun();
    // The exception is caught inside the flows and its text is passed on to the operator.
    EXPECT_EQ (statuses.strings.getLast(),
               "Re-analysis could not start: MediaReanalysisCoordinator: no decode worker could be started");
    EXPECT_FALSE (flows->hasCoordinator());
    // A failed start leaves no cancel flag or progress behind, so the next request does not find a
    // half-started run.
    EXPECT_EQ (flows->getCancelFlag(), nullptr);
    EXPECT_EQ (flows->getProgress(), nullptr);
    EXPECT_FALSE (badge.isVisible());
    EXPECT_FALSE (flows->isPumpTimerRunning());
}

} // namespace
} // namespace tarvelo
