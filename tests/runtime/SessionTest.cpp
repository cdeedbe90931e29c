/*
 * Tests how instances make themselves known through session files: one JSON file per instance in a
 * shared folder, carrying its number, process and heartbeat. An identity takes the lowest free
 * number and reserves it by writing its file at once; the store then takes over that same file,
 * rewrites it on changes and deletes it at stop. Files whose process has gone are reclaimed, but
 * only on the computer that wrote them. Fixtures are written by hand, so that the tests can
 * describe peers that are dead, remote or damaged without starting them.
 */
#include "RuntimeTestSupport.h"

#include "runtime/CoordinationLog.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/RuntimeSessionStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Writes a peer's session file directly, without the store. A void number leaves the key out
// altogether, which is a different case from a number of 0. The file ends without a zero byte, so
// the fixtures also show that readers do not insist on one.
void writeSessionFixture (const juce::File& folder, const juce::String& name, const juce::var& number,
                          std::int64_t pid, const juce::String& host, std::int64_t heartbeatMs)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("instance_id", name);
    if (! number.isVoid())
        o->setProperty ("instance_number", number);
    o->setProperty ("pid", (juce::int64) pid);
    o->setProperty ("host", host);
    o->setProperty ("heartbeat_at", formatRuntimeTime (heartbeatMs));
    folder.createDirectory();
    folder.getChildFile (name + ".session.json").replaceWithText (juce::JSON::toString (juce::var (o), true));
}

// Tells whether a file was replaced. An atomic write puts a new file in place of the old one while
// the old one still exists, so the inode changes with it; the same inode before and after means
// that nothing was written.
ino_t inodeOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_ino;
}
} // namespace

// The decision rests on the two host names and on whether the process runs. The heartbeat is not
// even an argument, so a slow instance cannot lose its file and a killed one cannot keep it.
TEST (SessionTest, AFileIsReclaimedOnceItsProcessIsGone)
{
    const struct { const char* fileHost; const char* ownHost; bool running; bool reclaim; } cases[] = {
        { "studio", "studio", false, true },   // gone: at once, however fresh its heartbeat (a kill -9)
        { "studio", "studio", true, false },   // alive, whatever its heartbeat
        { "STUDIO", "studio", false, true },   // host compared ignoring case
        { "", "studio", false, true },         // no host: this computer's
        { "studio", "", false, true },
        { "other", "studio", false, false },   // never another computer's
    };
    for (auto& c : cases)
        EXPECT_EQ (isSessionReclaimable (c.fileHost, c.ownHost, c.running), c.reclaim)
            << c.fileHost << "/" << c.ownHost << " running " << c.running;
}

TEST (SessionTest, ReclaimDeletesOnlyDeadSessionsOfThisComputer)
{
    TempDir dir;
    const auto folder = dir.file ("instances");
    const auto host = makeInstanceIdentity().host;
    const auto old = runtimeNowMs() - 60000;
    // The same ended pid is used for "dead", "fresh" and "remote", so what sets "remote" apart is
    // its host alone.
    const auto gone = pidOfEndedProcess();
    writeSessionFixture (folder, "dead", 1, gone, host, old);
    // The heartbeat is a minute old, but the pid is this test's own and therefore running, so the
    // file has to stay.
    writeSessionFixture (folder, "alive", 2, (std::int64_t) ::getpid(), host, old);
    writeSessionFixture (folder, "fresh", 3, gone, host, runtimeNowMs() + 60000);
    writeSessionFixture (folder, "remote", 4, gone, "elsewhere", old);
    // A file that cannot be parsed names no process or host to judge by, so it is left alone.
    folder.getChildFile ("broken.session.json").replaceWithText ("{oops");

    CoordinationLog journal;
    journal.open (dir.file ("coordination.log"));
    reclaimStaleSessions (folder, &journal);

    juce::StringArray left;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.session.json"))
        left.add (f.getFileName());
    // The order in which a folder lists its files is not defined, so the names are sorted before
    // they are compared.
    left.sort (false);
    // "fresh" (a heartbeat just written, its process killed) goes too.
    EXPECT_EQ (left, juce::StringArray ({ "alive.session.json", "broken.session.json", "remote.session.json" }));
    auto lines = juce::StringArray::fromLines (textWithoutZeroBytes (dir.file ("coordination.log")));
    lines.removeEmptyStrings();
    // One journal line for each file removed, "dead" and "fresh". They may come in either order,
    // which is why the record for "dead" is looked for below.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    auto record = juce::JSON::parse (lines[0]);
    if (record["data"]["stale_instance_id"].toString() != "dead")
        record = juce::JSON::parse (lines[1]);
    EXPECT_EQ (record["kind"].toString(), "instance.stale_session_reclaimed");
    EXPECT_EQ (record["data"]["stale_instance_id"].toString(), "dead");
    EXPECT_EQ ((juce::int64) record["data"]["stale_pid"], gone);
    EXPECT_EQ (record["data"]["session_file_path"].toString(), folder.getChildFile ("dead.session.json").getFullPathName());
}

