#include "platform/ExclusiveFileLock.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
// The locks this process holds, by (device, inode): the descriptor the flock
// lives on and how many holders share it.
struct HeldLock
{
    int fd = -1;
    int holders = 0;
};

std::mutex flockRegistryMutex;
std::map<std::pair<std::uint64_t, std::uint64_t>, HeldLock>& registry()
{
    static std::map<std::pair<std::uint64_t, std::uint64_t>, HeldLock> locks;
    return locks;
}
} // namespace

ExclusiveFileLock::~ExclusiveFileLock()
{
    release();
}

ExclusiveFileLock::Outcome ExclusiveFileLock::acquire (const juce::File& file)
{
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

    const std::lock_guard<std::mutex> guard (flockRegistryMutex);
    auto& locks = registry();
    if (auto found = locks.find ({ (std::uint64_t) st.st_dev, (std::uint64_t) st.st_ino }); found != locks.end())
    {
        ++found->second.holders;
        device = found->first.first;
        inode = found->first.second;
        held = true;
        return Outcome::acquired;
    }

    const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
    {
        error = std::strerror (errno);
        return Outcome::failed;
    }
    struct stat opened {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        error = "the file changed while it was being locked";
        ::close (fd);
        return Outcome::failed;
    }
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int code = errno;
        error = std::strerror (code);
        ::close (fd);
        return code == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::failed;
    }

    device = (std::uint64_t) opened.st_dev;
    inode = (std::uint64_t) opened.st_ino;
    locks[{ device, inode }] = HeldLock { fd, 1 };
    held = true;
    return Outcome::acquired;
}

void ExclusiveFileLock::release()
{
    if (! std::exchange (held, false))
        return;
    const std::lock_guard<std::mutex> guard (flockRegistryMutex);
    auto& locks = registry();
    const auto found = locks.find ({ device, inode });
    if (found == locks.end())
        return;
    if (--found->second.holders > 0)
        return;
    ::close (found->second.fd); // the flock goes with its descriptor
    locks.erase (found);
}

} // namespace tarvelo::platform
