/*
 * Gives an instance its id and number, using the session files in one folder as the record of what
 * is taken. assign() deletes the files of dead processes, picks the lowest number left and writes
 * its own file, in that order. Deleting dead sessions and looking for live peers share
 * forEachSession(), so both judge liveness alike; the number search reads the files itself,
 * because files from every computer count there.
 */
#include "runtime/InstanceIdentity.h"

#include "platform/NamedLock.h"
#include "platform/ProcessInfo.h"
#include "runtime/CoordinationLog.h"
#include "runtime/RuntimeFiles.h"
#include "runtime/RuntimeSessionStore.h"

#include <set>

namespace tarvelo
{
namespace
{
juce::Array<juce::File> sessionFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> files;
    if (folder.isDirectory())
        files = folder.findChildFiles (juce::File::findFiles, false, "*.session.json");
    return files;
}

// What the liveness rules need of one session file.
struct SessionFacts
{
    juce::File file;
    juce::var record;
    std::int64_t pid = 0;
    juce::String host;
    bool sameComputer = false;
    bool reclaimable = false; // old heartbeat and process gone
};

// Calls `visit` for every session file in the folder that reads as a JSON
// object; stops when it returns false.
template <typename Visit>
void forEachSession (const juce::File& folder, Visit&& visit)
{
    const auto ownHost = platform::hostName();
    // The list is complete before the first visit, so a visitor may delete the file it is given.
    for (auto& file : sessionFilesIn (folder))
    {
        SessionFacts facts;
        facts.file = file;
        // A file that cannot be read as an object is skipped: it is neither reclaimed nor counted
        // as a live peer.
        if (readRuntimeJsonFile (file, facts.record) != RuntimeFileRead::ok || ! isJsonObject (facts.record))
            continue;
        facts.pid = jsonInt64 (facts.record, "pid");
        facts.host = jsonString (facts.record, "host");
        facts.sameComputer = sameHostOrUnknown (facts.host, ownHost);
        // A process that started after the session did only reuses its id.
        const auto running = platform::isProcessRunningSince (facts.pid, jsonTime (facts.record, "started_at"));
        // A pid means something only on its own computer, so the host decides first. The age of
        // the heartbeat plays no part.
        facts.reclaimable = facts.sameComputer && isSessionReclaimable (facts.host, ownHost, running);
        if (! visit (facts))
            return;
    }
}
} // namespace

InstanceIdentity makeInstanceIdentity()
{
    InstanceIdentity identity;
    identity.pid = platform::currentProcessId();
    identity.host = platform::hostName();
    return identity;
}

void InstanceIdentity::assign (const juce::File& instancesFolder, CoordinationLog* journal)
{
    if (assigned)
        return;
    instancesFolder.createDirectory();
    instanceId = juce::Uuid().toDashedString().toLowerCase();

    platform::NamedLock numbers (numberLockName, instancesFolder);
    // Held until the function returns. When the wait runs out, start-up goes on after a log line.
    platform::NamedLock::ScopedHold choosing (numbers, numberLockWaitMs);
    if (! choosing)
        juce::Logger::writeToLog ("[instance] number chosen without the instances lock: " + numbers.getLastError());

    // Must come before the number search, which counts dead sessions too: with 1 dead and 2 alive
    // this instance gets 1, otherwise 3.
    reclaimStaleSessions (instancesFolder, journal);
    instanceNumber = lowestFreeInstanceNumber (instancesFolder);
    instanceName = "Instance " + juce::String (instanceNumber);

    // The reservation: the first session record, before the lock is left.
    SessionRecord reserved;
    reserved.instanceId = instanceId;
    reserved.instanceNumber = instanceNumber;
    reserved.instanceName = instanceName;
    reserved.pid = pid;
    reserved.host = host;
    reserved.startedAtMs = reserved.heartbeatAtMs = runtimeNowMs();
    const auto file = sessionFileFor (instancesFolder, *this);
    if (! writeJsonFileAtomically (file, sessionRecordToJson (reserved)))
        juce::Logger::writeToLog ("[instance] could not reserve instance number " + juce::String (instanceNumber)
                                  + " at " + file.getFullPathName());
    // Set even when the write failed: the identity keeps its number, and releaseReservation() will
    // still try the delete.
    assigned = true;
}

juce::File sessionFileFor (const juce::File& instancesFolder, const InstanceIdentity& identity)
{
    // Named by id, not number, so two instances that end up with the same number still have
    // separate files.
    return instancesFolder.getChildFile (identity.instanceId + ".session.json");
}

void releaseReservation (const juce::File& instancesFolder, const InstanceIdentity& identity)
{
    if (identity.assigned && identity.instanceId.isNotEmpty())
        sessionFileFor (instancesFolder, identity).deleteFile();
}

std::int32_t lowestFreeInstanceNumber (const juce::File& folder)
{
    std::set<std::int32_t> used;
    for (auto& file : sessionFilesIn (folder))
    {
        juce::var parsed;
        if (readRuntimeJsonFile (file, parsed) != RuntimeFileRead::ok || ! isJsonObject (parsed))
            continue;
        const auto number = jsonInt32 (parsed, "instance_number");
        if (number > 0)
            used.insert (number);
    }
    // With 1, 2 and 4 taken this returns 3.
    for (std::int32_t n = 1; n <= 9999; ++n)
        if (used.count (n) == 0)
            return n;
    // With every number taken, 1 is shared and only the id still tells the instances apart.
    return 1;
}

bool isSessionReclaimable (const juce::String& fileHost, const juce::String& ownHost, bool processRunning)
{
    // Whether a process on another computer still runs cannot be told from here, so its file
    // stays.
    if (! sameHostOrUnknown (fileHost, ownHost))
        return false;
    // Its process gone (killed, crashed), nothing writes it again: free at
    // once, so a restart right after a kill -9 takes the same instance number
    // and owns its log. A live process's session is never freed.
    return ! processRunning;
}

void reclaimStaleSessions (const juce::File& folder, CoordinationLog* journal)
{
    forEachSession (folder, [&] (const SessionFacts& session) {
        if (! session.reclaimable)
            return true;
        if (journal != nullptr)
            journal->logStaleSessionReclaimed (jsonString (session.record, "instance_id"),
                                               jsonInt32 (session.record, "instance_number"), session.pid,
                                               session.file.getFullPathName());
        session.file.deleteFile();
        return true;
    });
}

bool anyLivePeerSession (const juce::File& folder)
{
    const auto ownPid = platform::currentProcessId();
    bool found = false;
    forEachSession (folder, [&] (const SessionFacts& session) {
        // Assigned afresh at each visit, which works only because the scan stops at the first live
        // peer; a later file would otherwise reset it. This process's own session is left out by
        // its pid.
        found = session.sameComputer && session.pid != ownPid && ! session.reclaimable;
        return ! found;
    });
    return found;
}

} // namespace tarvelo
