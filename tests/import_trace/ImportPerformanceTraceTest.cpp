// The import performance trace: its two line formats, the marks' first- and
// last-wins rules, and many threads reporting into one trace while the
// summary is read (run under ThreadSanitizer by its tree).
#include "app/support/ImportPerformanceTrace.h"

#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace tarvelo;

namespace
{
// The value of " key=" in a line, up to the next space.
juce::String valueOf (const juce::String& line, const juce::String& key)
{
    // The leading space and the "=" make the key match whole: " total=" does not hit "
    // totalWallMs=", so one key may be the start of another.
    const auto from = line.indexOf (" " + key + "=");
    // A key that is absent gives a text no expected value equals, so a dropped or renamed key
    // fails the comparison instead of reading as an empty value.
    if (from < 0)
        return "<missing>";
    // The 2 skips the space and the "=". For " total=3 capacity=-1" the key has 5 characters, so
    // the value begins at from + 7 and ends at the next space. The last key on a line has no space
    // after it, and then the rest of the line is returned.
    return line.substring (from + key.length() + 2).upToFirstOccurrenceOf (" ", false, false);
}

} // namespace

TEST (ImportPerformanceTraceTest, FormatFixed3PrintsThreeDecimalsAndMinusOneForAnyNegative)
{
    // The sign is tested before rounding matters: -0.001 would fit in three decimals but must
    // still come out as "-1.000", the same text an unset time has.
    const std::pair<double, const char*> cases[] = {
        { 12.5, "12.500" }, { 0.0, "0.000" }, { 1234.56789, "1234.568" }, { -0.001, "-1.000" }, { -250.0, "-1.000" },
    };
    for (const auto& [x, text] : cases)
        EXPECT_EQ (formatFixed3 (x), text) << x;
}

TEST (ImportPerformanceTraceTest, ASummaryRightAfterConstructionHasEveryKeyInOrder)
{
    ImportPerformanceTrace trace ("library-import", 3, 1000.0);
    // Comparing the whole line pins the order and spelling of the keys as well as their values.
    // Times, indices and item counts nobody reported are -1, while counters and maxima begin at 0.
    // mtUnder50 is 1 here although no drain turn ran. The wall time is 1012.25 - 1000.0 = 12.250.
    EXPECT_EQ (trace.formatSummary (1012.25),
               "[import.perf] flow=library-import event=summary total=3 capacity=-1 totalWallMs=12.250 "
               "twentyFileWallMs=-1.000 scanMs=-1.000 scanCandidates=-1 dedupMs=-1.000 dedupSnapshotItems=-1 "
               "dedupStageItems=-1 firstStageReadyMs=-1.000 lastStageReadyMs=-1.000 firstStageReadyIndex=-1 "
               "lastStageReadyIndex=-1 firstPadAssignedMs=-1.000 lastPadAssignedMs=-1.000 firstPadAssignedCount=-1 "
               "lastPadAssignedCount=-1 drainTurns=0 maxDrainTurnMs=0.000 mtTurnOver50=0 mtUnder50=1 "
               "trimPersisted=0 trimDecoded=0 trimPrecomputed=0 trimDisabled=0 stageCalls=0 maxActiveStageJobs=0 "
               "maxQueuedStageJobs=0 maxCompletedHeldStageJobs=0 emittedStageJobs=0 orderedHoldJobs=0 "
               "maxOrderedHoldMs=0.000 queueMaxDepth=0");
}

