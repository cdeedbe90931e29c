// Instances as real, separate processes: Set locks, sessions and the
// coordination journal between them.
#include "RuntimeTestSupport.h"

#include "runtime/CoordinationLog.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/LoudnessFaultJournal.h"
#include "runtime/RuntimeSessionStore.h"
#include "runtime/SetLockService.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>

using namespace tarvelo;
using namespace tarvelo::test;
using Status = SetLockService::LockStatus;

namespace
{
// This test process as one more instance sharing the application-data folder.
struct LocalInstance
{
    explicit LocalInstance (const juce::File& appData)
    {
        // The identity is assigned before the lock service receives it, because assigning settles
        // the instance number that lock records carry. The null pointer means that no coordination
        // journal is used.
        identity.assign (appData.getChildFile ("instances"), nullptr);
        locks.initialise (appData.getChildFile ("instances/locks"), identity);
    }
    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
};

// A Set whose lock a helper process took and keeps (with its heartbeat
// running); `held` is what the helper wrote once it held it.
struct SetHeldByAnotherProcess
{
    SetHeldByAnotherProcess()
    {
        const auto ready = dir.file ("holder.ready");
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow. The tests therefore check the status in `held` themselves before they rely on the
        // lock.
        EXPECT_TRUE (holder.start ({ helperPath(), "hold", pathOf (dir.path()), setPath.toStdString(), pathOf (ready),
                                     pathOf (events) }));
        // Blocks until the helper has reported, so a test cannot try the lock before the helper
        // has it.
        held = waitForJson (ready);
    }

    // Comes first because the initialisers of the Set path and the events file use it.
    TempDir dir;
    juce::String setPath = dir.file ("Main.tarvelo").getFullPathName();
    juce::File events = dir.file ("holder.events");
    ChildProcess holder;
    juce::var held;
};
} // namespace

TEST (MultiProcessTest, ExactlyOneOfSeveralProcessesWinsAFreeLock)
{
    TempDir dir;
    const auto setPath = dir.file ("Shows/Evening.tarvelo").getFullPathName();
    const auto go = dir.file ("go");
    constexpr int contenders = 4;

    // Held by pointer so that a growing vector moves pointers and leaves the process objects where
    // they are.
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < contenders; ++i)
    {
        children.push_back (std::make_unique<ChildProcess>());
        ASSERT_TRUE (children.back()->start ({ helperPath(), "race", pathOf (dir.path()), setPath.toStdString(),
                                               pathOf (go), pathOf (dir.file ("result" + juce::String (i))) }));
    }
    // Every contender has registered (its session file exists) before the start.
    ASSERT_TRUE (eventually ([&] {
        // Waiting for the registrations keeps slow process starts out of the race: once the go
        // file appears, the contenders try for the lock at nearly the same time.
        return dir.file ("instances").findChildFiles (juce::File::findFiles, false, "*.session.json").size() == contenders;
    }));
    ASSERT_TRUE (go.create());

    juce::String winner;
    // Equal ids fall together in a set, so three losers naming the same owner leave one entry, and
    // a single wrong name would show as a second.
    std::set<juce::String> refusedBy;
    int acquired = 0, rejected = 0;
    for (int i = 0; i < contenders; ++i)
    {
        const auto result = waitForJson (dir.file ("result" + juce::String (i)));
        const auto status = (int) result["status"];
        // Any other status is counted on neither side. With four contenders, one acquired and
        // three rejected therefore also rule out an error or a recovery.
        if (status == (int) Status::acquired)
        {
            ++acquired;
            winner = result["instance_id"].toString();
        }
        else if (status == (int) Status::rejected)
        {
            ++rejected;
            refusedBy.insert (result["owner_id"].toString());
        }
    }
    EXPECT_EQ (acquired, 1);
    EXPECT_EQ (rejected, contenders - 1);
    EXPECT_EQ (refusedBy, std::set<juce::String> { winner }) << "every loser names the winner";

    SetLockService::LockInfo onDisk;
    // Serves to find the lock file's path and does not try for the lock, so the record on disk is
    // still the winner's.
    LocalInstance observer (dir.path());
    ASSERT_TRUE (SetLockService::readLockFile (observer.locks.lockFileForPath (setPath), onDisk));
    EXPECT_EQ (onDisk.instanceId, winner);
}

