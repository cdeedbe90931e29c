/*
 * Drives port enumeration, a device watcher and one output port through an operations layer, by
 * polling. The start calls launch work and leave the outcome in flags, which the matching poll
 * calls turn into a status. The watcher's callback only sets an atomic flag and signals the wake
 * event; the other state has no lock and relies on calls not overlapping. Stopping goes in stages:
 * pollStop is repeated until it reports ok or wedged, releaseClaim refuses before that ok, and
 * uninitialise refuses until shutdown was clean.
 */
#include "midi/MidiTransport.h"

#include <algorithm>
#include <chrono>

namespace tarvelo
{

// A steady clock does not jump when the system time is set, so deadlines built on it hold. Only
// differences between values mean anything.
std::uint64_t steadyMilliseconds()
{
    return (std::uint64_t) std::chrono::duration_cast<std::chrono::milliseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The flag is set under the mutex so that a waiter cannot miss it between testing and falling
// asleep. Signals sent before the next wait merge into one.
void FeedbackWakeEvent::signal()
{
    {
        std::lock_guard<std::mutex> g (mutex);
        signalled = true;
    }
    condition.notify_one();
}

// Returns true at once if a signal came earlier, and uses that signal up. False means the time ran
// out. A negative timeout counts as 0 and only tests the flag.
bool FeedbackWakeEvent::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    condition.wait_for (l, std::chrono::milliseconds (std::max (0, timeoutMs)), [this] { return signalled; });
    const bool was = signalled;
    signalled = false;
    return was;
}

namespace
{
using Status = MidiTransportStatus;

constexpr Status transportStatus (std::int32_t state, std::int32_t reason = Status::none) { return { state, reason }; }
} // namespace

WinRtMidiTransport::WinRtMidiTransport (FeedbackWakeEvent* w, std::unique_ptr<IWinRtOps> o,
                                        std::unique_ptr<MidiOutputClaim> c, MidiMillisecondClock clk)
    : ownedOps (std::move (o)), wake (w), claim (std::move (c)), clock (std::move (clk))
{
    ops = ownedOps.get();
}

WinRtMidiTransport::~WinRtMidiTransport()
{
    if (! canFreeOperations())
    {
        // A watcher may still call into the layer, or it holds the port:
        // both stay for the life of the process.
        (void) ownedOps.release();
        (void) claim.release();
    }
}

// Once the apartment has been initialised, only a clean shutdown allows freeing; if it never came
// up, none is needed. A held claim or a slot still in use also forbids it, whatever shutdown
// reported.
bool WinRtMidiTransport::canFreeOperations() const noexcept
{
    if (abandoned || stopWedged || (everInitialised && ! shutdownClean) || (claim != nullptr && claim->isHeld()))
        return false;
    return std::none_of (watcherSlots.begin(), watcherSlots.end(), [] (const WatcherSlot& s) { return s.inUse; });
}

bool WinRtMidiTransport::initialise()
{
    apartmentInitialised = ops->apartmentInit();
    // Stays true after uninitialise, so the destructor still knows that a shutdown was due.
    everInitialised = everInitialised || apartmentInitialised;
    return apartmentInitialised;
}

bool WinRtMidiTransport::shutdown()
{
    bool clean = true;
    for (int i = 0; i < 4; ++i)
    {
        auto& slot = watcherSlots[(size_t) i];
        if (! slot.inUse)
            continue;
        // A slot that cannot be released stays in use, which blocks both uninitialise and the
        // freeing of the operations. The remaining slots are still tried.
        if (ops->watcherRelease (i))
            slot = {};
        else
        {
            slot.running = false;
            clean = false;
        }
    }
    ops->releaseAll();
    activeWatcherSlot = -1;
    shutdownClean = clean;
    return clean;
}

bool WinRtMidiTransport::uninitialise()
{
    if (! apartmentInitialised)
        return true;
    if (! shutdownClean)
        return false;
    ops->apartmentUninit();
    apartmentInitialised = false;
    return true;
}

void WinRtMidiTransport::startEnumeration()
{
    // A request during a running enumeration becomes a device change, which pollWatcher reports
    // later, so the caller learns that another pass is wanted.
    if (enumerating)
    {
        devicesChanged.store (true);
        return;
    }
    if (ops->enumerationStart())
        enumerating = true;
    else
        enumerationStartFailed = true;
}

MidiTransportStatus WinRtMidiTransport::pollEnumeration()
{
    // A failed start is reported once and then forgotten, so a new enumeration can be tried.
    if (enumerationStartFailed)
    {
        enumerationStartFailed = false;
        return transportStatus (Status::failed, Status::enumerationFailed);
    }
    if (targetLost)
        return transportStatus (Status::lost, Status::disconnected);
    // Keeps answering ok until takeSnapshot collects the result, then idle.
    if (! enumerating)
        return transportStatus (snapshotReady ? Status::ok : Status::idle);
    switch (ops->enumerationStatus())
    {
        case IWinRtOps::running:
            return transportStatus (Status::pending, Status::enumerationPending);
        case IWinRtOps::completed:
            return collectEnumeration();
        case IWinRtOps::cancelled:
            ops->enumerationRelease();
            enumerating = false;
            return transportStatus (Status::cancelled, Status::enumerationFailed);
        default:
            ops->enumerationRelease();
            enumerating = false;
            return transportStatus (Status::failed, Status::enumerationFailed);
    }
}

// Builds the list in the working snapshot and copies it to the published one only at the end, so a
// failure halfway leaves the last good list untouched. Every way out releases the enumeration.
MidiTransportStatus WinRtMidiTransport::collectEnumeration()
{
    const auto count = ops->enumerationCount();
    auto fail = [this]
    {
        ops->enumerationRelease();
        enumerating = false;
        return transportStatus (Status::failed, Status::enumerationFailed);
    };
    if (! ops->enumerationSucceeded())
        return fail();
    *working = MidiPortSnapshot {};
    MidiPortInfo info;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (! ops->enumerationEntry (i, info))
            return fail();
        if (! info.idValid || ! info.id.isValid())
        {
            ++working->skipped;
            continue;
        }
        MidiPortEntry entry;
        entry.id = info.id;
        entry.containerId = info.containerId;
        entry.hasContainerId = info.hasContainerId;
        // At most 127 units are kept, leaving room for the terminator. A leading surrogate at the
        // end is dropped, as its other half would be missing. A name of 130 units is cut to 127;
        // if the last one kept is 0xD83D, 126 remain and the byte length is 252, terminator not
        // counted.
        int units = std::min<int> (info.nameLength, 127);
        if (units > 0 && info.name[(size_t) (units - 1)] >= 0xD800 && info.name[(size_t) (units - 1)] <= 0xDBFF)
            --units;
        std::copy_n (info.name.begin(), units, entry.name.begin());
        entry.name[(size_t) units] = 0;
        entry.nameByteLength = (std::uint16_t) (2 * units);
        // Tested before the capacity check, so a target beyond the last stored entry is still
        // found and a long list is not mistaken for a disconnect.
        if (targetSet && entry.id == target)
        {
            working->targetFound = 1;
            working->target = entry;
        }
        if (working->count < (std::uint32_t) MidiPortSnapshot::maxEntries)
            working->entries[working->count++] = entry;
        else
            working->truncated = 1;
    }
    *published = *working;
    ops->enumerationRelease();
    enumerating = false;
    snapshotReady = true;
    // Absence counts as a loss only while the port is open. The snapshot is marked ready before
    // this, so it can be taken even when lost is returned.
    if (portOpen && targetSet && published->targetFound == 0)
    {
        targetLost = true;
        return transportStatus (Status::lost, Status::disconnected);
    }
    return transportStatus (Status::ok);
}

