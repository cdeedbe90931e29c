/*
 * Runs one MIDI output's lights on a dedicated thread that polls an IMidiTransport it does not
 * own. State, reason and three flag bits share one atomic word, so a stop and the start of a
 * transport call cannot miss each other. Callers post an open or all-off request, set lights and
 * copy port snapshots, while the thread picks these up in serviceLoop(). The order is start(), one
 * open request, requestStop(), then join(). A thread whose transport will not close cleanly parks
 * for good instead of returning.
 */
#include "midi/MidiFeedbackWorker.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <system_error>

namespace tarvelo
{

namespace
{
using Status = MidiTransportStatus;

// States only move forward or sideways in rank: ready may fall back to starting to show a new
// reason, but stopping cannot return to either.
int workerStateRank (MidiFeedbackWorker::State s) noexcept
{
    switch (s)
    {
        case MidiFeedbackWorker::created: return 0;
        case MidiFeedbackWorker::starting:
        case MidiFeedbackWorker::ready: return 1;
        case MidiFeedbackWorker::stopping: return 2;
        default: return 3;
    }
}

constexpr std::uint64_t workerFlagBits = MidiFeedbackWorker::busyBit | MidiFeedbackWorker::publishingBit | MidiFeedbackWorker::frontBit;

// The reason goes through uint32 first so that a negative one cannot sign-extend into the state
// bits: -1 fills only the low 32 bits. The flag bits of w survive unchanged.
std::uint64_t withStateAndReason (std::uint64_t w, MidiFeedbackWorker::State s, std::int32_t reason) noexcept
{
    return (w & workerFlagBits) | ((std::uint64_t) s << 32) | (std::uint32_t) reason;
}
} // namespace

MidiFeedbackWorker::MidiFeedbackWorker (MidiMillisecondClock c) : clock (std::move (c)) {}

MidiFeedbackWorker::~MidiFeedbackWorker()
{
    // Only ever freed once its thread returned (or never had one).
    if (thread.joinable())
        thread.join();
}

// Retries until the swap lands or the current state forbids it; a failed compare_exchange_weak
// reloads w, so the rules are checked again on fresh data. Dead may be set again over dead, which
// replaces its reason. With keepReason the reason argument is ignored.
bool MidiFeedbackWorker::setState (State next, std::int32_t reason, bool keepReason)
{
    auto w = word.load();
    for (;;)
    {
        const auto now = stateOf (w);
        if (now == dead && next != dead)
            return false;
        if (workerStateRank (next) < workerStateRank (now))
            return false;
        const auto r = keepReason ? reasonOf (w) : reason;
        if (word.compare_exchange_weak (w, withStateAndReason (w, next, r)))
            return true;
    }
}

// Once stopping, the reason explains why the worker ended, so ordinary callers are refused; only
// the shutdown path passes stopPath to overwrite it.
bool MidiFeedbackWorker::setReason (std::int32_t reason, bool stopPath)
{
    auto w = word.load();
    for (;;)
    {
        const auto s = stateOf (w);
        if (! stopPath && (s == stopping || s == dead))
            return false;
        if (word.compare_exchange_weak (w, withStateAndReason (w, s, reason)))
            return true;
    }
}

// Brackets every transport call together with leaveCall(). Testing the state and setting busyBit
// in one swap means a normal call cannot begin after a stop was recorded. With stopPath the test
// is reversed: only closing calls get through, and only once the state is stopping or dead.
bool MidiFeedbackWorker::enterCall (bool stopPath)
{
    auto w = word.load();
    for (;;)
    {
        const bool stopped = stateOf (w) == stopping || stateOf (w) == dead;
        if (stopped != stopPath)
            return false;
        if (word.compare_exchange_weak (w, w | busyBit))
            return true;
    }
}

void MidiFeedbackWorker::leaveCall() { word.fetch_and (~busyBit); }

// One attempt per worker: a second call returns false even after a failure. The transport is kept
// as a plain pointer and must outlive the thread.
bool MidiFeedbackWorker::start (IMidiTransport& t)
{
    if (threadMade || startFailed)
        return false;
    transport = &t;
    // Refused if requestStop() came first; run() then sees stopping and goes straight to
    // finishThread().
    setState (starting, 0);
    running = true;
    try
    {
        thread = std::thread ([this] { run(); });
        threadMade = true;
        return true;
    }
    catch (const std::system_error&)
    {
        running = false;
        startFailed = true;
        setState (dead, reasonCouldNotStart);
        return false;
    }
}

// Accepted once in a worker's life, and only when the previous request has been applied. A second
// open is refused with reasonOpenTwice, so another output needs another worker.
bool MidiFeedbackWorker::postOpenRequest (const MidiEndpointId& output, int channel, int litVelocity)
{
    const auto s = state();
    if (s == stopping || s == dead)
        return false;
    if (! output.isValid())
    {
        setReason (Status::invalidEndpoint);
        return false;
    }
    const auto p = posted.load();
    if (openRequested)
    {
        setReason (reasonOpenTwice);
        return false;
    }
    if (p != applied.load())
        return false;
    // Two slots alternate by the parity of the sequence: with posted at 4, request 5 goes to slot
    // 1. The thread reads only the slot posted names, so the slot must be filled before posted is
    // stored.
    auto& slot = slots[(size_t) ((p + 1) & 1)];
    slot.sequence = p + 1;
    slot.kind = 1;
    // Channels are 1 to 16 here; 0 becomes 1 and 20 becomes 16.
    slot.channel = channel < 1 ? 1 : std::min (channel, 16);
    slot.output = output;
    slot.litVelocity = litVelocity;
    openRequested = true;
    posted.store (p + 1);
    wakeSignal.signal();
    return true;
}

bool MidiFeedbackWorker::postAllOffRequest()
{
    const auto s = state();
    if (s == stopping || s == dead)
        return false;
    const auto p = posted.load();
    if (p != applied.load())
        return false;
    auto& slot = slots[(size_t) ((p + 1) & 1)];
    slot = FeedbackRequest {};
    slot.sequence = p + 1;
    slot.kind = 2;
    posted.store (p + 1);
    wakeSignal.signal();
    return true;
}

void MidiFeedbackWorker::requestStop()
{
    setState (stopping, 0, true);
    wakeSignal.signal();
}

// Returns true at once when there is no thread or it was already joined; a negative timeout counts
// as 0. On a timeout the worker is marked dead, but its thread may still be running, and a later
// call can still succeed if it returns.
bool MidiFeedbackWorker::join (int timeoutMs)
{
    if (! threadMade || joined)
        return true;
    {
        std::unique_lock<std::mutex> l (returnedMutex);
        returnedCondition.wait_for (l, std::chrono::milliseconds (std::max (0, timeoutMs)), [this] { return returned.load(); });
    }
    if (returned.load())
    {
        // The thread has already announced its return, so this waits only for its last few
        // instructions.
        if (thread.joinable())
            thread.join();
        joined = true;
        return true;
    }
    if (! countedWedged)
        countedWedged = true;
    setState (dead, reasonUnresponsive);
    return false;
}

bool MidiFeedbackWorker::hasFinished() const noexcept { return ! threadMade || joined || returned.load(); }

// After this the destructor no longer waits for the thread, which goes on using this object's
// members; the object must therefore stay alive as long as the thread does.
void MidiFeedbackWorker::detachThread()
{
    if (thread.joinable())
        thread.detach();
}

// Does not wait: returns false, leaving destination untouched, while a publish is under way or the
// lock is taken. The caller simply tries again later.
bool MidiFeedbackWorker::tryCopySnapshot (MidiPortSnapshot& destination)
{
    if (publishing.load() || (word.load() & publishingBit) != 0)
        return false;
    std::shared_lock<std::shared_mutex> l (snapshotLock, std::try_to_lock);
    if (! l.owns_lock())
        return false;
    // Read under the shared lock, because the front buffer is flipped only under the exclusive
    // one; it cannot change during the copy.
    const int front = (word.load() & frontBit) != 0 ? 1 : 0;
    destination = (*snapshots)[(size_t) front];
    return true;
}

void MidiFeedbackWorker::setLed (int note, int kind, std::uint32_t colour) noexcept
{
    if (note < 0 || note > 127)
        return;
    // The sequence changes on every call, so setting the same kind and colour again is still sent.
    // It sits above bit 26, the kind in bits 24 and 25, the colour below: sequence 1, kind 2,
    // colour 0xFF0000 give 0x06FF0000. Changes made between two flushes collapse into the last
    // one.
    const auto seq = ++ledSequence[(size_t) note];
    ledWords[(size_t) note].store ((seq << 26) | ((std::uint64_t) (kind & 3) << 24) | (colour & 0xFFFFFF));
}

void MidiFeedbackWorker::markReturned()
{
    {
        // Set under the mutex so that join() cannot test the flag, miss the notification and then
        // sleep through its whole timeout.
        std::lock_guard<std::mutex> g (returnedMutex);
        returned.store (true);
    }
    returnedCondition.notify_all();
}

void MidiFeedbackWorker::run()
{
    platform::setCurrentThreadOsName ("Tarvelo MIDI feedback");
    const auto s = state();
    if (s != stopping && s != dead)
    {
        // The transport starts before this thread lowers its priority: the
        // threads it starts take this thread's priority, and one of them (a
        // JACK client's process thread) runs in the server's cycle, which on
        // a server without real-time scheduling waits for it.
        bool initialised = false;
        if (enterCall())
        {
            initialised = transport->initialise();
            leaveCall();
        }
        priorityLowered = platform::lowerCurrentThreadPriority();
        if (! initialised)
            setState (dead, reasonCouldNotStart);
        else
        {
            const auto now = clock();
            if (enterCall())
            {
                const auto status = transport->startWatching();
                leaveCall();
                if (status.state == Status::failed)
                {
                    watcherFailed = true;
                    watcherRetryAt = now + watcherBackOff;
                    // A missing watcher is not fatal: the worker carries on with periodic
                    // enumeration and retries the watcher later.
                    setState (starting, Status::watcherFailed);
                }
            }
            if (enterCall())
            {
                transport->startEnumeration();
                leaveCall();
            }
            serviceLoop();
        }
    }
    finishThread();
}

void MidiFeedbackWorker::serviceLoop()
{
    for (;;)
    {
        // Requests, lights and stops signal or wait for the next timeout, so transport results are
        // polled even when nobody wakes the thread.
        wakeSignal.wait (250);
        if (state() == stopping || state() == dead)
            return;
        const auto now = clock();

        if (enterCall())
        {
            const auto w = transport->pollWatcher();
            leaveCall();
            // Only the first failure schedules a retry; later polls that still report it must not
            // push the retry time back.
            if (w.state == Status::failed && ! watcherFailed)
            {
                watcherFailed = true;
                watcherRetryAt = now + watcherBackOff;
                setReason (Status::watcherFailed);
            }
            else if (w.state == Status::ok && enterCall())
            {
                transport->startEnumeration();
                leaveCall();
            }
        }
        // A retry time of 0 means none is scheduled. Each failed retry doubles the delay up to
        // 30000 ms, so from 1000 it runs 2000, 4000, 8000, 16000, 30000.
        if (watcherFailed && watcherRetryAt != 0 && now >= watcherRetryAt)
        {
            watcherRetryAt = 0;
            if (enterCall())
            {
                const auto w = transport->startWatching();
                leaveCall();
                if (w.state == Status::ok)
                {
                    watcherFailed = false;
                    watcherBackOff = 1000;
                    if (enterCall())
                    {
                        // Port changes may have gone unnoticed while the watcher was down, so the
                        // list is read afresh.
                        transport->startEnumeration();
                        leaveCall();
                    }
                }
                else
                {
                    watcherBackOff = std::min<std::uint32_t> (watcherBackOff * 2, 30000);
                    watcherRetryAt = now + watcherBackOff;
                }
            }
        }
        if ((enumerationRetryAt != 0 && now >= enumerationRetryAt)
            || (nextPeriodicEnumeration != 0 && now >= nextPeriodicEnumeration))
        {
            // Both timers are cleared so one enumeration serves both; its result sets the next
            // one.
            enumerationRetryAt = 0;
            nextPeriodicEnumeration = 0;
            if (enterCall())
            {
                transport->startEnumeration();
                leaveCall();
            }
        }
        if (enterCall())
        {
            const auto e = transport->pollEnumeration();
            bool took = false;
            if (e.state == Status::ok)
            {
                // Readers copy only the front buffer, and only this thread flips it, so the back
                // one can be filled without the lock.
                const int back = (word.load() & frontBit) != 0 ? 0 : 1;
                took = transport->takeSnapshot ((*snapshots)[(size_t) back]);
            }
            leaveCall();
            if (e.state == Status::ok)
            {
                if (took)
                    snapshotPending = true;
                enumerationBackOff = 1000;
                // Without a watcher, polling is the only way to notice changes, hence every 2
                // seconds instead of 30.
                nextPeriodicEnumeration = now + (watcherFailed ? 2000u : 30000u);
            }
            else if (e.state == Status::failed || e.state == Status::cancelled)
            {
                setReason (Status::enumerationFailed);
                enumerationRetryAt = now + enumerationBackOff;
                enumerationBackOff = std::min<std::uint32_t> (enumerationBackOff * 2, 30000);
            }
            else if (e.state == Status::lost)
            {
                // finishThread() keeps this reason when it sets stopping again.
                setState (stopping, Status::disconnected);
                return;
            }
        }
        if (snapshotPending)
            publishSnapshot();
        applyRequest (now);
        if (openPending && enterCall())
        {
            const auto o = transport->pollOpen();
            leaveCall();
            if (o.state == Status::pending)
            {
                if (! slowOpenReported && now - openRequestedAt >= 2000)
                {
                    slowOpenReported = true;
                    setState (starting, Status::openPending);
                }
            }
            else if (o.state == Status::ok)
            {
                openPending = false;
                portOpen = true;
                setState (ready, 0);
            }
            else if (o.state == Status::failed || o.state == Status::cancelled || o.state == Status::lost)
            {
                setState (stopping, o.reason != 0 ? o.reason : (std::int32_t) Status::openFailed);
                return;
            }
        }
        if (portOpen)
            flushLeds();
        if (state() == stopping || state() == dead)
            return;
    }
}

void MidiFeedbackWorker::publishSnapshot()
{
    auto w = word.load();
    for (;;)
    {
        if (stateOf (w) == stopping || stateOf (w) == dead)
        {
            snapshotPending = false;
            return;
        }
        // Announces the publish before the lock is tried, so new readers stay away and those
        // already copying can drain. The tries are bounded so a slow reader cannot hold up the
        // lights.
        if (word.compare_exchange_weak (w, w | publishingBit))
            break;
    }
    publishing.store (true);
    bool locked = false;
    for (int attempt = 0; attempt < 4096 && ! locked; ++attempt)
    {
        locked = snapshotLock.try_lock();
        if (! locked && (attempt + 1) % 64 == 0)
            std::this_thread::yield();
    }
    if (! locked)
    {
        word.fetch_and (~publishingBit);
        publishing.store (false);
        return; // stays pending for the next pass
    }
    w = word.load();
    const int back = (w & frontBit) != 0 ? 0 : 1;
    (*snapshots)[(size_t) back].sequence = publishCount + 1;
    bool flipped = false;
    for (;;)
    {
        if (stateOf (w) == stopping || stateOf (w) == dead)
            break;
        // Flips the front and ends the publish in one swap. If a stop slips in first, the old
        // front stays and publishCount does not advance.
        if (word.compare_exchange_weak (w, (w ^ frontBit) & ~publishingBit))
        {
            flipped = true;
            break;
        }
    }
    if (flipped)
        ++publishCount;
    else
        word.fetch_and (~publishingBit);
    snapshotLock.unlock();
    publishing.store (false);
    snapshotPending = false;
}

void MidiFeedbackWorker::applyRequest (std::uint64_t now)
{
    const auto p = posted.load();
    if (p == applied.load())
        return;
    current = slots[(size_t) (p & 1)];
    if (current.kind == 1)
    {
        if (enterCall())
        {
            transport->openOutput (current.output);
            leaveCall();
        }
        openRequest = current;
        openRequestedAt = now;
        openPending = true;
        portOpen = false;
    }
    else if (current.kind == 2 && portOpen)
    {
        // Note-on for the opened channel, so channel 10 gives 0x99; velocity 0 turns a note off.
        // ledSent is left alone, so a light comes back only after a new setLed().
        const auto status = (std::uint8_t) (0x90 | ((openRequest.channel - 1) & 15));
        for (int note = 0; note < 128; ++note)
            if (enterCall())
            {
                transport->send (status, (std::uint8_t) note, 0);
                leaveCall();
            }
    }
    appliedKind = current.kind;
    // Stored last: it tells the poster that the request is done and the next may be written.
    applied.store (p);
}

void MidiFeedbackWorker::flushLeds()
{
    if (openRequest.channel < 1 || openRequest.channel > 16)
        return;
    const auto status = (std::uint8_t) (0x90 | (openRequest.channel - 1));
    // At least 1, since a note-on with velocity 0 would mean off; 200 becomes 127. The colour is
    // not sent.
    const auto lit = (std::uint8_t) (openRequest.litVelocity <= 0 ? 1 : std::min (openRequest.litVelocity, 127));
    // Repeats to catch lights changed while sending, but at most 8 times so steady changes cannot
    // starve the rest of the loop.
    for (int pass = 0; pass < 8; ++pass)
    {
        bool sentAny = false;
        for (int note = 0; note < 128; ++note)
        {
            const auto w = ledWords[(size_t) note].load();
            const auto seq = w >> 26;
            if (seq == ledSent[(size_t) note])
                continue;
            const bool on = ((w >> 24) & 3) != 0;
            if (! enterCall())
                return;
            const auto result = transport->send (status, (std::uint8_t) note, on ? lit : 0);
            leaveCall();
            if (result.state == Status::lost)
            {
                ledSent[(size_t) note] = seq;
                setState (stopping, result.reason);
                return;
            }
            if (result.state != Status::ok)
            {
                // Left unsent: the next wake tries again (8 failures in a
                // row end the port in the transport).
                setReason (result.reason != 0 ? result.reason : (std::int32_t) Status::sendFailed);
                return;
            }
            ledSent[(size_t) note] = seq;
            sentAny = true;
        }
        if (! sentAny)
            return;
    }
}

void MidiFeedbackWorker::finishThread()
{
    setState (stopping, 0, true);
    if (enterCall (true))
    {
        transport->requestStop();
        leaveCall();
    }
    for (;;)
    {
        Status s;
        if (enterCall (true))
        {
            s = transport->pollStop();
            leaveCall();
        }
        else
            s = { Status::wedged, Status::closeFailed };
        if (s.state == Status::ok)
        {
            bool clean = false;
            if (enterCall (true))
            {
                // The order matters, and each step runs only if the one before succeeded, so the
                // claim is kept when closing fails.
                clean = transport->shutdown() && transport->uninitialise() && transport->releaseClaim();
                leaveCall();
            }
            if (clean)
            {
                // Set before markReturned(), so whoever sees the thread returned also sees that
                // the transport was released.
                released.store (true);
                running = false;
                markReturned();
                return;
            }
            setReason (Status::closeFailed, true);
            break;
        }
        if (s.state == Status::wedged)
        {
            setReason (s.reason, true);
            break;
        }
        wakeSignal.wait (50);
    }
    if (enterCall (true))
    {
        transport->abandon();
        leaveCall();
    }
    // markReturned() is not reached here, so join() keeps timing out and hasFinished() stays
    // false.
    for (;;)
        wakeSignal.wait (60000); // parked for good
}

} // namespace tarvelo
