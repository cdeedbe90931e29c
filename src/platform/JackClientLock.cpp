#include "platform/JackClientLock.h"

#include "platform/DetachedThreads.h"
#include "platform/JackLibrary.h"
#include "platform/JackPortNames.h"
#include "platform/JackServerPresence.h"
#include "platform/ThreadNames.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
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

// Never destroyed, as the server call threads are not: a call given up on
// may come back from libjack while the process exits, and its late close
// still takes this list.
Clients& clients()
{
    static auto* c = new Clients();
    return *c;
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

// The calls that wait for a server's answer and were given up on (see
// answeredInTime) while they still wait in libjack: while any does, the
// server is taken for one that does not answer.
std::atomic<int> unansweredCalls { 0 };

bool serverUnanswered()
{
    return unansweredCalls.load() > 0;
}

// Never destroyed nor waited for at exit: a call may wait in libjack for good.
DetachedThreads& serverCallThreads()
{
    static auto* threads = new DetachedThreads (0);
    return *threads;
}

// Runs `call` on a helper thread and waits for it at most
// JackClientLock::serverAnswerWaitMs; false when it had not returned by then
// (or no thread could start, and `call` never ran). A call given up on that
// returns later runs `afterLateReturn` on its thread, and only then stops
// counting as unanswered. Both hold only what they copied or what is never
// freed.
bool answeredInTime (std::function<void()> call, std::function<void()> afterLateReturn = nullptr)
{
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable returned;
        bool finished = false; // under the mutex
        bool givenUp = false;  // under the mutex
    };
    auto outcome = std::make_shared<Outcome>();
    const bool started = serverCallThreads().launch (
        [outcome, call = std::move (call), afterLateReturn = std::move (afterLateReturn)]
        {
            // libjack's threads that a call starts (a client's own process
            // thread among them) take this name too: the process's own, as
            // when the message thread started them, so the audio thread
            // reads as the program's in a thread list.
            setCurrentThreadOsName (program_invocation_short_name);
            call();
            bool late = false;
            {
                const std::lock_guard<std::mutex> hold (outcome->mutex);
                outcome->finished = true;
                late = outcome->givenUp;
            }
            outcome->returned.notify_all();
            if (! late)
                return;
            if (afterLateReturn)
                afterLateReturn();
            unansweredCalls.fetch_sub (1);
        });
    if (! started)
        return false;
    std::unique_lock<std::mutex> hold (outcome->mutex);
    if (outcome->returned.wait_for (hold, std::chrono::milliseconds (JackClientLock::serverAnswerWaitMs),
                                    [&] { return outcome->finished; }))
        return true;
    outcome->givenUp = true;
    unansweredCalls.fetch_add (1);
    return false;
}

// A call that waits for the kept client's server: bounded when its owner
// allows it (answeredInTime), else made here and waited for.
bool serverCall (const KeptJackClient& kept, std::function<void()> call, std::function<void()> afterLateReturn)
{
    if (! kept.mayBeAbandoned)
    {
        call();
        return true;
    }
    return answeredInTime (std::move (call), std::move (afterLateReturn));
}

// Under the lock: lets go of a kept client whose server did not answer a
// call on it in time, without closing it (that call still waits in libjack,
// holding what it holds there). Its owner hears of it as of a lost server,
// and keeps the record for libjack; the client is closed once the call
// returned (closeLate).
void abandon (KeptJackClient& kept)
{
    auto& all = clients().kept;
    all.erase (std::remove (all.begin(), all.end(), &kept), all.end());
    kept.client.store (nullptr);
    kept.active.store (false);
    kept.abandoned.store (true);
    kept.serverLost.store (true);
    if (kept.lossFlagged != nullptr)
        kept.lossFlagged (kept.lossFlaggedArg);
    tellPortNotices();
}