bool WinRtMidiTransport::takeSnapshot (MidiPortSnapshot& destination)
{
    if (! snapshotReady)
        return false;
    destination = *published;
    snapshotReady = false;
    return true;
}

// The flag is stored before the signal, so a thread woken by it finds the change when it polls.
void WinRtMidiTransport::watcherCallback (void* context)
{
    auto* self = static_cast<WinRtMidiTransport*> (context);
    self->devicesChanged.store (true);
    if (self->wake != nullptr)
        self->wake->signal();
}

// Takes watchers that no longer run through stop, confirmation and release, without waiting. A
// slot that is not yet confirmed or released keeps its progress for the next call.
void WinRtMidiTransport::reapWatcherSlots()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& slot = watcherSlots[(size_t) i];
        if (! slot.inUse || slot.running)
            continue;
        if (! slot.stopIssued)
        {
            ops->watcherStop (i);
            slot.stopIssued = true;
        }
        if (! slot.stopConfirmed && ops->watcherWaitStopped (i, 0))
            slot.stopConfirmed = true;
        if (slot.stopConfirmed && ops->watcherRelease (i))
            slot = {};
    }
}

MidiTransportStatus WinRtMidiTransport::startWatching()
{
    if (activeWatcherSlot >= 0)
        return transportStatus (Status::ok);
    // Stays set even when the start fails, so pollWatcher goes on reporting failure until a
    // watcher runs.
    watchRequested = true;
    reapWatcherSlots();
    int free = -1;
    for (int i = 0; i < 4 && free < 0; ++i)
        if (! watcherSlots[(size_t) i].inUse)
            free = i;
    // All four slots are still held by watchers that have not been released.
    if (free < 0)
        return transportStatus (Status::failed, Status::watcherFailed);
    auto& slot = watcherSlots[(size_t) free];
    switch (ops->watcherCreateAndStart (free, &WinRtMidiTransport::watcherCallback, this))
    {
        case IWinRtOps::started:
            slot.inUse = true;
            slot.running = true;
            activeWatcherSlot = free;
            return transportStatus (Status::ok);
        case IWinRtOps::failedStopRequired:
            // This failure leaves something behind that must be stopped. The slot is kept in use
            // but not running, so reapWatcherSlots can finish the release.
            slot.inUse = true;
            slot.stopIssued = true;
            ops->watcherStop (free);
            return transportStatus (Status::failed, Status::watcherFailed);
        default:
            return transportStatus (Status::failed, Status::watcherFailed);
    }
}

