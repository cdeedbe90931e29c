#pragma once

namespace tarvelo::platform
{

enum class ProcessWaitResult
{
    notRunning, // no such process (or an exited one not yet reaped): nothing waited for
    exited,     // it ended while we waited
    timedOut    // still running when the time ran out
};

// Waits up to timeoutMs for the process with that id to end. Works for any
// process, not only children: a pidfd polled for its exit where the kernel
// has them, else a check of the process every few milliseconds. Blocks the
// calling thread.
ProcessWaitResult waitForProcessExit (int pid, int timeoutMs);

} // namespace tarvelo::platform
