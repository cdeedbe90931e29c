/*
 * Drives the loudness fault journal against real files in a temporary folder. A fault reaches it
 * either directly through recordFault or through one process-wide slot that recordLoudnessFault
 * and report look up, and it ends as one JSON object per line. The tests read the file back to pin
 * the record's shape, the trimming, the summary and the queue that holds faults until a tick. The
 * last test has a second process hold the journal's lock, to show that a delayed record keeps its
 * place.
 */
#include "RuntimeTestSupport.h"
#include "support/LockHolderProcess.h"

#include "platform/ProgramVersion.h"
#include "runtime/LoudnessFaultJournal.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Registers a journal for one test and clears the slot afterwards.
struct RegisteredJournal
{
    RegisteredJournal()
    {
        // The journal gets its file before it goes into the slot, so a fault arriving through the
        // slot finds it ready to write.
        journal.open (dir.file ("appdata/loudness-faults.jsonl"));
        LoudnessFaultJournal::setInstance (&journal);
    }
    // This body runs before the members are destroyed, so the slot never points to a dead journal.
    ~RegisteredJournal() { LoudnessFaultJournal::setInstance (nullptr); }

    // Declared before the journal and therefore destroyed after it, since the journal may still
    // append waiting records in its destructor.
    TempDir dir;
    LoudnessFaultJournal journal;
};

// Makes a line of nearly constant length, 144 characters plus the digits of i, so 148 for i =
// 1999. Tests can then reach a file size with a predictable number of lines, and n tells which
// lines survived.
juce::String fillerLine (int i)
{
    return "{\"ts\":\"t\",\"n\":" + juce::String (i) + ",\"pad\":\"" + juce::String::repeatedString ("p", 120) + "\"}";
}
} // namespace

TEST (LoudnessFaultJournalTest, SampleCacheFaultsCarryTheirReasonActionAndFileName)
{
    RegisteredJournal f;
    // Kind 4 is the one here with its own action. Kind 7 has no reason of its own and must still
    // be recorded, as "unknown", instead of being lost.
    const struct { int kind; const char* reason; const char* action; } kinds[] = {
        { 1, "non-finite", "samplecache-neutralized" },
        { 2, "finite-implausible", "samplecache-neutralized" },
        { 3, "cache-persisted-implausible", "samplecache-neutralized" },
        { 4, "true-peak-implausible", "loudness-unverified" },
        { 7, "unknown", "samplecache-neutralized" },
    };
    for (auto& k : kinds)
        recordLoudnessFault (k.kind, -23.5f, 2, "C:\\Audio\\Shows\\intro.wav", 1.5f);
    // JSON has no NaN, so this figure needs a substitute; the path without a folder checks that a
    // bare file name passes through unchanged.
    recordLoudnessFault (1, std::numeric_limits<float>::quiet_NaN(), 6, "bare-name.flac", 0.0f);

    const auto records = jsonRecordsOf (f.journal.getFile());
    ASSERT_EQ (records.size(), 6);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (records[i]["reason"].toString(), kinds[i].reason);
        EXPECT_EQ (records[i]["action"].toString(), kinds[i].action);
        EXPECT_EQ (records[i]["owner"].toString(), "samplecache");
        EXPECT_EQ (records[i]["geometry"].toString(), "folded");
        // The folder part is dropped from the record. Backslashes count as separators here, and
        // the next test does the same with slashes.
        EXPECT_EQ (records[i]["subject"].toString(), "intro.wav");
        EXPECT_EQ (records[i]["v"].toString(), platform::programVersion());
        // -23.5 is exact in binary, so going from float through text to double loses nothing and
        // an exact comparison holds.
        EXPECT_DOUBLE_EQ ((double) records[i]["lufs"], -23.5);
    }
    EXPECT_EQ (records[5]["subject"].toString(), "bare-name.flac");
    EXPECT_TRUE (records[5]["lufs"].isVoid()) << "a non-finite figure is written as null";

    // The properties keep the order in which they were parsed, so this comparison pins the order
    // of the keys as well as their names.
    juce::StringArray keys;
    for (auto& p : records[0].getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "ts", "v", "owner", "reason", "action", "geometry", "channels", "lufs",
                                          "true_peak", "subject" }));
    // The closing line feed lets the next append start on a line of its own.
    EXPECT_TRUE (rawBytes (f.journal.getFile()).back() == '\n');
}

