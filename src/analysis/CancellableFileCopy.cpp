#include "analysis/CancellableFileCopy.h"

#include "platform/AtomicRename.h"
#include "platform/FileIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo
{

namespace
{
constexpr int copyBlockBytes = 262144;
constexpr int copyWriteBufferBytes = 16384;
// How long the copy waits for a pipe's next data before it asks about a
// cancel again.
constexpr int waitForDataMs = 100;

bool cancelled (const std::function<bool()>& isCancelled)
{
    return isCancelled && isCancelled();
}
} // namespace

bool copyFileWithCancel (const juce::File& source, const juce::File& destination,
                         const std::function<bool()>& isCancelled)
{
    if (cancelled (isCancelled))
        return false;
    // A regular file, or a named pipe that a writer may still be filling;
    // never a device, which may never end (/dev/zero). The source is opened
    // without waiting: opening a pipe waits for its writer, and the copy
    // waits for data below, asking about a cancel all the while.
    const auto path = source.getFullPathName();
    if (! platform::isRegularFileOrPipe (source))
        return false;
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (::fstat (fd, &opened) != 0 || ! (S_ISREG (opened.st_mode) || S_ISFIFO (opened.st_mode)))
    {
        ::close (fd);
        return false;
    }
    const bool ok = [&]
    {
        juce::FileOutputStream out (destination, copyWriteBufferBytes);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> block (copyBlockBytes);
        for (;;)
        {
            if (cancelled (isCancelled))
                return false;
            // A pipe with nothing in it yet (or whose writer has not come):
            // look again shortly. A regular file is always ready.
            pollfd ready { fd, POLLIN, 0 };
            const int polled = ::poll (&ready, 1, waitForDataMs);
            if (polled == 0 || (polled < 0 && errno == EINTR))
                continue;
            if (polled < 0)
                return false;
            const auto got = ::read (fd, block.get(), (size_t) copyBlockBytes);
            if (got < 0)
            {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return false;
            }
            if (got == 0)
                break; // the end of the file, or the pipe's writer is done
            if (! out.write (block.get(), (size_t) got))
                return false;
        }
        if (cancelled (isCancelled))
            return false;
        out.flush();
        return ! out.getStatus().failed();
    }();
    ::close (fd);
    if (! ok)
        return false;
    // The copy is what the library will record as the asset's file: it must
    // survive a power loss as soon as this returns, and so must its entry in
    // its (usually new) folder and that folder's own entry. Some file
    // systems refuse to sync a folder; that alone does not fail the copy.
    if (! platform::syncFileToDisk (destination))
        return false;
    const auto folder = destination.getParentDirectory();
    platform::syncFolderToDisk (folder);
    platform::syncFolderToDisk (folder.getParentDirectory());
    return true;
}

} // namespace tarvelo
