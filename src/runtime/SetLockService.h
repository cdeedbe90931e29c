#pragma once

#include "runtime/InstanceIdentity.h"
#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

namespace platform { class NamedLock; }

// A Set file may be edited by one running instance at a time. Each Set file
// has a lock file "<16 hex digits>.lock" in the locks folder, shared by every
// instance on the computer. The digits are a hash of the file's identity
// (its device and inode, or where no file is yet the path with its links
// resolved), so every name of one file (a symbolic link, a hard link) meets
// at one lock and two files never share one. Opening a Set for writing takes
// its lock; a lock of a live instance is refused with its owner; a lock
// whose owner is gone or silent for 30 s is recovered; the operator can
// force a take-over. The runtime's heartbeat refreshes held locks and
// notices the ones another instance took.
//
// A file made or replaced at a held Set's path after its lock was taken (a
// Save As writes a new file and renames it into place) has a new identity:
// the holder moves its lock to the new key at the next heartbeat, and until
// then an acquire of that file also finds the lock under its old key, by
// the Set path the lock file records. Device and inode numbers mean nothing
// on another computer, so a lock written by an instance of another computer
// sharing the folder is matched by its Set path as written.
//
// Every read-then-write of a lock file (acquire, take-over, refresh,
// release) runs under one inter-process lock in the locks folder, so two
// instances can never both believe they took the same Set. Member of the
// main component; used on the message thread.
class SetLockService final
{
public:
    // The content of one lock file.
    struct LockInfo
    {
        juce::String instanceId;
        std::int32_t instanceNumber = 0;
        juce::String instanceName;
        std::int64_t pid = 0;
        juce::String host;
        juce::String setPath;
        juce::String stableSetId;
        LockMode lockMode = LockMode::none;
        std::int64_t acquiredAtMs = 0;
        std::int64_t heartbeatAtMs = 0;
        std::int32_t schemaVersion = 1;
    };

    enum class LockStatus : std::int32_t
    {
        acquired = 0,
        recovered = 1,
        rejected = 2,
        error = 3
    };

    struct AcquireResult
    {
        LockStatus status = LockStatus::error;
        LockInfo lock;  // as written by this instance (acquired, recovered)
        LockInfo owner; // the live owner that refused (rejected)
        LockInfo prior; // the owner whose lock was replaced
        juce::String error;
    };

    SetLockService();
    ~SetLockService();
    SetLockService (const SetLockService&) = delete;
    SetLockService& operator= (const SetLockService&) = delete;

    // Stores the folder and the identity (which must outlive the service)
    // and creates the folder. Before this, acquire and take-over fail.
    void initialise (const juce::File& locksFolder, const InstanceIdentity& identity);

    AcquireResult acquire (const juce::String& setPath, const juce::String& stableSetId, LockMode mode);
    AcquireResult forceTakeOver (const juce::String& setPath, const juce::String& stableSetId, LockMode mode);

    // Deletes the lock file only when this instance holds it and the file
    // still names this instance.
    void release (const juce::String& setPath);
    void releaseAll();

    // Rewrites the heartbeat of every held lock that still names this instance.
    void refreshHeldLocks();

    // Held locks whose path now names another file (made or replaced since)
    // move to that file's key first. Held locks that now name another
    // instance leave the held set and are reported once each, in key order,
    // through onLockLost.
    void checkHeldLocks();

    // The lock of the Set's file: its own lock file, else a lock of this
    // computer still filed under an older key of the same file. The default
    // record when there is no readable lock.
    LockInfo readLock (const juce::String& setPath) const;

    bool isLockStale (const LockInfo& info) const;

    // The staleness rule with its inputs given: not stale without an
    // instance id or when both hosts are known and differ; stale with no pid,
    // a process that is gone, or a heartbeat 30000 ms old.
    static bool isLockStaleAt (const LockInfo& info, const juce::String& ownHost, bool processRunning,
                               std::int64_t nowMs);

    // The file's identity text (platform::fileIdentityText) hashed to 16
    // lower-case hex digits: hash = hash * 101 + code point, from 0, over
    // the text. Nothing is folded: letter case and backslashes are part of
    // Linux file names.
    static juce::String lockKeyForPath (const juce::String& setPath);
    juce::File lockFileForPath (const juce::String& setPath) const;

    // False for a missing, oversized or malformed file, or one without an
    // instance id: such a file counts as no lock.
    static bool readLockFile (const juce::File& file, LockInfo& info);
    static bool writeLockFile (const juce::File& file, const LockInfo& info, bool syncToDisk = true);

    LockInfo makeOwnLockInfo (const juce::String& setPath, const juce::String& stableSetId, LockMode mode) const;

    // Keys of the locks this instance believes it holds, in key order.
    juce::StringArray heldLockKeys() const;

    // Called on the message thread with the Set file named by the new
    // owner's record and that record. Assigned once by the main component.
    std::function<void (const juce::File& setFile, const LockInfo& newOwner)> onLockLost;

    // Name of the inter-process lock that serialises lock-file updates (its
    // file lives in the locks folder).
    static constexpr const char* guardLockName = "Tarvelo-SetLocks";

private:
    // One lock this instance believes it holds: its file and the Set path
    // the caller gave (which the lock follows when the file there changes).
    struct HeldLock
    {
        juce::File file;
        juce::String setPath;
    };

    // A readable lock file other than the key's own whose recorded Set path
    // names the same file now (for a lock of another computer: the same path).
    struct Alias
    {
        juce::File file;
        LockInfo info;
    };

    bool isInitialised() const;
    juce::File lockFileForKey (const juce::String& key) const;
    std::vector<Alias> findAliases (const juce::String& key, const juce::File& keyFile,
                                    const juce::String& setPath) const;
    void dropOwnAliases (const std::vector<Alias>& aliases);
    bool isOwn (const LockInfo& info) const;
    // Moves held locks whose path now names another file to its key; held
    // locks whose new key another live instance holds are returned as lost.
    void followChangedFiles (std::map<juce::String, std::pair<juce::File, LockInfo>>& lost);
    // Runs a read-then-write of a lock file under both locks; an error
    // result when not initialised or when another instance holds the guard.
    template <typename Update>
    AcquireResult updateUnderGuard (Update&& update);
    AcquireResult acquireGuarded (const juce::String& setPath, const juce::String& stableSetId, LockMode mode);
    void holdLock (const juce::String& key, const juce::File& file, const juce::String& setPath);
    AcquireResult writeOwnLock (const juce::String& setPath, const juce::String& stableSetId, LockMode mode,
                                const juce::File& file, const juce::String& key, LockStatus status,
                                const juce::String& failure);

    juce::File locksFolder;
    const InstanceIdentity* identity = nullptr;
    std::unique_ptr<platform::NamedLock> guard; // across processes
    std::mutex fileOperations;                   // the same within this process

    mutable std::mutex lock; // guards heldLocks only
    std::map<juce::String, HeldLock> heldLocks;
};

juce::var lockInfoToJson (const SetLockService::LockInfo&);
SetLockService::LockInfo lockInfoFromJson (const juce::var&);

} // namespace tarvelo