MidiTransportStatus WinRtMidiTransport::pollWatcher()
{
    // Reading clears the flag, so several changes between polls are reported as one. A change is
    // reported ahead of a failed watcher, which then shows on the following poll.
    if (devicesChanged.exchange (false))
        return transportStatus (Status::ok, Status::devicesChanged);
    if (activeWatcherSlot >= 0 && ! ops->watcherIsRunning (activeWatcherSlot))
    {
        // Marking the slot as not running hands it to reapWatcherSlots at the next startWatching.
        watcherSlots[(size_t) activeWatcherSlot].running = false;
        activeWatcherSlot = -1;
        return transportStatus (Status::failed, Status::watcherFailed);
    }
    if (activeWatcherSlot < 0 && watchRequested)
        return transportStatus (Status::failed, Status::watcherFailed);
    return transportStatus (Status::idle);
}

// Reports nothing itself: refusals are left in openError for pollOpen. The claim is taken before
// the port is touched, and it stays held if the open fails, until releaseClaim gives it back.
void WinRtMidiTransport::openOutput (const MidiEndpointId& output)
{
    if (! output.isValid())
    {
        openError = Status::invalidEndpoint;
        return;
    }
    if (claim->isHeld() || portOpen || openPending)
    {
        openError = Status::alreadyClaimed;
        return;
    }
    const int result = claim->tryAcquire (output);
    if (result != MidiOutputClaim::acquired)
    {
        openError = result == MidiOutputClaim::busy ? Status::outputInUse : Status::claimFailed;
        return;
    }
    // Set only once the claim is acquired; releaseClaim uses it to tell whether there is anything
    // to give back.
    openAttempted = true;
    target = output;
    openError = 0;
    targetSet = true;
    if (ops->outputOpenStart (output))
        openPending = true;
    else
        openError = Status::openFailed;
}

MidiTransportStatus WinRtMidiTransport::pollOpen()
{
    if (! openPending)
    {
        if (openError != 0)
            return transportStatus (Status::failed, openError);
        return transportStatus (portOpen ? Status::ok : Status::idle);
    }
    const int state = ops->outputOpenStatus();
    if (state == IWinRtOps::running)
        return transportStatus (Status::pending, Status::openPending);
    // The operation has ended, so its result is consumed exactly once: taken if it completed,
    // discarded otherwise.
    openPending = false;
    if (state == IWinRtOps::completed)
    {
        if (ops->outputOpenTake())
        {
            portOpen = true;
            return transportStatus (Status::ok);
        }
        openError = Status::openFailed;
        return transportStatus (Status::failed, Status::openFailed);
    }
    ops->outputOpenDiscard();
    if (state == IWinRtOps::cancelled)
        return transportStatus (Status::cancelled, Status::openFailed);
    if (state == IWinRtOps::deviceGone)
        return transportStatus (Status::lost, Status::disconnected);
    return transportStatus (Status::failed, Status::openFailed);
}

