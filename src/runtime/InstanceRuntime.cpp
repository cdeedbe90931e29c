/*
 * Brings the session store, the Set locks and the journal up and down in a fixed order and drives
 * their periodic step. The registered flag gates all three calls, so a repeated registration or an
 * early heartbeat does nothing. The services are held as bare pointers, so they and the identity
 * have to outlive this object's use of them.
 */
#include "runtime/InstanceRuntime.h"

#include "runtime/CoordinationLog.h"
#include "runtime/SetLockService.h"

namespace tarvelo
{

void InstanceRuntime::registerInstance (const InstanceIdentity& id, RuntimeSessionStore& store, SetLockService* locks,
                                        CoordinationLog& log, const juce::File& folder)
{
    if (registered)
        return;
    identity = &id;
    sessionStore = &store;
    lockService = locks;
    journal = &log;
    instancesFolder = folder;
    instancesFolder.createDirectory();

    // A failed first write is logged by the store; the instance runs on
    // without a session file.
    sessionStore->start (id, instancesFolder);
    journal->logInstanceRegistered (id.instanceId, id.instanceNumber, id.instanceName, id.pid, id.host);
    registered = true;
}

void InstanceRuntime::unregisterInstance()
{
    if (! registered)
        return;
    if (journal != nullptr && identity != nullptr)
        journal->logInstanceClosed (identity->instanceId, identity->instanceNumber);
    if (sessionStore != nullptr)
        sessionStore->stop();
    if (lockService != nullptr)
        lockService->releaseAll();
    registered = false;
}

void InstanceRuntime::heartbeat()
{
    if (! registered)
        return;
    // The check comes before the refresh, so a lock that another instance took is noticed before
    // this one renews what it holds.
    if (lockService != nullptr)
        lockService->checkHeldLocks();
    if (sessionStore != nullptr)
        sessionStore->touchHeartbeat();
    if (lockService != nullptr)
        lockService->refreshHeldLocks();
}

std::vector<SessionRecord> InstanceRuntime::scanPeerSessions() const
{
    std::vector<SessionRecord> peers;
    // Before registration the folder is unset, which is not a directory either, so the list is
    // empty.
    if (! instancesFolder.isDirectory())
        return peers;
    const auto ownId = identity != nullptr ? identity->instanceId : juce::String();
    for (auto& file : instancesFolder.findChildFiles (juce::File::findFiles, false, "*.session.json"))
    {
        auto record = parseSessionFile (file);
        if (record.instanceId.isNotEmpty() && record.instanceId != ownId)
            peers.push_back (std::move (record));
    }
    return peers;
}

} // namespace tarvelo
