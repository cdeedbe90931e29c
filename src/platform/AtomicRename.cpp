/*
 * Flushes files and folders and moves finished files onto their final names. Both renames keep one
 * order: sync the content, change the name, sync the target's folder, so that after a power loss
 * the new name does not reach the disk ahead of its data. Sync failures around the name change are
 * ignored.
 */
#include "platform/AtomicRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tarvelo::platform
{
namespace
{
bool syncPath (const juce::File& path, int flags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}
} // namespace

bool syncFolderToDisk (const juce::File& folder)
{
    return syncPath (folder, O_RDONLY | O_DIRECTORY);
}

bool createFolderSyncingNewEntries (const juce::File& folder, const std::function<bool (const juce::File&)>& syncFolder)
{
    std::vector<juce::File> made;
    // Collected deepest first, before anything is created: for /a/2024/05 with only /a present,
    // made holds 05, then 2024. The parent comparison ends the walk at the root.
    for (auto f = folder; ! f.isDirectory() && f.getParentDirectory() != f; f = f.getParentDirectory())
        made.push_back (f);
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        folder.createDirectory();
        if (folder.isDirectory())
        {
            // Walked in reverse so that parents come first: /a is flushed, then /a/2024.
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                syncFolder (it->getParentDirectory());
            return true;
        }
    }
    return false;
}

bool syncFileToDisk (const juce::File& file)
{
    return syncPath (file, O_RDONLY);
}

bool renameOverAtomically (const juce::File& finished, const juce::File& target)
{
    if (! finished.existsAsFile() || target == juce::File())
        return false;
    syncPath (finished, O_RDONLY);
    if (std::rename (finished.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncFolderToDisk (target.getParentDirectory());
    return true;
}

bool renameWithoutReplacing (const juce::File& finished, const juce::File& target, bool* targetExisted)
{
    if (targetExisted != nullptr)
        *targetExisted = false;
    if (! finished.existsAsFile() || target == juce::File())
        return false;
    syncPath (finished, O_RDONLY);
    const auto from = finished.getFullPathName().toStdString();
    const auto to = target.getFullPathName().toStdString();
    // Reads errno, so it must run right after the failing call, before another can overwrite it.
    const auto refused = [&]
    {
        if (targetExisted != nullptr)
            *targetExisted = errno == EEXIST;
        return false;
    };

    if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    {
        // These codes mean the flag or the call is unsupported; others, EEXIST among them, are
        // real refusals.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return refused();
        // No RENAME_NOREPLACE here: a hard link is made only where no name is.
        if (::link (from.c_str(), to.c_str()) != 0)
            return refused();
        ::unlink (from.c_str());
    }
    syncFolderToDisk (target.getParentDirectory());
    return true;
}

} // namespace tarvelo::platform
