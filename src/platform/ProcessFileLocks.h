#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace tarvelo::platform
{

// The flock()s this process holds: one descriptor per locked file, keyed by
// the file's device and inode, with the number of holders that share it.
// A flock belongs to an open file description, so a second open() of a file
// this process already locks would be refused by the process's own lock;
// every lock this process takes on a file (NamedLock, ExclusiveFileLock,
// whichever object or thread) therefore joins the one descriptor kept here.
// The last holder to leave unlocks and closes it. That close also drops every
// POSIX record lock the process holds on the file (SQLite's among them).
//
// One table per process (shared()). Callers take its mutex and make their
// calls while they hold it, so that looking a file up, locking it and
// recording it is one step to every other thread. Any thread.
class ProcessFileLocks final
{
public:
    struct Key
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        auto operator<=> (const Key&) const = default;
    };

    static ProcessFileLocks& shared();

    // Held around every call below.
    std::mutex& mutex() noexcept { return tableMutex; }

    // One more holder of the file's lock when this process holds it; false
    // (and nothing changes) when it does not. A yielded file's descriptor is
    // locked again first; false when another process holds it now.
    bool join (Key file);
    // Records `fd`, whose open file description holds the file's flock, with
    // one holder; the table owns the descriptor from then on. A yielded
    // file's old descriptor stays open beside it until the last holder leaves.
    void adopt (Key file, int fd);
    // One holder fewer; the last one unlocks and closes the descriptor.
    // Nothing for a file this process does not hold.
    void leave (Key file);
    // Unlocks the file for other processes but keeps its descriptor (and so
    // the process's POSIX record locks, SQLite's among them) and its holders
    // until they leave. Nothing for a file this process does not hold.
    void yield (Key file);

private:
    struct Entry
    {
        int fd = -1;
        int holders = 0;
        bool yielded = false;
        std::vector<int> keptOpen; // descriptors of earlier, yielded holds
    };

    std::mutex tableMutex;
    std::map<Key, Entry> entries;
};

} // namespace tarvelo::platform
