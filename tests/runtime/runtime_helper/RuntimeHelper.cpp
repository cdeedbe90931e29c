// Usage (every <appdata> is the application-data folder the instances share):
//   tarvelo_runtime_helper hold <appdata> <set-path> <ready-file> <events-file>
//       registers an instance, takes the Set lock, writes <ready-file>, then
//       runs the runtime heartbeat every 100 ms; each lost lock is appended
//       to <events-file> as one line "lost <new owner id>". Runs until killed.
//   tarvelo_runtime_helper race <appdata> <set-path> <go-file> <result-file>
//       registers an instance, waits for <go-file>, tries the Set lock once,
//       writes <result-file>, then stays alive (holding what it got) until killed.
//   tarvelo_runtime_helper session <appdata> <ready-file>
//       registers an instance (session file), writes <ready-file>, waits to be killed.
//   tarvelo_runtime_helper start <appdata> <go-file> <result-file> <gap-ms>
//       waits for <go-file>, then starts as the program does: identity
//       assigned, <gap-ms> of other start-up work, registered; writes
//       <result-file> and waits to be killed.
//   tarvelo_runtime_helper append <journal> <count> <go-file> <source>
//       waits for <go-file>, then appends <count> "playback.started_local"
//       records with sequence 0..count-1 and command source <source>.
//   tarvelo_runtime_helper loudness <journal> <count> <go-file> <source>
//       waits for <go-file>, then records <count> loudness faults in the
//       loudness-fault journal <journal>, one a millisecond (a busy producer
//       of the program), whose subjects are "<source>-<n>" for n 0..count-1.
// <ready-file> and <result-file> hold one JSON object: "status" (the lock
// status, or 0), "instance_id", "instance_number", "pid", "owner_id".
// Every wait gives up after 10 minutes. Exit codes: 0 done, 2 usage/error.
#include "runtime/CoordinationLog.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/InstanceRuntime.h"
#include "runtime/LoudnessFaultJournal.h"
#include "runtime/RuntimeSessionStore.h"
#include "runtime/SetLockService.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace tarvelo;

namespace
{
const auto giveUp = std::chrono::minutes (10);

bool waitForFile (const juce::File& f)
{
    const auto end = std::chrono::steady_clock::now() + giveUp;
    while (! f.exists())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

void writeResult (const juce::File& target, int status, const InstanceIdentity& id, const juce::String& ownerId)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("status", status);
    o->setProperty ("instance_id", id.instanceId);
    o->setProperty ("instance_number", id.instanceNumber);
    o->setProperty ("pid", (juce::int64) id.pid);
    o->setProperty ("owner_id", ownerId);
    writeJsonFileAtomically (target, juce::var (o));
}

// One registered instance sharing the folders of <appdata>. Between the
// identity and the registration the program does other start-up work for a
// while (`gapMs` stands for it).
struct Instance
{
    explicit Instance (const juce::File& appData, int gapMs = 0)
        : instances (appData.getChildFile ("instances"))
    {
        journal.open (appData.getChildFile ("coordination.log"));
        identity.assign (instances, &journal);
        locks.initialise (instances.getChildFile ("locks"), identity);
        if (gapMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
        runtime.registerInstance (identity, store, &locks, journal, instances);
    }

    juce::File instances;
    CoordinationLog journal;
    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    RuntimeSessionStore store;
    InstanceRuntime runtime;
};

void sleepUntilKilled()
{
    std::this_thread::sleep_for (giveUp);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    const auto arg = [&] (int i) { return juce::String (juce::CharPointer_UTF8 (argv[i])); };

    if (command == "hold" && argc >= 6)
    {
        Instance instance (juce::File (arg (2)));
        const juce::File events (arg (5));
        instance.locks.onLockLost = [&] (const juce::File&, const SetLockService::LockInfo& owner) {
            events.appendText ("lost " + owner.instanceId + "\n", false, false, nullptr);
        };
        const auto result = instance.locks.acquire (arg (3), "stable-id", LockMode::readWrite);
        writeResult (juce::File (arg (4)), (int) result.status, instance.identity, result.owner.instanceId);
        const auto end = std::chrono::steady_clock::now() + giveUp;
        while (std::chrono::steady_clock::now() < end)
        {
            instance.runtime.heartbeat();
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return 0;
    }
    if (command == "race" && argc >= 6)
    {
        Instance instance (juce::File (arg (2)));
        if (! waitForFile (juce::File (arg (4))))
            return 2;
        const auto result = instance.locks.acquire (arg (3), "stable-id", LockMode::readWrite);
        writeResult (juce::File (arg (5)), (int) result.status, instance.identity, result.owner.instanceId);
        sleepUntilKilled();
        return 0;
    }
    if (command == "session" && argc >= 4)
    {
        Instance instance (juce::File (arg (2)));
        writeResult (juce::File (arg (3)), 0, instance.identity, {});
        sleepUntilKilled();
        return 0;
    }
    if (command == "start" && argc >= 6)
    {
        if (! waitForFile (juce::File (arg (3))))
            return 2;
        Instance instance (juce::File (arg (2)), arg (5).getIntValue());
        writeResult (juce::File (arg (4)), 0, instance.identity, {});
        sleepUntilKilled();
        return 0;
    }
    if (command == "append" && argc >= 6)
    {
        CoordinationLog journal;
        journal.open (juce::File (arg (2)));
        const int count = arg (3).getIntValue();
        if (! waitForFile (juce::File (arg (4))))
            return 2;
        for (int i = 0; i < count; ++i)
            journal.logPlaybackStartedLocal (i, "Main Show", i, "stop_others", arg (5));
        return 0;
    }
    if (command == "loudness" && argc >= 6)
    {
        LoudnessFaultJournal journal;
        journal.open (juce::File (arg (2)));
        const int count = arg (3).getIntValue();
        if (! waitForFile (juce::File (arg (4))))
            return 2;
        for (int i = 0; i < count; ++i)
        {
            LoudnessFault fault;
            fault.owner = "samplecache";
            fault.reason = "non-finite";
            fault.action = "samplecache-neutralized";
            fault.geometry = "folded";
            fault.channels = 2;
            fault.subject = "/media/" + arg (5) + "-" + juce::String (i) + ".wav";
            journal.recordFault (fault);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return 0;
    }
    return 2;
}
