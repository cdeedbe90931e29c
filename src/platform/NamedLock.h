#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// A lock that every process of this user can take by name: an advisory
// flock() on "<folder>/<encoded name>.lock", a file created with mode 0600 in
// a per-user folder (the application-data root unless told otherwise). It is
// the one class behind every named lock of the program: settings writes
// ("Tarvelo-AppSettings"), the start-up package recovery sweep, Set-lock
// updates, MIDI output claims and the like.
//
// Within one process the lock is re-entrant and counted: the first hold takes
// the file lock, the last release gives it back, whichever NamedLock object or
// thread took the holds (the process's file locks share one table,
// ProcessFileLocks, with ExclusiveFileLock). So it never excludes another thread or another
// object of the same process; code that needs that adds its own mutex. A
// process that ends, even by a kill, loses its holds at once.
//
// Waiting polls a non-blocking flock every few milliseconds until the
// time-out. Every member may be called from any thread.
class NamedLock final
{
public:
    static constexpr int waitForever = -1;

    // The lock file lives in `folder`, created (with its parents) on the
    // first entry when missing.
    NamedLock (juce::String lockName, juce::File folder);
    // The lock file lives in the application-data root (appDataRoot()).
    explicit NamedLock (juce::String lockName);
    // Gives back every hold this object still has.
    ~NamedLock();

    NamedLock (const NamedLock&) = delete;
    NamedLock& operator= (const NamedLock&) = delete;

    // Takes one hold, waiting at most timeoutMs: 0 tries once without
    // waiting, waitForever never gives up. Returns false on time-out, or at
    // once when the lock file cannot be opened (getLastError() says why).
    bool enter (int timeoutMs);
    bool tryEnter() { return enter (0); }
    // Gives back one hold of this object; does nothing when it has none.
    void exit();

    bool isHeld() const;       // this object has at least one hold
    int getHoldCount() const;  // the holds this object has

    const juce::String& getName() const noexcept { return name; }
    juce::File getLockFile() const { return lockFile; }
    // Why the last enter() failed; empty after a success.
    juce::String getLastError() const;

    // The file name that stands for a lock name: ASCII letters, digits, '-',
    // '_' and '.' stay as they are, every other byte of the UTF-8 text becomes
    // "%XX"; then ".lock". So names such as "Local\Tarvelo-MidiOut-..." map to
    // one plain file in the folder and distinct names never share a file.
    static juce::String lockFileNameFor (const juce::String& lockName);

    // Holds the lock for its own lifetime (or until release()).
    class ScopedHold final
    {
    public:
        ScopedHold (NamedLock& lockToHold, int timeoutMs)
            : lock (lockToHold), held (lockToHold.enter (timeoutMs)) {}
        ~ScopedHold() { release(); }

        ScopedHold (const ScopedHold&) = delete;
        ScopedHold& operator= (const ScopedHold&) = delete;

        bool isHeld() const noexcept { return held; }
        explicit operator bool() const noexcept { return held; }

        void release()
        {
            if (held)
            {
                held = false;
                lock.exit();
            }
        }

    private:
        NamedLock& lock;
        bool held;
    };

private:
    enum class Attempt { held, busy, failed };
    Attempt attemptLocked();

    const juce::String name;
    const juce::File lockFile;

    // Guarded by the mutex of the process's file-lock table (ProcessFileLocks).
    int holds = 0;
    std::uint64_t heldDevice = 0;
    std::uint64_t heldInode = 0;
    juce::String lastError;
};

} // namespace tarvelo::platform
