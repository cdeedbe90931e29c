/*
 * Tests the diagnostics log that records when the message thread stops responding, from its text
 * helpers up to its files and background work. Events go through a bounded queue to a writer,
 * while writeNow puts lines straight into the file; a watchdog measures the time since the thread
 * last marked itself alive. Tests that use the queue call stop before they read final contents,
 * because it writes out what is still queued. Spans share the log's active scope, which is how a
 * stall record can name the work in progress.
 */
#include "RuntimeTestSupport.h"

#include "runtime/MtDiagnosticsLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
juce::StringArray diagnosticLinesOf (const juce::File& f)
{
    // The closing line feed yields an empty last token, which would otherwise count as a record.
    auto lines = juce::StringArray::fromTokens (f.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

juce::StringArray recordsWith (const juce::File& f, const juce::String& event)
{
    juce::StringArray found;
    // The closing bracket belongs to the match: without it "mt.stall" would also find
    // "mt.stall_recovered".
    for (auto& r : diagnosticLinesOf (f))
        if (r.contains ("[" + event + "]"))
            found.add (r);
    return found;
}

juce::String field (const juce::String& record, const juce::String& key)
{
    // The leading space keeps "gap_ms" from matching inside "max_gap_ms". A key at the end of the
    // record gives the rest of the line, and a missing key gives an empty string.
    return record.fromFirstOccurrenceOf (" " + key + "=", false, false).upToFirstOccurrenceOf (" ", false, false);
}

struct OpenLog
{
    OpenLog()
    {
        // The log is opened and given its identity before a test uses it. The first eight
        // characters of the id and the pid end up at the end of the records, as "instance=3f2a91c0
        // pid=7716".
        log.open (file);
        log.setInstanceIdentity ("3f2a91c0-aaaa-bbbb-cccc-000000000000", 7716);
    }
    // The order of these members matters: the file's initialiser uses the folder, and the log,
    // declared last, is destroyed first.
    TempDir dir;
    juce::File file = dir.file ("logs/mt-diagnostics-3f2a91c0.log");
    MtDiagnosticsLog log;
};
} // namespace

TEST (MtDiagnosticsLogTest, TokensTagsAndRecordsAreFormed)
{
    // A token must survive as one word in a space-separated record, so a run of white space
    // becomes one underscore and empty text a dash. The tilde marks a cut and comes on top of the
    // maximum: five characters for a maximum of 4.
    const struct { const char* text; int max; const char* token; } tokens[] = {
        { "", 48, "-" },
        { "settings.key", 48, "settings.key" },
        { "a  b\t\nc", 48, "a_b_c" },
        { "  ", 48, "_" },
        { "abcdefgh", 4, "abcd~" },
        { "abcd", 4, "abcd" },
    };
    for (auto& t : tokens)
        EXPECT_EQ (makeDiagToken (t.text, t.max), t.token) << t.text;

    EXPECT_EQ (makeInstanceTag (""), "-");
    EXPECT_EQ (makeInstanceTag ("3f2a91c0-1234-5678"), "3f2a91c0");
    EXPECT_EQ (makeInstanceTag ("ab c"), "ab_c");
    // The id is cut to eight characters before white space is joined: "a", three blanks, "b", a
    // tab and "cd" are eight, which shrink to the six of "a_b_cd". The other order would give
    // "a_b_cdef".
    EXPECT_EQ (makeInstanceTag ("a   b\tcdefgh"), "a_b_cd");

    ::setenv ("TZ", "CET-1", 1);
    ::tzset();
    // The zone set above is one hour east of UTC without summer time, which fixes the offset at
    // +01:00. The tab and the line feed in the details each become a blank, hence the trailing
    // one, so that a record cannot break into two lines.
    EXPECT_EQ (formatDiagRecord (1796991035123, "mt.stall", "severity=severe\tgap_ms=1234\n"),
               "2026-12-11T13:10:35.123+01:00 [mt.stall] severity=severe gap_ms=1234 ");
    // Without details there is no blank after the bracket.
    EXPECT_EQ (formatDiagRecord (1796991035123, "app.startup_complete", ""),
               "2026-12-11T13:10:35.123+01:00 [app.startup_complete]");
}

TEST (MtDiagnosticsLogTest, SeverityRisesThroughTheThresholdsOncePerEpisode)
{
    // Each threshold belongs to the higher level: 249.9 is still none and 250 is a warning, and
    // likewise at 1000 and 3000.
    const struct { double gap; StallSeverity severity; } gaps[] = {
        { 0, StallSeverity::none }, { 249.9, StallSeverity::none }, { 250, StallSeverity::warning },
        { 999.9, StallSeverity::warning }, { 1000, StallSeverity::severe }, { 2999, StallSeverity::severe },
        { 3000, StallSeverity::critical }, { 60000, StallSeverity::critical },
    };
    for (auto& g : gaps)
        EXPECT_EQ (stallSeverityForGap (g.gap), g.severity) << g.gap;

    // The first argument is the level already reported in this episode. The result is the level to
    // report now, or none when the new one is not higher, so a level may be skipped but not
    // repeated.
    EXPECT_EQ (nextStallSeverity (StallSeverity::none, StallSeverity::warning), StallSeverity::warning);
    EXPECT_EQ (nextStallSeverity (StallSeverity::warning, StallSeverity::warning), StallSeverity::none);
    EXPECT_EQ (nextStallSeverity (StallSeverity::warning, StallSeverity::critical), StallSeverity::critical);
    EXPECT_EQ (nextStallSeverity (StallSeverity::critical, StallSeverity::severe), StallSeverity::none);
    EXPECT_EQ (stallSeverityName (StallSeverity::severe), "severe");
}

TEST (MtDiagnosticsLogTest, ABlockedMessageThreadIsRecordedAtEachThresholdAndSevereOnesAtOnce)
{
    OpenLog f;
    f.log.startWatchdog();
    // These two values are set before the stall so that its records can be checked for them.
    f.log.setSetOpen (true);
    f.log.setActiveScope ("db.set_save");

    // This thread plays the message thread: it stops marking itself alive.
    // Severe and critical records reach the file while it is still blocked.
    f.log.markMessageThreadAlive();
    ASSERT_TRUE (eventually ([&] { return recordsWith (f.file, "mt.stall").joinIntoString ("\n").contains ("severity=severe"); }));
    ASSERT_TRUE (eventually ([&] { return recordsWith (f.file, "mt.stall").joinIntoString ("\n").contains ("severity=critical"); }));

    // Responsive again.
    ASSERT_TRUE (eventually ([&] {
        // Marked on each poll, as a running thread would do. A single mark could be followed by a
        // slow wait long enough to count as another stall.
        f.log.markMessageThreadAlive();
        return f.log.queuedCount() == 0 && recordsWith (f.file, "mt.stall_recovered").size() == 1;
    }));
    // After this the file no longer changes, so the checks below read a finished log.
    f.log.stop();

    const auto stalls = recordsWith (f.file, "mt.stall");
    // Severe and critical were both seen above, so there are at least two. The warning may be
    // missing if the watchdog first looks when the gap has already reached 1000 ms.
    ASSERT_GE (stalls.size(), 2);
    ASSERT_LE (stalls.size(), 3);
    int previous = 0;
    for (auto& s : stalls)
    {
        const auto severity = field (s, "severity");
        const auto gap = field (s, "gap_ms").getDoubleValue();
        // The level is worked out again from the printed gap, so the two fields of a record must
        // agree: a gap of 1003 has to say severe.
        const int level = (int) stallSeverityForGap (gap);
        EXPECT_EQ (severity, stallSeverityName ((StallSeverity) level)) << s;
        EXPECT_GT (level, previous) << "each severity once, rising";
        previous = level;
        EXPECT_EQ (field (s, "active_scope"), "db.set_save");
        EXPECT_EQ (field (s, "set_open"), "1");
        EXPECT_TRUE (s.endsWith ("instance=3f2a91c0 pid=7716")) << s;
    }
    EXPECT_EQ (previous, (int) StallSeverity::critical);

    const auto recovered = recordsWith (f.file, "mt.stall_recovered")[0];
    EXPECT_EQ (field (recovered, "peak_severity"), "critical");
    EXPECT_GE (field (recovered, "max_gap_ms").getIntValue(), 3000);
}

TEST (MtDiagnosticsLogTest, AFullQueueDropsAndReportsTheCount)
{
    OpenLog f;
    {
        auto paused = f.log.pauseFileOutput();
        // This line is taken off the queue before the burst, while the writer is held up.
        // Otherwise it might or might not occupy a place, and the number of drops would vary.
        f.log.logEvent ("first");
        ASSERT_TRUE (eventually ([&] { return f.log.queuedCount() == 0; })) << "the writer took it and waits";
        // Five more than fit. With 4096 places, i = 0 to 4095 are kept and 4096 to 4100 are
        // dropped, so it is the newest lines that are lost.
        for (int i = 0; i < (int) MtDiagnosticsLog::maxQueuedLines + 5; ++i)
            f.log.logEvent ("burst", "i=" + juce::String (i));
        EXPECT_EQ (f.log.queuedCount(), MtDiagnosticsLog::maxQueuedLines);
    }
    // The pause ended with the block above, so the writer can empty the queue here.
    f.log.stop();

    const auto records = diagnosticLinesOf (f.file);
    // The first line, the 4096 from the queue and one closing record that gives the number
    // dropped.
    ASSERT_EQ (records.size(), 1 + (int) MtDiagnosticsLog::maxQueuedLines + 1);
    EXPECT_TRUE (records[0].contains ("[first]"));
    EXPECT_TRUE (records[records.size() - 2].contains ("[burst]"));
    EXPECT_TRUE (records[records.size() - 2].endsWith ("i=4095"));
    EXPECT_TRUE (records[records.size() - 1].contains ("[mt.diag.dropped] count=5 instance=3f2a91c0 pid=7716"));
}

TEST (MtDiagnosticsLogTest, LostWritesAreCountedAndReportedWithTheNextWrite)
{
    OpenLog f;
    const auto hold = f.file.getSiblingFile ("held");
    f.log.writeNow ({ "one" });
    // Moves "one" out of the way together with its file, so the later contents start from nothing.
    ASSERT_TRUE (f.file.moveFileTo (hold));
    ASSERT_TRUE (f.file.createDirectory()); // the log cannot be opened now
    // Losses are counted by line, not by call: this one failed write adds two.
    f.log.writeNow ({ "two", "three" });
    ASSERT_TRUE (f.file.deleteRecursively());
    f.log.writeNow ({ "four" });

    const auto records = diagnosticLinesOf (f.file);
    // The report comes before the line that got through, so a reader sees the gap at the place
    // where it happened.
    ASSERT_EQ (records.size(), 2);
    EXPECT_TRUE (records[0].contains ("[mt.diag.write_failed] count=2 instance=3f2a91c0 pid=7716"));
    EXPECT_EQ (records[1], "four");
}

TEST (MtDiagnosticsLogTest, AWriteThatWouldPassTwoMiBStartsAFreshFile)
{
    OpenLog f;
    const auto rotated = f.file.getSiblingFile ("mt-diagnostics-3f2a91c0.1.log");
    rotated.replaceWithText ("an older rotated file");
    // With its line feed this line takes 2000001 bytes and the next 97151, together 2097152. The
    // limit itself is still allowed; one byte more starts a new file.
    f.log.writeNow ({ juce::String::repeatedString ("a", 2000000) });
    f.log.writeNow ({ juce::String::repeatedString ("b", 97150) }); // exactly 2 MiB in all
    EXPECT_EQ (f.file.getSize(), 2097152);
    EXPECT_EQ (rotated.loadFileAsString(), "an older rotated file") << "not rotated yet";

    // Rotation is decided before writing, so this batch goes whole into the new file and none of
    // it into the full one.
    f.log.writeNow ({ "next batch" });
    EXPECT_EQ (rotated.getSize(), 2097152) << "the full file replaced the older rotated one";
    EXPECT_EQ (f.file.loadFileAsString(), "next batch\n");
}

TEST (MtDiagnosticsLogTest, SpansNameTheScopeAndRecordTheirDuration)
{
    OpenLog f;
    f.log.setActiveScope ("app.startup");
    {
        MtDiagnosticsSpan span (&f.log, "coord.peer_scan");
        // A span puts its name in place of the scope when it starts and brings back the previous
        // one when it ends, which the check after the block confirms.
        EXPECT_STREQ (f.log.getActiveScope(), "coord.peer_scan");
        span.addDetail ("peers", 3);
        span.addDetail ("sent", 2);
    }
    EXPECT_STREQ (f.log.getActiveScope(), "app.startup");
    {
        MtDiagnosticsSpan span (&f.log, "linked.inbox_drain");
        // A suppressed span leaves no record, which is why three are expected below and not four.
        span.suppress();
    }
    {
        MtDiagnosticsSpan span (&f.log, "db.set_save");
        span.setResult ("failed");
    }
    // Takes a duration measured elsewhere, written with one decimal: 31.26 becomes 31.3. The key
    // goes through makeDiagToken because its blank would otherwise split the field.
    f.log.logSpan ("settings.write", 31.26, "result=ok lock_wait_ms=0.0 key=" + makeDiagToken ("audio.device state", 48));

    // Never opened, so a span on it must leave the scope null and an event must have no effect.
    MtDiagnosticsLog disabled;
    {
        MtDiagnosticsSpan span (&disabled, "never");
        EXPECT_EQ (disabled.getActiveScope(), nullptr);
    }
    disabled.logEvent ("never");
    f.log.stop();

    const auto spans = recordsWith (f.file, "mt.span");
    ASSERT_EQ (spans.size(), 3);
    EXPECT_TRUE (spans[0].contains ("[mt.span] name=coord.peer_scan duration_ms=")) << spans[0];
    // The result defaults to ok and stands before the details, which keep the order in which they
    // were added.
    EXPECT_TRUE (spans[0].endsWith (" result=ok peers=3 sent=2 instance=3f2a91c0 pid=7716")) << spans[0];
    EXPECT_TRUE (spans[1].contains ("name=db.set_save") && spans[1].contains (" result=failed instance="));
    EXPECT_TRUE (spans[2].contains ("name=settings.write duration_ms=31.3 result=ok lock_wait_ms=0.0 key=audio.device_state instance="))
        << spans[2];
}

TEST (MtDiagnosticsLogTest, OnlyTheNewestLogsAreKept)
{
    TempDir dir;
    const auto logs = dir.file ("logs");
    logs.createDirectory();
    // Starting an hour back and going up by a minute gives each file its own time in the past, so
    // the oldest two are beyond doubt 0 and 1.
    const auto base = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (int i = 0; i < 10; ++i)
    {
        // Number 3 has the name of a rotated file, which counts towards the limit like a current
        // one.
        const auto f = logs.getChildFile ("mt-diagnostics-" + juce::String (i) + (i == 3 ? ".1.log" : ".log"));
        f.replaceWithText ("x");
        f.setLastModificationTime (base + juce::RelativeTime::minutes (i));
    }
    // Each of these three fails one condition: the extension, the prefix, or being a file and not
    // a folder.
    logs.getChildFile ("mt-diagnostics-old.txt").replaceWithText ("not a log");
    logs.getChildFile ("other.log").replaceWithText ("not ours");
    logs.getChildFile ("mt-diagnostics-dir.log").createDirectory();

    EXPECT_EQ (pruneOldLogFiles (logs, "mt-diagnostics-", 8), 2);
    EXPECT_FALSE (logs.getChildFile ("mt-diagnostics-0.log").exists());
    EXPECT_FALSE (logs.getChildFile ("mt-diagnostics-1.log").exists());
    EXPECT_TRUE (logs.getChildFile ("mt-diagnostics-3.1.log").exists());
    // Thirteen entries were made, ten logs and three others, and two are gone.
    EXPECT_EQ (logs.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 11);

    // An empty prefix would fit every log in the folder, so it deletes nothing, even with zero to
    // keep. A negative limit and a missing folder also end with zero deletions.
    EXPECT_EQ (pruneOldLogFiles (logs, "", 0), 0);
    EXPECT_EQ (pruneOldLogFiles (logs, "mt-diagnostics-", -1), 0);
    EXPECT_EQ (pruneOldLogFiles (dir.file ("missing"), "mt-diagnostics-", 0), 0);
}

TEST (MtDiagnosticsLogTest, AnUnwritableFileLeavesTheLogDisabled)
{
    TempDir dir;
    // A plain file in the folder's place makes opening fail without depending on permissions.
    dir.file ("logs").replaceWithText ("a file where the folder should be");
    MtDiagnosticsLog log;
    log.open (dir.file ("logs/mt-diagnostics-x.log"));
    EXPECT_FALSE (log.isEnabled());
    // Callers need not ask whether the log is enabled: events, the watchdog and stop have to work
    // without a file.
    log.logEvent ("app.start");
    log.startWatchdog();
    log.stop();
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
