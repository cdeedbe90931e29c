#pragma once

#include "runtime/LockOwnerName.h"
#include "runtime/RuntimeFiles.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// How this instance holds the open Set's lock.
enum class InstanceLockState : std::int32_t
{
    none = 0,
    owner = 1,
    ownerAfterStaleRecovery = 2,
    ownerAfterTakeOver = 3,
    takenOver = 4 // another instance took the lock: this one may no longer write
};

// What this instance may do with the open Set and how it coordinates with
// the others: one value snapshot, copied whole by readers and writers.
struct InstanceStatus
{
    std::int32_t instanceNumber = 0;
    juce::String instanceName;
    InstanceMode mode = InstanceMode::normal;
    LockMode lockMode = LockMode::none;
    InstanceLockState lockState = InstanceLockState::none;
    juce::String lockOwnerName;
    std::int32_t lockOwnerNumber = 0;
    std::int64_t lockOwnerPid = 0;
    bool staleRecovered = false;
    std::int32_t coordinatorState = 0; // 0 local, 1 connected, 2 reconnecting, 3 unavailable
    CoordinationAction coordinationAction = CoordinationAction::independent;
    juce::String coordinationGroup;
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;

    bool operator== (const InstanceStatus&) const = default;
};

// Holds the snapshot and tells its listeners (asynchronously) when a write
// changed it. Owned by the main component; message thread only.
class InstanceStatusModel final : public juce::ChangeBroadcaster
{
public:
    InstanceStatus getStatus() const { return status; }
    // Replaces the snapshot and broadcasts once, unless every field is equal.
    void setStatus (const InstanceStatus& newStatus);

private:
    InstanceStatus status;
};

//==============================================================================
// The rules and texts that follow from a snapshot.

// False in a read-only or playback-only instance and after the lock was
// taken over.
bool isSetWritable (const InstanceStatus&);

// The refusal of an edit, empty while the Set may be edited: the text of
// the "Action Disabled" box and, for read-only and playback-only
// instances, which refusal goes to the coordination journal.
struct EditRefusal
{
    enum class Journal { none, readOnly, playbackOnly };
    juce::String message;
    Journal journal = Journal::none;
    bool refused() const noexcept { return message.isNotEmpty(); }
};
EditRefusal editRefusalFor (const InstanceStatus&);

// The cue pad editor's footer notice; empty while editing is allowed.
juce::String editLockNoticeText (const InstanceStatus&);

// The status bar's instance, lock and coordination texts.
struct InstanceStatusTexts
{
    juce::String instanceText;
    juce::String lockText;
    bool lockWarning = false;
    juce::String coordinationText;
};
InstanceStatusTexts makeInstanceStatusTexts (const InstanceStatus&);

// The question before the open Set is replaced while it has unsaved
// changes: which choices are offered (0 Save, 1 Save As..., 2 Discard,
// 3 Cancel, in display order) and the message.
struct UnsavedChangesPrompt
{
    bool ask = false;
    std::vector<std::int32_t> choices;
    juce::String message;
};
UnsavedChangesPrompt buildUnsavedChangesPrompt (bool hasUnsavedChanges, InstanceMode mode, InstanceLockState lockState);

// True for the activity texts a Set load shows, which the load clears
// again: texts beginning with "Preparing Cue Pads", "Loading Set" or
// "Preloading Set", ignoring case.
bool isSetLoadingStatusText (const juce::String& text);

// 1 "Running" ... 7 "Failed"; anything else "Unknown".
juce::String audioDeviceStateName (int state);

} // namespace tarvelo