// Numbers 1, 2 and 4 are taken, while 0, -3 and a missing number do not count, so the lowest free
// one is 3. A missing folder counts as empty and gives 1.
TEST (SessionTest, TheLowestFreeNumberIgnoresFilesWithoutOne)
{
    TempDir dir;
    const auto folder = dir.file ("instances");
    EXPECT_EQ (lowestFreeInstanceNumber (folder), 1) << "no folder";
    const auto now = runtimeNowMs();
    writeSessionFixture (folder, "a", 1, 0, "", now);
    writeSessionFixture (folder, "b", 2, 0, "elsewhere", now); // other computers count too
    writeSessionFixture (folder, "c", 4, 0, "", 0);            // so do stale files
    writeSessionFixture (folder, "d", 0, 0, "", now);
    writeSessionFixture (folder, "e", -3, 0, "", now);
    writeSessionFixture (folder, "f", juce::var(), 0, "", now);
    EXPECT_EQ (lowestFreeInstanceNumber (folder), 3);

    // Fills every number from 1 to 9999. The search then ends and falls back to 1 instead of going
    // on to 10000, so a number is not guaranteed to be unique once the range is full.
    for (int n = 1; n <= 9999; ++n)
        folder.getChildFile ("n" + juce::String (n) + ".session.json")
            .replaceWithText ("{\"instance_number\":" + juce::String (n) + "}");
    EXPECT_EQ (lowestFreeInstanceNumber (folder), 1) << "all numbers taken";
}

TEST (SessionTest, AssignTakesAnIdANumberAndANameOnce)
{
    TempDir dir;
    auto identity = makeInstanceIdentity();
    EXPECT_FALSE (identity.assigned);
    EXPECT_EQ (identity.instanceNumber, 1);
    EXPECT_EQ (identity.pid, (std::int64_t) ::getpid());

    // The peer carries this process's pid and so counts as running; its number 1 is really taken
    // and assign() has to move on to 2.
    writeSessionFixture (dir.file ("instances"), "peer", 1, (std::int64_t) ::getpid(), "", runtimeNowMs());
    identity.assign (dir.file ("instances"), nullptr);
    EXPECT_TRUE (identity.assigned);
    EXPECT_EQ (identity.instanceNumber, 2);
    EXPECT_EQ (identity.instanceName, "Instance 2");
    // A UUID in its dashed form has 32 hex digits and 4 hyphens, which makes 36 characters.
    EXPECT_EQ (identity.instanceId.length(), 36);
    EXPECT_EQ (identity.instanceId, identity.instanceId.toLowerCase());

    const auto firstId = identity.instanceId;
    // A second call changes nothing. The id names the session file, so a new id would leave the
    // reserved file behind without an owner.
    identity.assign (dir.file ("instances"), nullptr);
    EXPECT_EQ (identity.instanceId, firstId);

    // The number is reserved at once: the first session record is there
    // before the instance registers, so the next one to start skips it.
    const auto reserved = parseSessionFile (sessionFileFor (dir.file ("instances"), identity));
    EXPECT_EQ (reserved.instanceId, identity.instanceId);
    EXPECT_EQ (reserved.instanceNumber, 2);
    EXPECT_EQ (reserved.pid, identity.pid);
    EXPECT_GT (reserved.heartbeatAtMs, 0);
    auto next = makeInstanceIdentity();
    next.assign (dir.file ("instances"), nullptr);
    // The peer holds 1 and the first identity 2, the latter through its reservation alone, as no
    // store has been started for it.
    EXPECT_EQ (next.instanceNumber, 3);

    // One that ends without registering gives its number back.
    releaseReservation (dir.file ("instances"), next);
    EXPECT_FALSE (sessionFileFor (dir.file ("instances"), next).exists());
    EXPECT_EQ (lowestFreeInstanceNumber (dir.file ("instances")), 3);
}

