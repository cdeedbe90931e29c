#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Asks a juce::Thread to stop and waits for it to end, however long it takes.
// JUCE 7's timed stopThread kills a thread that overruns its limit, and on
// Linux that cancel ends the whole process (a thread cancelled inside a frame
// that holds a lock guard unwinds into std::terminate). Threads that check
// for the exit between steps are simply waited for; one that takes longer
// than logAfterMs is logged once with its tag, so a slow stop is still seen.
// Returns false only where the stop took longer than logAfterMs.
bool stopThreadAndWait (juce::Thread& thread, int logAfterMs, const juce::String& tag);

} // namespace tarvelo::platform