TEST (LoudnessFaultJournalTest, RepairsListAtMostEightSampleIdsAndIngestFaultsAreTheirOwn)
{
    RegisteredJournal f;
    // The count of 20 is passed apart from the id list, so the record can still tell the full
    // extent after the list is cut to eight.
    PersistedRepair repair { "carts", "persisted-cleared", 20, {} };
    for (int i = 0; i < 20; ++i)
        repair.sampleIds.add ("bank1.slot" + juce::String (i));
    // An id that is a path is shortened to its file name like a subject, while "bank1.slot7" has
    // no separator and stays whole.
    repair.sampleIds.set (0, "D:\\media\\a.wav");
    // The Set store reports through the model's slot.
    EXPECT_TRUE (ILoudnessFaultJournal::report (repair));
    // Called on the journal itself, so owner and geometry come from the caller; faults through
    // recordLoudnessFault carried "samplecache" and "folded".
    f.journal.recordFault ({ "ingest", "finite-implausible", "import-rejected", "summed", 2, 30.0f, 3.0f, "/m/b.wav" });

    const auto records = jsonRecordsOf (f.journal.getFile());
    ASSERT_EQ (records.size(), 2);
    EXPECT_EQ (records[0]["owner"].toString(), "persisted-repair");
    EXPECT_EQ ((int) records[0]["count"], 20);
    ASSERT_EQ (records[0]["sample_ids"].size(), 8);
    EXPECT_EQ (records[0]["sample_ids"][0].toString(), "a.wav");
    EXPECT_EQ (records[0]["sample_ids"][7].toString(), "bank1.slot7");
    EXPECT_EQ (records[1]["geometry"].toString(), "summed");
    EXPECT_EQ (records[1]["subject"].toString(), "b.wav");

    // With the slot empty, report must return false and leave the file at two records, although
    // the journal object itself is still open.
    LoudnessFaultJournal::setInstance (nullptr);
    EXPECT_FALSE (ILoudnessFaultJournal::report (repair));
    EXPECT_EQ (jsonRecordsOf (f.journal.getFile()).size(), 2);
}

TEST (LoudnessFaultJournalTest, WithoutARegisteredJournalOrFileNothingIsWritten)
{
    TempDir dir;
    LoudnessFaultJournal journal;
    // Opening alone must not create the file, or the check below could not tell an unregistered
    // journal from one that wrote.
    journal.open (dir.file ("loudness-faults.jsonl"));
    recordLoudnessFault (1, 0.0f, 2, "x.wav", 0.0f); // not registered
    EXPECT_FALSE (dir.file ("loudness-faults.jsonl").exists());

    // A journal that was never given a file takes a fault without effect, and its summary of zero
    // records becomes an empty text, so there is nothing to show the user.
    LoudnessFaultJournal unopened;
    unopened.recordFault ({});
    EXPECT_EQ (unopened.readSummary().records, 0);
    EXPECT_EQ (loudnessFaultSummaryText (unopened.readSummary()), "");
}

