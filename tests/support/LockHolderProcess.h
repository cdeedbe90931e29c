#pragma once

#include "support/ChildProcess.h"

#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// Named-lock tests across real processes, through the helper executable
// tarvelo_named_lock_helper (tests/platform/named_lock_helper).

// Starts `child` holding the lock `name` in `folder` and waits (up to 30 s)
// until it holds it. False when the helper is missing or never got the lock.
// The child keeps the lock until it is killed.
bool startLockHolder (ChildProcess& child, const juce::File& folder, const juce::String& name);

// One attempt from a short-lived process: 0 when it got the lock (and gave
// it back on exit), 3 when another process holds it, other values on error.
int tryLockFromAnotherProcess (const juce::File& folder, const juce::String& name);

} // namespace tarvelo::test
