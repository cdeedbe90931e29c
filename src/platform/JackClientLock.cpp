#include "platform/JackClientLock.h"

#include "platform/JackLibrary.h"
#include "platform/JackServerPresence.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
struct Clients
{
    std::mutex mutex;
    std::vector<KeptJackClient*> kept; // under the mutex
};

Clients& clients()
{
    static Clients c;
    return c;
}

// The eventfds told of port changes (JackClientLock::addPortNotice), in
// slots that libjack's threads read without a lock: one of them tells of a
// server's loss, where it may hold none (see onLossOfKeptClient). A slot is
// free at -1; a removal waits until no write that may have read its
// descriptor is still under way, so nothing is written to a descriptor
// that its owner has closed.
constexpr int portNoticeSlots = 8;
std::atomic<int> portNoticeFds[portNoticeSlots] = { -1, -1, -1, -1, -1, -1, -1, -1 };
std::atomic<int> portNoticeWriters { 0 };

void tellPortNotices() noexcept
{
    portNoticeWriters.fetch_add (1);
    for (auto& slot : portNoticeFds)
        if (const int fd = slot.load(); fd >= 0)
        {
            const eventfd_t one = 1;
            [[maybe_unused]] const auto written = ::write (fd, &one, sizeof one);
        }
    portNoticeWriters.fetch_sub (1);
}

// Set by libjack's thread of any client of ours whose server went; read and
// cleared under the lock. libjack marks its own state at the same moment,
// just before it calls the callback.
std::atomic<bool> serverLossSeen { false };

void onLossOfOpening (jack_status_t, const char*, void*)
{
    serverLossSeen.store (true);
}

