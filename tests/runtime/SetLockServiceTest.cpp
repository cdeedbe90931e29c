/*
 * Tests the locks that keep two instances from writing the same Set. A lock is a JSON file named
 * after a key; the key comes from the file's identity on disk, or from the path text while no such
 * file exists. Acquiring reads the lock found there and takes, recovers or refuses it, depending
 * on whether its owner still lives, and a periodic check moves held locks to new keys and reports
 * lost ones. Most tests use one fixture instance and either a lock file written by hand or a
 * second service on the same folders. The process start time is tested here too, because it tells
 * an owner from a later process with the same pid.
 */
#include "RuntimeTestSupport.h"

#include "runtime/SetLockService.h"

#include "platform/ProcessInfo.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Status = SetLockService::LockStatus;
using LockInfo = SetLockService::LockInfo;

namespace
{
// One instance with its own temporary folder, ready to take locks. The constructor body runs after
// all members are built, and `dir` comes first among them, so the folder outlives the lock service
// during destruction.
struct LockFixture
{
    LockFixture()
    {
        identity.assign (dir.file ("instances"), nullptr);
        locks.initialise (dir.file ("instances/locks"), identity);
    }

    // A lock file of another instance of this computer, taken when its
    // heartbeat was last written unless `acquiredAtMs` says when.
    juce::File writeForeignLock (const juce::String& path, std::int64_t pid, std::int64_t heartbeatAgeMs,
                                 const juce::String& host, std::int64_t acquiredAtMs = 0)
    {
        // The record goes straight to disk, past the service, and replaces whatever lock is there.
        // That lets a test put a foreign owner in place even of a lock that the fixture believes
        // it holds.
        LockInfo info;
        info.instanceId = "other-instance";
        info.instanceNumber = 5;
        info.pid = pid;
        info.host = host;
        info.setPath = path;
        info.lockMode = LockMode::readWrite;
        // A negative age puts both times in the future, which one test uses to date a lock after
        // the start of its owner.
        info.acquiredAtMs = info.heartbeatAtMs = runtimeNowMs() - heartbeatAgeMs;
        if (acquiredAtMs > 0)
            info.acquiredAtMs = acquiredAtMs;
        const auto file = locks.lockFileForPath (path);
        EXPECT_TRUE (SetLockService::writeLockFile (file, info));
        return file;
    }

