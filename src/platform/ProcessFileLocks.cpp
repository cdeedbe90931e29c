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
    ++found->second.holders;
    return true;
}

void ProcessFileLocks::adopt (Key file, int fd)
{
    entries[file] = Entry { fd, 1 };
}

void ProcessFileLocks::leave (Key file)
{
    const auto found = entries.find (file);
    if (found == entries.end() || --found->second.holders > 0)
        return;
    ::flock (found->second.fd, LOCK_UN);
    ::close (found->second.fd); // the flock goes with its descriptor
    entries.erase (found);
}

} // namespace tarvelo::platform
