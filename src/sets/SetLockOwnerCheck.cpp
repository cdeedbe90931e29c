/*
 * Reads the lock record of a Set file and reports its owner only when that is another instance
 * whose lock is not stale. A second function words the refusal the operator sees.
 */
#include "sets/SetLockOwnerCheck.h"

#include "runtime/LockOwnerName.h"

namespace tarvelo
{

LiveLockOwner findLiveOtherLockOwner (const SetLockService& locks, const juce::File& setFile,
                                      const juce::String& ownInstanceId)
{
    LiveLockOwner result;
    if (setFile == juce::File())
        return result;
    const auto info = locks.readLock (setFile.getFullPathName());
    // A record with an empty instance id counts as no owner. The stale test comes last, so it runs
    // only for a lock that carries someone else's id.
    if (info.instanceId.isEmpty() || info.instanceId == ownInstanceId || locks.isLockStale (info))
        return result;
    result.held = true;
    result.owner = info;
    result.ownerName = lockOwnerDisplayName (info);
    return result;
}

juce::String setHeldElsewhereText (const juce::String& displayName, const juce::String& ownerName,
                                   const juce::String& verbPastParticiple)
{
    return "\"" + displayName + "\" is open in " + ownerName + ", so it can't be " + verbPastParticiple
           + " here. Nothing was changed.";
}

} // namespace tarvelo
