#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

class CoordinationLog;

// This instance's identity, one per process, owned by the main component.
// The session store, the Set lock service, the command mailbox and the
// runtime keep a non-owning reference and must not outlive it. Written only
// during start-up on the message thread, read afterwards without a lock.
struct InstanceIdentity
{
    juce::String instanceId;       // dashed lower-case UUID, new at every start
    std::int32_t instanceNumber = 1; // lowest free number 1..9999
    juce::String instanceName;     // "Instance " + number
    std::int64_t pid = 0;
    juce::String host;
    bool assigned = false;

    // Once per identity: creates the instances folder, deletes the session
    // files of dead instances of this computer (so their numbers become
    // free), then takes a new id and the lowest free number.
    //
    // Choosing the number and reserving it are one step under the per-user
    // named lock numberLockName (in the instances folder): the identity's
    // first session record "<id>.session.json" is written before the lock
    // is left, so an instance starting at the same moment sees the number
    // taken. The session store rewrites that file when the instance
    // registers; an instance that ends before registering deletes it
    // (releaseReservation), and one that crashes leaves it to the reclaim
    // of dead sessions.
    void assign (const juce::File& instancesFolder, CoordinationLog* journal);

    static constexpr const char* numberLockName = "Tarvelo-InstanceNumbers";
    // How long a starting instance waits for another one to finish choosing.
    static constexpr int numberLockWaitMs = 5000;
};

// This identity's session file in the instances folder.
juce::File sessionFileFor (const juce::File& instancesFolder, const InstanceIdentity& identity);

// Deletes the session file the identity reserved, for an instance that ends
// without having registered (a registered one's store deletes it at stop).
void releaseReservation (const juce::File& instancesFolder, const InstanceIdentity& identity);

// The construction values: pid and host of this process, not yet assigned.
InstanceIdentity makeInstanceIdentity();

// The lowest number 1..9999 no "*.session.json" file in the folder holds
// (files of every computer and age count); 1 when all are taken.
std::int32_t lowestFreeInstanceNumber (const juce::File& instancesFolder);

// Deletes the session files of dead instances of this computer: a file is
// reclaimed once its process no longer runs (a process that started after
// the session did only reuses its id), however fresh its heartbeat. Each is
// recorded in the journal when one is given.
void reclaimStaleSessions (const juce::File& instancesFolder, CoordinationLog* journal);

// The reclaim rule on its own: host of the file and of this computer, and
// whether the session's own process still runs.
bool isSessionReclaimable (const juce::String& fileHost, const juce::String& ownHost, bool processRunning);

// Whether a live instance other than this process keeps a session on this
// computer (the reclaim rule's opposite), for start-up steps that must not
// disturb a running peer.
bool anyLivePeerSession (const juce::File& instancesFolder);

} // namespace tarvelo