TEST (ImportPerformanceTraceTest, ANegativeOrNotANumberStartMeansNowAndZeroIsKept)
{
    // NaN compares false with everything, so a plain "less than zero" check would let it through
    // as a start time and spoil every elapsed time taken from it.
    const double starts[] = { -1.0, -250.0, std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::infinity() };
    for (const auto start : starts)
    {
        // The clock is read on both sides of the constructor, so a start taken from it must lie
        // between the two readings, whatever the machine's speed.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        ImportPerformanceTrace trace ("library-import", 4, start);
        const auto after = juce::Time::getMillisecondCounterHiRes();
        EXPECT_GE (trace.getStartMs(), before) << start;
        EXPECT_LE (trace.getStartMs(), after) << start;
    }

    // Zero is a real start time, not a request for the current time, so a summary at 40.0 gives a
    // wall time of 40.000.
    ImportPerformanceTrace fromZero ("library-import-groups", 0, 0.0);
    EXPECT_EQ (fromZero.getStartMs(), 0.0);
    const auto line = fromZero.formatSummary (40.0);
    EXPECT_EQ (valueOf (line, "total"), "0");
    EXPECT_EQ (valueOf (line, "capacity"), "-1");
    EXPECT_EQ (valueOf (line, "totalWallMs"), "40.000");

    ImportPerformanceTrace given ("deck-drop", 2, 1234.5);
    EXPECT_EQ (given.getStartMs(), 1234.5);
}

TEST (ImportPerformanceTraceTest, TwentyItemsReportTheirWallTimeAndNineteenDoNot)
{
    // Both traces cover 350.5 - 100.0 = 250.5 ms, so the item total alone decides whether
    // twentyFileWallMs is filled in.
    ImportPerformanceTrace nineteen ("cue-grid-drop", 19, 100.0);
    ImportPerformanceTrace twenty ("cue-grid-drop", 20, 100.0);
    EXPECT_EQ (valueOf (nineteen.formatSummary (350.5), "twentyFileWallMs"), "-1.000");
    const auto line = twenty.formatSummary (350.5);
    EXPECT_EQ (valueOf (line, "twentyFileWallMs"), "250.500");
    EXPECT_EQ (valueOf (line, "totalWallMs"), "250.500");
}

TEST (ImportPerformanceTraceTest, StartMarksKeepTheFirstCallAndTheOthersTheLast)
{
    ImportPerformanceTrace trace ("library-import", 5, 0.0);
    // The first start and the last finish count: 40 - 10 = 30. Keeping the later start would give
    // 20.
    trace.markScanStarted (10.0);
    trace.markScanStarted (20.0);
    trace.markScanFinished (30.0, 7);
    // A negative count leaves the 7 in place, but the finish time still moves from 30 to 40.
    trace.markScanFinished (40.0, -1); // the count stays
    EXPECT_EQ (valueOf (trace.formatSummary (50.0), "scanMs"), "30.000");
    EXPECT_EQ (valueOf (trace.formatSummary (50.0), "scanCandidates"), "7");

    // dedupMs runs from the snapshot when there is one, else from the start.
    ImportPerformanceTrace startOnly ("library-import", 5, 0.0);
    // The two arguments follow different rules: the time stays at the first call's 10, while the
    // item count moves to the second call's 6. The duration is therefore 15 - 10 = 5.
    startOnly.markDedupStarted (10.0, 4);
    startOnly.markDedupStarted (12.0, 6);
    startOnly.markDedupFinished (15.0, 3);
    EXPECT_EQ (valueOf (startOnly.formatSummary (20.0), "dedupMs"), "5.000");
    EXPECT_EQ (valueOf (startOnly.formatSummary (20.0), "dedupSnapshotItems"), "6");
    EXPECT_EQ (valueOf (startOnly.formatSummary (20.0), "dedupStageItems"), "3");

    // Both rounds must give the same result, because a snapshot outranks the start mark. The last
    // snapshot and the last finish are used: 10.5 - 6.0 = 4.5, where the start mark would have
    // given 9.5.
    for (const bool withStart : { false, true })
    {
        ImportPerformanceTrace trace2 ("library-import", 5, 0.0);
        if (withStart)
            trace2.markDedupStarted (1.0, -1);
        trace2.markDedupSnapshotTaken (4.0);
        trace2.markDedupSnapshotTaken (6.0);
        EXPECT_EQ (valueOf (trace2.formatSummary (20.0), "dedupMs"), "-1.000"); // not finished
        trace2.markDedupFinished (9.0, -1);
        trace2.markDedupFinished (10.5, -1);
        EXPECT_EQ (valueOf (trace2.formatSummary (20.0), "dedupMs"), "4.500") << withStart;
    }

    // The first ready stage and the first assigned pad are kept and logged
    // once; the last ones follow every call.
    test::CapturingLogger log;
    // Without a start argument the trace begins at the current clock reading, so the elapsed times
    // below cannot be known in advance and only their presence is checked.
    ImportPerformanceTrace live ("cue-grid-drop", 5);
    live.markStageReady (4);
    live.markStageReady (2);
    live.markPadAssigned (1, 9);
    live.markPadAssigned (2, 10);
    const auto summary = live.formatSummary (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (valueOf (summary, "firstStageReadyIndex"), "4");
    EXPECT_EQ (valueOf (summary, "lastStageReadyIndex"), "2");
    EXPECT_EQ (valueOf (summary, "firstPadAssignedCount"), "1");
    EXPECT_EQ (valueOf (summary, "lastPadAssignedCount"), "2");
    EXPECT_NE (valueOf (summary, "firstStageReadyMs"), "-1.000");
    const auto lines = log.lines();
    // ASSERT ends the test here on a wrong count, so the indexed checks below never run on a
    // shorter list. Four marks leave two lines, and formatting the summary adds none.
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("[import.perf] flow=cue-grid-drop event=first_stage_ready elapsedMs="));
    EXPECT_TRUE (lines[0].endsWith (" index=4"));
    EXPECT_TRUE (lines[1].startsWith ("[import.perf] flow=cue-grid-drop event=first_pad_assigned elapsedMs="));
    EXPECT_TRUE (lines[1].endsWith (" assigned=1 slot=9"));
}

