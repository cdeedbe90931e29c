/*
 * Turns kernel and libjack events into one question, whether audio endpoints may have changed, for
 * a thread that waits on the descriptors. An inotify descriptor carries the ALSA and JACK folder
 * events, and an eventfd carries JACK port notices; either may be missing and the other still
 * works. takeNotices empties both, then moves the watches to whatever exists now, since a watch
 * follows the inode and not the path. The tellsOf methods answer from the watches as they stand,
 * so their answers can change after a takeNotices.
 */
#include "platform/EndpointChangeNotices.h"

#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/JackServerPresence.h"

#include <cstddef>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
constexpr std::uint32_t alsaEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                     | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t parentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
constexpr std::uint32_t jackEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
constexpr std::uint32_t entryEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// What says that a watch no longer covers its path: the thing was deleted or moved away, or the
// kernel dropped the watch (IN_IGNORED).
constexpr std::uint32_t watchEnded = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;

class InotifyEndpointNotices final : public IEndpointChangeNotices
{
public:
    explicit InotifyEndpointNotices (EndpointNoticeSources s) : sources (std::move (s))
    {
        inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd >= 0)
        {
            watchAlsaFolder();
            watchJackEntries();
        }
        portNoticeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (portNoticeFd >= 0 && ! JackClientLock::addPortNotice (portNoticeFd))
        {
            ::close (portNoticeFd);
            portNoticeFd = -1;
        }
    }

    ~InotifyEndpointNotices() override
    {
        if (portNoticeFd >= 0)
        {
            // Taken off the list before the close: the number may be given to another file as soon
            // as it is closed.
            JackClientLock::removePortNotice (portNoticeFd);
            ::close (portNoticeFd);
        }
        if (inotifyFd >= 0)
            ::close (inotifyFd);
    }

    std::vector<int> descriptors() const override
    {
        std::vector<int> fds;
        for (const int fd : { inotifyFd, portNoticeFd })
            if (fd >= 0)
                fds.push_back (fd);
        return fds;
    }

    bool takeNotices() override
    {
        bool relevant = false;
        if (portNoticeFd >= 0)
        {
            eventfd_t count = 0;
            // Reading an eventfd gives its 8-byte count and sets it to 0, so many port notices
            // become one; with none waiting the read fails at once and relevant stays false.
            relevant = ::read (portNoticeFd, &count, sizeof count) == (ssize_t) sizeof count;
        }
        if (inotifyFd < 0)
            return relevant;

        bool alsaWatchEnded = false, alsaFolderMade = false, rewatchJack = false;
        const auto jackNames = sources.jackEntryNames ? sources.jackEntryNames() : juce::StringArray();
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            // The watches stay unchanged until the queue is empty, because the events still in it
            // carry the present watch numbers.
            const auto got = ::read (inotifyFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (std::size_t at = 0; at + sizeof (inotify_event) <= (std::size_t) got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                // An event is a 16-byte header and len bytes of name, padded with zeros: a
                // three-letter name takes 16, so the next event starts 32 bytes on.
                at += sizeof (inotify_event) + event->len;
                const auto name = event->len > 0 ? juce::String::fromUTF8 (event->name) : juce::String();
                // Tested first: an overflow event has wd -1, which would match a watch that is not
                // set. Notices were lost, so a change is assumed.
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                {
                    relevant = true;
                }
                else if (event->wd == alsaWatch)
                {
                    relevant = true;
                    alsaWatchEnded = alsaWatchEnded || (event->mask & watchEnded) != 0;
                }
                else if (event->wd == parentWatch)
                {
                    if (name == sources.alsaDeviceFolder.getFileName())
                        relevant = alsaFolderMade = true;
                }
                else if (event->wd == jackWatch)
                {
                    // The server's entry itself: its end. The folder: only
                    // the server's entries count.
                    if (jackWatchIsEntry || (event->mask & watchEnded) != 0 || jackNames.contains (name))
                        relevant = rewatchJack = true;
                }
            }
        }
        if (rewatchJack)
            watchJackEntries();
        // The folder of the nodes went: its parent tells of its return.
        if (alsaWatchEnded)
        {
            ::inotify_rm_watch (inotifyFd, alsaWatch);
            // A folder that was moved away still has a live watch, hence the removal; for a
            // deleted one the call fails without effect.
            alsaWatch = -1;
            watchAlsaFolder();
        }
        else if (alsaFolderMade && alsaWatch < 0)
        {
            watchAlsaFolder();
        }
        return relevant;
    }

    bool tellsOfAlsaChanges() const override { return alsaWatch >= 0 || parentWatch >= 0; }

    bool tellsOfJackChanges() override
    {
        // All of these are needed, and a source without a jackChangesTold function counts as not
        // telling.
        return jackWatch >= 0 && portNoticeFd >= 0 && sources.jackChangesTold && sources.jackChangesTold();
    }

