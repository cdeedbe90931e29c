/*
 * Turns each coordination event into one JSON record and appends it to the journal file. The typed
 * log methods only gather their arguments into a data object through makeData and pass it on with
 * their event; append does the rest, adding the time and the event's name and writing the bytes.
 * append adds nothing about the writing instance, so whatever else a reader needs must be in the
 * data. The mutex guards the file path and is held during the write; until open has stored a path,
 * records are dropped.
 */
#include "runtime/CoordinationLog.h"

#include "platform/AppendFile.h"

#include <array>

namespace tarvelo
{
namespace
{
// Indexed by the value of CoordinationEvent, so both lists must keep the same order and length: 0
// gives "instance.registered", 3 gives "set_lock.acquired" and 25 gives "recovery.prompt_shown".
// An event inserted in only one of them would shift the names of those after it.
constexpr std::array<const char*, 26> eventNames {
    "instance.registered", "instance.closed", "instance.heartbeat_missed", "set_lock.acquired",
    "set_lock.rejected", "set_lock.recovered", "set_lock.taken_over", "set_lock.lost_ownership",
    "set.opened_read_write", "set.opened_read_only", "set.opened_playback_only",
    "set.temporary_copy_created", "set.opened_temporary_copy", "save.blocked_read_only",
    "save.blocked_playback_only", "write.blocked_read_only", "write.blocked_playback_only",
    "set.open_read_only_blocked_schema_update", "set.open_playback_only_blocked_schema_update",
    "instance.stale_session_reclaimed", "playback.started_local", "remote_stop.sent",
    "remote_stop.applied", "remote_stop.ignored", "coordinator.changed", "recovery.prompt_shown"
};

// Builds the "data" object with its keys in the given order.
juce::var makeData (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    // DynamicObject is reference counted; the var returned below takes hold of it, and it is freed
    // with the last var that refers to it.
    auto* object = new juce::DynamicObject();
    for (auto& [key, value] : fields)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

juce::String coordinationEventName (std::int32_t event)
{
    // The test for a negative value comes before the cast, which would turn -1 into a huge index.
    // With 26 names, 25 is the last valid event and 26 gives "unknown".
    return event >= 0 && event < (std::int32_t) eventNames.size() ? eventNames[(std::size_t) event] : "unknown";
}

// May be called again to switch files; later records go to the new one. An empty juce::File turns
// the journal off, as append then returns early.
void CoordinationLog::open (const juce::File& f)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        file = f;
    }
    // Uses the argument, not the member, so the folder can be created without holding the lock.
    if (f != juce::File())
        f.getParentDirectory().createDirectory();
}

// Returns a copy made under the lock, so the caller's path does not change if open runs on another
// thread.
juce::File CoordinationLog::getFile() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return file;
}

// Builds the whole record before taking the lock, which is then held only for the write. A failed
// write is not reported to the caller.
void CoordinationLog::append (std::int32_t event, const juce::var& data)
{
    // getFile takes and releases the lock itself. It must not be called once the lock is held
    // below, because std::mutex is not recursive. A record keeps the path read here even if open
    // changes it meanwhile.
    const auto target = getFile();
    if (target == juce::File())
        return;

    auto* record = new juce::DynamicObject();
    record->setProperty ("ts", formatRuntimeTime (runtimeNowMs()));
    record->setProperty ("kind", coordinationEventName (event));
    // Anything but a JSON object, such as a void var or a plain string, is replaced by an empty
    // object, so "data" is an object in every record.
    record->setProperty ("data", isJsonObject (data) ? data : juce::var (new juce::DynamicObject()));
    // The true argument asks for the JSON on a single line, which leaves the line feed added here
    // as the end of the line.
    const auto text = juce::JSON::toString (juce::var (record), true) + "\n";
    // The length is counted in UTF-8 bytes, not characters, so a path with accented letters is
    // copied whole. The count leaves out the terminator, so the zero byte is added by hand: 100
    // bytes of JSON become 102 with the line feed and the zero.
    std::string bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    bytes.push_back ('\0');

    const std::lock_guard<std::mutex> hold (lock);
    // Passed with its size, since the record contains a zero byte that must be written too.
    platform::appendRecordToFile (target, bytes.data(), bytes.size());
}

void CoordinationLog::logInstanceRegistered (const juce::String& id, std::int32_t number, const juce::String& name,
                                             std::int64_t pid, const juce::String& host)
{
    // The pid is cast because std::int64_t is long on 64-bit Linux while juce::int64 is long long;
    // without the cast the choice between juce::var's number constructors would be ambiguous. The
    // other methods cast their 64-bit values for the same reason.
    append (CoordinationEvent::instanceRegistered,
            makeData ({ { "instance_id", id }, { "instance_number", number }, { "instance_name", name },
                        { "pid", (juce::int64) pid }, { "host", host } }));
}