TEST (MultiProcessTest, ALockedSetIsRefusedWithItsOwnersIdentity)
{
    SetHeldByAnotherProcess set;
    const auto& held = set.held;
    ASSERT_EQ ((int) held["status"], (int) Status::acquired);

    LocalInstance second (set.dir.path());
    // The helper is already registered in the same folder, so its number is taken and this
    // instance must get another.
    EXPECT_NE (second.identity.instanceNumber, (int) held["instance_number"]);
    // A refusal is a normal result, not an error, and carries the owner's record, from which the
    // user can be told who has the Set open.
    const auto result = second.locks.acquire (set.setPath, "stable-id", LockMode::readWrite);
    EXPECT_EQ (result.status, Status::rejected);
    EXPECT_EQ (result.owner.instanceId, held["instance_id"].toString());
    EXPECT_EQ (result.owner.instanceNumber, (int) held["instance_number"]);
    // The helper's name is the one formed from its number, so number and name can be checked
    // against each other.
    EXPECT_EQ (result.owner.instanceName, "Instance " + held["instance_number"].toString());
    EXPECT_EQ (result.owner.pid, (juce::int64) held["pid"]);
    EXPECT_EQ (result.owner.setPath, set.setPath);
    // The owner's process runs and keeps its heartbeat going, so its lock must not be offered for
    // recovery.
    EXPECT_FALSE (second.locks.isLockStale (result.owner));
}

TEST (MultiProcessTest, TheLockOfAKilledOwnerIsRecoveredAtOnce)
{
    SetHeldByAnotherProcess set;
    const auto& held = set.held;
    ASSERT_EQ ((int) held["status"], (int) Status::acquired);

    // Killed and not yet reaped: its heartbeat is fresh, but it is gone.
    ASSERT_TRUE (set.holder.signal (SIGKILL));
    siginfo_t info {};
    // WNOWAIT waits for the process to end but leaves it unreaped, so its pid still exists as a
    // zombie. Recovery must therefore not take an existing pid as proof of life, and must not wait
    // for the heartbeat to grow old.
    ASSERT_EQ (::waitid (P_PID, (id_t) set.holder.pid(), &info, WEXITED | WNOWAIT), 0);

    LocalInstance next (set.dir.path());
    const auto result = next.locks.acquire (set.setPath, "stable-id", LockMode::readWrite);
    // Recovered is kept apart from acquired so that the caller knows there was an earlier owner.
    // `prior` holds the dead owner's record and `lock` the new one.
    EXPECT_EQ (result.status, Status::recovered);
    EXPECT_EQ (result.prior.instanceId, held["instance_id"].toString());
    EXPECT_EQ (result.lock.instanceId, next.identity.instanceId);
}

TEST (MultiProcessTest, AForcedTakeOverIsNoticedByTheFirstOwnerAsALostLock)
{
    SetHeldByAnotherProcess set;
    const auto& held = set.held;
    ASSERT_EQ ((int) held["status"], (int) Status::acquired);

    LocalInstance taker (set.dir.path());
    // The owner is alive here, so an ordinary acquire would be rejected. Forcing succeeds all the
    // same and hands back the displaced record in `prior`.
    const auto result = taker.locks.forceTakeOver (set.setPath, "stable-id", LockMode::readWrite);
    ASSERT_EQ (result.status, Status::acquired);
    EXPECT_EQ (result.prior.instanceId, held["instance_id"].toString());

    // The whole file is compared, not searched, so a second report of the same loss would fail the
    // check at the end.
    const auto expected = "lost " + taker.identity.instanceId + "\n";
    ASSERT_TRUE (eventually ([&] { return set.events.loadFileAsString() == expected; }));

    // The first owner goes on with its heartbeats without ever writing its
    // own record back over the new owner's, and reports the loss only once.
    const auto lossSeen = runtimeNowMs();
    // The session file is a second sign of life from the helper, independent of the lock file
    // under test.
    const auto holderSession = set.dir.file ("instances/" + held["instance_id"].toString() + ".session.json");
    ASSERT_TRUE (eventually ([&] {
        juce::var session;
        // A heartbeat stamped more than 250 ms after the loss was seen proves that the helper went
        // on beating. Without this wait the checks below could pass simply because it had not yet
        // had a chance to overwrite the record.
        return readRuntimeJsonFile (holderSession, session) == RuntimeFileRead::ok
            && jsonTime (session, "heartbeat_at") > lossSeen + 250;
    }));
    SetLockService::LockInfo onDisk;
    ASSERT_TRUE (SetLockService::readLockFile (taker.locks.lockFileForPath (set.setPath), onDisk));
    EXPECT_EQ (onDisk.instanceId, taker.identity.instanceId);
    EXPECT_EQ (set.events.loadFileAsString(), expected);
}