// Keeps libjack's notification thread in our callback, holding none of
// libjack's locks, until the client's close cancels it (sleep is a
// cancellation point). Never returns.
[[noreturn]] void waitForCloseToCancelThisThread()
{
    for (;;)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Whether the calling thread is the client's process thread (which tells
// of a loss it meets in a cycle, and must go on to end), or may be: only
// libjack's notification thread waits for the close.
bool mayBeProcessThread (const KeptJackClient& kept)
{
    if (! kept.processThreadKnown.load())
        return true;
    const auto process = kept.processThread.load();
    return process != 0 && ::pthread_equal (process, ::pthread_self()) != 0;
}

// libjack's thread that tells of the loss. A server stopped in order tells
// first (a notice of its own) and lets its clients go after: the
// notification thread would go on to handle those departures under
// libjack's process-wide lock, where the close's cancel could find it and
// leave that lock held for good. So it waits here, holding nothing, until
// the close cancels it; after a connection that broke it would have ended
// anyway.
void onLossOfKeptClient (jack_status_t, const char*, void* arg)
{
    auto* kept = static_cast<KeptJackClient*> (arg);
    const bool park = ! mayBeProcessThread (*kept);
    kept->serverLost.store (true);
    serverLossSeen.store (true);
    // Before the notice: once it is given, the owner may close and free `kept`.
    if (kept->lossFlagged != nullptr)
        kept->lossFlagged (kept->lossFlaggedArg);
    tellPortNotices();
    kept->lossNoticed.store (true);
    if (! park)
        return;
    // `kept` may be gone once its owner closed the client: not read again.
    waitForCloseToCancelThisThread();
}

// libjack's notification thread of a client whose close is wanted waits
// here until that close cancels it: no lock of libjack's is held in a
// callback. Registrations seen at any other time go on to the owner's own
// callback, if it has one.
void onPortRegistration (jack_port_id_t port, int registered, void* arg)
{
    auto* kept = static_cast<KeptJackClient*> (arg);
    if (! kept->closeWanted.load())
    {
        if (kept->ownerPortRegistration != nullptr)
            kept->ownerPortRegistration (port, registered, kept->ownerPortRegistrationArg);
        if (kept->active.load())
            tellPortNotices();
        return;
    }
    kept->heldForClose.store (true);
    waitForCloseToCancelThisThread();
}

// After a failed activation (see JackClientLock::activate): a deactivation
// ends the process thread of a client libjack took for active and forgets
// it; a thread libjack still names after that started too late for the
// activation, waits for cycles that never come, and is ended here as libjack
// ends its own (a cancel, then a join). It never ran a callback of ours: the
// server never activated the client.
void endProcessThreadOfFailedActivation (jack_client_t* client)
{
    const auto& jack = JackLibrary::get();
    jack.deactivate (client);
    if (jack.clientThreadId == nullptr)
        return;
    if (const auto thread = jack.clientThreadId (client); thread != 0)
    {
        ::pthread_cancel (thread);
        ::pthread_join (thread, nullptr);
    }
}

// How long a close waits for a client's notification thread to tell of its
// server's loss: the notice comes as soon as that thread runs, which a busy
// machine may delay; the bound is for a client that never hears of it.
constexpr int lossNoticeWaitMs = 2000;

// Waits until the client's notification thread has told of its server's
// loss (bounded, see above): after the notice that thread ends without
// touching libjack's locks again, so the close's cancel finds it holding
// nothing.
void waitForLossNotice (KeptJackClient& kept)
{
    for (int waited = 0; waited < lossNoticeWaitMs && ! kept.lossNoticed.load(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Closes a client whose server still answered at the last look, with its
// notification thread held in onPortRegistration (see JackClientLock). A
// server that goes meanwhile tells so on that same thread, which then ends.
// The held thread reads no notices, and the server waits once a few are
// queued for it: so the client first goes quiet (inactive, without its
// other callbacks; its holder unregistered its ports), and only then comes
// back for the one registration that holds the thread.
void closeWhileServerRuns (KeptJackClient& kept, jack_client_t* client)
{
    const auto& jack = JackLibrary::get();
    kept.active.store (false);
    jack.deactivate (client);
    jack.setProcessCallback (client, nullptr, nullptr);
    jack.setPortConnectCallback (client, nullptr, nullptr);
    jack.setXrunCallback (client, nullptr, nullptr);
    kept.heldForClose.store (false);
    kept.closeWanted.store (true);
    // Without a process callback the activation starts no process thread.
    const bool holdAsked = jack.activate (client) == 0
                        && jack.portRegister (client, "closing", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) != nullptr;
    if (holdAsked)
    {
        // Bounded for a server that stopped answering without a word.
        for (int waited = 0; waited < 3000 && ! kept.heldForClose.load() && ! kept.lossNoticed.load(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Not held: the server went since the last look (the activation or the
    // registration failed, or the thread told of the loss). The thread may
    // then still be handling the notices a going server sends (other
    // clients leaving), under libjack's lock: it is closed as a lost
    // server's client is, once it told of the loss.
    if (! kept.heldForClose.load())
        waitForLossNotice (kept);
    jack.clientClose (client);
}

// Closes a client in the way its server's state allows; see JackClientLock.
void closeClient (KeptJackClient& kept, jack_client_t* client);

// A kept client of a lost server closes once its notification thread has
// told of the loss, so that libjack's close never cancels that thread while
// it holds libjack's lock.
void closeAfterOwnNotice (KeptJackClient& kept, jack_client_t* client)
{
    waitForLossNotice (kept);
    JackLibrary::get().clientClose (client);
}

void closeClient (KeptJackClient& kept, jack_client_t* client)
{
    if (kept.serverLost.load() || kept.lossNoticed.load())
        closeAfterOwnNotice (kept, client);
    else
        closeWhileServerRuns (kept, client);
}

// Whether the client's server still answers a request: libjack's notice of
// a loss comes on its own thread, which a busy machine may run late.
bool serverAnswers (jack_client_t* client)
{
    const auto& jack = JackLibrary::get();
    if (jack.getUuidForClientName == nullptr)
        return true;
    char* uuid = jack.getUuidForClientName (client, jack.getClientName (client));
    if (uuid == nullptr)
        return false;
    jack.freeMemory (uuid);
    return true;
}

// Under the lock: the kept clients of a lost server close before libjack
// frees them in its next open. Before a new client opens (`askServer`),
// they are also asked whether their server still answers: libjack keeps the
// shared memory of one server for the whole process until its last client
// closes, so a client opened on a server that came back while a client of
// the former one is still open sees that server's dead ports and never runs
// (the recovery watchdog replaces a device whose callbacks stalled before
// libjack told of the loss).
void closeClientsOfLostServer (bool askServer = false)
{
    bool lost = serverLossSeen.exchange (false);
    if (! lost && askServer)
        for (auto* kept : clients().kept)
            if (auto* client = kept->client.load(); client != nullptr && ! kept->serverLost.load())
            {
                // All kept clients are of one server: one answer tells for all.
                lost = ! serverAnswers (client);
                break;
            }
    if (! lost)
        return;
    for (auto* kept : clients().kept)
        if (auto* client = kept->client.exchange (nullptr))
        {
            kept->serverLost.store (true);
            if (kept->lossFlagged != nullptr)
                kept->lossFlagged (kept->lossFlaggedArg);
            closeAfterOwnNotice (*kept, client);
        }
    clients().kept.clear();
    tellPortNotices();
}
} // namespace

JackClientLock::JackClientLock() : lock (clients().mutex)
{
}

JackClientLock::~JackClientLock()
{
    if (auto* client = lookUp.client.exchange (nullptr))
        closeClient (lookUp, client);
}

jack_client_t* JackClientLock::open (const juce::String& name)
{
    const auto& jack = JackLibrary::get();
    if (! jack.loaded())
        return nullptr;
    closeClientsOfLostServer (true);
    // With no server listening, libjack's open would only set up and tear
    // down its process-wide state (see JackServerPresence.h).
    if (! jackServerMayBeRunning (reinterpret_cast<const void*> (jack.clientOpen)))
        return nullptr;
    jack_status_t status {};
    auto* client = jack.clientOpen (name.toRawUTF8(), JackNoStartServer, &status);
    if (client != nullptr)
        jack.onInfoShutdown (client, onLossOfOpening, nullptr);
    return client;
}

jack_client_t* JackClientLock::lookUpClient()
{
    closeClientsOfLostServer();
    if (auto* client = lookUp.client.load())
        return client;
    for (auto* kept : clients().kept)
        if (auto* client = kept->client.load(); client != nullptr && ! kept->serverLost.load())
            return client;
    if (auto* client = open ("tarvelo-lookup"))
    {
        lookUp.client.store (client);
        watch (lookUp, client);
    }
    return lookUp.client.load();
}

void JackClientLock::keep (KeptJackClient& kept)
{
    auto* client = kept.client.load();
    if (client == nullptr)
        return;
    watch (kept, client);
    clients().kept.push_back (&kept);
}

void JackClientLock::watch (KeptJackClient& kept, jack_client_t* client)
{
    kept.serverLost.store (false);
    kept.lossNoticed.store (false);
    kept.processThread.store (0);
    kept.processThreadKnown.store (true);
    kept.closeWanted.store (false);
    kept.heldForClose.store (false);
    kept.active.store (false);
    const auto& jack = JackLibrary::get();
    jack.onInfoShutdown (client, onLossOfKeptClient, &kept);
    jack.setPortRegistrationCallback (client, onPortRegistration, &kept);
}

bool JackClientLock::activate (KeptJackClient& kept, const std::function<void()>& beforeDeactivating)
{
    auto* client = kept.client.load();
    if (client == nullptr)
        return false;
    const auto& jack = JackLibrary::get();
    // Until its process thread is known, a loss told meanwhile may come on
    // it: no thread waits for the close then.
    kept.processThreadKnown.store (false);
    if (jack.activate (client) == 0)
    {
        // A client without a process callback has no process thread (0).
        if (jack.clientThreadId != nullptr)
        {
            kept.processThread.store (jack.clientThreadId (client));
            kept.processThreadKnown.store (true);
        }
        kept.active.store (true);
        tellPortNotices();
        return true;
    }
    if (beforeDeactivating)
        beforeDeactivating();
    endProcessThreadOfFailedActivation (client);
    return false;
}

void JackClientLock::deactivate (KeptJackClient& kept) const
{
    if (auto* client = kept.client.load())
    {
        kept.active.store (false);
        JackLibrary::get().deactivate (client);
        tellPortNotices();
    }
}

void JackClientLock::release (KeptJackClient& kept)
{
    auto& all = clients().kept;
    all.erase (std::remove (all.begin(), all.end(), &kept), all.end());
    const bool wasActive = kept.active.exchange (false);
    if (auto* client = kept.client.exchange (nullptr))
        closeClient (kept, client);
    if (wasActive)
        tellPortNotices();
}

bool JackClientLock::arePortChangesTold()
{
    const JackClientLock lock;
    for (auto* kept : clients().kept)
        if (kept->client.load() != nullptr && ! kept->serverLost.load() && kept->active.load())
            return true;
    return false;
}

bool JackClientLock::addPortNotice (int eventFd)
{
    for (auto& slot : portNoticeFds)
        if (int expected = -1; slot.compare_exchange_strong (expected, eventFd))
            return true;
    return false;
}

void JackClientLock::removePortNotice (int eventFd)
{
    for (auto& slot : portNoticeFds)
        if (int expected = eventFd; slot.compare_exchange_strong (expected, -1))
            break;
    while (portNoticeWriters.load() != 0)
        std::this_thread::yield();
}

} // namespace tarvelo::platform
