#include "runtime/InstanceIdentity.h"

#include "platform/ProcessInfo.h"
#include "runtime/CoordinationLog.h"
#include "runtime/RuntimeFiles.h"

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
    reclaimStaleSessions (instancesFolder, journal);
    instanceId = juce::Uuid().toDashedString().toLowerCase();
    instanceNumber = lowestFreeInstanceNumber (instancesFolder);
    instanceName = "Instance " + juce::String (instanceNumber);
    assigned = true;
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
    for (std::int32_t n = 1; n <= 9999; ++n)
        if (used.count (n) == 0)
            return n;
    return 1;
}

bool isSessionReclaimable (const juce::String& fileHost, const juce::String& ownHost,
                           std::int64_t heartbeatAtMs, bool processRunning, std::int64_t nowMs)
{
    if (! sameHostOrUnknown (fileHost, ownHost))
        return false;
    return nowMs - heartbeatAtMs >= staleHeartbeatMs && ! processRunning;
}

void reclaimStaleSessions (const juce::File& folder, CoordinationLog* journal)
{
    const auto ownHost = platform::hostName();
    for (auto& file : sessionFilesIn (folder))
    {
        juce::var parsed;
        if (readRuntimeJsonFile (file, parsed) != RuntimeFileRead::ok || ! isJsonObject (parsed))
            continue;
        const auto pid = jsonInt64 (parsed, "pid");
        const auto host = jsonString (parsed, "host");
        if (! sameHostOrUnknown (host, ownHost))
            continue;
        if (! isSessionReclaimable (host, ownHost, jsonTime (parsed, "heartbeat_at"),
                                    platform::isProcessRunning (pid), runtimeNowMs()))
            continue;
        if (journal != nullptr)
            journal->logStaleSessionReclaimed (jsonString (parsed, "instance_id"),
                                               jsonInt32 (parsed, "instance_number"), pid,
                                               file.getFullPathName());
        file.deleteFile();
    }
}

bool anyLivePeerSession (const juce::File& folder)
{
    const auto ownHost = platform::hostName();
    const auto ownPid = platform::currentProcessId();
    for (auto& file : sessionFilesIn (folder))
    {
        juce::var parsed;
        if (readRuntimeJsonFile (file, parsed) != RuntimeFileRead::ok || ! isJsonObject (parsed))
            continue;
        const auto pid = jsonInt64 (parsed, "pid");
        const auto host = jsonString (parsed, "host");
        if (pid == ownPid || ! sameHostOrUnknown (host, ownHost))
            continue;
        if (! isSessionReclaimable (host, ownHost, jsonTime (parsed, "heartbeat_at"),
                                    platform::isProcessRunning (pid), runtimeNowMs()))
            return true;
    }
    return false;
}

} // namespace tarvelo