TEST (LoudnessFaultJournalTest, ALargeJournalIsCutToItsLast1200LinesBeforeTheNextRecord)
{
    RegisteredJournal f;
    const auto file = f.journal.getFile();
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += fillerLine (i).toStdString() + "\n";
    // Blank lines at the end must not use up places among the 1200: if they counted, the first
    // kept line would have a number above 800.
    text += "\n\n";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    ASSERT_GT (file.getSize(), LoudnessFaultJournal::sizeLimitBytes);

    recordLoudnessFault (2, 99.0f, 2, "late.wav", 0.0f);
    const auto bytes = rawBytes (file);
    auto lines = juce::StringArray::fromLines (juce::String (bytes));
    lines.removeEmptyStrings();
    // The cut comes before the append, which gives 1200 kept lines plus the new one. Of fillers 0
    // to 1999 the last 1200 are 800 to 1999.
    ASSERT_EQ (lines.size(), 1201);
    EXPECT_EQ ((int) juce::JSON::parse (lines[0])["n"], 800);
    EXPECT_EQ ((int) juce::JSON::parse (lines[1199])["n"], 1999);
    EXPECT_EQ (juce::JSON::parse (lines[1200])["subject"].toString(), "late.wav");
    // The two line endings tell the two ways of writing apart: the trim rewrites kept lines with
    // CR LF, the append adds LF. Readers of the file have to accept both.
    EXPECT_NE (bytes.find ("\r\n"), std::string::npos) << "kept lines end with CR LF";
    EXPECT_EQ (bytes.substr (bytes.size() - 2), "}\n") << "the new record ends with LF";
    EXPECT_EQ (f.journal.readSummary().records, 1201);
}

TEST (LoudnessFaultJournalTest, TheSummaryReadsAtMostTheLast512KiB)
{
    RegisteredJournal f;
    const auto file = f.journal.getFile();
    std::string text;
    int i = 0;
    // Four times the window that the summary reads, so most of the file lies outside it.
    while (text.size() < 2 * 1024 * 1024)
        text += fillerLine (i++).toStdString() + "\n";
    text += "not json\n";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    const auto summary = f.journal.readSummary();
    EXPECT_TRUE (summary.truncated);
    EXPECT_EQ (summary.sizeBytes, file.getSize());
    // The lines inside the window have five-digit numbers, so each takes 149 + 1 = 150 bytes and
    // 524288 / 150 gives 3495. The tolerance of 2 covers the line cut at the start of the window
    // and the last line, which is no record.
    const int lineBytes = fillerLine (i - 1).length() + 1; // the lines at the end
    EXPECT_NEAR (summary.records, 524288 / lineBytes, 2);
    EXPECT_EQ (loudnessFaultSummaryText (summary),
               "Loudness faults recorded (" + juce::String (summary.records) + "). Use Export Diagnostics... to share with support.");

    // Small enough to be read whole. Two of the four lines are JSON objects; the blank line and
    // the array are not counted.
    file.replaceWithText ("{\"a\":1}\n  \n[1,2]\n{\"b\":2}\r\n", false, false, "\n");
    const auto small = f.journal.readSummary();
    EXPECT_FALSE (small.truncated);
    EXPECT_EQ (small.records, 2);
}