void CoordinationLog::logInstanceClosed (const juce::String& id, std::int32_t number)
{
    append (CoordinationEvent::instanceClosed, makeData ({ { "instance_id", id }, { "instance_number", number } }));
}

// The instance named is the silent peer, hence the "peer_" keys. The seconds are written as the
// caller measured them.
void CoordinationLog::logHeartbeatMissed (const juce::String& peerId, std::int32_t peerNumber, std::int32_t seconds)
{
    append (CoordinationEvent::instanceHeartbeatMissed,
            makeData ({ { "peer_instance_id", peerId }, { "peer_instance_number", peerNumber },
                        { "seconds_since_heartbeat", seconds } }));
}

// The mode is stored as the text from lockModeName, not as its enum number.
void CoordinationLog::logSetLockAcquired (const juce::String& setPath, const juce::String& stableSetId, LockMode mode)
{
    append (CoordinationEvent::setLockAcquired,
            makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId }, { "lock_mode", lockModeName (mode) } }));
}

// Names the owner given by the caller, under "owner_" keys.
void CoordinationLog::logSetLockRejected (const juce::String& setPath, const juce::String& stableSetId,
                                          const juce::String& ownerId, std::int32_t ownerNumber)
{
    append (CoordinationEvent::setLockRejected,
            makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId },
                        { "owner_instance_id", ownerId }, { "owner_instance_number", ownerNumber } }));
}

// Has the same keys as the taken-over record below, so only "kind" tells the two apart. The
// "prior_" keys describe the earlier holder of the lock.
void CoordinationLog::logSetLockRecovered (const juce::String& setPath, const juce::String& stableSetId,
                                           const juce::String& priorId, std::int32_t priorNumber, std::int64_t priorPid)
{
    append (CoordinationEvent::setLockRecovered,
            makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId }, { "prior_instance_id", priorId },
                        { "prior_instance_number", priorNumber }, { "prior_pid", (juce::int64) priorPid } }));
}

void CoordinationLog::logSetLockTakenOver (const juce::String& setPath, const juce::String& stableSetId,
                                           const juce::String& priorId, std::int32_t priorNumber, std::int64_t priorPid)
{
    append (CoordinationEvent::setLockTakenOver,
            makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId }, { "prior_instance_id", priorId },
                        { "prior_instance_number", priorNumber }, { "prior_pid", (juce::int64) priorPid } }));
}

// The opposite view of a takeover: the "new_owner_" keys name the instance that holds the lock
// now, not the one that lost it.
void CoordinationLog::logSetLockLostOwnership (const juce::String& setPath, const juce::String& stableSetId,
                                               const juce::String& newId, std::int32_t newNumber, std::int64_t newPid)
{
    append (CoordinationEvent::setLockLostOwnership,
            makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId }, { "new_owner_instance_id", newId },
                        { "new_owner_instance_number", newNumber }, { "new_owner_pid", (juce::int64) newPid } }));
}

// The three opened records carry the same two keys; the mode in which the Set was opened shows
// only in "kind".
void CoordinationLog::logSetOpenedReadWrite (const juce::String& setPath, const juce::String& stableSetId)
{
    append (CoordinationEvent::setOpenedReadWrite, makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId } }));
}

void CoordinationLog::logSetOpenedReadOnly (const juce::String& setPath, const juce::String& stableSetId)
{
    append (CoordinationEvent::setOpenedReadOnly, makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId } }));
}

void CoordinationLog::logSetOpenedPlaybackOnly (const juce::String& setPath, const juce::String& stableSetId)
{
    append (CoordinationEvent::setOpenedPlaybackOnly, makeData ({ { "set_path", setPath }, { "stable_set_id", stableSetId } }));
}

// Uses "original_set_path" and "copy_set_path" in place of "set_path", so that the two paths
// cannot be confused.
void CoordinationLog::logTemporaryCopyCreated (const juce::String& originalSetPath, const juce::String& copySetPath)
{
    append (CoordinationEvent::setTemporaryCopyCreated,
            makeData ({ { "original_set_path", originalSetPath }, { "copy_set_path", copySetPath } }));
}

// Repeats the "copy_set_path" key of the created record, so a reader can match the two by path.
void CoordinationLog::logOpenedTemporaryCopy (const juce::String& copySetPath)
{
    append (CoordinationEvent::setOpenedTemporaryCopy, makeData ({ { "copy_set_path", copySetPath } }));
}

// A blocked save needs only the path, while the blocked writes below also carry a label for the
// refused action.
void CoordinationLog::logSaveBlockedReadOnly (const juce::String& setPath)
{
    append (CoordinationEvent::saveBlockedReadOnly, makeData ({ { "set_path", setPath } }));
}

