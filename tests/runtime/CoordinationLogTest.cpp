/*
 * Logs events through CoordinationLog into a temporary folder and reads the file back two ways: as
 * raw bytes for the framing between records, and as parsed JSON for event names, keys and key
 * order. Each test builds its own folder and log, so the tests share nothing. Calls made before
 * open leave no record, so a test that expects records opens the log first.
 */
#include "RuntimeTestSupport.h"

#include "runtime/CoordinationLog.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Keeps the stored order, so comparing the result with a list checks order as well as presence.
// The var must hold an object: getDynamicObject returns null for other values.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (CoordinationLogTest, RecordsAreJsonLineFeedAndZeroByteAppendedToEarlierRuns)
{
    TempDir dir;
    const auto file = dir.file ("appdata/coordination.log");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("{\"kind\":\"from an earlier run\"}\n");

    CoordinationLog journal;
    journal.open (file);
    journal.logInstanceClosed ("a", 1);
    journal.logSaveBlockedReadOnly ("/shows/x.tarvelo");

    const auto bytes = rawBytes (file);
    // first is where this run's first record starts, just after the seeded line; second is the
    // line feed that ends that record.
    const auto first = bytes.find ('\n') + 1;
    const auto second = bytes.find ('\n', first);
    ASSERT_NE (second, std::string::npos);
    EXPECT_EQ (bytes[second + 1], '\0');
    // The length 2 is needed: built from the literal alone, the string would stop at the zero
    // byte.
    EXPECT_EQ (bytes.substr (bytes.size() - 2), std::string ("\n\0", 2));
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), '\0'), 2);

    const auto records = jsonRecordsOf (file);
    ASSERT_EQ (records.size(), 3);
    EXPECT_EQ (records[0]["kind"].toString(), "from an earlier run");
    EXPECT_EQ (keysOf (records[1]), juce::StringArray ({ "ts", "kind", "data" }));
    EXPECT_EQ (records[1]["kind"].toString(), "instance.closed");
    EXPECT_GT (parseRuntimeTime (records[1]["ts"].toString()), 0);
    EXPECT_EQ (records[2]["data"]["set_path"].toString(), "/shows/x.tarvelo");
}

TEST (CoordinationLogTest, EventsCarryTheirNamesAndKeysInOrder)
{
    TempDir dir;
    CoordinationLog journal;
    journal.open (dir.file ("coordination.log"));
    // The pid 1 << 33 does not fit in 32 bits; cut to an int it would read back as 0.
    journal.logInstanceRegistered ("id-1", 3, "Instance 3", (std::int64_t) 1 << 33, "studio");
    journal.logSetLockAcquired ("/s.tarvelo", "sid", (LockMode) 9);
    // An event number past the named ones still writes a record, so five calls give five records.
    journal.append (26, juce::var());
    journal.logRecoveryPromptShown ("/s.tarvelo", "stale_lock");
    journal.logPlaybackStartedLocal (5, "Main Show", 12, "stop_others", "user");

    const auto records = jsonRecordsOf (dir.file ("coordination.log"));
    ASSERT_EQ (records.size(), 5);
    EXPECT_EQ (keysOf (records[0]["data"]),
               juce::StringArray ({ "instance_id", "instance_number", "instance_name", "pid", "host" }));
    EXPECT_EQ ((juce::int64) records[0]["data"]["pid"], (juce::int64) 1 << 33);
    EXPECT_EQ (records[1]["data"]["lock_mode"].toString(), "none");
    EXPECT_EQ (records[2]["kind"].toString(), "unknown");
    EXPECT_EQ (records[3]["kind"].toString(), "recovery.prompt_shown");
    EXPECT_EQ (keysOf (records[4]["data"]), juce::StringArray ({ "sequence", "coordination_group", "cart_id",
                                                                 "coordination_action", "command_source" }));

    const struct { int event; const char* name; } names[] = {
        { 0, "instance.registered" }, { 7, "set_lock.lost_ownership" }, { 17, "set.open_read_only_blocked_schema_update" },
        { 19, "instance.stale_session_reclaimed" }, { 25, "recovery.prompt_shown" }, { -1, "unknown" }, { 26, "unknown" },
    };
    for (auto& n : names)
        EXPECT_EQ (coordinationEventName (n.event), n.name) << n.event;
}

TEST (CoordinationLogTest, WithoutAFileNothingIsWritten)
{
    TempDir dir;
    CoordinationLog journal;
    journal.logInstanceClosed ("a", 1);
    journal.open (dir.file ("blocked/coordination.log"));
    // Clears any folder open may have made, since a plain file cannot take the name of an existing
    // folder.
    dir.file ("blocked").deleteRecursively();
    dir.file ("blocked").replaceWithText ("a file where the folder should be");
    journal.logInstanceClosed ("a", 1); // dropped without a word
    // The single child is the plain file itself.
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
