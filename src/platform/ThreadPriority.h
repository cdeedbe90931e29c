#pragma once

namespace tarvelo::platform
{

// JUCE 7 on Linux leaves every thread at the process's own scheduling
// priority, whatever juce::Thread::Priority it was given. Background pools
// call this on their own threads instead, so that decoding never competes
// with the message thread or the audio device on an equal footing.

// The nice value background work runs at.
inline constexpr int backgroundNiceValue = 10;

// Gives the calling thread (only that thread) a nice value of at least
// backgroundNiceValue. It never raises a thread's priority, so calling it
// again costs one system call and changes nothing. False when the system
// refused.
bool lowerCurrentThreadPriority();

// The calling thread's nice value (-20..19).
int currentThreadNiceValue();

} // namespace tarvelo::platform
