#include "runtime/SetLockService.h"

#include "platform/FileIdentity.h"
#include "platform/NamedLock.h"
#include "platform/ProcessInfo.h"

#include <cstdio>

namespace tarvelo
{
namespace
{
constexpr const char* notInitialised = "SetLockService used before initialise()";

// How long a Set open, take-over or release waits for another instance's
// lock-file update to finish (each takes milliseconds). The heartbeat's
// refresh only tries briefly and skips a round when busy.
constexpr int guardWaitMs = 3000;
constexpr int refreshGuardWaitMs = 250;

juce::String guardBusyText()
{
    return "Timed out waiting for another instance to finish updating Set locks";
}
} // namespace

juce::var lockInfoToJson (const SetLockService::LockInfo& info)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schema_version", info.schemaVersion);
    o->setProperty ("instance_id", info.instanceId);
    o->setProperty ("instance_number", info.instanceNumber);
    o->setProperty ("instance_name", info.instanceName);
    o->setProperty ("pid", (juce::int64) info.pid);
    o->setProperty ("host", info.host);
    o->setProperty ("set_path", info.setPath);
    o->setProperty ("stable_set_id", info.stableSetId);
    o->setProperty ("lock_mode", lockModeName (info.lockMode));
    o->setProperty ("acquired_at", formatRuntimeTime (info.acquiredAtMs));
    o->setProperty ("heartbeat_at", formatRuntimeTime (info.heartbeatAtMs));
    return juce::var (o);
}

SetLockService::LockInfo lockInfoFromJson (const juce::var& v)
{
    SetLockService::LockInfo info;
    info.schemaVersion = jsonInt32 (v, "schema_version");
    if (info.schemaVersion == 0)
        info.schemaVersion = 1;
    info.instanceId = jsonString (v, "instance_id");
    info.instanceNumber = jsonInt32 (v, "instance_number");
    info.instanceName = jsonString (v, "instance_name");
    info.pid = jsonInt64 (v, "pid");
    info.host = jsonString (v, "host");
    info.setPath = jsonString (v, "set_path");
    info.stableSetId = jsonString (v, "stable_set_id");
    info.lockMode = lockModeFromName (jsonString (v, "lock_mode"));
    info.acquiredAtMs = jsonTime (v, "acquired_at");
    info.heartbeatAtMs = jsonTime (v, "heartbeat_at");
    return info;
}

SetLockService::SetLockService() = default;
SetLockService::~SetLockService() = default;

void SetLockService::initialise (const juce::File& folder, const InstanceIdentity& id)
{
    locksFolder = folder;
    identity = &id;
    locksFolder.createDirectory();
    guard = std::make_unique<platform::NamedLock> (guardLockName, locksFolder);
}

bool SetLockService::isInitialised() const
{
    return identity != nullptr && locksFolder != juce::File() && guard != nullptr;
}

juce::String SetLockService::lockKeyForPath (const juce::String& setPath)
{
    const auto text = platform::fileIdentityText (setPath);
    std::uint64_t hash = 0;
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        hash = hash * 101 + (std::uint64_t) (std::uint32_t) t.getAndAdvance();
    char key[24];
    std::snprintf (key, sizeof (key), "%016llx", (unsigned long long) hash);
    return key;
}

juce::File SetLockService::lockFileForPath (const juce::String& setPath) const
{
    return lockFileForKey (lockKeyForPath (setPath));
}

juce::File SetLockService::lockFileForKey (const juce::String& key) const
{
    return locksFolder.getChildFile (key + ".lock");
}

bool SetLockService::isOwn (const LockInfo& info) const
{
    return identity != nullptr && info.instanceId == identity->instanceId;
}

std::vector<SetLockService::Alias> SetLockService::findAliases (const juce::String& key, const juce::File& keyFile,
                                                                const juce::String& setPath) const
{
    std::vector<Alias> aliases;
    if (! locksFolder.isDirectory())
        return aliases;
    const auto ownHost = identity != nullptr ? identity->host : platform::hostName();
    const auto resolved = platform::resolvedPath (setPath);
    const auto guardFileName = platform::NamedLock::lockFileNameFor (guardLockName);
    for (const auto& file : locksFolder.findChildFiles (juce::File::findFiles, false, "*.lock"))
    {
        if (file == keyFile || file.getFileName() == guardFileName)
            continue;
        LockInfo info;
        if (! readLockFile (file, info) || info.setPath.isEmpty())
            continue;
        // A device and inode only mean something on the computer that wrote
        // them: another computer's lock names the Set by its path.
        const bool names = sameHostOrUnknown (info.host, ownHost)
                               ? lockKeyForPath (info.setPath) == key
                               : info.setPath == setPath || info.setPath == resolved;
        if (names)
            aliases.push_back ({ file, info });
    }
    return aliases;
}