MidiTransportStatus WinRtMidiTransport::send (std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (! portOpen)
        return transportStatus (Status::failed, Status::sendFailed);
    switch (ops->outputSend (status, data1, data2))
    {
        case IWinRtOps::sent:
            sendFailures = 0;
            return transportStatus (Status::ok);
        case IWinRtOps::sendDeviceGone:
            return transportStatus (Status::lost, Status::disconnected);
        case IWinRtOps::sendFailed:
            // Counts plain failures in a row: seven report sendFailed and the eighth reports the
            // output as lost. A successful send in between starts the count again.
            if (++sendFailures >= 8)
                return transportStatus (Status::lost, Status::disconnected);
            return transportStatus (Status::failed, Status::sendFailed);
        default:
            return transportStatus (Status::failed, Status::sendFailed);
    }
}

void WinRtMidiTransport::requestStop()
{
    // Set once, so repeated requests do not extend the 1000 ms.
    if (stopDeadline == 0)
        stopDeadline = clock() + 1000;
    // All stops are issued here without waiting, so the watchers wind down side by side while
    // pollStop does the waiting.
    for (int i = 0; i < 4; ++i)
    {
        auto& slot = watcherSlots[(size_t) i];
        if (slot.inUse && ! slot.stopIssued)
        {
            ops->watcherStop (i);
            slot.stopIssued = true;
        }
        slot.running = false;
    }
    activeWatcherSlot = -1;
}

// Works through the pending open, the enumeration, the watchers and the port in that order,
// returning pending wherever it must wait and picking up there on the next call. The final
// results, ok and wedged, are remembered and repeated.
MidiTransportStatus WinRtMidiTransport::pollStop()
{
    if (stopFinished)
        return transportStatus (Status::ok);
    if (stopWedged)
        return transportStatus (Status::wedged, wedgeReason);
    if (openPending)
    {
        const int state = ops->outputOpenStatus();
        if (state == IWinRtOps::running)
            return transportStatus (Status::pending, Status::openPending);
        // An open that completes during the stop is still taken, so that the port is known and
        // gets closed below.
        if (state == IWinRtOps::completed)
            portOpen = ops->outputOpenTake() || portOpen;
        else
            ops->outputOpenDiscard();
        openPending = false;
    }
    if (enumerating)
    {
        if (ops->enumerationStatus() == IWinRtOps::running)
            return transportStatus (Status::pending, Status::enumerationPending);
        ops->enumerationRelease();
        enumerating = false;
    }
    const auto now = clock();
    // Covers a caller that polls without having called requestStop.
    if (stopDeadline == 0)
        stopDeadline = now + 1000;
    bool timedOut = false;
    for (int i = 0; i < 4; ++i)
    {
        auto& slot = watcherSlots[(size_t) i];
        if (! slot.inUse || slot.stopConfirmed)
            continue;
        if (! slot.stopIssued)
        {
            ops->watcherStop (i);
            slot.stopIssued = true;
        }
        // Waits in slices of at most 100 ms: with 700 ms left it waits 100, with 40 left it waits
        // 40. Past the deadline it waits 0, which is one last check.
        const auto left = now >= stopDeadline ? 0 : stopDeadline - now;
        if (ops->watcherWaitStopped (i, (int) std::min<std::uint64_t> (left, 100)))
        {
            slot.stopConfirmed = true;
            continue;
        }
        if (left > 0)
            return transportStatus (Status::pending, Status::watcherStopTimeout);
        // The loop goes on, so the other watchers get their last check and their stops are
        // recorded before the transport is declared wedged.
        timedOut = true;
    }
    if (timedOut)
    {
        stopWedged = true;
        wedgeReason = Status::watcherStopTimeout;
        return transportStatus (Status::wedged, Status::watcherStopTimeout);
    }
    if ((portOpen || ops->outputIsOpen()) && ! portClosed)
    {
        if (ops->outputClose() == IWinRtOps::closeFailed)
        {
            // The first two failures ask for another poll; the third is final.
            if (++closeFailures < 3)
                return transportStatus (Status::pending, Status::closeFailed);
            stopWedged = true;
            wedgeReason = Status::closeFailed;
            return transportStatus (Status::wedged, Status::closeFailed);
        }
        portOpen = false;
        portClosed = true;
    }
    stopFinished = true;
    return transportStatus (Status::ok);
}

// True means that no claim is held any more, including when none was ever taken. It refuses until
// the stop has finished and the port is closed, so the claim cannot end before the use it covers.
bool WinRtMidiTransport::releaseClaim()
{
    if (! openAttempted)
        return true;
    if (! stopFinished)
        return false;
    if (! claim->isHeld())
        return true;
    if (portOpen || ops->outputIsOpen())
        return false;
    return claim->release();
}

// Makes canFreeOperations false for good, so the destructor leaves the operations and the claim
// allocated.
void WinRtMidiTransport::abandon() { abandoned = true; }

} // namespace tarvelo
