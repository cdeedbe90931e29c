#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// An advisory whole-file lock (flock, exclusive) held on a file while this
// process writes it, so that another program that honours it (another
// Tarvelo, whatever folders it keeps its settings and Set locks in) cannot
// open the same file for writing at the same time.
//
// One process holds one lock per file, whatever number of holders ask for it:
// a second holder of a file this process already locks (through this class
// or a NamedLock) shares that lock in the process's table, ProcessFileLocks
// (a flock taken through a second descriptor would refuse this very process).
// The descriptor is closed when the last holder lets go. That close drops
// every POSIX record lock this process holds on the file (SQLite's among
// them), so a holder lets go only after its own database connection to the
// file is closed.
//
// flock locks are advisory and, on Linux, independent of the POSIX record
// locks SQLite takes; programs that do not ask for them are not stopped.
// Any thread; each object is used by one thread at a time.
class ExclusiveFileLock final
{
public:
    enum class Outcome
    {
        acquired,     // held (or shared with another holder in this process)
        heldElsewhere, // another process holds the lock
        failed        // the file could not be opened or locked
    };

    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock (const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator= (const ExclusiveFileLock&) = delete;

    // Takes the lock of the regular file at `file` without waiting. A lock
    // this object already holds is let go first.
    Outcome acquire (const juce::File& file);
    void release();
    bool isHeld() const noexcept { return held; }
    // Lets other processes take the file's lock while this object still
    // holds its descriptor (for a file whose database connection stays open
    // until later: closing the descriptor would drop that connection's record
    // locks). release() then only lets go of the descriptor. A later acquire
    // by this process takes the lock again where nobody else holds it.
    void yieldToOtherProcesses();

    // The system's reason for the last `failed`.
    const juce::String& lastError() const noexcept { return error; }

private:
    bool held = false;
    std::uint64_t device = 0, inode = 0;
    juce::String error;
};

} // namespace tarvelo::platform
