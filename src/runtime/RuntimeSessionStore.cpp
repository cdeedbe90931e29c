#include "runtime/RuntimeSessionStore.h"

#include "platform/AtomicFileWrite.h"
#include "platform/ThreadNames.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tarvelo
{

juce::var sessionRecordToJson (const SessionRecord& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schema_version", 1);
    o->setProperty ("instance_id", r.instanceId);
    o->setProperty ("instance_number", r.instanceNumber);
    o->setProperty ("instance_name", r.instanceName);
    o->setProperty ("pid", (juce::int64) r.pid);
    o->setProperty ("host", r.host);
    o->setProperty ("started_at", formatRuntimeTime (r.startedAtMs));
    o->setProperty ("heartbeat_at", formatRuntimeTime (r.heartbeatAtMs));
    o->setProperty ("open_set_path", r.openSetPath);
    o->setProperty ("open_stable_set_id", r.openStableSetId);
    o->setProperty ("instance_mode", instanceModeName (r.instanceMode));
    o->setProperty ("coordination_action", coordinationActionName (r.coordinationAction));
    o->setProperty ("coordination_group", r.coordinationGroup);
    o->setProperty ("protection_level", protectionLevelName (r.protectionLevel));
    o->setProperty ("active_profile_id", r.activeProfileId);
    return juce::var (o);
}

SessionRecord sessionRecordFromJson (const juce::var& v)
{
    SessionRecord r;
    r.instanceId = jsonString (v, "instance_id");
    r.instanceNumber = jsonInt32 (v, "instance_number");
    r.instanceName = jsonString (v, "instance_name");
    r.pid = jsonInt64 (v, "pid");
    r.host = jsonString (v, "host");
    r.startedAtMs = jsonTime (v, "started_at");
    r.heartbeatAtMs = jsonTime (v, "heartbeat_at");
    r.openSetPath = jsonString (v, "open_set_path");
    r.openStableSetId = jsonString (v, "open_stable_set_id");
    r.instanceMode = instanceModeFromName (jsonString (v, "instance_mode"));
    r.coordinationAction = coordinationActionFromName (jsonString (v, "coordination_action"));
    r.coordinationGroup = jsonString (v, "coordination_group");
    r.protectionLevel = protectionLevelFromName (jsonString (v, "protection_level"));
    r.activeProfileId = jsonString (v, "active_profile_id");
    return r;
}

SessionRecord parseSessionFile (const juce::File& file)
{
    juce::var parsed;
    if (readRuntimeJsonFile (file, parsed) != RuntimeFileRead::ok)
        return {};
    return sessionRecordFromJson (parsed);
}

struct RuntimeSessionStore::State
{
    std::mutex lock; // guards every field below
    SessionRecord record;
    juce::File sessionFile;
    bool running = false;
    bool dirty = false;

    // The writer's auto-reset event and exit request.
    std::condition_variable wake;
    bool signalled = false;
    bool exitRequested = false;

    // Set when stop begins: from then on no write of this state may appear
    // as the session file. Read by the writer without the lock, right before
    // and right after its rename.
    std::atomic<bool> closed { false };
    std::function<void()> beforePublish; // set before the writer starts

    void signal()
    {
        signalled = true;
        wake.notify_one();
    }

    // One write when running and dirty: copy under the lock, write outside.
    void writeIfDirty()
    {
        SessionRecord copy;
        juce::File target;
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (! (running && dirty))
                return;
            copy = record;
            target = sessionFile;
            dirty = false;
        }
        writeOutsideLock (target, copy);
    }

    // A failed write is not reported and not retried: the next change
    // writes again.
    void writeOutsideLock (const juce::File& target, const SessionRecord& copy)
    {
        if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory().wasOk())
            return;
        const auto bytes = runtimeFileBytes (sessionRecordToJson (copy));
        platform::PreparedFile prepared;
        juce::String error;
        if (! platform::prepareBytesFile (target, bytes.data(), bytes.size(), prepared, error))
            return;
        if (beforePublish)
            beforePublish();
        if (closed.load())
        {
            platform::discardPreparedFile (prepared);
            return;
        }
        if (! platform::publishPreparedFile (prepared, error))
            return;
        // Stop began while this rename was under way and may have deleted
        // the file before it landed: take it away again, unless a newer
        // write has replaced it meanwhile.
        if (closed.load() && platform::targetIsPreparedFile (prepared))
            target.deleteFile();
    }

    // The writer thread: waits for a change, writes it; once asked to exit,
    // writes what is still pending and ends.
    void writerRun()
    {
        platform::setCurrentThreadOsName (RuntimeSessionStore::writerThreadName);
        for (;;)
        {
            {
                std::unique_lock<std::mutex> hold (lock);
                wake.wait (hold, [this] { return signalled || exitRequested; });
                signalled = false;
                if (exitRequested)
                    break;
            }
            writeIfDirty();
        }
        writeIfDirty();
    }
};

RuntimeSessionStore::RuntimeSessionStore (int stopTimeoutMs)
    : writerStopTimeoutMs (stopTimeoutMs), state (std::make_shared<State>())
{
}