void SetLockService::dropOwnAliases (const std::vector<Alias>& aliases)
{
    for (const auto& alias : aliases)
    {
        if (! isOwn (alias.info))
            continue;
        alias.file.deleteFile();
        const std::lock_guard<std::mutex> hold (lock);
        for (auto it = heldLocks.begin(); it != heldLocks.end();)
            it = it->second.file == alias.file ? heldLocks.erase (it) : std::next (it);
    }
}

bool SetLockService::readLockFile (const juce::File& file, LockInfo& info)
{
    juce::var parsed;
    if (readRuntimeJsonFile (file, parsed) != RuntimeFileRead::ok)
        return false;
    auto read = lockInfoFromJson (parsed);
    if (read.instanceId.isEmpty())
        return false;
    info = read;
    return true;
}

bool SetLockService::writeLockFile (const juce::File& file, const LockInfo& info, bool syncToDisk)
{
    file.getParentDirectory().createDirectory();
    return writeJsonFileAtomically (file, lockInfoToJson (info), syncToDisk);
}

SetLockService::LockInfo SetLockService::makeOwnLockInfo (const juce::String& setPath, const juce::String& stableSetId,
                                                          LockMode mode) const
{
    LockInfo info;
    if (identity != nullptr)
    {
        info.instanceId = identity->instanceId;
        info.instanceNumber = identity->instanceNumber;
        info.instanceName = identity->instanceName;
        info.pid = identity->pid;
        info.host = identity->host;
    }
    info.setPath = setPath;
    info.stableSetId = stableSetId;
    info.lockMode = mode;
    info.acquiredAtMs = info.heartbeatAtMs = runtimeNowMs();
    info.schemaVersion = 1;
    return info;
}

void SetLockService::holdLock (const juce::String& key, const juce::File& file, const juce::String& setPath)
{
    const std::lock_guard<std::mutex> hold (lock);
    heldLocks[key] = { file, setPath };
}

SetLockService::AcquireResult SetLockService::writeOwnLock (const juce::String& setPath, const juce::String& stableSetId,
                                                            LockMode mode, const juce::File& file, const juce::String& key,
                                                            LockStatus status, const juce::String& failure)
{
    AcquireResult result;
    const auto own = makeOwnLockInfo (setPath, stableSetId, mode);
    if (! writeLockFile (file, own))
    {
        result.status = LockStatus::error;
        result.error = failure;
        return result;
    }
    holdLock (key, file, setPath);
    result.status = status;
    result.lock = own;
    return result;
}

template <typename Update>
SetLockService::AcquireResult SetLockService::updateUnderGuard (Update&& update)
{
    AcquireResult result;
    if (! isInitialised())
    {
        result.error = notInitialised;
        return result;
    }
    const std::lock_guard<std::mutex> serial (fileOperations);
    platform::NamedLock::ScopedHold crossProcess (*guard, guardWaitMs);
    if (! crossProcess)
    {
        result.error = guardBusyText();
        return result;
    }
    return update();
}

SetLockService::AcquireResult SetLockService::acquire (const juce::String& setPath, const juce::String& stableSetId,
                                                       LockMode mode)
{
    return updateUnderGuard ([&] { return acquireGuarded (setPath, stableSetId, mode); });
}

