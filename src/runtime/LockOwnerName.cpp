/*
 * Chooses the wording for a lock owner; the LockInfo overload only passes its fields on.
 */
#include "runtime/LockOwnerName.h"

namespace tarvelo
{

juce::String lockOwnerDisplayName (const juce::String& instanceName, std::int32_t instanceNumber)
{
    // Blank names fall through, but a usable one is returned untrimmed.
    if (instanceName.trim().isNotEmpty())
        return instanceName;
    if (instanceNumber > 0)
        return "Instance " + juce::String (instanceNumber);
    return "another instance";
}

juce::String lockOwnerDisplayName (const SetLockService::LockInfo& owner)
{
    return lockOwnerDisplayName (owner.instanceName, owner.instanceNumber);
}

} // namespace tarvelo