TEST (ImportPerformanceTraceTest, EventLinesEndAtTheElapsedTimeWithoutExtraAndAClockStepPrintsMinusOne)
{
    ImportPerformanceTrace trace ("deck-drop", 2, 500.0);
    // The full comparison also shows that an empty extra text leaves no trailing space.
    EXPECT_EQ (trace.formatEvent ("begin", 512.0, {}), "[import.perf] flow=deck-drop event=begin elapsedMs=12.000");
    EXPECT_EQ (trace.formatEvent ("begin", 512.0, "total=2 capacity=-1 notAudio=0"),
               "[import.perf] flow=deck-drop event=begin elapsedMs=12.000 total=2 capacity=-1 notAudio=0");
    EXPECT_EQ (trace.formatEvent ("begin", 499.0, {}), "[import.perf] flow=deck-drop event=begin elapsedMs=-1.000");
}

TEST (ImportPerformanceTraceTest, DrainTurnsTrimCountsAndStageStatsAddUp)
{
    test::CapturingLogger log;
    ImportPerformanceTrace trace ("library-import", 4);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    trace.noteDrainTurn ("batch", now - 80.0); // a turn of 80 ms or more
    // The turn still adds to drainTurns, and its negative duration is logged as -1.000.
    trace.noteDrainTurn ("batch", now + 1.0e9); // a turn "from the future" is no turn of 50 ms
    trace.countTrimPersisted();
    trace.countTrimDecoded();
    trace.countTrimDecoded();
    trace.countTrimPrecomputed();
    trace.countTrimDisabled();
    trace.setCapacity (12);
    // Calls, emitted jobs and held jobs are summed over both reports (3 + 2 = 5, 3 + 2 = 5, 1 + 0
    // = 1). The other figures keep the larger value, which comes from a different report for
    // active jobs (4) than for queued jobs (5).
    trace.addStageStats (3, 2, 5, 1, 3, 1, 7.5);
    trace.addStageStats (2, 4, 1, 2, 2, 0, 2.0);
    trace.noteQueueDepth (6);
    trace.noteQueueDepth (2);

    const auto line = trace.formatSummary (now);
    // mtUnder50 is a flag, not a count: a single turn over 50 ms turns it to 0, even though the
    // other turn was not over.
    const std::pair<const char*, const char*> expected[] = {
        { "capacity", "12" },         { "drainTurns", "2" },         { "mtTurnOver50", "1" },
        { "mtUnder50", "0" },         { "trimPersisted", "1" },      { "trimDecoded", "2" },
        { "trimPrecomputed", "1" },   { "trimDisabled", "1" },       { "stageCalls", "5" },
        { "maxActiveStageJobs", "4" }, { "maxQueuedStageJobs", "5" }, { "maxCompletedHeldStageJobs", "2" },
        { "emittedStageJobs", "5" },  { "orderedHoldJobs", "1" },    { "maxOrderedHoldMs", "7.500" },
        { "queueMaxDepth", "6" },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ (valueOf (line, key), value) << key;
    // The turn's end is read from the clock after "now" was taken, so 80 is a lower bound and not
    // an exact value.
    EXPECT_GE (valueOf (line, "maxDrainTurnMs").getDoubleValue(), 80.0);

    const auto lines = log.lines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains (" event=mt_drain_turn elapsedMs="));
    EXPECT_TRUE (lines[0].contains (" batch durationMs="));
    EXPECT_TRUE (lines[1].endsWith (" batch durationMs=-1.000"));
}

