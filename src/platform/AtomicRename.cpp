#include "platform/AtomicRename.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
void syncPath (const juce::File& path, int flags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd); // best effort: some file systems refuse it on a folder
    ::close (fd);
}
} // namespace

bool renameOverAtomically (const juce::File& finished, const juce::File& target)
{
    if (! finished.existsAsFile() || target == juce::File())
        return false;
    syncPath (finished, O_RDONLY);
    if (std::rename (finished.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncPath (target.getParentDirectory(), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace tarvelo::platform