    TempDir dir;
    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    // No test creates this file, so its key comes from the path text and stays the same throughout
    // a test.
    const juce::String path = "/shows/Evening.tarvelo";
};

// Another instance of this computer sharing the fixture's folders.
struct OtherInstance
{
    // Shares the process, pid and host with the fixture, so the instance id is what tells the two
    // owners apart. Its session file goes into the same folder, so it also takes a number of its
    // own.
    explicit OtherInstance (const LockFixture& f)
    {
        identity.assign (f.dir.file ("instances"), nullptr);
        locks.initialise (f.dir.file ("instances/locks"), identity);
    }

    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
};

// Names of the Set locks on disk, sorted so that they can be compared with an expected list. The
// guard file is left out, as it belongs to the locking itself and to no Set.
juce::StringArray lockFilesIn (const LockFixture& f)
{
    juce::StringArray names;
    for (const auto& file : f.dir.file ("instances/locks").findChildFiles (juce::File::findFiles, false, "*.lock"))
        if (file.getFileName() != juce::String (SetLockService::guardLockName) + ".lock")
            names.add (file.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (SetLockServiceTest, LockKeysHashTheFilesIdentityWithoutFolding)
{
    // A path that names no file is hashed as it stands (links resolved).
    EXPECT_EQ (SetLockService::lockKeyForPath ("a"), "0000000000000061");
    EXPECT_EQ (SetLockService::lockKeyForPath (""), "0000000000000000");
    // The hash multiplies by 101 and adds the next character: 97 * 101 + 98 = 9895, which is 26a7
    // in hex, padded to 16 digits. Every instance has to arrive at the same key, so a change to
    // the hash would hide locks that are already on disk.
    EXPECT_EQ (SetLockService::lockKeyForPath ("ab"), juce::String::toHexString ((juce::int64) (97 * 101 + 98)).paddedLeft ('0', 16));
    // Slash direction and letter case both count, because such paths can name different files
    // here. Folding them would make two Sets share one lock.
    EXPECT_NE (SetLockService::lockKeyForPath ("/shows/a/x.tarvelo"), SetLockService::lockKeyForPath ("/shows/a\\x.tarvelo"));
    EXPECT_NE (SetLockService::lockKeyForPath ("/shows/x.tarvelo"), SetLockService::lockKeyForPath ("/Shows/x.tarvelo"));

    const auto key = SetLockService::lockKeyForPath ("/a/very/long/path/that/wraps/the/hash/many/times.tarvelo");
    EXPECT_EQ (key.length(), 16);
    // Sixteen plain hex digits even after overflow: a minus sign or a shorter text would change
    // the form of the file name.
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
}

TEST (SetLockServiceTest, OneFileHasOneLockWhateverItsNameAndTwoFilesHaveTwo)
{
    LockFixture f;
    OtherInstance other (f);
    const auto shows = f.dir.file ("shows");
    ASSERT_TRUE (shows.getChildFile ("a").createDirectory());
    ASSERT_TRUE (shows.getChildFile ("real").createDirectory());
    // The backslash is an ordinary character in a POSIX file name, so "a\\b.tarvelo" is one file
    // and "a/b.tarvelo" another inside folder a. "Case" and "case" stay two files only on a file
    // system that tells letter case apart.
    for (auto* name : { "a/b.tarvelo", "a\\b.tarvelo", "Target.tarvelo", "Linked.tarvelo", "real/Show.tarvelo",
                        "Case.tarvelo", "case.tarvelo" })
        ASSERT_TRUE (shows.getChildFile (name).replaceWithText (name));
    const auto at = [&] (const char* name) { return shows.getChildFile (name).getFullPathName(); };
    // The link's target is relative and so is looked up from the folder that holds the link.
    ASSERT_EQ (::symlink ("Target.tarvelo", at ("Link.tarvelo").toRawUTF8()), 0);
    ASSERT_EQ (::link (at ("Linked.tarvelo").toRawUTF8(), at ("Hard.tarvelo").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("real", at ("folder-link").toRawUTF8()), 0);

    const struct { const char* what; const char* first; const char* second; bool oneFile; } cases[] = {
        { "backslash name vs folder", "a\\b.tarvelo", "a/b.tarvelo", false },
        { "symlink vs target", "Link.tarvelo", "Target.tarvelo", true },
        { "hard link", "Hard.tarvelo", "Linked.tarvelo", true },
        { "linked folder", "folder-link/Show.tarvelo", "real/Show.tarvelo", true },
        { "letter case", "Case.tarvelo", "case.tarvelo", false },
        { "the same name", "Target.tarvelo", "Target.tarvelo", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // First the keys are compared, then the behaviour that follows from them: with one file
        // the second instance is refused and one lock file exists, with two files both instances
        // get a lock.
        EXPECT_EQ (SetLockService::lockKeyForPath (at (c.first)) == SetLockService::lockKeyForPath (at (c.second)),
                   c.oneFile);
        ASSERT_EQ (f.locks.acquire (at (c.first), "sid", LockMode::readWrite).status, Status::acquired);
        const auto second = other.locks.acquire (at (c.second), "sid", LockMode::readWrite);
        EXPECT_EQ (second.status, c.oneFile ? Status::rejected : Status::acquired);
        EXPECT_EQ (lockFilesIn (f).size(), c.oneFile ? 1 : 2);
        if (c.oneFile)
        {
            EXPECT_EQ (second.owner.instanceId, f.identity.instanceId);
        }
        f.locks.release (at (c.first));
        // In the one-file rows this instance was refused and holds nothing, so its release must do
        // nothing. The empty folder then gives the next row a clean start.
        other.locks.release (at (c.second));
        EXPECT_TRUE (lockFilesIn (f).isEmpty());
    }
}

TEST (SetLockServiceTest, LeavingASetReleasesNothingOfTheNextOnesLock)
{
    // Two files whose names differ only in the slash's direction: switching
    // from one to the other releases the outgoing lock after the incoming
    // one was taken, and that must leave the incoming one alone.
    LockFixture f;
    OtherInstance other (f);
    const auto outgoing = f.dir.file ("s/a\\b.tarvelo"), incoming = f.dir.file ("s/a/b.tarvelo");
    ASSERT_TRUE (f.dir.file ("s/a").createDirectory());
    ASSERT_TRUE (outgoing.replaceWithText ("outgoing"));
    ASSERT_TRUE (incoming.replaceWithText ("incoming"));

    ASSERT_EQ (f.locks.acquire (outgoing.getFullPathName(), "one", LockMode::readWrite).status, Status::acquired);
    ASSERT_EQ (f.locks.acquire (incoming.getFullPathName(), "two", LockMode::readWrite).status, Status::acquired);
    // Both locks belong to the same instance, so a check of the owner's id would not protect the
    // incoming one. It survives because the two paths have different keys.
    f.locks.release (outgoing.getFullPathName());

    EXPECT_EQ (f.locks.heldLockKeys(), juce::StringArray (SetLockService::lockKeyForPath (incoming.getFullPathName())));
    EXPECT_EQ (f.locks.readLock (incoming.getFullPathName()).instanceId, f.identity.instanceId);
    EXPECT_EQ (other.locks.acquire (incoming.getFullPathName(), "two", LockMode::readWrite).status, Status::rejected);
    // The outgoing Set is free for others, which shows that its lock was really released and not
    // merely forgotten in memory.
    EXPECT_EQ (other.locks.acquire (outgoing.getFullPathName(), "one", LockMode::readWrite).status, Status::acquired);
}

TEST (SetLockServiceTest, ALockFollowsItsSetWhenAFileIsMadeOrReplacedAtItsPath)
{
    LockFixture f;
    OtherInstance other (f);
    std::vector<LockInfo> lost;
    f.locks.onLockLost = [&] (const juce::File&, const LockInfo& owner) { lost.push_back (owner); };
    const auto set = f.dir.file ("shows/New.tarvelo");
    const auto path = set.getFullPathName();
    ASSERT_TRUE (set.getParentDirectory().createDirectory());
    // Compares three views that have to agree: the keys held in memory, the files on disk and the
    // owner written in the lock. The key is worked out anew at each call, because it changes
    // whenever the file at the path is replaced.
    const auto holdsItAlone = [&] {
        return f.locks.heldLockKeys() == juce::StringArray (SetLockService::lockKeyForPath (path))
               && lockFilesIn (f) == juce::StringArray (SetLockService::lockKeyForPath (path) + ".lock")
               && f.locks.readLock (path).instanceId == f.identity.instanceId;
    };

    // Locked first, then made (a Save As to a new name), then replaced by a
    // rename (a Save As over it): each time the file has a new identity.
    ASSERT_EQ (f.locks.acquire (path, "sid", LockMode::readWrite).status, Status::acquired);
    // Writes a new file beside the Set and renames it over the path. The rename brings in a
    // different inode, so the key of the path changes while its text stays the same.
    const auto replace = [&] (const char* content) {
        const auto working = f.dir.file ("shows/.New.tarvelo.working");
        ASSERT_TRUE (working.replaceWithText (content));
        ASSERT_EQ (::rename (working.getFullPathName().toRawUTF8(), path.toRawUTF8()), 0);
    };
    for (auto* content : { "made", "replaced" })
    {
        SCOPED_TRACE (content);
        replace (content);
        // Before the holder's heartbeat the lock is found under its old key.
        EXPECT_EQ (other.locks.readLock (path).instanceId, f.identity.instanceId);
        // At this moment no lock file exists under the path's new key. Looking there alone, the
        // other instance would take the Set while its holder still has it open.
        const auto refused = other.locks.acquire (path, "sid", LockMode::readWrite);
        EXPECT_EQ (refused.status, Status::rejected);
        EXPECT_EQ (refused.owner.instanceId, f.identity.instanceId);

        // The holder's check moves the lock to the new key and removes the file under the old one.
        // It does not count as a loss, so the callback stays silent.
        f.locks.checkHeldLocks();
        EXPECT_TRUE (holdsItAlone()) << lockFilesIn (f).joinIntoString (", ");
        EXPECT_TRUE (lost.empty());
        EXPECT_EQ (other.locks.acquire (path, "sid", LockMode::readWrite).status, Status::rejected);
    }

    // Taken over after the file changed: the holder learns it once.
    replace ("replaced again");
    // The file was replaced again and the holder has not checked since, so the forced take-over
    // has to deal with a lock that still sits under the old key.
    ASSERT_EQ (other.locks.forceTakeOver (path, "sid", LockMode::readWrite).status, Status::acquired);
    f.locks.checkHeldLocks();
    // The second check has nothing more to report, because the first one dropped the lost lock
    // from the held keys.
    f.locks.checkHeldLocks();
    ASSERT_EQ (lost.size(), 1u);
    EXPECT_EQ (lost[0].instanceId, other.identity.instanceId);
    EXPECT_TRUE (f.locks.heldLockKeys().isEmpty());
    // A single file remains, the new owner's; a leftover under the old key would still name the
    // previous holder.
    EXPECT_EQ (lockFilesIn (f).size(), 1);
    other.locks.release (path);

    // Deleted while held: releasing its path still finds the lock.
    ASSERT_EQ (f.locks.acquire (path, "sid", LockMode::readWrite).status, Status::acquired);
    ASSERT_TRUE (set.deleteFile());
    // With the file gone the path's key falls back to the path text, which is not the key the lock
    // was taken under. The release has to find the held lock by its path instead.
    f.locks.release (path);
    EXPECT_TRUE (lockFilesIn (f).isEmpty());
    EXPECT_TRUE (f.locks.heldLockKeys().isEmpty());
}

TEST (SetLockServiceTest, StalenessFollowsHostProcessAndHeartbeat)
{
    // The current time and the state of the process are passed in, so the limits can be tested to
    // the millisecond without waiting: with now at 5,000,000, a heartbeat at 4,970,001 is still
    // fresh and one at 4,970,000 is stale.
    const std::int64_t now = 5'000'000;
    // The rows fix the order of the rules. A lock without an owner or from another host is never
    // stale, whatever else holds; then a missing pid or an ended process makes it stale at once;
    // after that the heartbeat decides, from an age of 30000 ms on.
    const struct { const char* id; const char* host; std::int64_t pid; bool running; std::int64_t age; bool stale; } cases[] = {
        { "x", "studio", 10, true, 29999, false },
        { "x", "studio", 10, true, 30000, true },
        { "x", "studio", 10, false, 0, true },       // owner gone: at once
        { "x", "", 10, true, 29999, false },         // no host: judged like a local one
        { "x", "", 10, true, 30000, true },
        { "x", "OTHER", 10, false, 999999, false },  // another computer: never
        { "x", "Studio", 10, false, 0, true },       // host compared ignoring case
        { "x", "studio", 0, true, 0, true },         // no pid
        { "", "studio", 10, false, 999999, false },  // no owner at all
    };
    for (auto& c : cases)
    {
        LockInfo info;
        info.instanceId = c.id;
        info.host = c.host;
        info.pid = c.pid;
        info.heartbeatAtMs = now - c.age;
        EXPECT_EQ (SetLockService::isLockStaleAt (info, "studio", c.running, now), c.stale)
            << c.host << " pid " << c.pid << " running " << c.running << " age " << c.age;
    }
}

TEST (SetLockServiceTest, AcquireTakesFreshRecoversStaleAndRefusesLiveLocks)
{
    LockFixture f;
    // Locks of this test process under another instance id, taken when it
    // started (a pid running since before the lock is its owner), however
    // old their heartbeats.
    const auto self = (std::int64_t) ::getpid();
    const auto selfStartedAt = platform::processStartTimeMs (self);
    ASSERT_GT (selfStartedAt, 0);
    const auto host = f.identity.host;

    // The heartbeat is 20 s old and so within the limit of 30 s. Without the last argument the
    // lock would also be dated 20 s back, perhaps before this test process started, and its pid
    // would then pass for a reused one.
    f.writeForeignLock (f.path, self, 20000, host, selfStartedAt);
    auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::rejected);
    EXPECT_EQ (result.owner.instanceId, "other-instance");
    EXPECT_EQ (result.owner.instanceNumber, 5);

    f.writeForeignLock (f.path, pidOfEndedProcess(), 0, host);
    result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    // The status says that a dead owner's lock was replaced. `prior` carries that owner's record
    // and `lock` the new one.
    EXPECT_EQ (result.status, Status::recovered);
    EXPECT_EQ (result.prior.instanceId, "other-instance");
    EXPECT_EQ (result.lock.instanceId, f.identity.instanceId);
    EXPECT_EQ (result.lock.setPath, f.path);
    EXPECT_EQ (f.locks.heldLockKeys(), juce::StringArray (SetLockService::lockKeyForPath (f.path)));

    const auto otherSet = juce::String ("/shows/Late.tarvelo");
    f.writeForeignLock (otherSet, self, 40000, host, selfStartedAt);
    // The process is alive, but 40 s without a heartbeat is past the limit, so a hung owner does
    // not block the Set for good.
    EXPECT_EQ (f.locks.acquire (otherSet, "", LockMode::readWrite).status, Status::recovered) << "silent for 40 s";

    const auto remoteSet = juce::String ("/shows/Remote.tarvelo");
    // The pid is dead here and the heartbeat very old, yet both mean nothing for another machine:
    // its pids cannot be looked up on this one.
    f.writeForeignLock (remoteSet, pidOfEndedProcess(), 999999, "another-machine");
    EXPECT_EQ (f.locks.acquire (remoteSet, "", LockMode::readWrite).status, Status::rejected);

    // Another computer keys the Set on its own device and inode, which mean
    // nothing here: its lock is found by the Set's path.
    LockInfo remote;
    remote.instanceId = "remote-instance";
    remote.pid = 77;
    remote.host = "another-machine";
    remote.setPath = "/shows/Shared.tarvelo";
    remote.heartbeatAtMs = runtimeNowMs();
    // The file name has nothing to do with the key of this path, so a lookup by key misses it. The
    // refusal below can come only from the path stored in the record.
    ASSERT_TRUE (SetLockService::writeLockFile (f.dir.file ("instances/locks/00000000deadbeef.lock"), remote));
    result = f.locks.acquire (remote.setPath, "", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::rejected);
    EXPECT_EQ (result.owner.instanceId, "remote-instance");
}

// A lock whose pid a later process took (a live `sleep` started after the
// lock was written): its owner is gone, and no live instance is claimed.
// The same sleep named by a lock written after it started is a live owner.
TEST (SetLockServiceTest, APidReusedByAProcessStartedAfterTheLockIsNoLiveOwner)
{
    LockFixture f;
    const auto host = f.identity.host;
    // Taken before the child starts, so this moment lies about 10 s before the process that holds
    // the pid.
    const auto lockWrittenAt = runtimeNowMs() - 10000;
    test::ChildProcess sleeper;
    ASSERT_TRUE (sleeper.start ({ "sleep", "100000" }));
    const auto pid = (std::int64_t) sleeper.pid();
    ASSERT_TRUE (platform::isProcessRunning (pid));
    EXPECT_FALSE (platform::isProcessRunningSince (pid, lockWrittenAt));
    // The extra second leaves room for a start time that is read less finely than the clock.
    EXPECT_TRUE (platform::isProcessRunningSince (pid, runtimeNowMs() + 1000));
    EXPECT_TRUE (platform::isProcessRunningSince (pid, 0)) << "no record time: liveness alone";

    // An age of 10000 dates the lock before the child's start, so the pid must have belonged to an
    // earlier process. An age of -1000 dates it one second ahead, after the start, so the child
    // counts as its owner.
    struct Row
    {
        const char* what;
        std::int64_t acquiredAgeMs;
        Status status;
    };
    const Row rows[] = {
        { "the pid reused after the lock was taken", 10000, Status::recovered },
        { "the lock taken by that very process", -1000, Status::rejected },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The first row ends with the fixture holding the lock. It is given up here, so that the
        // second row begins with the foreign lock alone.
        f.locks.release (f.path);
        const auto file = f.writeForeignLock (f.path, pid, row.acquiredAgeMs, host);
        LockInfo written;
        ASSERT_TRUE (SetLockService::readLockFile (file, written));
        // A fresh heartbeat either way: only the start time tells them apart.
        written.heartbeatAtMs = runtimeNowMs();
        ASSERT_TRUE (SetLockService::writeLockFile (file, written));
        // The query and the attempt to acquire have to agree; otherwise a lock shown as stale
        // could still be refused.
        EXPECT_EQ (f.locks.isLockStale (written), row.status == Status::recovered);
        EXPECT_EQ (f.locks.acquire (f.path, "sid", LockMode::readWrite).status, row.status);
    }
    // Left alone, the child would go on sleeping for more than a day.
    sleeper.kill();
}

TEST (ProcessStartTest, TheStartTimeOfAProcessIsReadFromTheKernel)
{
    // The command name may hold spaces and brackets; field 22 follows.
    const juce::String stat ("4242 (a (b) c) S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 123 4");
    EXPECT_EQ (platform::processStartTicksFromStat (stat), 987654);
    EXPECT_EQ (platform::processStartTicksFromStat ("garbage"), 0);
    // The line is well formed but ends at field 4, so there is no start time to read and the
    // result is 0.
    EXPECT_EQ (platform::processStartTicksFromStat ("1 (x) S 1"), 0);

    const auto mine = platform::processStartTimeMs ((std::int64_t) ::getpid());
    EXPECT_GT (mine, 0);
    // The start time may come out slightly later than the clock says, hence the allowance.
    EXPECT_LE (mine, runtimeNowMs() + platform::processStartSlackMs);
    // A process that no longer exists has no start time, and 0 stands for that.
    EXPECT_EQ (platform::processStartTimeMs (pidOfEndedProcess()), 0);
}

TEST (SetLockServiceTest, AcquiringOwnLockRefreshesItAndKeepsItsStart)
{
    LockFixture f;
    const auto first = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    ASSERT_EQ (first.status, Status::acquired);

    // Both times are moved back a minute on disk. Otherwise the second acquire could fall into the
    // same millisecond, and a kept time would look the same as a renewed one.
    auto aged = first.lock;
    aged.acquiredAtMs -= 60000;
    aged.heartbeatAtMs -= 60000;
    ASSERT_TRUE (SetLockService::writeLockFile (f.locks.lockFileForPath (f.path), aged));

    const auto again = f.locks.acquire (f.path, "other-sid", LockMode::playbackOnly);
    EXPECT_EQ (again.status, Status::acquired);
    EXPECT_EQ (again.lock.lockMode, LockMode::playbackOnly);
    // Acquiring again changes the mode and the heartbeat. The Set id and the time of the first
    // acquire come from the lock on disk, so the "other-sid" passed in is ignored.
    EXPECT_EQ (again.lock.stableSetId, "sid");
    EXPECT_EQ (again.lock.acquiredAtMs, aged.acquiredAtMs);
    EXPECT_GT (again.lock.heartbeatAtMs, aged.heartbeatAtMs);
}

TEST (SetLockServiceTest, BadLockFilesCountAsNoLock)
{
    LockFixture f;
    const auto file = f.locks.lockFileForPath (f.path);
    file.getParentDirectory().createDirectory();
    const char* contents[] = {
        "{\"instance_number\": 3, \"pid\": 1}", // no instance id
        "{broken",
        nullptr, // oversized
    };
    for (auto* text : contents)
    {
        if (text != nullptr)
            file.replaceWithText (text);
        else
            file.replaceWithText ("{\"instance_id\":\"x\",\"pad\":\"" + juce::String::repeatedString ("p", 70000) + "\"}");
        f.locks.release (f.path);
        const auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
        // The status is acquired and not recovered, and `prior` stays empty, because an unreadable
        // file names nobody the lock could have been taken from.
        EXPECT_EQ (result.status, Status::acquired) << (text != nullptr ? text : "oversized");
        EXPECT_TRUE (result.prior.instanceId.isEmpty());
        EXPECT_EQ (f.locks.readLock (f.path).instanceId, f.identity.instanceId);
    }
}

TEST (SetLockServiceTest, ReleaseTouchesOnlyLocksThisInstanceHoldsAndOwns)
{
    LockFixture f;
    // A file naming this instance, but never taken through this service.
    auto own = f.locks.makeOwnLockInfo (f.path, "sid", LockMode::readWrite);
    const auto file = f.locks.lockFileForPath (f.path);
    ASSERT_TRUE (SetLockService::writeLockFile (file, own));
    // The id in the file matches, but the service has no record of holding this lock, so the
    // release leaves the file in place.
    f.locks.release (f.path);
    EXPECT_TRUE (file.existsAsFile());

    // The file naming this instance is taken as its own lock, so the result is acquired and not
    // rejected. From here on the service holds it, and the next release deletes the file.
    ASSERT_EQ (f.locks.acquire (f.path, "sid", LockMode::readWrite).status, Status::acquired);
    f.locks.release (f.path);
    EXPECT_FALSE (file.exists());

    const juce::String paths[] = { "/a.tarvelo", "/b.tarvelo", "/c.tarvelo" };
    for (auto& p : paths)
        ASSERT_EQ (f.locks.acquire (p, "", LockMode::readWrite).status, Status::acquired);
    // The service still lists /b as held while the file already names someone else. Releasing has
    // to read the owner first, or it would delete the other instance's lock.
    f.writeForeignLock ("/b.tarvelo", (std::int64_t) ::getpid(), 0, ""); // taken meanwhile
    f.locks.releaseAll();
    EXPECT_FALSE (f.locks.lockFileForPath ("/a.tarvelo").exists());
    EXPECT_EQ (f.locks.readLock ("/b.tarvelo").instanceId, "other-instance");
    EXPECT_FALSE (f.locks.lockFileForPath ("/c.tarvelo").exists());
    // The lost lock is dropped from memory as well, although its file stays.
    EXPECT_TRUE (f.locks.heldLockKeys().isEmpty());
}

TEST (SetLockServiceTest, ALockTakenByAnotherInstanceIsReportedOnceAndNeverWrittenBack)
{
    LockFixture f;
    ASSERT_EQ (f.locks.acquire (f.path, "sid", LockMode::readWrite).status, Status::acquired);
    // A second lock that nobody touches shows that losing one does not disturb the others.
    ASSERT_EQ (f.locks.acquire ("/kept.tarvelo", "", LockMode::readWrite).status, Status::acquired);

    std::vector<std::pair<juce::File, LockInfo>> reports;
    f.locks.onLockLost = [&] (const juce::File& set, const LockInfo& owner) { reports.emplace_back (set, owner); };

    f.writeForeignLock (f.path, (std::int64_t) ::getpid(), 0, "");
    f.locks.checkHeldLocks();
    // The refresh writes the heartbeat into held locks. Here it must leave the foreign file alone,
    // or the instance that lost the lock would silently take it back.
    f.locks.refreshHeldLocks();
    f.locks.checkHeldLocks();

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].first, juce::File (f.path));
    EXPECT_EQ (reports[0].second.instanceId, "other-instance");
    EXPECT_EQ (f.locks.heldLockKeys(), juce::StringArray (SetLockService::lockKeyForPath ("/kept.tarvelo")));
    EXPECT_EQ (f.locks.readLock (f.path).instanceId, "other-instance");

    // The lock is no longer held, so this does nothing; the new owner's file has to survive it.
    f.locks.release (f.path);
    EXPECT_EQ (f.locks.readLock (f.path).instanceId, "other-instance");
}

TEST (SetLockServiceTest, ForcedTakeOverAndUseBeforeInitialise)
{
    LockFixture f;
    auto result = f.locks.forceTakeOver (f.path, "sid", LockMode::readWrite);
    // Forcing works on a free Set too and then reports no previous owner.
    EXPECT_EQ (result.status, Status::acquired);
    EXPECT_TRUE (result.prior.instanceId.isEmpty());

    // A lock with a running pid and a fresh heartbeat, which acquire() would refuse.
    f.writeForeignLock (f.path, (std::int64_t) ::getpid(), 0, "");
    result = f.locks.forceTakeOver (f.path, "sid", LockMode::readWrite);
    // The status is acquired even though an owner was pushed out, so a caller learns about that
    // owner from `prior` and not from the status.
    EXPECT_EQ (result.status, Status::acquired);
    EXPECT_EQ (result.prior.instanceId, "other-instance");

    SetLockService uninitialised;
    // Without a folder and an identity there is nowhere to put a lock and nobody to name in it, so
    // both calls return an error with a text instead of claiming success.
    for (auto r : { uninitialised.acquire (f.path, "", LockMode::readWrite),
                    uninitialised.forceTakeOver (f.path, "", LockMode::readWrite) })
    {
        EXPECT_EQ (r.status, Status::error);
        EXPECT_EQ (r.error, "SetLockService used before initialise()");
    }
}

TEST (SetLockServiceTest, LockFilesKeepTheirFormat)
{
    LockFixture f;
    const auto result = f.locks.acquire (f.path, "sid", LockMode::readWrite);
    const auto file = f.locks.lockFileForPath (f.path);
    EXPECT_EQ (file.getFileName(), SetLockService::lockKeyForPath (f.path) + ".lock");
    const auto bytes = rawBytes (file);
    // Lock files follow the same form as the other runtime records, one line of JSON closed by a
    // zero byte, which has to be dropped before the text is parsed.
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);

    const auto json = juce::JSON::parse (textWithoutZeroBytes (file));
    juce::StringArray keys;
    for (auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // The comparison covers the order of the keys as well as their names, so adding, renaming or
    // moving one fails here.
    EXPECT_EQ (keys, juce::StringArray ({ "schema_version", "instance_id", "instance_number", "instance_name", "pid",
                                          "host", "set_path", "stable_set_id", "lock_mode", "acquired_at",
                                          "heartbeat_at" }));
    EXPECT_EQ (json["lock_mode"].toString(), "read_write");
    EXPECT_EQ ((int) json["schema_version"], 1);

    // Besides Set lock files, the folder holds only the guard of the
    // inter-process lock, which never reads as a Set lock.
    LockInfo info;
    for (auto& other : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (other == file)
            continue;
        EXPECT_EQ (other.getFileName(), juce::String (SetLockService::guardLockName) + ".lock");
        // The guard shares the .lock ending, so a scan of the folder for Set locks comes across
        // it; failing to read as a lock is what keeps it from being taken for one.
        EXPECT_FALSE (SetLockService::readLockFile (other, info));
    }
}
