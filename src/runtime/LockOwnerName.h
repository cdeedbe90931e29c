#pragma once

#include "runtime/SetLockService.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The one way an instance that holds a Set lock is named in operator texts
// (status lines, message boxes, log lines): its instance name, else
// "Instance <number>" when the number is known (above 0), else
// "another instance". Every text that names a lock owner uses it, so that one
// owner is never called two things. Any thread.
juce::String lockOwnerDisplayName (const juce::String& instanceName, std::int32_t instanceNumber);
juce::String lockOwnerDisplayName (const SetLockService::LockInfo& owner);

} // namespace tarvelo
