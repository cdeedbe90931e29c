#pragma once

#include "runtime/RuntimeSessionStore.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

class CoordinationLog;
class SetLockService;
struct InstanceIdentity;

// Ties the multi-instance services of one process together: registers the
// instance once at start-up (first session file, journal record), gives the
// main timer one heartbeat step that keeps the session and every held Set
// lock fresh and notices locks taken by others, lists the other instances'
// sessions, and unregisters at shutdown. Owns none of the objects it refers
// to. Used on the message thread.
class InstanceRuntime final
{
public:
    // Once: keeps the references, creates the folder, starts the session
    // store and records "instance.registered". The store and the journal
    // must be given.
    void registerInstance (const InstanceIdentity& identity, RuntimeSessionStore& store, SetLockService* locks,
                           CoordinationLog& journal, const juce::File& instancesFolder);

    // Once after registration: "instance.closed", session file deleted,
    // every Set lock still naming this instance released.
    void unregisterInstance();

    // Every 150 heartbeat ticks: lost locks reported, session heartbeat
    // touched, held locks refreshed. Nothing before registration.
    void heartbeat();

    // Session records of every other instance in the folder (any computer,
    // any age); never the own file or one without an instance id.
    std::vector<SessionRecord> scanPeerSessions() const;

    bool isRegistered() const noexcept { return registered; }

private:
    const InstanceIdentity* identity = nullptr;
    RuntimeSessionStore* sessionStore = nullptr;
    SetLockService* lockService = nullptr;
    CoordinationLog* journal = nullptr;
    juce::File instancesFolder;
    bool registered = false;
};

} // namespace tarvelo
