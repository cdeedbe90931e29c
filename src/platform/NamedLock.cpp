/*
 * Implements a named lock as a counted hold on a per-user lock file. enter() repeats
 * attemptLocked() until it succeeds, fails for good or runs out of time, and exit() gives back one
 * hold. An attempt first looks for a hold of this object, then for one of this process in the
 * shared ProcessFileLocks table, and only then asks the kernel with flock(). The table's mutex
 * guards the holds of each object as well, so it is locked around each attempt but not while
 * waiting.
 */
#include "platform/NamedLock.h"

#include "platform/AppDataPaths.h"
#include "platform/ProcessFileLocks.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
constexpr auto pollInterval = std::chrono::milliseconds (5);

juce::String errnoText (const char* what, int error)
{
    return juce::String (what) + ": " + juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
}
} // namespace

// lockFile is built from the member `name`, not from the parameter, which has been moved from by
// then. This relies on `name` being declared before lockFile.
NamedLock::NamedLock (juce::String lockName, juce::File folder)
    : name (std::move (lockName)),
      lockFile (folder.getChildFile (lockFileNameFor (name)))
{
}

NamedLock::NamedLock (juce::String lockName)
    : NamedLock (std::move (lockName), appDataRoot())
{
}

NamedLock::~NamedLock()
{
    // Each exit() returns one hold, so the loop runs until the count this object added to the
    // table is gone.
    while (isHeld())
        exit();
}

juce::String NamedLock::lockFileNameFor (const juce::String& lockName)
{
    juce::String out;
    for (auto* p = lockName.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, so that bytes from 0x80 up give two hex digits and not a sign-extended value.
        // A backslash becomes %5C, and a percent sign itself becomes %25, which keeps an encoded
        // name from matching a literal one.
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.')
            out << (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return out + ".lock";
}

bool NamedLock::enter (int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        {
            // Released before the sleep below; otherwise other threads could neither enter nor
            // exit any named lock while this one waits.
            const std::lock_guard guard (ProcessFileLocks::shared().mutex());
            const auto result = attemptLocked();
            if (result == Attempt::held)
            {
                lastError = {};
                return true;
            }
            // A failure such as an unusable folder ends the wait at once, with the reason already
            // in lastError; only a busy lock is tried again.
            if (result == Attempt::failed)
                return false;
            lastError = "held by another process";
        }

        if (timeoutMs == 0)
            return false;
        auto wait = pollInterval;
        if (timeoutMs > 0)
        {
            // Checked after an attempt, so even a tiny time-out tries once. The last sleep is cut
            // to what is left: with 12 ms the waits are about 5, 5 and 2 ms, followed by one final
            // attempt.
            const auto left = std::chrono::milliseconds (timeoutMs)
                              - std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
            if (left <= std::chrono::milliseconds::zero())
            {
                const std::lock_guard guard (ProcessFileLocks::shared().mutex());
                lastError = "timed out after " + juce::String (timeoutMs) + " ms: held by another process";
                return false;
            }
            wait = std::min (wait, left);
        }
        std::this_thread::sleep_for (wait);
    }
}

// Makes one attempt without waiting. The caller must hold the table's mutex, since this reads and
// changes both the table and this object's holds.
NamedLock::Attempt NamedLock::attemptLocked()
{
    auto& registry = ProcessFileLocks::shared();

    // A further hold of this object only counts.
    if (holds > 0)
    {
        // The table is told of each hold too, because exit() calls leave() once for every hold
        // counted here.
        registry.join ({ heldDevice, heldInode });
        ++holds;
        return Attempt::held;
    }

    if (name.isEmpty())
    {
        lastError = "a named lock needs a name";
        return Attempt::failed;
    }

    const auto folder = lockFile.getParentDirectory();
    if (! folder.isDirectory())
    {
        if (const auto made = folder.createDirectory(); made.failed())
        {
            lastError = "cannot create the lock folder " + folder.getFullPathName() + ": " + made.getErrorMessage();
            return Attempt::failed;
        }
    }

    // O_NOFOLLOW makes the open fail on a symbolic link at this path, and O_CLOEXEC keeps a
    // program started from here from inheriting the descriptor and with it the lock.
    const auto path = lockFile.getFullPathName();
    // O_NONBLOCK only keeps a FIFO planted at the path from hanging the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        lastError = errnoText (("cannot open the lock file " + path).toRawUTF8(), errno);
        return Attempt::failed;
    }

    struct stat opened {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (fd);
        lastError = "the lock file " + path + " is not a regular file";
        return Attempt::failed;
    }

    // Device and inode identify the file itself, whatever path led to it. The table is asked
    // before flock(), which would report this process's own hold through another descriptor as
    // busy.
    const ProcessFileLocks::Key identity { (std::uint64_t) opened.st_dev, (std::uint64_t) opened.st_ino };
    if (registry.join (identity))
    {
        // Another lock of this process holds it: join that hold.
        ::close (fd);
        holds = 1;
        heldDevice = identity.device;
        heldInode = identity.inode;
        return Attempt::held;
    }

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (fd);
        // An interrupted call counts as busy, so enter() tries again if it has time left.
        if (error == EWOULDBLOCK || error == EINTR)
            return Attempt::busy;
        lastError = errnoText (("cannot lock " + path).toRawUTF8(), error);
        return Attempt::failed;
    }

    // The file may have been removed or replaced between open() and flock();
    // a lock on an unlinked file excludes nobody, so try again.
    struct stat current {};
    if (::lstat (path.toRawUTF8(), &current) != 0 || current.st_dev != opened.st_dev || current.st_ino != opened.st_ino)
    {
        ::close (fd);
        // Busy rather than failed, so that the next attempt opens whatever file is at the path by
        // then.
        return Attempt::busy;
    }

    // The mode given to open() applies only to a file it creates; one that already existed with
    // 0644, say, is narrowed here, once the lock is held.
    if ((opened.st_mode & 07777) != 0600)
        ::fchmod (fd, 0600);

    // The descriptor passes to the table and is not closed here, as closing it would drop the
    // lock.
    registry.adopt (identity, fd);
    holds = 1;
    heldDevice = identity.device;
    heldInode = identity.inode;
    return Attempt::held;
}

void NamedLock::exit()
{
    const std::lock_guard guard (ProcessFileLocks::shared().mutex());
    // An exit() without a hold must not reach the table, where it would take away a hold that
    // belongs to another object.
    if (holds == 0)
        return;
    --holds;
    ProcessFileLocks::shared().leave ({ heldDevice, heldInode });
}

bool NamedLock::isHeld() const
{
    const std::lock_guard guard (ProcessFileLocks::shared().mutex());
    return holds > 0;
}

int NamedLock::getHoldCount() const
{
    const std::lock_guard guard (ProcessFileLocks::shared().mutex());
    return holds;
}

juce::String NamedLock::getLastError() const
{
    // Returns a copy made under the mutex, since an enter() on another thread may replace the text
    // at any time.
    const std::lock_guard guard (ProcessFileLocks::shared().mutex());
    return lastError;
}

} // namespace tarvelo::platform
