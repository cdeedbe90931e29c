/*
 * Counts holders per file identity, so that one flock serves them all: adopt records the first,
 * later ones enter through join, and the last leave gives the lock up. In between, yield can
 * release the flock without dropping the entry, and the next join has to win it back.
 */
#include "platform/ProcessFileLocks.h"

#include <sys/file.h>
#include <unistd.h>

namespace tarvelo::platform
{

ProcessFileLocks& ProcessFileLocks::shared()
{
    static ProcessFileLocks table;
    return table;
}

bool ProcessFileLocks::join (Key file)
{
    const auto found = entries.find (file);
    if (found == entries.end())
        return false;
    if (found->second.yielded)
    {
        // Non-blocking, since the caller holds the table's mutex and waiting here would stall
        // other threads; on refusal the entry stays yielded with its count unchanged.
        if (::flock (found->second.fd, LOCK_EX | LOCK_NB) != 0)
            return false;
        found->second.yielded = false;
    }
    ++found->second.holders;
    return true;
}

void ProcessFileLocks::adopt (Key file, int fd)
{
    const auto found = entries.find (file);
    if (found == entries.end())
    {
        entries[file] = Entry { fd, 1, false, {} };
        return;
    }
    // A yielded hold that another process took meanwhile and let go of
    // again: its descriptor may not close before its holders leave.
    auto& entry = found->second;
    entry.keptOpen.push_back (entry.fd);
    entry.fd = fd;
    entry.yielded = false;
    // Earlier holders still count: two of them plus this one make three, and nothing closes until
    // three have left.
    ++entry.holders;
}

void ProcessFileLocks::yield (Key file)
{
    const auto found = entries.find (file);
    if (found == entries.end() || found->second.yielded)
        return;
    ::flock (found->second.fd, LOCK_UN);
    found->second.yielded = true;
}

void ProcessFileLocks::leave (Key file)
{
    const auto found = entries.find (file);
    if (found == entries.end() || --found->second.holders > 0)
        return;
    ::flock (found->second.fd, LOCK_UN);
    ::close (found->second.fd); // the flock goes with its descriptor
    for (const int fd : found->second.keptOpen)
        ::close (fd);
    entries.erase (found);
}

} // namespace tarvelo::platform
