#include "midi/MidiFeedbackController.h"

#include "platform/AlsaSeqPorts.h"

#include "midi/MidiNoteTarget.h"

#include <algorithm>
#include <thread>

namespace tarvelo
{

namespace
{
const juce::String feedbackLogPrefix = "[midi-fb] ";
} // namespace

bool isZeroContainerId (const MidiContainerId& id) noexcept
{
    return std::all_of (id.begin(), id.end(), [] (std::uint8_t b) { return b == 0; });
}

void MidiControllerIdentity::addContainerId (const MidiContainerId& id)
{
    if (isZeroContainerId (id))
        return;
    for (int i = 0; i < count; ++i)
        if (containerIds[(size_t) i] == id)
            return;
    if (count < 8)
        containerIds[(size_t) count++] = id;
    else
        overflow = true;
}

bool MidiControllerIdentity::sameAs (const MidiControllerIdentity& o) const noexcept
{
    if (active != o.active || overflow != o.overflow || count != o.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (containerIds[(size_t) i] != o.containerIds[(size_t) i])
            return false;
    return true;
}

bool queryMidiEndpointContainerId (const juce::String& inputIdentifier, MidiContainerId& out)
{
    out = {};
    int sequencerClient = 0, sequencerPort = 0;
    if (platform::parseAlsaSeqIdentifier (inputIdentifier, sequencerClient, sequencerPort))
    {
        out = platform::alsaSeqClientContainerId (sequencerClient);
        return true;
    }
    if (! inputIdentifier.startsWith ("jack:"))
        return false;
    const auto port = inputIdentifier.fromFirstOccurrenceOf ("jack:", false, false);
    if (! port.containsChar (':'))
        return false;
    const auto client = port.upToFirstOccurrenceOf (":", false, false);
    if (client.isEmpty())
        return false;
    out = platform::jackClientContainerId (client);
    return true;
}

FeedbackOutputSelection selectFeedbackOutput (int channel, const MidiPortSnapshot& snapshot, bool snapshotValid,
                                              const MidiControllerIdentity& identity)
{
    FeedbackOutputSelection s;
    if (channel < 1 || channel > 16)
        return s.reason = 1, s;
    if (! identity.active)
        return s.reason = 2, s;
    if (identity.overflow)
        return s.reason = 4, s;
    if (identity.count == 0)
        return s.reason = 3, s;
    if (! snapshotValid || snapshot.sequence == 0)
        return s.reason = 5, s;
    bool haveCandidate = false;
    MidiEndpointId candidate;
    const auto n = std::min<std::uint32_t> (snapshot.count, MidiPortSnapshot::maxEntries);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const auto& e = snapshot.entries[i];
        if (! e.hasContainerId || isZeroContainerId (e.containerId))
            continue;
        bool matches = false;
        for (int k = 0; k < identity.count && ! matches; ++k)
            matches = identity.containerIds[(size_t) k] == e.containerId;
        if (! matches)
            continue;
        if (! haveCandidate)
        {
            haveCandidate = true;
            candidate = e.id;
        }
        else if (! (e.id == candidate))
            return s.reason = 8, s;
    }
    if (snapshot.truncated != 0)
        return s.reason = 6, s;
    if (haveCandidate)
    {
        s.reason = 0;
        s.found = true;
        s.output = candidate;
        return s;
    }
    return s.reason = 7, s;
}

juce::String feedbackAvailabilityText (int code)
{
    switch (code)
    {
        case 0: return "MIDI feedback is allowed";
        case 1: return "The saved MIDI feedback channel is not valid";
        case 2: return "No MIDI controller input is active";
        case 3: return "The MIDI controller could not be identified";
        case 4: return "Too many MIDI inputs are attached to identify the controller";
        case 5: return "Looking for MIDI outputs";
        case 6: return "Too many MIDI outputs are attached to identify the controller";
        case 7: return "The active MIDI controller has no LED feedback output";
        case 8: return "The active MIDI controller has more than one output";
        default: return "MIDI feedback is unavailable";
    }
}

juce::String feedbackWorkerReasonText (int reason)
{
    switch (reason)
    {
        case 1: case 18: return "The MIDI output could not be opened";
        case 4: case 5: case 6: return "That MIDI output is in use by another application";
        case 7: case 8: return "The MIDI output was disconnected";
        case 10: case 12: return "The MIDI output stopped responding; reconnect it or restart Tarvelo";
        case 13: return "MIDI feedback could not start on this machine";
        default: return {};
    }
}

std::array<FeedbackLedState, 128> MidiFeedbackLedBuilder::build (int channel, const std::vector<Bank>& banks,
                                                                 const std::vector<std::unique_ptr<Cart>>& carts,
                                                                 const std::vector<FeedbackPlayingPad>& playing)
{
    std::array<FeedbackLedState, 128> states {};
    std::array<bool, 128> bankNote {};
    for (const auto& bank : banks)
        if (bank.midiNote >= 0 && bank.midiNote < 128 && midiChannelMatches (bank.midiChannel, channel))
            bankNote[(size_t) bank.midiNote] = true;

    // The newest voice of each playing pad.
    std::map<int, std::uint64_t> newest;
    for (const auto& p : playing)
        if (p.playing)
        {
            auto& stamp = newest[p.cartId];
            stamp = std::max (stamp, p.voiceStamp);
        }

    std::array<bool, 128> decided {};
    if (! banks.empty())
        for (const auto& cart : carts)
        {
            if (cart == nullptr || cart->filePath.isEmpty() || cart->midiNote < 0 || cart->midiNote > 127)
                continue;
            const auto note = (size_t) cart->midiNote;
            if (bankNote[note] || decided[note] || ! midiChannelMatches (cart->midiChannel, channel))
                continue;
            const Bank* owner = nullptr;
            for (const auto& bank : banks)
                if (bank.id == cart->bankId)
                {
                    owner = &bank;
                    break;
                }
            const int capacity = owner != nullptr && owner->gridRows > 0 && owner->gridCols > 0
                                     ? owner->gridRows * owner->gridCols
                                     : 0;
            if (owner == nullptr || cart->slot < 0 || cart->slot >= capacity)
                continue;
            decided[note] = true;
            const auto it = newest.find (cart->id);
            if (it == newest.end())
                continue;
            const auto remembered = stamps.find (cart->id);
            states[note].colour = cart->colour & 0xFFFFFFu;
            states[note].kind = (remembered == stamps.end() || it->second > remembered->second) ? 3 : 2;
        }

    std::map<int, std::uint64_t> renewed;
    for (const auto& [cartId, stamp] : newest)
    {
        const auto old = stamps.find (cartId);
        renewed[cartId] = old == stamps.end() ? stamp : std::max (stamp, old->second);
    }
    stamps = std::move (renewed);
    return states;
}

MidiFeedbackController::MidiFeedbackController (TransportFactory factory, MidiMillisecondClock c, Log l)
    : makeTransport (std::move (factory)), clock (std::move (c)), log (std::move (l))
{
    retained.reserve (4);
}

MidiFeedbackController::~MidiFeedbackController()
{
    if (! isShutDown)
        shutdown();
    // Retained workers stay: their threads may still run inside the output
    // layer, or be parked for good.
    for (auto& r : retained)
    {
        r.worker->detachThread();
        (void) r.worker.release();
        (void) r.transport.release();
    }
    if (worker != nullptr && ! worker->hasFinished())
    {
        worker->detachThread();
        (void) worker.release();
        (void) transport.release();
    }
}

void MidiFeedbackController::setControllerIdentity (const MidiControllerIdentity& next)
{
    if (identity.sameAs (next))
        return;
    ++identityGeneration;
    clearBackOff();
    lastReason = 0;
    currentOutput.clear();
    identity = next;
}

void MidiFeedbackController::clearBackOff()
{
    backOffActive = false;
    backOffUntil = 0;
    backOffDelay = 2000;
}

void MidiFeedbackController::scheduleBackOff (std::uint64_t now)
{
    backOffActive = true;
    backOffUntil = now + backOffDelay;
    backOffDelay = std::min<std::uint32_t> (backOffDelay * 2, 30000);
}

void MidiFeedbackController::logStatus()
{
    if (availabilityCode != lastLoggedAvailability)
    {
        lastLoggedAvailability = availabilityCode;
        log (feedbackLogPrefix + feedbackAvailabilityText (availabilityCode));
    }
    if (lastReason != lastLoggedReason)
    {
        lastLoggedReason = lastReason;
        if (const auto text = feedbackWorkerReasonText (lastReason); text.isNotEmpty())
            log (feedbackLogPrefix + text);
    }
}

bool MidiFeedbackController::startWorker()
{
    if (worker != nullptr)
        return false;
    const auto now = clock();
    if (backOffActive && now < backOffUntil)
        return false;
    const auto wedged = std::count_if (retained.begin(), retained.end(), [] (const Retained& r) { return ! r.acknowledged; });
    if (wedged > 3)
    {
        lastReason = MidiFeedbackWorker::reasonUnresponsive;
        return false;
    }
    clearBackOff();
    auto newWorker = std::make_unique<MidiFeedbackWorker> (clock);
    auto newTransport = makeTransport (newWorker->wakeEvent());
    if (newTransport != nullptr && newWorker->start (*newTransport))
    {
        transport = std::move (newTransport);
        worker = std::move (newWorker);
        workerOutput = selection.output;
        workerHasOutput = selection.found;
        identityGenerationAtStart = identityGeneration;
        openRequested = false;
        lastSent = {};
        lastSentValid = false;
        return true;
    }
    lastReason = MidiFeedbackWorker::reasonCouldNotStart;
    scheduleBackOff (now);
    log (feedbackLogPrefix + "worker start FAILED; backing off");
    return false;
}

void MidiFeedbackController::update (const std::vector<Bank>& banks, const std::vector<std::unique_ptr<Cart>>& carts,
                                     const std::vector<CcBinding>&, const std::vector<FeedbackPlayingPad>& playing)
{
    if (isShutDown)
        return;
    if (retirePhase != 0)
    {
        advanceRetire();
        return;
    }
    const auto now = clock();
    if (worker != nullptr && (worker->state() == MidiFeedbackWorker::stopping || worker->state() == MidiFeedbackWorker::dead))
    {
        const bool sameTarget = identityGeneration == identityGenerationAtStart
                                && ((workerHasOutput && selection.found && selection.output == workerOutput)
                                    || (! workerHasOutput && ! selection.found));
        if (sameTarget)
        {
            if (worker->reason() != 0)
                lastReason = worker->reason();
            beginRetire();
            scheduleBackOff (now);
        }
        else
            beginRetire();
        logStatus();
        if (retirePhase != 0)
            return;
    }
    if (channel < 1 || channel > 16 || ! identity.active)
    {
        snapshotValid = false;
        selection = {};
        selection.reason = (channel < 1 || channel > 16) ? 1 : 2;
        availabilityCode = selection.reason;
        logStatus();
        if (worker != nullptr)
            beginRetire();
        return;
    }
    startWorker();
    if (worker != nullptr && worker->tryCopySnapshot (*snapshot))
        snapshotValid = true;

    const auto found = selectFeedbackOutput (channel, *snapshot, snapshotValid, identity);
    availabilityCode = found.reason;
    logStatus();

    if (worker != nullptr && openRequested
        && (! found.found || ! (found.output == openedOutput) || channel != channelAtOpen))
    {
        beginRetire();
        if (! found.found)
        {
            backOffActive = true;
            backOffUntil = now + 2000;
        }
        return;
    }
    if (found.found && ! (found.output == currentOutput))
    {
        clearBackOff();
        lastReason = 0;
    }
    if (found.found)
        currentOutput = found.output;
    selection = found;
    if (availabilityCode != 0)
        return;

    if (worker != nullptr && ! openRequested && found.found)
    {
        const bool withheld = std::any_of (retained.begin(), retained.end(),
                                           [&] (const Retained& r) { return r.hadOutput && r.output == found.output; });
        if (withheld)
            lastReason = MidiFeedbackWorker::reasonUnresponsive;
        else if (worker->postOpenRequest (found.output, channel, 127))
        {
            openedOutput = found.output;
            channelAtOpen = channel;
            openRequested = true;
            workerOutput = found.output;
            workerHasOutput = true;
            lastReason = 0;
            log (feedbackLogPrefix + "opening endpoint id#" + platform::midiEndpointKey (found.output) + " ch=" + juce::String (channel));
        }
        logStatus();
    }

    if (worker != nullptr && worker->state() == MidiFeedbackWorker::ready)
    {
        backOffDelay = 2000;
        auto states = ledBuilder.build (channel, banks, carts, playing);
        applyFlashRules (states, now);
        bool wrote = false;
        for (int note = 0; note < 128; ++note)
            if (resyncRequested || ! lastSentValid || ! (states[(size_t) note] == lastSent[(size_t) note]))
            {
                worker->setLed (note, states[(size_t) note].kind, states[(size_t) note].colour);
                wrote = true;
            }
        lastSent = states;
        lastSentValid = true;
        resyncRequested = false;
        if (wrote)
            worker->wake();
    }
}

void MidiFeedbackController::applyFlashRules (std::array<FeedbackLedState, 128>& states, std::uint64_t now)
{
    for (size_t n = 0; n < 128; ++n)
    {
        auto& s = states[n];
        auto& f = flashes[n];
        if (s.kind == 3)
        {
            f.active = true;
            if (lastSentValid && lastSent[n].kind != 0)
            {
                f.onUntil = now;
                f.flashEnd = now + 160;
                s = {};
            }
            else
            {
                f.onUntil = now + 40;
                f.flashEnd = now + 200;
                s.kind = 2;
            }
        }
        else if (f.active)
        {
            if (s.kind == 0 || now >= f.flashEnd)
                f.active = false;
            else if (now < f.onUntil)
                s.kind = 2;
            else
                s = {};
        }
    }
}

void MidiFeedbackController::requestResync()
{
    ledBuilder.forget();
    resyncRequested = true;
    clearFlashes();
}

void MidiFeedbackController::beginRetire()
{
    if (worker == nullptr || retirePhase != 0)
        return;
    const auto now = clock();
    retireAcknowledged = false;
    if (! openRequested)
    {
        worker->requestStop();
        retirePhase = 2;
        retireDeadline = now + 1500;
        return;
    }
    for (int note = 0; note < 128; ++note)
        worker->setLed (note, 0, 0);
    if (worker->postAllOffRequest())
    {
        retireRequestSequence = worker->postedSequence();
        retireDeadline = now + 250;
    }
    else
    {
        retireRequestSequence = 0;
        retireDeadline = now;
    }
    retirePhase = 1;
    worker->wake();
    lastSent = {};
    lastSentValid = true;
}

void MidiFeedbackController::advanceRetire()
{
    const auto now = clock();
    if (retirePhase == 1)
    {
        const auto s = worker->state();
        const bool applied = retireRequestSequence != 0 && worker->appliedSequence() >= retireRequestSequence;
        if (! (applied || s == MidiFeedbackWorker::stopping || s == MidiFeedbackWorker::dead || now >= retireDeadline))
            return;
        worker->requestStop();
        retirePhase = 2;
        retireDeadline = now + 1500;
    }
    if (retirePhase == 2)
    {
        if (worker->claimReleased())
        {
            retireAcknowledged = true;
            retirePhase = 3;
            retireDeadline = now + 250;
        }
        else
        {
            if (now >= retireDeadline)
                finishRetire();
            return;
        }
    }
    if (retirePhase == 3 && (worker->hasFinished() || now >= retireDeadline))
        finishRetire();
}

void MidiFeedbackController::finishRetire()
{
    retirePhase = 0;
    bool freed = false;
    if (retireAcknowledged && worker->hasFinished())
        freed = worker->join (0);
    else if (! retireAcknowledged)
        freed = worker->join (0);
    if (freed)
    {
        worker.reset();
        transport.reset();
    }
    else
    {
        Retained r;
        r.hadOutput = retireAcknowledged ? false : openRequested;
        r.acknowledged = retireAcknowledged;
        r.output = openedOutput;
        r.worker = std::move (worker);
        r.transport = std::move (transport);
        retained.push_back (std::move (r));
        if (retireAcknowledged)
            log (feedbackLogPrefix + "worker object retained after acknowledged retirement (thread not yet returned); "
                             "endpoint remains available; retained="
                 + juce::String ((int) retained.size()));
        else
        {
            lastReason = MidiFeedbackWorker::reasonUnresponsive;
            log (feedbackLogPrefix + "worker RETAINED (unresponsive, endpoint withheld); retained=" + juce::String ((int) retained.size()));
        }
    }
    openRequested = false;
    lastSent = {};
    lastSentValid = false;
    clearFlashes();
    snapshotValid = false;
}

bool MidiFeedbackController::shutdown()
{
    if (isShutDown)
        return shutdownClean;
    isShutDown = true;
    if (worker != nullptr && retirePhase == 0)
        beginRetire();
    if (worker != nullptr)
    {
        const auto giveUpAt = steadyMilliseconds() + 2000;
        while (retirePhase != 0 && steadyMilliseconds() < giveUpAt)
        {
            advanceRetire();
            if (retirePhase != 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (retirePhase != 0)
            finishRetire();
    }
    int wedged = 0, unreturned = 0;
    for (auto it = retained.begin(); it != retained.end();)
    {
        if (it->acknowledged && it->worker->hasFinished() && it->worker->join (0))
        {
            it = retained.erase (it);
            continue;
        }
        ++(it->acknowledged ? unreturned : wedged);
        ++it;
    }
    shutdownClean = retained.empty();
    if (shutdownClean)
        log (feedbackLogPrefix + "shutdown clean");
    else
        log (feedbackLogPrefix + "shutdown with retained worker(s): " + juce::String (wedged) + " wedged, " + juce::String (unreturned)
             + " unreturned");
    return shutdownClean;
}

} // namespace tarvelo
