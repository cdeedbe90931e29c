#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace tarvelo::platform
{

// A JACK client kept open past one look-up (a device's), known to every
// JackClientLock of the process while it is open. `client` is null once
// closed, whoever closed it; `serverLost` is set when its server went (by
// libjack's thread) or when another opener had to close it for that reason.
// Owned by the device, at a fixed address while its client is open.
struct KeptJackClient
{
    std::atomic<jack_client_t*> client { nullptr };
    std::atomic<bool> serverLost { false };
    // Set only by libjack's notification thread of this client, as the last
    // thing it does before it ends after its server went.
    std::atomic<bool> lossNoticed { false };
};

// The one lock over the JACK clients of this process, held while a client
// opens, closes or is used outside libjack's own threads.
//
// libjack keeps one table of the clients of a process. Once any of them saw
// its server go, the next jack_client_open of the process, from whatever
// thread (a device scan, the endpoint watcher's look-up, a device opening
// again), first closes and frees every client still open: a device holding
// one would later close freed memory. So every client opens here, and an
// open that follows a server loss first closes the kept clients itself,
// exactly once, and tells their owners through `serverLost`. Kept clients
// are used under a lock too, so that no other thread closes them during a
// call. Never on libjack's own threads (its callbacks only flag).
//
// Look-ups (device scans, the endpoint watcher) borrow a kept client while
// one is open, and open a client of their own only when none is: libjack's
// close cancels the client's notification thread asynchronously, and a
// thread cancelled while it handles another client's arrival or departure
// leaves libjack's process-wide lock held for good, so that the next close
// (a device's, after a server loss) waits forever. A look-up opening and
// closing a client every second while a device plays made that likely.
// For the same reason a kept client of a lost server is closed only once its
// own notification thread has told of the loss (that thread then ends
// without touching the lock again), or after half a second for a client
// that never hears of it (its server went while it was being opened).
class JackClientLock final
{
public:
    JackClientLock();
    ~JackClientLock();

    // A new client asking for this name (JACK may add a suffix), without
    // starting a server; null when none answers. Keep it (keep()).
    jack_client_t* open (const juce::String& name);

    // A client to look at the server's ports with while this lock lives: a
    // kept client whose server is not known lost, else one opened for this
    // lock and closed with it; null when no server answers. Never close it.
    jack_client_t* lookUpClient();

    // Keeps the client in `kept.client` open past this lock until release();
    // its loss is flagged in `kept.serverLost` (the client takes libjack's
    // shutdown callback: call before activating it).
    void keep (KeptJackClient& kept);
    // Closes a kept client unless that already happened, and forgets it.
    void release (KeptJackClient& kept);

    // The kept client, or null once it was closed (by anyone).
    static jack_client_t* clientOf (const KeptJackClient& kept) noexcept { return kept.client.load(); }

private:
    std::unique_lock<std::mutex> lock;
    jack_client_t* lookUp = nullptr; // opened by lookUpClient(), closed with the lock

    JUCE_DECLARE_NON_COPYABLE (JackClientLock)
};

} // namespace tarvelo::platform