TEST (MultiProcessTest, SessionFilesOfDeadInstancesAreCleanedAndLiveOnesKept)
{
    TempDir dir;
    const auto instances = dir.file ("instances");
    ChildProcess live, dead;
    ASSERT_TRUE (live.start ({ helperPath(), "session", pathOf (dir.path()), pathOf (dir.file ("live.ready")) }));
    // Waiting for the ready file makes sure the session is registered before its file is edited
    // further down.
    const auto liveId = waitForJson (dir.file ("live.ready"))["instance_id"].toString();
    ASSERT_TRUE (dead.start ({ helperPath(), "session", pathOf (dir.path()), pathOf (dir.file ("dead.ready")) }));
    const auto deadInfo = waitForJson (dir.file ("dead.ready"));
    const auto deadId = deadInfo["instance_id"].toString();
    dead.kill();

    // Both files look 31 s old: as if 30 s had passed without a heartbeat.
    for (auto id : { liveId, deadId })
    {
        // Both files are aged alike, so the heartbeat alone would condemn both. What tells them
        // apart is whether the process still runs.
        const auto file = instances.getChildFile (id + ".session.json");
        juce::var record;
        ASSERT_EQ (readRuntimeJsonFile (file, record), RuntimeFileRead::ok);
        // Changes this one property and writes the rest back as read, so the instance id and
        // process details still belong to the helper.
        record.getDynamicObject()->setProperty ("heartbeat_at", formatRuntimeTime (runtimeNowMs() - 31000));
        ASSERT_TRUE (writeJsonFileAtomically (file, record));
    }

    CoordinationLog journal;
    journal.open (dir.file ("coordination.log"));
    auto identity = makeInstanceIdentity();
    // Registering a new instance is what cleans up: old sessions are cleared before the number is
    // chosen, which is why the dead instance's number can be given out at once.
    identity.assign (instances, &journal);

    EXPECT_TRUE (instances.getChildFile (liveId + ".session.json").existsAsFile()) << "its process still runs";
    EXPECT_FALSE (instances.getChildFile (deadId + ".session.json").existsAsFile());
    EXPECT_EQ (identity.instanceNumber, (int) deadInfo["instance_number"]) << "the dead instance's number is free again";

    juce::StringArray reclaimed;
    // Journal records are followed by a zero byte, which would end up in front of the next line
    // and spoil its parsing.
    for (auto& line : juce::StringArray::fromLines (textWithoutZeroBytes (dir.file ("coordination.log"))))
    {
        const auto record = juce::JSON::parse (line);
        if (record["kind"].toString() == "instance.stale_session_reclaimed")
            reclaimed.add (record["data"]["stale_instance_id"].toString());
    }
    // The comparison is with a list of one, so it also fails if the live session was reported or
    // the dead one was reported twice.
    EXPECT_EQ (reclaimed, juce::StringArray (deadId));
}

TEST (MultiProcessTest, JournalRecordsAppendedByTwoProcessesAtOnceAreAllIntact)
{
    TempDir dir;
    const auto journalFile = dir.file ("coordination.log");
    const auto go = dir.file ("go");
    constexpr int perProcess = 2000;

    ChildProcess a, b;
    // Both helpers wait for the go file, so their appends overlap instead of running one after the
    // other.
    ASSERT_TRUE (a.start ({ helperPath(), "append", pathOf (journalFile), std::to_string (perProcess), pathOf (go), "A" }));
    ASSERT_TRUE (b.start ({ helperPath(), "append", pathOf (journalFile), std::to_string (perProcess), pathOf (go), "B" }));
    ASSERT_TRUE (go.create());
    // Exit code 0 means the helper finished its work. The limit of 120000 ms keeps a helper that
    // hangs from blocking the test run for good.
    ASSERT_EQ (a.wait (120000), 0);
    ASSERT_EQ (b.wait (120000), 0);

    const auto bytes = rawBytes (journalFile);
    // Sequence numbers are kept per source in a set. Together with the total of 4000 records, 2000
    // different numbers for each source mean that none is missing and none was written twice.
    std::map<juce::String, std::set<juce::int64>> sequences;
    int records = 0;
    for (auto& line : juce::StringArray::fromTokens (textWithoutZeroBytes (journalFile), "\n", ""))
    {
        if (line.isEmpty())
            continue;
        juce::var record;
        // Two appends that ran into each other would leave a line that is not valid JSON, and it
        // fails here with its text.
        ASSERT_TRUE (juce::JSON::parse (line, record).wasOk()) << line;
        ASSERT_EQ (record["kind"].toString(), "playback.started_local") << line;
        sequences[record["data"]["command_source"].toString()].insert ((juce::int64) record["data"]["sequence"]);
        ++records;
    }
    EXPECT_EQ (records, 2 * perProcess);
    EXPECT_EQ (sequences["A"].size(), (size_t) perProcess);
    EXPECT_EQ (sequences["B"].size(), (size_t) perProcess);
    // Every record ends with a line feed and one zero byte.
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), '\0'), 2 * perProcess);
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and compare just the line feed.
    EXPECT_EQ (bytes.substr (bytes.size() - 2), std::string ("\n\0", 2));
}

