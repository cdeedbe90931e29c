#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo::platform
{

// What tells the audio endpoint watcher that an endpoint may have changed,
// so that it looks only then. Its descriptors become readable on a notice;
// takeNotices reads what they hold. What it does not tell of at the moment,
// the watcher looks at on a timer instead. Used by one thread at a time.
class IEndpointChangeNotices
{
public:
    virtual ~IEndpointChangeNotices() = default;

    // The descriptors to wait on (readable when a notice came).
    virtual std::vector<int> descriptors() const = 0;
    // Reads what came, never blocking; true when any of it may concern the
    // endpoints.
    virtual bool takeNotices() = 0;
    // Whether a card coming or going is told here now.
    virtual bool tellsOfAlsaChanges() const = 0;
    // Whether a change of JACK's endpoints is told here now.
    virtual bool tellsOfJackChanges() = 0;
};

// Where the notices come from. ALSA: the kernel's inotify on the folder of
// the sound device nodes (on its parent while it is not there, for its
// making), every entry made, removed or changed in it counting (a card's
// nodes, their permissions set by udev after them). JACK: inotify on the
// folder where a server makes its entries, only the entries named by
// `jackEntryNames` counting (the server's socket, made at its start and
// removed at its end), and libjack's notice of every port registered or gone
// through the process's active clients (JackClientLock). `jackChangesTold`
// says whether those tell of every change now.
struct EndpointNoticeSources
{
    juce::File alsaDeviceFolder { "/dev/snd" };
    juce::File jackEntryFolder { "/dev/shm" };
    std::function<juce::StringArray()> jackEntryNames;
    std::function<bool()> jackChangesTold;
};

std::unique_ptr<IEndpointChangeNotices> makeEndpointChangeNotices (EndpointNoticeSources sources);

// This machine's: /dev/snd and /dev/shm, the default JACK server's entries,
// and JACK's changes told while libjack is not there, while no server's
// socket is there (its making is a notice), or while an active client of
// ours hears the server's port notices; not while a server runs that no
// client of ours hears, nor with a libjack whose servers make no socket
// there (PipeWire's, or JACK 1's folder).
std::unique_ptr<IEndpointChangeNotices> makeSystemEndpointChangeNotices();

} // namespace tarvelo::platform