SetLockService::AcquireResult SetLockService::acquireGuarded (const juce::String& setPath,
                                                              const juce::String& stableSetId, LockMode mode)
{
    AcquireResult result;
    const auto key = lockKeyForPath (setPath);
    const auto file = lockFileForKey (key);

    LockInfo existing;
    const bool hasLock = readLockFile (file, existing);
    if (hasLock && ! isOwn (existing) && ! isLockStale (existing))
    {
        result.status = LockStatus::rejected;
        result.owner = existing;
        return result;
    }

    // The same file may still be locked under the key it had before it was
    // made or replaced at its path.
    const auto aliases = findAliases (key, file, setPath);
    const Alias* ownAlias = nullptr;
    const Alias* staleAlias = nullptr;
    for (const auto& alias : aliases)
    {
        if (isOwn (alias.info))
        {
            ownAlias = &alias;
            continue;
        }
        if (! isLockStale (alias.info))
        {
            result.status = LockStatus::rejected;
            result.owner = alias.info;
            return result;
        }
        staleAlias = &alias;
    }

    // Own lock, under this key or an older one: refreshed, keeping its start.
    if ((hasLock && isOwn (existing)) || (! hasLock && ownAlias != nullptr))
    {
        auto refreshed = hasLock ? existing : ownAlias->info;
        refreshed.lockMode = mode;
        refreshed.heartbeatAtMs = runtimeNowMs();
        if (! writeLockFile (file, refreshed))
        {
            result.error = "Failed to refresh own lock";
            return result;
        }
        dropOwnAliases (aliases);
        holdLock (key, file, setPath);
        result.status = LockStatus::acquired;
        result.lock = refreshed;
        return result;
    }

    const LockInfo* prior = hasLock ? &existing : (staleAlias != nullptr ? &staleAlias->info : nullptr);
    result = writeOwnLock (setPath, stableSetId, mode, file, key,
                           prior != nullptr ? LockStatus::recovered : LockStatus::acquired,
                           "Failed to write lock file");
    if (result.status == LockStatus::error)
        return result;
    dropOwnAliases (aliases);
    if (prior != nullptr)
        result.prior = *prior;
    return result;
}

SetLockService::AcquireResult SetLockService::forceTakeOver (const juce::String& setPath,
                                                             const juce::String& stableSetId, LockMode mode)
{
    return updateUnderGuard ([&] {
        const auto file = lockFileForPath (setPath);
        LockInfo previous;
        const bool hadLock = readLockFile (file, previous);
        const auto key = lockKeyForPath (setPath);
        auto result = writeOwnLock (setPath, stableSetId, mode, file, key, LockStatus::acquired,
                                    "Failed to write lock file during forceTakeOver");
        if (result.status == LockStatus::acquired)
        {
            dropOwnAliases (findAliases (key, file, setPath));
            if (hadLock)
                result.prior = previous;
        }
        return result;
    });
}

