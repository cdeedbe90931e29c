/*
 * Reduces the files to device and inode pairs, then walks the numeric entries of /proc and the
 * descriptors under them until one matches. Because identities are compared rather than paths, a
 * file opened through another hard link still counts. The walk is not atomic: a process may open
 * or close a file behind it, so the answer describes a moment that has already passed.
 */
#include "platform/OpenFileHolders.h"

#include "platform/FileIdentity.h"

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{

namespace
{
// A /proc entry name that is a process id, else -1.
long procEntryPid (const char* name)
{
    long pid = 0;
    if (*name == 0)
        return -1;
    for (const char* c = name; *c != 0; ++c)
    {
        // The bound is tested before the multiplication: 100000000 may still take one digit,
        // giving at most 1000000009, and the next digit is refused, so the value cannot overflow.
        if (*c < '0' || *c > '9' || pid > 100000000L)
            return -1;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

bool processHoldsAny (long pid, const std::vector<FileIdentity>& wanted)
{
    const auto fdFolder = "/proc/" + std::to_string (pid) + "/fd";
    DIR* fds = ::opendir (fdFolder.c_str());
    if (fds == nullptr)
        return false; // gone, or not ours to look at
    bool found = false;
    while (! found)
    {
        const dirent* entry = ::readdir (fds);
        if (entry == nullptr)
            break;
        // Descriptor names are plain numbers too, so the pid parser also weeds out "." and ".."
        // here.
        if (procEntryPid (entry->d_name) < 0)
            continue;
        struct stat info {};
        // stat follows the descriptor's link to the open file itself.
        if (::stat ((fdFolder + "/" + entry->d_name).c_str(), &info) != 0)
            continue;
        for (const auto& id : wanted)
            if ((std::uint64_t) info.st_dev == id.device && (std::uint64_t) info.st_ino == id.inode)
                found = true;
    }
    ::closedir (fds);
    return found;
}
} // namespace

std::int64_t findProcessHoldingFiles (const std::vector<juce::File>& files, bool includeThisProcess)
{
    std::vector<FileIdentity> wanted;
    for (const auto& file : files)
        if (const auto id = fileIdentityOf (file); id.valid)
            wanted.push_back (id);
    if (wanted.empty())
        return 0;

    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return 0;
    const auto self = (long) ::getpid();
    const auto user = ::getuid();
    std::int64_t holder = 0;
    while (holder == 0)
    {
        const dirent* entry = ::readdir (proc);
        if (entry == nullptr)
            break;
        const long pid = procEntryPid (entry->d_name);
        // Zero is excluded because it means "no holder" in the result and keeps the loop going.
        if (pid <= 0 || (pid == self && ! includeThisProcess))
            continue;
        struct stat owner {};
        if (::stat (("/proc/" + std::to_string (pid)).c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        if (processHoldsAny (pid, wanted))
            holder = pid;
    }
    ::closedir (proc);
    return holder;
}

} // namespace tarvelo::platform