private:
    int addWatch (const juce::File& folder, std::uint32_t events) const
    {
        return ::inotify_add_watch (inotifyFd, folder.getFullPathName().toRawUTF8(), events);
    }

    // The folder itself when it is there, else its parent for its making;
    // the folder is tried again once the parent is watched, so that one
    // made in between is not missed.
    void watchAlsaFolder()
    {
        alsaWatch = addWatch (sources.alsaDeviceFolder, alsaEvents);
        if (alsaWatch < 0 && parentWatch < 0)
        {
            parentWatch = addWatch (sources.alsaDeviceFolder.getParentDirectory(), parentEvents);
            alsaWatch = addWatch (sources.alsaDeviceFolder, alsaEvents);
        }
        // With the folder watched, the parent's watch would wake the thread for other entries made
        // beside it.
        if (alsaWatch >= 0 && parentWatch >= 0)
        {
            ::inotify_rm_watch (inotifyFd, parentWatch);
            parentWatch = -1;
        }
    }

    // While one of the server's entries is there, that entry is watched for
    // its removal, so that other programs' entries in the folder (JACK's
    // own for every client of every server) do not wake the thread; else
    // the folder, for an entry's making. An entry made while the watch
    // changes over is found by looking again.
    void watchJackEntries()
    {
        // Three rounds at most. An entry made after the search but before the folder's watch is
        // seen by the second look and watched in the next round; one that exists but cannot be
        // watched leaves the folder's watch in place after the third.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (jackWatch >= 0)
                ::inotify_rm_watch (inotifyFd, jackWatch);
            jackWatch = -1;
            jackWatchIsEntry = false;
            const auto names = sources.jackEntryNames ? sources.jackEntryNames() : juce::StringArray();
            for (const auto& name : names)
            {
                const auto entry = sources.jackEntryFolder.getChildFile (name);
                if (entry.exists() && (jackWatch = addWatch (entry, entryEvents)) >= 0)
                {
                    jackWatchIsEntry = true;
                    return;
                }
            }
            jackWatch = addWatch (sources.jackEntryFolder, jackEvents);
            bool made = false;
            for (const auto& name : names)
                made = made || sources.jackEntryFolder.getChildFile (name).exists();
            if (! made || jackWatch < 0)
                return;
        }
    }

    const EndpointNoticeSources sources;
    int inotifyFd = -1, portNoticeFd = -1;
    int alsaWatch = -1, parentWatch = -1, jackWatch = -1;
    bool jackWatchIsEntry = false;
};

bool systemTellsOfJackChanges()
{
    const auto& jack = JackLibrary::get();
    if (! jack.loaded())
        return true;
    switch (jackServerSighting (reinterpret_cast<const void*> (jack.clientOpen)))
    {
        // A server's start makes an entry, which the watch reports; with a server already running,
        // the answer depends on a client of this process hearing its ports.
        case JackServerSighting::absent: return true;
        case JackServerSighting::cannotTell: return false;
        case JackServerSighting::present: break;
    }
    return JackClientLock::arePortChangesTold();
}
} // namespace

std::unique_ptr<IEndpointChangeNotices> makeEndpointChangeNotices (EndpointNoticeSources sources)
{
    return std::make_unique<InotifyEndpointNotices> (std::move (sources));
}

std::unique_ptr<IEndpointChangeNotices> makeSystemEndpointChangeNotices()
{
    EndpointNoticeSources sources;
    // Functions rather than values: they are asked again whenever the answer is needed, so it
    // follows servers that come and go.
    sources.jackEntryNames = [] { return jackServerEntryNames(); };
    sources.jackChangesTold = [] { return systemTellsOfJackChanges(); };
    return makeEndpointChangeNotices (std::move (sources));
}

} // namespace tarvelo::platform
