/*
 * Runs an InstanceRuntime against real files in a temporary folder, from registration through
 * heartbeats to unregistration, and scans for peer sessions. The fixture prepares the log,
 * identity and lock service, which registerInstance then receives together with the session store
 * and the instances folder. Results are judged from outside, by counting log entries and by
 * reading the session and lock files.
 */
#include "RuntimeTestSupport.h"

#include "runtime/CoordinationLog.h"
#include "runtime/InstanceRuntime.h"
#include "runtime/RuntimeFiles.h"
#include "runtime/SetLockService.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
struct RuntimeFixture
{
    RuntimeFixture()
    {
        // The order matters: assign is handed the journal, so that is opened first, and the lock
        // service is set up with the identity only after it has been assigned.
        journal.open (dir.file ("coordination.log"));
        identity.assign (instances, &journal);
        locks.initialise (instances.getChildFile ("locks"), identity);
    }

    // Rereads the whole log on each call. Zero bytes are stripped before parsing, and a line that
    // isn't JSON yields an empty kind, so it doesn't count.
    int countKind (const juce::String& kind) const
    {
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (textWithoutZeroBytes (dir.file ("coordination.log"))))
            if (juce::JSON::parse (line)["kind"].toString() == kind)
                ++n;
        return n;
    }

    // Members are built in this order and destroyed in reverse: instances needs dir, and the
    // runtime goes before the store, locks and journal it was given.
    TempDir dir;
    juce::File instances = dir.file ("instances");
    CoordinationLog journal;
    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    RuntimeSessionStore store;
    InstanceRuntime runtime;
};
} // namespace

TEST (InstanceRuntimeTest, RegistrationHeartbeatAndUnregistrationHappenOnce)
{
    RuntimeFixture f;
    // Before registration both calls must do nothing: no log entry and no running session store.
    f.runtime.heartbeat();
    f.runtime.unregisterInstance();
    EXPECT_EQ (f.countKind ("instance.closed"), 0);
    EXPECT_FALSE (f.store.isRunning());

    f.runtime.registerInstance (f.identity, f.store, &f.locks, f.journal, f.instances);
    f.runtime.registerInstance (f.identity, f.store, &f.locks, f.journal, f.instances);
    EXPECT_EQ (f.countKind ("instance.registered"), 1);
    const auto session = f.store.getSessionFile();
    EXPECT_TRUE (session.existsAsFile());

    ASSERT_EQ (f.locks.acquire ("/a.tarvelo", "", LockMode::readWrite).status, SetLockService::LockStatus::acquired);
    auto lock = f.locks.readLock ("/a.tarvelo");
    // Ageing the lock by 20 seconds makes a refresh visible however fast the test runs: a lock
    // stamped 100000 becomes 80000, and any current time is greater.
    lock.heartbeatAtMs -= 20000;
    ASSERT_TRUE (SetLockService::writeLockFile (f.locks.lockFileForPath ("/a.tarvelo"), lock));
    const auto sessionBefore = parseSessionFile (session).heartbeatAtMs;
    // The heartbeat stamps the session with the time in milliseconds; on a
    // quick machine it can fall in the registration's own millisecond.
    ASSERT_TRUE (eventually ([&] { return runtimeNowMs() > sessionBefore; }));

    f.runtime.heartbeat();
    EXPECT_GT (f.locks.readLock ("/a.tarvelo").heartbeatAtMs, lock.heartbeatAtMs);
    // Polled rather than read once, so the test doesn't rely on the session file being written by
    // the time heartbeat() returns.
    EXPECT_TRUE (eventually ([&] { return parseSessionFile (session).heartbeatAtMs > sessionBefore; }));

    // The second call adds no log entry. The lock on "/a.tarvelo" was never released by the test,
    // so unregistering has to remove its file.
    f.runtime.unregisterInstance();
    f.runtime.unregisterInstance();
    EXPECT_EQ (f.countKind ("instance.closed"), 1);
    EXPECT_FALSE (session.exists());
    EXPECT_FALSE (f.locks.lockFileForPath ("/a.tarvelo").exists());
}

TEST (InstanceRuntimeTest, PeerScanListsEveryOtherInstanceButNeverItself)
{
    RuntimeFixture f;
    f.runtime.registerInstance (f.identity, f.store, &f.locks, f.journal, f.instances);

    // Neither another host nor a heartbeat of 1 hides a peer from the scan; only a record without
    // an id, and the instance's own session, are left out.
    SessionRecord remote;
    remote.instanceId = "remote";
    remote.host = "elsewhere";
    SessionRecord stale;
    stale.instanceId = "stale";
    stale.heartbeatAtMs = 1;
    SessionRecord anonymous;
    for (auto* r : { &remote, &stale, &anonymous })
        writeJsonFileAtomically (f.instances.getChildFile ((r->instanceId.isEmpty() ? juce::String ("anon") : r->instanceId)
                                                            + ".session.json"),
                                 sessionRecordToJson (*r));

    juce::StringArray ids;
    for (auto& peer : f.runtime.scanPeerSessions())
        ids.add (peer.instanceId);
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({ "remote", "stale" }));
}
