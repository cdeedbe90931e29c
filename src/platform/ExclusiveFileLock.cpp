/*
 * Takes a file's flock through a table shared by the whole process, keyed by device and inode, so
 * two paths to one file meet in one entry. acquire joins an entry, or opens the file, locks it and
 * gives the descriptor to the table; release and yieldToOtherProcesses work by the remembered key
 * alone.
 */
#include "platform/ExclusiveFileLock.h"

#include "platform/ProcessFileLocks.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{

ExclusiveFileLock::~ExclusiveFileLock()
{
    release();
}

ExclusiveFileLock::Outcome ExclusiveFileLock::acquire (const juce::File& file)
{
    // Before the guard below, as release locks the same mutex, which is not recursive.
    release();
    error.clear();
    const auto* path = file.getFullPathName().toRawUTF8();

    // Never open anything but a regular file (a FIFO would block the open).
    struct stat st {};
    if (::stat (path, &st) != 0)
    {
        error = std::strerror (errno);
        return Outcome::failed;
    }
    if (! S_ISREG (st.st_mode))
    {
        error = "not a regular file";
        return Outcome::failed;
    }

    auto& locks = ProcessFileLocks::shared();
    // Held from the search to adopt, so two threads cannot both find no entry and open the file.
    const std::lock_guard<std::mutex> guard (locks.mutex());
    if (locks.join ({ (std::uint64_t) st.st_dev, (std::uint64_t) st.st_ino }))
    {
        device = (std::uint64_t) st.st_dev;
        inode = (std::uint64_t) st.st_ino;
        held = true;
        return Outcome::acquired;
    }

    const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        error = std::strerror (errno);
        return Outcome::failed;
    }
    // The path may name another file since the stat, so the open descriptor decides, and its
    // identity is the one kept.
    struct stat opened {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        error = "the file changed while it was being locked";
        ::close (fd);
        return Outcome::failed;
    }
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved because strerror and close may change errno.
        const int code = errno;
        error = std::strerror (code);
        ::close (fd);
        return code == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::failed;
    }

    device = (std::uint64_t) opened.st_dev;
    inode = (std::uint64_t) opened.st_ino;
    locks.adopt ({ device, inode }, fd);
    held = true;
    return Outcome::acquired;
}

void ExclusiveFileLock::release()
{
    if (! std::exchange (held, false))
        return;
    auto& locks = ProcessFileLocks::shared();
    const std::lock_guard<std::mutex> guard (locks.mutex());
    locks.leave ({ device, inode });
}

void ExclusiveFileLock::yieldToOtherProcesses()
{
    if (! held)
        return;
    auto& locks = ProcessFileLocks::shared();
    const std::lock_guard<std::mutex> guard (locks.mutex());
    locks.yield ({ device, inode });
}

} // namespace tarvelo::platform