TEST (ImportPerformanceTraceTest, EightThreadsReportIntoOneTraceWhileItIsRead)
{
    test::CapturingLogger log;
    auto trace = std::make_shared<ImportPerformanceTrace> ("library-import", 800);
    constexpr int threads = 8, perThread = 100;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([trace, t]
        {
            // Each worker formats a summary in every pass, so reads overlap with the other
            // workers' writes.
            for (int i = 0; i < perThread; ++i)
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                trace->markScanStarted (now);
                trace->markScanFinished (now, i);
                trace->markDedupStarted (now, i);
                trace->markDedupSnapshotTaken (now);
                trace->markDedupFinished (now, i);
                // The thread number stands in for active jobs and the pass number for queued jobs,
                // which makes the final maxima predictable.
                trace->addStageStats (1, t, i, 1, 1, 0, 0.5);
                trace->noteQueueDepth (i);
                trace->markStageReady (t * perThread + i);
                trace->markPadAssigned (i + 1, t);
                trace->countTrim (ImportPerformanceTrace::TrimSource::decoded);
                // Passes 0, 25, 50 and 75 report a turn, four per worker.
                if (i % 25 == 0)
                    trace->noteDrainTurn ("worker", now);
                (void) trace->formatSummary (now);
            }
        });
    // All workers must be finished before the totals are read, otherwise the exact counts below
    // would not hold.
    for (auto& worker : workers)
        worker.join();

    const auto line = trace->formatSummary (juce::Time::getMillisecondCounterHiRes());
    // A lost update between threads would leave this sum below 8 * 100 = 800.
    EXPECT_EQ (valueOf (line, "stageCalls"), juce::String (threads * perThread));
    EXPECT_EQ (valueOf (line, "trimDecoded"), juce::String (threads * perThread));
    EXPECT_EQ (valueOf (line, "drainTurns"), juce::String (threads * 4));
    EXPECT_EQ (valueOf (line, "maxActiveStageJobs"), juce::String (threads - 1));
    EXPECT_EQ (valueOf (line, "queueMaxDepth"), juce::String (perThread - 1));
    int firstEvents = 0;
    // The log also holds the drain turn lines, so the first-time events are picked out by name.
    for (const auto& l : log.lines())
        firstEvents += l.contains ("event=first_stage_ready") || l.contains ("event=first_pad_assigned") ? 1 : 0;
    // Each of the two events is logged once, although 800 calls competed to be the first.
    EXPECT_EQ (firstEvents, 2);
}