TEST (SessionTest, TheStoreWritesEveryChangeAndDeletesItsFileAtStop)
{
    TempDir dir;
    auto identity = makeInstanceIdentity();
    identity.assign (dir.file ("instances"), nullptr);
    RuntimeSessionStore store;

    // Before start the setters change nothing: the record reserved with the
    // number stays as it was.
    const auto reservation = dir.file ("instances").getChildFile (identity.instanceId + ".session.json");
    const auto reservedBytes = rawBytes (reservation);
    EXPECT_FALSE (store.touchHeartbeat());
    EXPECT_FALSE (store.setInstanceMode (InstanceMode::readOnly));
    EXPECT_FALSE (store.setActiveProfileId ("main-show"));
    EXPECT_EQ (rawBytes (reservation), reservedBytes);

    ASSERT_TRUE (store.start (identity, dir.file ("instances")));
    // Starting a store that already runs reports success.
    EXPECT_TRUE (store.start (identity, dir.file ("instances")));
    const auto file = store.getSessionFile();
    EXPECT_EQ (file, dir.file ("instances").getChildFile (identity.instanceId + ".session.json"));

    const auto bytes = rawBytes (file);
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);
    const auto first = parseSessionFile (file);
    EXPECT_EQ (first.instanceId, identity.instanceId);
    EXPECT_EQ (first.instanceName, identity.instanceName);
    EXPECT_EQ (first.pid, identity.pid);
    EXPECT_GT (first.startedAtMs, 0);

    ASSERT_TRUE (store.setOpenSet (juce::File ("/shows/Evening.tarvelo"), "sid-1", InstanceMode::playbackOnly));
    ASSERT_TRUE (store.setCoordination (CoordinationAction::stopOthers, "Main Show", InstanceProtectionLevel::emergency));
    ASSERT_TRUE (store.setActiveProfileId ("backup-playback"));
    // The profile id was set last, so a file that shows it also holds the open set and the
    // coordination values set before it.
    ASSERT_TRUE (eventually ([&] { return parseSessionFile (file).activeProfileId == "backup-playback"; }));
    const auto written = parseSessionFile (file);
    EXPECT_EQ (written.openSetPath, "/shows/Evening.tarvelo");
    EXPECT_EQ (written.openStableSetId, "sid-1");
    EXPECT_EQ (written.instanceMode, InstanceMode::playbackOnly);
    EXPECT_EQ (written.coordinationAction, CoordinationAction::stopOthers);
    EXPECT_EQ (written.protectionLevel, InstanceProtectionLevel::emergency);
    EXPECT_EQ (written.coordinationGroup, "Main Show");

    // The same profile id again changes nothing and writes nothing.
    const auto inode = inodeOf (file);
    // The setter still returns true: the result says that the store is running, not that something
    // changed. Even writeNow() then leaves the file alone, as the unchanged inode shows.
    EXPECT_TRUE (store.setActiveProfileId ("backup-playback"));
    store.writeNow();
    EXPECT_EQ (inodeOf (file), inode);

    ASSERT_TRUE (store.setOpenSet (juce::File(), {}, InstanceMode::normal));
    store.writeNow();
    ASSERT_TRUE (eventually ([&] { return parseSessionFile (file).openStableSetId.isEmpty(); }));
    EXPECT_TRUE (textWithoutZeroBytes (file).contains ("\"open_set_path\": \"\""));

    store.stop();
    EXPECT_FALSE (file.exists());
    // Stopping twice is harmless, and a heartbeat that comes after stop is refused instead of
    // creating the file anew.
    store.stop();
    EXPECT_FALSE (store.touchHeartbeat());
    EXPECT_FALSE (file.exists());
}

