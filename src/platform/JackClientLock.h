#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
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
    // Set only by libjack's notification thread of this client when its
    // server went; the thread then waits in our callback until the close
    // ends it (see JackClientLock).
    std::atomic<bool> lossNoticed { false };
    // The client's process thread, once activated with a process callback
    // (none: zero); `processThreadKnown` is false when libjack cannot say.
    // libjack may tell of a loss on that thread too, which must go on.
    std::atomic<jack_native_thread_t> processThread { 0 };
    std::atomic<bool> processThreadKnown { true };
    // Active (JackClientLock::activate, until JackClientLock::deactivate or
    // the close): the server tells it of every port registered or gone.
    std::atomic<bool> active { false };
    // A close of the client while its server runs holds its notification
    // thread in our own callback first (`closeWanted`); the thread tells it
    // is there (`heldForClose`) and waits for the close to end it.
    std::atomic<bool> closeWanted { false };
    std::atomic<bool> heldForClose { false };
    // Told right after `serverLost` is set, on whichever thread set it
    // (libjack's own among them): it may only flag and wake, holding no lock
    // and allocating nothing. Set before `keep`.
    void (*lossFlagged) (void*) = nullptr;
    void* lossFlaggedArg = nullptr;
    // The owner's own port-registration callback, if it wants one: a client
    // has only one, which the lock takes (see `watch`), passing every notice
    // on to this one until the client closes. Set before `keep`.
    JackPortRegistrationCallback ownerPortRegistration = nullptr;
    void* ownerPortRegistrationArg = nullptr;
    // Set by an owner that can let go of the client without closing it:
    // such an owner never frees this record, nor anything its callbacks
    // reach, once the client was abandoned. Its libjack calls that wait for
    // the server are then bounded (see JackClientLock). Set before `keep`.
    bool mayBeAbandoned = false;
    // The server did not answer one of those calls in time: `client` is
    // null, `serverLost` set, and the client is closed later, on another
    // thread, if the server answers again. libjack may still use it, and
    // this record, at any time.
    std::atomic<bool> abandoned { false };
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
// own notification thread has told of the loss, or after two seconds for a
// client that never hears of it (its server went while it was being
// opened). A server that stops in order tells its clients before it ends
// their connections, and their notification threads would then go on
// handling the notices of the other clients it lets go, under libjack's
// lock: so the thread that told of the loss waits in our callback, holding
// nothing, until the close ends it. A
// client whose server still runs (a device replaced or let go of, a
// look-up's own client) is closed only once its notification thread waits
// in a callback of ours, where the cancel finds it holding nothing: the
// close makes the client quiet (inactive, no other callbacks, no ports),
// activates it again, registers a port, and the port's registration notice
// (which every client with the callback receives, its own included) holds
// the thread there. Any other client's registration at that moment holds
// it just as well. A held thread reads no further notices, and the server
// stops once a few wait for it, so the client must cause few by then. When
// the server goes before the thread is held (the activation or the
// registration fails), the client is closed as a lost server's client.
//
// A server may also stop answering without going (stopped by a signal, or
// hung): libjack's calls that wait for its answer (an open, an activation, a
// deactivation, a port registration, a close) then wait for good. The calls
// of an open, and those on a kept client whose owner allows it
// (`mayBeAbandoned`), run on a helper thread that is waited for a bounded
// time. One that does not return in that time leaves the server taken for
// one that does not answer: no further open is tried until that call
// returns, and the client it was made on is abandoned (told as a lost
// server's, never freed), then closed once the server answers again.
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
    // shutdown and port registration callbacks: call before activating it).
    void keep (KeptJackClient& kept);
    // Activates the kept client; false when libjack reports a failure, and
    // then no process thread of the client runs on: libjack starts that
    // thread and waits about a second for it to run, and on a busy machine
    // it may start later, after libjack reported the activation failed and
    // without libjack ever ending it (its deactivation and close end only
    // the thread of an active client), so that it would read the client
    // after its close. `beforeDeactivating` runs before the deactivation
    // that ends a thread libjack does know of (a device parks it there).
    bool activate (KeptJackClient& kept, const std::function<void()>& beforeDeactivating = nullptr);

    // Deactivates the kept client (its holder parks its process callback
    // first). False when its server did not answer in time: the client was
    // abandoned (see above).
    bool deactivate (KeptJackClient& kept) const;

    // Runs `call`, which waits for the kept client's server (a port's
    // unregistration), on the client: bounded when the owner allows it;
    // false, and the client abandoned, when the server did not answer in
    // time. `call` gets the client and may run on another thread, after
    // this returned: it holds nothing of the caller's.
    bool callOnClient (KeptJackClient& kept, std::function<void (jack_client_t*)> call) const;

    // Closes a kept client unless that already happened, and forgets it.
    // Its holder deactivates it and unregisters its ports first. While the
    // server does not answer, an inactive client of an owner that frees its
    // record is closed on a record of its own, which stays with libjack if
    // the close is given up on (an inactive client's callbacks are set
    // without the server).
    void release (KeptJackClient& kept);

    // How long a bounded call waits for the server's answer.
    static constexpr int serverAnswerWaitMs = 1500;

    // Whether an active kept client of a server not known lost is open: the
    // server then tells this process of every port registered or gone (see
    // addPortNotice). Takes the lock itself: not while one is held.
    static bool arePortChangesTold();

    // An eventfd written to (one each time) whenever an active kept client
    // hears of a port registered or gone on its server, and whenever a kept
    // client is activated, deactivated, let go or hears that its server went
    // (what arePortChangesTold answers may then have changed). The writes
    // come on libjack's notification threads too. False when the process
    // has as many as it takes (eight). Removed before it is closed.
    static bool addPortNotice (int eventFd);
    static void removePortNotice (int eventFd);

    // The kept client, or null once it was closed (by anyone).
    static jack_client_t* clientOf (const KeptJackClient& kept) noexcept { return kept.client.load(); }

private:
    // The client's loss and close callbacks point at `kept`.
    static void watch (KeptJackClient& kept, jack_client_t* client);

    std::unique_lock<std::mutex> lock;
    // The client opened by lookUpClient(), closed with the lock; its record
    // is left to libjack when its server did not answer the close.
    KeptJackClient* lookUp = nullptr;

    JUCE_DECLARE_NON_COPYABLE (JackClientLock)
};

} // namespace tarvelo::platform