// A helper thread, once a call given up on returned (see abandon).
void closeLate (KeptJackClient& kept, jack_client_t* client);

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
//
// False when the server did not answer one of those calls in time (see
// serverCall): the client is then left as it is, and closed from the start
// once the call returns. A thread already held by an earlier try is closed
// at once.
bool closeWhileServerRuns (KeptJackClient& kept, jack_client_t* client)
{
    const auto closeWhenAnswered = [&kept, client] { closeLate (kept, client); };
    kept.active.store (false);
    if (! (kept.closeWanted.load() && kept.heldForClose.load()))
    {
        if (! serverCall (kept, [client]
            {
                const auto& jack = JackLibrary::get();
                jack.deactivate (client);
                jack.setProcessCallback (client, nullptr, nullptr);
                jack.setPortConnectCallback (client, nullptr, nullptr);
                jack.setXrunCallback (client, nullptr, nullptr);
            }, closeWhenAnswered))
            return false;
        kept.heldForClose.store (false);
        kept.closeWanted.store (true);
        // Without a process callback the activation starts no process thread.
        const auto holdAsked = std::make_shared<bool> (false);
        if (! serverCall (kept, [client, holdAsked]
            {
                const auto& jack = JackLibrary::get();
                *holdAsked = jack.activate (client) == 0
                          && jack.portRegister (client, "closing", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) != nullptr;
            }, closeWhenAnswered))
            return false;
        if (*holdAsked)
        {
            // Bounded for a server that stopped answering without a word.
            for (int waited = 0; waited < 3000 && ! kept.heldForClose.load() && ! kept.lossNoticed.load(); ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    // Not held: the server went since the last look (the activation or the
    // registration failed, or the thread told of the loss). The thread may
    // then still be handling the notices a going server sends (other
    // clients leaving), under libjack's lock: it is closed as a lost
    // server's client is, once it told of the loss.
    if (! kept.heldForClose.load())
        waitForLossNotice (kept);
    // A close that returns late has closed the client: nothing follows it.
    return serverCall (kept, [client] { JackLibrary::get().clientClose (client); }, nullptr);
}

// A kept client of a lost server closes once its notification thread has
// told of the loss, so that libjack's close never cancels that thread while
// it holds libjack's lock. False when the close did not return in time
// (see serverCall).
bool closeAfterOwnNotice (KeptJackClient& kept, jack_client_t* client)
{
    waitForLossNotice (kept);
    return serverCall (kept, [client] { JackLibrary::get().clientClose (client); }, nullptr);
}

// Closes a client in the way its server's state allows; see JackClientLock.
// False when its server did not answer in time.
bool closeClient (KeptJackClient& kept, jack_client_t* client)
{
    if (kept.serverLost.load() || kept.lossNoticed.load())
        return closeAfterOwnNotice (kept, client);
    return closeWhileServerRuns (kept, client);
}

// The server answered a call given up on: the abandoned client is closed as
// one of a running server (an abandoned client counts as lost only once its
// own thread told so). A server that stops answering again leaves it to the
// next late return.
//
// The owner of an abandoned client could not unregister its ports, and the
// call that returned late may have registered some: they go first, while
// the client is inactive (which tells no client of them), so that the
// activation of the close tells of none (see closeWhileServerRuns).
void closeLate (KeptJackClient& kept, jack_client_t* client)
{
    const JackClientLock lock;
    if (kept.lossNoticed.load())
    {
        closeAfterOwnNotice (kept, client);
        return;
    }
    if (! (kept.closeWanted.load() && kept.heldForClose.load())
        && ! serverCall (kept, [client]
            {
                const auto& jack = JackLibrary::get();
                jack.deactivate (client);
                const auto own = juce::String::fromUTF8 (jack.getClientName (client)) + ":";
                for (const auto& name : jackPortNames (client, nullptr, 0))
                    if (name.startsWith (own))
                        if (auto* port = jack.portByName (client, name.toRawUTF8()); port != nullptr && jack.portUnregister != nullptr)
                            jack.portUnregister (client, port);
            }, [&kept, client] { closeLate (kept, client); }))
        return;
    closeWhileServerRuns (kept, client);
}

// What libjack tells of a client kept open: see JackClientLock::watch.
void watchClient (KeptJackClient& kept, jack_client_t* client);

// Under the lock: the close of an inactive client whose owner frees its
// record with the close, while the server does not answer (no notice is on
// its way). An inactive client's callbacks are set without the server: they
// are pointed at a record of their own, which stays with libjack when the
// close is given up on (and the client is closed once the server answers).
void closeOnRecordOfItsOwn (const KeptJackClient& kept, jack_client_t* client)
{
    const auto& jack = JackLibrary::get();
    jack.setProcessCallback (client, nullptr, nullptr);
    jack.setPortConnectCallback (client, nullptr, nullptr);
    jack.setXrunCallback (client, nullptr, nullptr);
    auto* record = new KeptJackClient;
    record->mayBeAbandoned = true;
    watchClient (*record, client);
    record->lossNoticed.store (kept.lossNoticed.load());
    if (closeClient (*record, client))
        delete record;
    else
        record->abandoned.store (true);
}

// A client whose open returned only after it was given up on: nobody holds
// it, and it is closed as it would have been by its look-up (its record
// stays with libjack if the server stops answering again).
void closeLateOpened (jack_client_t* client)
{
    const JackClientLock lock;
    auto* kept = new KeptJackClient;
    kept->mayBeAbandoned = true;
    watchClient (*kept, client);
    if (closeWhileServerRuns (*kept, client))
        delete kept;
}

// Whether the client's server still answers a request: libjack's notice of
// a loss comes on its own thread, which a busy machine may run late. Nothing
// when it did not answer in time (see answeredInTime).
std::optional<bool> serverAnswers (jack_client_t* client)
{
    if (JackLibrary::get().getUuidForClientName == nullptr)
        return true;
    const auto answered = std::make_shared<bool> (false);
    if (! answeredInTime ([client, answered]
        {
            const auto& jack = JackLibrary::get();
            if (char* uuid = jack.getUuidForClientName (client, jack.getClientName (client)))
            {
                jack.freeMemory (uuid);
                *answered = true;
            }
        }))
        return std::nullopt;
    return *answered;
}

// Under the lock: the kept clients of a lost server close before libjack
// frees them in its next open. Before a new client opens (`askServer`),
// they are also asked whether their server still answers: libjack keeps the
// shared memory of one server for the whole process until its last client
// closes, so a client opened on a server that came back while a client of
// the former one is still open sees that server's dead ports and never runs
// (the recovery watchdog replaces a device whose callbacks stalled before
// libjack told of the loss). False when the server did not answer in time:
// no client may open then.
bool closeClientsOfLostServer (bool askServer = false)
{
    bool lost = serverLossSeen.exchange (false);
    if (! lost && askServer)
        for (auto* kept : clients().kept)
            if (auto* client = kept->client.load(); client != nullptr && ! kept->serverLost.load())
            {
                // All kept clients are of one server: one answer tells for all.
                const auto answers = serverAnswers (client);
                if (! answers.has_value())
                    return false;
                lost = ! *answers;
                break;
            }
    if (! lost)
        return true;
    for (auto* kept : clients().kept)
        if (auto* client = kept->client.exchange (nullptr))
        {
            kept->serverLost.store (true);
            if (kept->lossFlagged != nullptr)
                kept->lossFlagged (kept->lossFlaggedArg);
            if (! closeAfterOwnNotice (*kept, client))
                kept->abandoned.store (true);
        }
    clients().kept.clear();
    tellPortNotices();
    return true;
}
} // namespace

JackClientLock::JackClientLock() : lock (clients().mutex)
{
}

JackClientLock::~JackClientLock()
{
    if (lookUp == nullptr)
        return;
    if (auto* client = lookUp->client.exchange (nullptr); client != nullptr && ! closeClient (*lookUp, client))
        return;
    delete lookUp;
}

jack_client_t* JackClientLock::open (const juce::String& name)
{
    const auto& jack = JackLibrary::get();
    // A server that left a call unanswered is asked nothing more until it
    // answers it.
    if (! jack.loaded() || serverUnanswered())
        return nullptr;
    if (! closeClientsOfLostServer (true))
        return nullptr;
    // With no server listening, libjack's open would only set up and tear
    // down its process-wide state (see JackServerPresence.h).
    if (! jackServerMayBeRunning (reinterpret_cast<const void*> (jack.clientOpen)))
        return nullptr;
    const auto opened = std::make_shared<jack_client_t*> (nullptr);
    const std::string clientName = name.toStdString();
    if (! answeredInTime ([opened, clientName]
        {
            jack_status_t status {};
            *opened = JackLibrary::get().clientOpen (clientName.c_str(), JackNoStartServer, &status);
        }, [opened]
        {
            if (*opened != nullptr)
                closeLateOpened (*opened);
        }))
        return nullptr;
    auto* client = *opened;
    if (client != nullptr)
        jack.onInfoShutdown (client, onLossOfOpening, nullptr);
    return client;
}

jack_client_t* JackClientLock::lookUpClient()
{
    closeClientsOfLostServer();
    if (lookUp != nullptr)
        if (auto* client = lookUp->client.load())
            return client;
    for (auto* kept : clients().kept)
        if (auto* client = kept->client.load(); client != nullptr && ! kept->serverLost.load())
            return client;
    if (auto* client = open ("tarvelo-lookup"))
    {
        if (lookUp == nullptr)
        {
            lookUp = new KeptJackClient;
            lookUp->mayBeAbandoned = true;
        }
        lookUp->client.store (client);
        watch (*lookUp, client);
        return client;
    }
    return nullptr;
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
    watchClient (kept, client);
}

namespace
{
void watchClient (KeptJackClient& kept, jack_client_t* client)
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
} // namespace

bool JackClientLock::activate (KeptJackClient& kept, const std::function<void()>& beforeDeactivating)
{
    auto* client = kept.client.load();
    if (client == nullptr)
        return false;
    const auto& jack = JackLibrary::get();
    // Until its process thread is known, a loss told meanwhile may come on
    // it: no thread waits for the close then.
    kept.processThreadKnown.store (false);
    const auto result = std::make_shared<int> (-1);
    if (! serverCall (kept, [client, result] { *result = JackLibrary::get().activate (client); },
                      [&kept, client] { closeLate (kept, client); }))
    {
        // Its process thread may start once the server answers: parked first.
        if (beforeDeactivating)
            beforeDeactivating();
        abandon (kept);
        return false;
    }
    if (*result == 0)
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

bool JackClientLock::deactivate (KeptJackClient& kept) const
{
    if (kept.client.load() == nullptr)
        return true;
    kept.active.store (false);
    if (! callOnClient (kept, [] (jack_client_t* client) { JackLibrary::get().deactivate (client); }))
        return false;
    tellPortNotices();
    return true;
}

bool JackClientLock::callOnClient (KeptJackClient& kept, std::function<void (jack_client_t*)> call) const
{
    auto* client = kept.client.load();
    if (client == nullptr)
        return true;
    if (serverCall (kept, [client, call = std::move (call)] { call (client); },
                    [&kept, client] { closeLate (kept, client); }))
        return true;
    abandon (kept);
    return false;
}

void JackClientLock::release (KeptJackClient& kept)
{
    auto& all = clients().kept;
    all.erase (std::remove (all.begin(), all.end(), &kept), all.end());
    const bool wasActive = kept.active.exchange (false);
    if (auto* client = kept.client.exchange (nullptr))
    {
        if (kept.mayBeAbandoned)
        {
            if (! closeClient (kept, client))
                abandon (kept);
        }
        else if (! wasActive && serverUnanswered())
            closeOnRecordOfItsOwn (kept, client);
        else
            closeClient (kept, client);
    }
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