TEST (SessionTest, AWriterStuckPastStopNeverBringsTheFileBack)
{
    TempDir dir;
    const auto folder = dir.file ("instances");
    auto identity = makeInstanceIdentity();
    identity.assign (folder, nullptr);
    CapturingLogger log;

    // The writer's next write gets stuck between writing its temporary file
    // and putting it in place, as on a disk that stopped answering.
    std::mutex gate;
    // The hook below captures these by reference and runs on the writer's thread. They are
    // declared before the store, so they are destroyed after it.
    std::condition_variable changed;
    bool stuck = false, released = false;
    RuntimeSessionStore store (50);
    // The hook reports that the writer has arrived and then holds it until the test sets
    // `released`. It has to be installed before start(), so that the writer cannot slip past it.
    store.setBeforePublishHookForTesting ([&] {
        std::unique_lock<std::mutex> hold (gate);
        stuck = true;
        changed.notify_all();
        changed.wait (hold, [&] { return released; });
    });
    ASSERT_TRUE (store.start (identity, folder));
    const auto file = store.getSessionFile();
    // This change is what sends the writer into the hook.
    ASSERT_TRUE (store.setActiveProfileId ("late-profile"));
    {
        std::unique_lock<std::mutex> hold (gate);
        // The wait checks `stuck` under the mutex, so it also ends if the writer got there first
        // and its notification has already passed.
        ASSERT_TRUE (changed.wait_for (hold, std::chrono::minutes (1), [&] { return stuck; }));
    }

    store.stop(); // gives up on the writer
    EXPECT_EQ (linesContaining (log, "stopThread timed out").size(), 1);
    EXPECT_FALSE (file.exists());

    const auto pendingWrites = [&] {
        return folder.findChildFiles (juce::File::findFiles, false, "." + file.getFileName() + ".tmp-*").size();
    };
    // The temporary file is still there although stop() has returned, which proves that the writer
    // really is held in the middle of its write.
    EXPECT_EQ (pendingWrites(), 1);
    {
        const std::lock_guard<std::mutex> hold (gate);
        // Set under the mutex, so that the writer cannot test the flag, miss the change and then
        // wait for ever.
        released = true;
        changed.notify_all();
    }
    // The late write ends without a trace.
    ASSERT_TRUE (eventually ([&] { return pendingWrites() == 0; }));
    EXPECT_FALSE (file.exists());
}

TEST (SessionTest, AStoreThatCannotWriteStaysStoppedAndSaysSo)
{
    TempDir dir;
    CapturingLogger log;
    auto identity = makeInstanceIdentity();
    identity.assign (dir.file ("instances"), nullptr);
    // A regular file stands where the folder should be, so nothing can be created below it. This
    // fails for every user, unlike a folder made read-only, which root could still write to.
    const auto blocked = dir.file ("not-a-folder");
    blocked.replaceWithText ("a file where the folder should be");

    RuntimeSessionStore store;
    EXPECT_FALSE (store.start (identity, blocked));
    EXPECT_FALSE (store.touchHeartbeat());
    // One line in all: the refused heartbeat after the failed start adds no second one.
    EXPECT_EQ (linesContaining (log, "RuntimeSessionStore: failed to write session file at ").size(), 1);
}

TEST (SessionTest, RecordsRoundTripAndMissingKeysKeepDefaults)
{
    SessionRecord r;
    r.instanceId = "id";
    r.instanceNumber = 7;
    // 2 to the power of 40 does not fit into 32 bits, so a pid cut down to an int anywhere on the
    // way would show. The cast comes before the shift because shifting a plain int that far is
    // undefined.
    r.pid = (std::int64_t) 1 << 40;
    r.startedAtMs = 1772384645120;
    r.heartbeatAtMs = 1772384646000;
    r.instanceMode = InstanceMode::editCopy;
    r.activeProfileId = "sound-effects";
    const auto json = sessionRecordToJson (r);
    const auto keys = json.getDynamicObject()->getProperties();
    // The count and the first and last keys pin down the layout; a key added or moved has to be a
    // deliberate change here too.
    ASSERT_EQ (keys.size(), 15);
    EXPECT_EQ (keys.getName (0).toString(), "schema_version");
    EXPECT_EQ (keys.getName (14).toString(), "active_profile_id");

    const auto back = sessionRecordFromJson (juce::JSON::parse (juce::JSON::toString (json, true)));
    EXPECT_EQ (back.pid, r.pid);
    EXPECT_EQ (back.startedAtMs, r.startedAtMs);
    EXPECT_EQ (back.instanceMode, InstanceMode::editCopy);
    EXPECT_EQ (back.activeProfileId, "sound-effects");

    // "read only" lacks the underscore, so it is an unknown name and reads as normal. The missing
    // number becomes 0, which the search for free numbers does not count as taken.
    const auto sparse = sessionRecordFromJson (juce::JSON::parse ("{\"instance_id\":\"x\",\"instance_mode\":\"read only\"}"));
    EXPECT_EQ (sparse.instanceId, "x");
    EXPECT_EQ (sparse.instanceNumber, 0);
    EXPECT_EQ (sparse.instanceMode, InstanceMode::normal);
    EXPECT_EQ (sparse.heartbeatAtMs, 0);
}