void CoordinationLog::logSaveBlockedPlaybackOnly (const juce::String& setPath)
{
    append (CoordinationEvent::saveBlockedPlaybackOnly, makeData ({ { "set_path", setPath } }));
}

void CoordinationLog::logWriteBlockedReadOnly (const juce::String& setPath, const juce::String& actionLabel)
{
    append (CoordinationEvent::writeBlockedReadOnly, makeData ({ { "set_path", setPath }, { "action_label", actionLabel } }));
}

void CoordinationLog::logWriteBlockedPlaybackOnly (const juce::String& setPath, const juce::String& actionLabel)
{
    append (CoordinationEvent::writeBlockedPlaybackOnly, makeData ({ { "set_path", setPath }, { "action_label", actionLabel } }));
}

// Both versions are recorded as given, without comparing them: stored 3 and required 5 appear as
// "stored_schema_version":3 and "required_schema_version":5.
void CoordinationLog::logReadOnlyOpenBlockedBySchema (const juce::String& setPath, std::int32_t stored, std::int32_t required)
{
    append (CoordinationEvent::setOpenReadOnlyBlockedSchemaUpdate,
            makeData ({ { "set_path", setPath }, { "stored_schema_version", stored }, { "required_schema_version", required } }));
}

void CoordinationLog::logPlaybackOnlyOpenBlockedBySchema (const juce::String& setPath, std::int32_t stored, std::int32_t required)
{
    append (CoordinationEvent::setOpenPlaybackOnlyBlockedSchemaUpdate,
            makeData ({ { "set_path", setPath }, { "stored_schema_version", stored }, { "required_schema_version", required } }));
}

// The id, number and pid are those of the stale session, not of the instance that reclaimed it.
void CoordinationLog::logStaleSessionReclaimed (const juce::String& staleId, std::int32_t staleNumber,
                                                std::int64_t stalePid, const juce::String& sessionFilePath)
{
    append (CoordinationEvent::instanceStaleSessionReclaimed,
            makeData ({ { "stale_instance_id", staleId }, { "stale_instance_number", staleNumber },
                        { "stale_pid", (juce::int64) stalePid }, { "session_file_path", sessionFilePath } }));
}

// The sequence is written as a JSON number under the same key as in the three remote stop records.
void CoordinationLog::logPlaybackStartedLocal (std::int64_t sequence, const juce::String& group, std::int32_t cartId,
                                               const juce::String& actionName, const juce::String& commandSource)
{
    append (CoordinationEvent::playbackStartedLocal,
            makeData ({ { "sequence", (juce::int64) sequence }, { "coordination_group", group }, { "cart_id", cartId },
                        { "coordination_action", actionName }, { "command_source", commandSource } }));
}

// Names the target of the stop, whereas the applied and ignored records name its source.
void CoordinationLog::logRemoteStopSent (std::int64_t sequence, const juce::String& targetId, std::int32_t targetNumber,
                                         const juce::String& group)
{
    append (CoordinationEvent::remoteStopSent,
            makeData ({ { "sequence", (juce::int64) sequence }, { "target_instance_id", targetId },
                        { "target_instance_number", targetNumber }, { "coordination_group", group } }));
}

void CoordinationLog::logRemoteStopApplied (std::int64_t sequence, const juce::String& sourceId, std::int32_t sourceNumber,
                                            const juce::String& group)
{
    append (CoordinationEvent::remoteStopApplied,
            makeData ({ { "sequence", (juce::int64) sequence }, { "source_instance_id", sourceId },
                        { "source_instance_number", sourceNumber }, { "coordination_group", group } }));
}

// Unlike the applied record, it leaves out the source's number and adds the caller's reason for
// ignoring the stop.
void CoordinationLog::logRemoteStopIgnored (std::int64_t sequence, const juce::String& sourceId, const juce::String& group,
                                            const juce::String& reason)
{
    append (CoordinationEvent::remoteStopIgnored,
            makeData ({ { "sequence", (juce::int64) sequence }, { "source_instance_id", sourceId },
                        { "coordination_group", group }, { "reason", reason } }));
}

void CoordinationLog::logCoordinatorChanged (const juce::String& newId, std::int32_t newNumber)
{
    append (CoordinationEvent::coordinatorChanged,
            makeData ({ { "new_coordinator_instance_id", newId }, { "new_coordinator_instance_number", newNumber } }));
}

// The "kind" written here lies inside "data" and describes the prompt; the record's own "kind" is
// still "recovery.prompt_shown".
void CoordinationLog::logRecoveryPromptShown (const juce::String& setPath, const juce::String& kind)
{
    append (CoordinationEvent::recoveryPromptShown, makeData ({ { "set_path", setPath }, { "kind", kind } }));
}

} // namespace tarvelo
