/*
 * Keeps one inotify descriptor with a watch on one folder, and turns its queued events into a yes
 * or no. Setting a folder marks a change as pending; each query then drains the queue without
 * blocking and, when the watch is missing or no longer reliable, tries to set it again on the
 * stored path.
 */
#include "platform/FolderChangeWatch.h"

#include <cerrno>
#include <utility>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarvelo::platform
{

namespace
{
// IN_ONLYDIR is no event but a condition: adding the watch fails when the path names something
// other than a folder.
constexpr std::uint32_t entryEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_ATTRIB
                                      | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

FolderChangeWatch::~FolderChangeWatch()
{
    close();
}

void FolderChangeWatch::close()
{
    // Closing the descriptor also drops its watch and unread events, so none from the former
    // folder reach the next one.
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    watchId = -1;
}

void FolderChangeWatch::watch (const juce::File& folderToWatch)
{
    close();
    folder = folderToWatch;
    // Covers whatever happened in the folder before the watch was in place.
    pending = true;
    addWatch();
}

bool FolderChangeWatch::addWatch()
{
    if (fd < 0)
        fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || folder == juce::File())
        return false;
    // When this fails the descriptor stays open, and the next query tries again with it.
    watchId = ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), entryEvents);
    return watchId >= 0;
}

bool FolderChangeWatch::mayHaveChanged()
{
    bool changed = std::exchange (pending, false);
    bool rewatch = watchId < 0;
    if (fd >= 0)
    {
        // Aligned because events are read in place through a cast, and large enough for an event
        // with the longest file name.
        alignas (inotify_event) char buffer[4096];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            // An empty queue ends the loop here, since the descriptor is non-blocking.
            if (got <= 0)
                break;
            changed = true;
            for (ssize_t at = 0; at + (ssize_t) sizeof (inotify_event) <= got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                // The folder went (or was moved away), the kernel dropped the
                // watch, or reports were lost: watch the path afresh.
                if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) != 0)
                    rewatch = true;
                // Events vary in size: a 16-byte header followed by `len` bytes of padded name, so
                // one with a len of 16 moves on by 32.
                at += (ssize_t) sizeof (inotify_event) + (ssize_t) event->len;
            }
        }
    }
    if (rewatch)
    {
        if (watchId >= 0 && fd >= 0)
            ::inotify_rm_watch (fd, watchId);
        watchId = -1;
        addWatch();
        // True even when no watch could be set, so the caller lists the folder itself.
        changed = true;
    }
    return changed;
}

} // namespace tarvelo::platform
