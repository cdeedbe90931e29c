#pragma once

#include "runtime/SetLockService.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Whether another running instance works on a Set file right now. A rename,
// delete or settings write made behind its back would be undone by its next
// save, or take its Set away mid-show, so such changes are refused while it
// lives. The lock file says who holds the Set; a lock whose owner is gone or
// silent (SetLockService::isLockStale) does not count, and neither does this
// instance's own lock.
struct LiveLockOwner
{
    bool held = false;              // a live other instance holds the file
    SetLockService::LockInfo owner; // its lock record (held)
    juce::String ownerName;         // lockOwnerDisplayName of it (held)
};

// The one check, for every change to a Set file that is not this instance's
// to make. `ownInstanceId` is this instance's id. Message thread.
LiveLockOwner findLiveOtherLockOwner (const SetLockService& locks, const juce::File& setFile,
                                      const juce::String& ownInstanceId);

// What the operator reads when such a change is refused:
// "\"Show\" is open in Studio B, so it can't be <verb> here. Nothing was changed."
// with the verb "renamed" or "deleted".
juce::String setHeldElsewhereText (const juce::String& displayName, const juce::String& ownerName,
                                   const juce::String& verbPastParticiple);

} // namespace tarvelo