void SetLockService::release (const juce::String& setPath)
{
    const auto key = lockKeyForPath (setPath);
    std::vector<juce::File> files;
    {
        // The key the path has now, or (for a Set whose file was made,
        // replaced or deleted since its lock was taken) the held lock taken
        // for a path that now has that key.
        const std::lock_guard<std::mutex> hold (lock);
        for (auto it = heldLocks.begin(); it != heldLocks.end();)
        {
            if (it->first == key || lockKeyForPath (it->second.setPath) == key)
            {
                files.push_back (it->second.file);
                it = heldLocks.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    if (files.empty() || ! isInitialised())
        return;

    const std::lock_guard<std::mutex> serial (fileOperations);
    platform::NamedLock::ScopedHold crossProcess (*guard, guardWaitMs);
    if (! crossProcess)
    {
        // Leaving the file is safe: it names this instance and turns stale
        // once its heartbeat is no longer refreshed.
        juce::Logger::writeToLog ("[setlock] release skipped: lock folder busy file=" + files.front().getFullPathName());
        return;
    }
    for (const auto& file : files)
    {
        LockInfo info;
        if (readLockFile (file, info) && isOwn (info))
            file.deleteFile();
    }
}

void SetLockService::releaseAll()
{
    std::map<juce::String, HeldLock> copy;
    {
        const std::lock_guard<std::mutex> hold (lock);
        copy.swap (heldLocks);
    }
    if (copy.empty() || ! isInitialised())
        return;

    const std::lock_guard<std::mutex> serial (fileOperations);
    platform::NamedLock::ScopedHold crossProcess (*guard, guardWaitMs);
    if (! crossProcess)
    {
        juce::Logger::writeToLog ("[setlock] release-all skipped: lock folder busy");
        return;
    }
    for (auto& [key, held] : copy)
    {
        LockInfo info;
        if (readLockFile (held.file, info) && isOwn (info))
            held.file.deleteFile();
    }
}

void SetLockService::refreshHeldLocks()
{
    std::map<juce::String, HeldLock> copy;
    {
        const std::lock_guard<std::mutex> hold (lock);
        copy = heldLocks;
    }
    if (copy.empty() || ! isInitialised())
        return;

    const std::lock_guard<std::mutex> serial (fileOperations);
    // Reading and writing back must not straddle another instance's
    // take-over, or its new record would be overwritten with this one.
    platform::NamedLock::ScopedHold crossProcess (*guard, refreshGuardWaitMs);
    if (! crossProcess)
        return; // the next heartbeat refreshes, well inside the stale limit
    for (auto& [key, held] : copy)
    {
        LockInfo info;
        if (readLockFile (held.file, info) && isOwn (info))
        {
            info.heartbeatAtMs = runtimeNowMs();
            // The heartbeat runs on the message thread: no waiting for the
            // disk. A refresh lost to a power cut only makes the lock stale.
            writeLockFile (held.file, info, false);
        }
    }
}

void SetLockService::followChangedFiles (std::map<juce::String, std::pair<juce::File, LockInfo>>& lost)
{
    std::vector<std::pair<juce::String, HeldLock>> moved;
    {
        const std::lock_guard<std::mutex> hold (lock);
        for (auto& [key, held] : heldLocks)
            // A path that names nothing keeps its lock where it is: the file
            // may have been moved away with the lock's key.
            if (juce::File::isAbsolutePath (held.setPath) && platform::fileIdentityOf (juce::File (held.setPath)).valid
                && lockKeyForPath (held.setPath) != key)
                moved.emplace_back (key, held);
    }
    if (moved.empty() || ! isInitialised())
        return;

    const std::lock_guard<std::mutex> serial (fileOperations);
    platform::NamedLock::ScopedHold crossProcess (*guard, refreshGuardWaitMs);
    if (! crossProcess)
        return; // the next heartbeat tries again

    for (auto& [oldKey, held] : moved)
    {
        LockInfo mine;
        if (! readLockFile (held.file, mine) || ! isOwn (mine))
            continue; // missing or taken: the loss check below sees to it

        const auto newKey = lockKeyForPath (held.setPath);
        const auto newFile = lockFileForKey (newKey);
        LockInfo there;
        if (readLockFile (newFile, there) && ! isOwn (there) && ! isLockStale (there))
        {
            // The file now at this path is another live instance's.
            held.file.deleteFile();
            const std::lock_guard<std::mutex> hold (lock);
            heldLocks.erase (oldKey);
            lost[oldKey] = { held.file, there };
            continue;
        }

        mine.heartbeatAtMs = runtimeNowMs();
        if (! writeLockFile (newFile, mine, false))
            continue;
        held.file.deleteFile();
        juce::Logger::writeToLog ("[setlock] lock follows its Set to a new file path=" + held.setPath);
        const std::lock_guard<std::mutex> hold (lock);
        heldLocks.erase (oldKey);
        heldLocks[newKey] = { newFile, held.setPath };
    }
}

void SetLockService::checkHeldLocks()
{
    if (identity == nullptr)
        return;

    std::map<juce::String, std::pair<juce::File, LockInfo>> lost;
    followChangedFiles (lost);
    {
        const std::lock_guard<std::mutex> hold (lock);
        for (auto it = heldLocks.begin(); it != heldLocks.end();)
        {
            LockInfo info;
            if (readLockFile (it->second.file, info) && ! isOwn (info))
            {
                lost[it->first] = { it->second.file, info };
                it = heldLocks.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    if (onLockLost)
        for (auto& [key, entry] : lost)
        {
            const auto& path = entry.second.setPath;
            onLockLost (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(), entry.second);
        }
}

SetLockService::LockInfo SetLockService::readLock (const juce::String& setPath) const
{
    LockInfo info;
    if (locksFolder == juce::File())
        return info;
    const auto key = lockKeyForPath (setPath);
    const auto file = lockFileForKey (key);
    if (readLockFile (file, info))
        return info;
    // A live owner first; else whatever old lock names the file.
    for (const auto& alias : findAliases (key, file, setPath))
    {
        if (! isLockStale (alias.info))
            return alias.info;
        if (info.instanceId.isEmpty())
            info = alias.info;
    }
    return info;
}

bool SetLockService::isLockStaleAt (const LockInfo& info, const juce::String& ownHost, bool processRunning,
                                    std::int64_t nowMs)
{
    if (info.instanceId.isEmpty())
        return false;
    if (! sameHostOrUnknown (info.host, ownHost))
        return false;
    if (info.pid <= 0)
        return true;
    return ! processRunning || nowMs - info.heartbeatAtMs >= staleHeartbeatMs;
}

bool SetLockService::isLockStale (const LockInfo& info) const
{
    const auto ownHost = identity != nullptr ? identity->host : platform::hostName();
    // A process that started after the lock was taken only reuses its
    // owner's id: the owner is gone.
    return isLockStaleAt (info, ownHost, platform::isProcessRunningSince (info.pid, info.acquiredAtMs), runtimeNowMs());
}

juce::StringArray SetLockService::heldLockKeys() const
{
    const std::lock_guard<std::mutex> hold (lock);
    juce::StringArray keys;
    for (auto& [key, held] : heldLocks)
        keys.add (key);
    return keys;
}

} // namespace tarvelo