TEST (LoudnessFaultJournalTest, PendingFaultsWaitForTheNextTickAndAreWrittenOnlyWhileCurrent)
{
    RegisteredJournal f;
    PendingLoudnessFaults pending;
    const std::uintptr_t owner = 0x1234;
    EXPECT_TRUE (pending.add ({ 1, owner, "/m/one.wav", 1, -70.0f, 2, 0.0f }));
    // The same cue pad with the same owner is already queued, so the later fault is refused and
    // the first one stays. This refusal is not a drop: droppedCount below is 1, from cue pad 17
    // alone.
    EXPECT_FALSE (pending.add ({ 1, owner, "/m/one-again.wav", 2, -70.0f, 2, 0.0f })) << "one per cue pad";
    // Fifteen more entries bring the queue to its capacity of 16, so the next new cue pad finds no
    // room.
    for (int cart = 2; cart <= 16; ++cart)
        EXPECT_TRUE (pending.add ({ cart, owner, "/m/" + juce::String (cart) + ".wav", 4, 0.0f, 2, 9.0f }));
    EXPECT_FALSE (pending.add ({ 17, owner, "/m/17.wav", 1, 0.0f, 2, 0.0f }));
    EXPECT_EQ (pending.droppedCount(), 1);
    EXPECT_EQ (pending.size(), 16);
    EXPECT_FALSE (f.journal.getFile().exists()) << "nothing written on the launch path";

    // Cue pad 2 was removed meanwhile; cue pad 3's file changed.
    pending.flush ([&] (std::int32_t cart, std::uintptr_t token, const juce::String& subject) {
        // The callback sees the full path as queued, not the shortened name, so it can tell a
        // changed file from the same one. Returning false discards the entry.
        return token == owner && cart != 2 && ! (cart == 3 && subject == "/m/3.wav");
    });
    // Rejected entries leave the queue as well; they are not kept for a later tick.
    EXPECT_EQ (pending.size(), 0);
    const auto records = jsonRecordsOf (f.journal.getFile());
    // Sixteen queued less cue pads 2 and 3. The rest are written in the order they were added, so
    // cue pad 4 follows cue pad 1.
    ASSERT_EQ (records.size(), 14);
    EXPECT_EQ (records[0]["subject"].toString(), "one.wav");
    EXPECT_EQ (records[1]["subject"].toString(), "4.wav");
    EXPECT_EQ (records[1]["reason"].toString(), "true-peak-implausible");

    EXPECT_TRUE (pending.add ({ 1, owner, "/m/one.wav", 1, -70.0f, 2, 0.0f })) << "free again after the tick";
}

// Another instance holds the journal's lock past the wait (its trim on a busy
// disk): the record waits in memory and goes in, in order, before the next
// one that gets the lock; one still waiting when the journal goes is
// appended then.
TEST (LoudnessFaultJournalTest, ARecordThatCannotGetTheLockWaitsAndIsNotLost)
{
    TempDir dir;
    const auto file = dir.file ("appdata/loudness-faults.jsonl");
    const auto fault = [] (const juce::String& name)
    {
        LoudnessFault f;
        f.owner = "samplecache";
        f.reason = "non-finite";
        f.action = "samplecache-neutralized";
        f.geometry = "folded";
        f.channels = 2;
        f.subject = "/media/" + name + ".wav";
        return f;
    };
    // Gives the subjects in file order as one string, so a single comparison catches a lost,
    // repeated or misplaced record.
    const auto subjects = [&]
    {
        juce::StringArray names;
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.isNotEmpty())
                names.add (juce::JSON::parse (line)["subject"].toString());
        return names.joinIntoString (" ");
    };

    // Held by pointer so that the test can choose the moment of destruction and look at the file
    // afterwards.
    auto journal = std::make_unique<LoudnessFaultJournal>();
    journal->open (file);
    journal->recordFault (fault ("first"));
    {
        ChildProcess other;
        ASSERT_TRUE (startLockHolder (other, file.getParentDirectory(), LoudnessFaultJournal::lockName));
        // The call comes back although the lock was not obtained; the record is then in memory and
        // the file unchanged.
        journal->recordFault (fault ("second"));
        EXPECT_EQ (journal->waitingRecordCount(), 1);
        EXPECT_EQ (subjects(), "first.wav");
        // Killing and then waiting makes sure the holder is gone before "third" is recorded.
        // Otherwise that record could meet the lock too and join the queue.
        other.kill();
        other.wait (10000);
    }
    // This call obtains the lock and first writes the waiting "second", then its own record.
    journal->recordFault (fault ("third"));
    EXPECT_EQ (journal->waitingRecordCount(), 0);
    EXPECT_EQ (subjects(), "first.wav second.wav third.wav");

    {
        ChildProcess other;
        ASSERT_TRUE (startLockHolder (other, file.getParentDirectory(), LoudnessFaultJournal::lockName));
        journal->recordFault (fault ("fourth"));
        EXPECT_EQ (journal->waitingRecordCount(), 1);
        other.kill();
        other.wait (10000);
    }
    // No further record comes to carry "fourth" along, so the destructor is its last chance to
    // reach the file.
    journal.reset();
    EXPECT_EQ (subjects(), "first.wav second.wav third.wav fourth.wav");
}