void RuntimeSessionStore::setBeforePublishHookForTesting (std::function<void()> hook)
{
    beforePublishHook = std::move (hook);
}

RuntimeSessionStore::~RuntimeSessionStore()
{
    stop();
}

bool RuntimeSessionStore::start (const InstanceIdentity& identity, const juce::File& folder)
{
    juce::File target;
    SessionRecord first;
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (state->running)
            return true;
        folder.createDirectory();
        auto& r = state->record;
        r.instanceId = identity.instanceId;
        r.instanceNumber = identity.instanceNumber;
        r.instanceName = identity.instanceName;
        r.pid = identity.pid;
        r.host = identity.host;
        r.startedAtMs = r.heartbeatAtMs = runtimeNowMs();
        r.openSetPath = {};
        r.openStableSetId = {};
        r.instanceMode = InstanceMode::normal;
        state->sessionFile = folder.getChildFile (identity.instanceId + ".session.json");
        target = state->sessionFile;
        first = r;
    }

    if (! writeJsonFileAtomically (target, sessionRecordToJson (first)))
    {
        juce::Logger::writeToLog ("RuntimeSessionStore: failed to write session file at " + target.getFullPathName());
        return false;
    }

    stopWriter();
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        state->running = true;
        state->dirty = false;
        state->signalled = false;
        state->exitRequested = false;
        state->beforePublish = beforePublishHook;
    }
    // No writer of this state is left (a stuck one got a state of its own).
    state->closed = false;
    std::packaged_task<void()> task ([s = state] { s->writerRun(); });
    writerFinished = task.get_future();
    writerThread = std::thread (std::move (task));
    return true;
}

bool RuntimeSessionStore::change (const std::function<bool (SessionRecord&)>& apply)
{
    const std::lock_guard<std::mutex> hold (state->lock);
    if (! state->running)
        return false;
    if (apply (state->record))
    {
        state->dirty = true;
        state->signal();
    }
    return true;
}

bool RuntimeSessionStore::touchHeartbeat()
{
    return change ([] (SessionRecord& r) {
        r.heartbeatAtMs = runtimeNowMs();
        return true;
    });
}

bool RuntimeSessionStore::setOpenSet (const juce::File& setFile, const juce::String& stableSetId, InstanceMode mode)
{
    return change ([&] (SessionRecord& r) {
        r.openSetPath = setFile == juce::File() ? juce::String() : setFile.getFullPathName();
        r.openStableSetId = stableSetId;
        r.instanceMode = mode;
        r.heartbeatAtMs = runtimeNowMs();
        return true;
    });
}

bool RuntimeSessionStore::setInstanceMode (InstanceMode mode)
{
    return change ([&] (SessionRecord& r) {
        r.instanceMode = mode;
        r.heartbeatAtMs = runtimeNowMs();
        return true;
    });
}

bool RuntimeSessionStore::setCoordination (CoordinationAction action, const juce::String& group,
                                           InstanceProtectionLevel level)
{
    return change ([&] (SessionRecord& r) {
        r.coordinationAction = action;
        r.coordinationGroup = group;
        r.protectionLevel = level;
        r.heartbeatAtMs = runtimeNowMs();
        return true;
    });
}

bool RuntimeSessionStore::setActiveProfileId (const juce::String& profileId)
{
    return change ([&] (SessionRecord& r) {
        if (r.activeProfileId == profileId)
            return false;
        r.activeProfileId = profileId;
        r.heartbeatAtMs = runtimeNowMs();
        return true;
    });
}

SessionRecord RuntimeSessionStore::snapshot() const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    return state->record;
}

juce::File RuntimeSessionStore::getSessionFile() const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    return state->sessionFile;
}

bool RuntimeSessionStore::isRunning() const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    return state->running;
}

void RuntimeSessionStore::writeNow()
{
    state->writeIfDirty();
}

void RuntimeSessionStore::stopWriter()
{
    if (! writerThread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        state->exitRequested = true;
        state->wake.notify_one();
    }
    if (writerFinished.wait_for (std::chrono::milliseconds (writerStopTimeoutMs)) == std::future_status::ready)
    {
        writerThread.join();
        return;
    }
    // A writer stuck in a disk write keeps its own reference to the state;
    // let it finish on its own rather than hold up shutdown. Whatever it
    // writes from now on is never published.
    juce::Logger::writeToLog ("RuntimeSessionStore::Writer: stopThread timed out (session write stuck?)");
    state->closed = true;
    writerThread.detach();

    // The stuck writer keeps the old state; a later start gets a state of its own.
    auto fresh = std::make_shared<State>();
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        fresh->record = state->record;
        fresh->sessionFile = state->sessionFile;
        fresh->running = state->running;
    }
    state = std::move (fresh);
}

void RuntimeSessionStore::stop()
{
    {
        const std::lock_guard<std::mutex> hold (state->lock);
        if (! state->running)
            return;
        state->running = false;
    }
    // Shutdown has begun: a write still under way may not publish any more.
    state->closed = true;
    stopWriter();
    const std::lock_guard<std::mutex> hold (state->lock);
    if (state->sessionFile.existsAsFile())
        state->sessionFile.deleteFile();
}

} // namespace tarvelo