TEST (MultiProcessTest, LoudnessFaultsOfTwoProcessesSurviveEachOthersTrims)
{
    // Each process's records pass the size limit many times over, so both
    // trim while the other appends. A trim keeps the newest lines, so each
    // process's surviving records must be an unbroken run up to its last
    // one: a gap is a record another process's trim wrote over.
    TempDir dir;
    const auto journalFile = dir.file ("loudness-faults.jsonl");
    const auto go = dir.file ("go");
    constexpr int perProcess = 700;

    ChildProcess a, b;
    // The helper's last argument becomes the start of its subjects, by which the surviving records
    // are sorted back to their process.
    ASSERT_TRUE (a.start ({ helperPath(), "loudness", pathOf (journalFile), std::to_string (perProcess), pathOf (go), "A" }));
    ASSERT_TRUE (b.start ({ helperPath(), "loudness", pathOf (journalFile), std::to_string (perProcess), pathOf (go), "B" }));
    ASSERT_TRUE (go.create());
    ASSERT_EQ (a.wait (120000), 0);
    ASSERT_EQ (b.wait (120000), 0);

    std::map<juce::String, std::set<int>> numbers;
    int records = 0;
    for (auto& line : juce::StringArray::fromLines (journalFile.loadFileAsString()))
    {
        if (line.isEmpty())
            continue;
        juce::var record;
        ASSERT_TRUE (juce::JSON::parse (line, record).wasOk() && record.isObject()) << line;
        // A subject such as "A-699.wav" is taken apart into the source A and the number 699.
        const auto subject = record["subject"].toString().upToLastOccurrenceOf (".wav", false, false);
        numbers[subject.upToFirstOccurrenceOf ("-", false, false)].insert (subject.fromFirstOccurrenceOf ("-", false, false).getIntValue());
        ++records;
    }
    // If the total were complete, no trim had happened and the checks below would prove nothing.
    EXPECT_LT (records, 2 * perProcess); // trimmed, again and again
    for (const auto* source : { "A", "B" })
    {
        const auto& kept = numbers[source];
        // Checked first because rbegin and begin must not be dereferenced on an empty set.
        ASSERT_FALSE (kept.empty()) << source;
        // The last record of each process is among the newest lines, so a trim by the other one
        // must not have removed it.
        EXPECT_EQ (*kept.rbegin(), perProcess - 1) << source;
        // The largest number is 699, so an unbroken run from the smallest kept one has 700 less
        // that number: starting at 250 there must be 450. A smaller set has a gap.
        EXPECT_EQ ((int) kept.size(), perProcess - *kept.begin()) << source << ": records lost between "
                                                                   << *kept.begin() << " and " << perProcess - 1;
    }
}

TEST (MultiProcessTest, InstancesStartingTogetherNeverShareANumber)
{
    // Each helper starts as the program does, with a stretch of other
    // start-up work between choosing its number and registering.
    constexpr int rounds = 20;
    constexpr int startupWorkMs = 100;
    // One start may miss the critical moment by luck, so the race is repeated.
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // A new folder for each round, so no sessions are left from the last one and the numbers
        // begin at 1 again.
        TempDir dir;
        const auto go = dir.file ("go");
        ChildProcess first, second;
        for (auto [process, result] : { std::pair (&first, "first.json"), std::pair (&second, "second.json") })
            ASSERT_TRUE (process->start ({ helperPath(), "start", pathOf (dir.path()), pathOf (go),
                                           pathOf (dir.file (result)), std::to_string (startupWorkMs) }));
        ASSERT_TRUE (go.create());

        const auto a = waitForJson (dir.file ("first.json"));
        const auto b = waitForJson (dir.file ("second.json"));
        ASSERT_TRUE (isJsonObject (a) && isJsonObject (b));
        // What the two processes believe about themselves; the session files read next show what
        // they registered for others to see.
        EXPECT_NE ((int) a["instance_number"], (int) b["instance_number"]);
        std::set<int> numbers;
        for (const auto& file : dir.file ("instances").findChildFiles (juce::File::findFiles, false, "*.session.json"))
            numbers.insert (parseSessionFile (file).instanceNumber);
        // Being different is not enough: the lowest free numbers must be used, so a pair such as 1
        // and 3 fails too.
        EXPECT_EQ (numbers, (std::set<int> { 1, 2 }));
    }
}
