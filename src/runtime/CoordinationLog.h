#pragma once

#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace tarvelo
{

// Events of the coordination journal, in their file order.
enum class CoordinationEvent : std::int32_t
{
    instanceRegistered = 0,
    instanceClosed,
    instanceHeartbeatMissed,
    setLockAcquired,
    setLockRejected,
    setLockRecovered,
    setLockTakenOver,
    setLockLostOwnership,
    setOpenedReadWrite,
    setOpenedReadOnly,
    setOpenedPlaybackOnly,
    setTemporaryCopyCreated,
    setOpenedTemporaryCopy,
    saveBlockedReadOnly,
    saveBlockedPlaybackOnly,
    writeBlockedReadOnly,
    writeBlockedPlaybackOnly,
    setOpenReadOnlyBlockedSchemaUpdate,
    setOpenPlaybackOnlyBlockedSchemaUpdate,
    instanceStaleSessionReclaimed,
    playbackStartedLocal,
    remoteStopSent,
    remoteStopApplied,
    remoteStopIgnored,
    coordinatorChanged,
    recoveryPromptShown
};

// "instance.registered" ... "recovery.prompt_shown"; "unknown" outside 0..25.
juce::String coordinationEventName (std::int32_t event);

// The coordination journal "coordination.log": what running instances did
// to each other (registration, Set locks, open modes, refused writes,
// linked-playback commands). Shared by every instance using the same
// application-data folder, append-only, never read back by the program.
// Each record is {"ts","kind","data"} as one JSON line, a line feed and a
// zero byte, appended with one write on an O_APPEND descriptor so records
// of several processes never overwrite each other. One per process, owned
// by the main component; callers never learn whether a record was written.
class CoordinationLog final
{
public:
    // Stores the file and creates its folder; the file is neither truncated
    // nor checked.
    void open (const juce::File& file);
    juce::File getFile() const;

    void append (std::int32_t event, const juce::var& data);
    void append (CoordinationEvent event, const juce::var& data) { append ((std::int32_t) event, data); }

    void logInstanceRegistered (const juce::String& instanceId, std::int32_t number, const juce::String& name,
                                std::int64_t pid, const juce::String& host);
    void logInstanceClosed (const juce::String& instanceId, std::int32_t number);
    void logHeartbeatMissed (const juce::String& peerId, std::int32_t peerNumber, std::int32_t secondsSinceHeartbeat);
    void logSetLockAcquired (const juce::String& setPath, const juce::String& stableSetId, LockMode mode);
    void logSetLockRejected (const juce::String& setPath, const juce::String& stableSetId,
                             const juce::String& ownerId, std::int32_t ownerNumber);
    void logSetLockRecovered (const juce::String& setPath, const juce::String& stableSetId,
                              const juce::String& priorId, std::int32_t priorNumber, std::int64_t priorPid);
    void logSetLockTakenOver (const juce::String& setPath, const juce::String& stableSetId,
                              const juce::String& priorId, std::int32_t priorNumber, std::int64_t priorPid);
    void logSetLockLostOwnership (const juce::String& setPath, const juce::String& stableSetId,
                                  const juce::String& newOwnerId, std::int32_t newOwnerNumber, std::int64_t newOwnerPid);
    void logSetOpenedReadWrite (const juce::String& setPath, const juce::String& stableSetId);
    void logSetOpenedReadOnly (const juce::String& setPath, const juce::String& stableSetId);
    void logSetOpenedPlaybackOnly (const juce::String& setPath, const juce::String& stableSetId);
    void logTemporaryCopyCreated (const juce::String& originalSetPath, const juce::String& copySetPath);
    void logOpenedTemporaryCopy (const juce::String& copySetPath);
    void logSaveBlockedReadOnly (const juce::String& setPath);
    void logSaveBlockedPlaybackOnly (const juce::String& setPath);
    void logWriteBlockedReadOnly (const juce::String& setPath, const juce::String& actionLabel);
    void logWriteBlockedPlaybackOnly (const juce::String& setPath, const juce::String& actionLabel);
    void logReadOnlyOpenBlockedBySchema (const juce::String& setPath, std::int32_t storedVersion, std::int32_t requiredVersion);
    void logPlaybackOnlyOpenBlockedBySchema (const juce::String& setPath, std::int32_t storedVersion, std::int32_t requiredVersion);
    void logStaleSessionReclaimed (const juce::String& staleId, std::int32_t staleNumber, std::int64_t stalePid,
                                   const juce::String& sessionFilePath);
    void logPlaybackStartedLocal (std::int64_t sequence, const juce::String& group, std::int32_t cartId,
                                  const juce::String& actionName, const juce::String& commandSource);
    void logRemoteStopSent (std::int64_t sequence, const juce::String& targetId, std::int32_t targetNumber,
                            const juce::String& group);
    void logRemoteStopApplied (std::int64_t sequence, const juce::String& sourceId, std::int32_t sourceNumber,
                               const juce::String& group);
    void logRemoteStopIgnored (std::int64_t sequence, const juce::String& sourceId, const juce::String& group,
                               const juce::String& reason);
    void logCoordinatorChanged (const juce::String& newCoordinatorId, std::int32_t newCoordinatorNumber);
    void logRecoveryPromptShown (const juce::String& setPath, const juce::String& kind);

private:
    mutable std::mutex lock; // orders appends within this process and guards file
    juce::File file;
};

} // namespace tarvelo
