// CartMixer: the commands of the engine's queue, on the audio thread: voice
// choice, starts from decoded buffers or planner grants, stops, fades, hand-overs
// and the planner's callbacks.
#include "audio/engine/CartMixer.h"

#include "audio/engine/EngineCommandQueue.h"
#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

// A stopping voice still counts as current, only an idle one does not. The epoch test leaves out
// voices that started the same cart id before the last bumpSetEpochCommand.
bool CartMixer::isCurrentCartVoice (const MixerVoice& voice, std::int32_t cart, std::int32_t currentEpoch) const noexcept
{
    return voice.state.load (std::memory_order_acquire) != MixerVoice::idle
        && voice.cartId.load (std::memory_order_relaxed) == cart
        && voice.epoch.load (std::memory_order_relaxed) == currentEpoch;
}

// Finds one run of one voice: the index picks the slot, and the generation must still match the
// one in the command. A command posted for another run in that slot gets nullptr and does nothing.
// The voice state is not looked at, so callers that need a sounding voice test it themselves.
MixerVoice* CartMixer::addressedVoice (const EngineCommand& command) noexcept
{
    if (command.voiceIndex < 0 || command.voiceIndex >= voiceCount)
        return nullptr;
    auto& voice = voices[(size_t) command.voiceIndex];
    if (voice.generation.load (std::memory_order_relaxed) != command.voiceGeneration)
        return nullptr;
    return &voice;
}

void CartMixer::dispatchCommand (const EngineCommand& c) noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_relaxed);
    const auto rate = deviceRate.load (std::memory_order_relaxed);

    // Cart commands reach every non-idle voice of the cart in the current epoch. Voices kept from
    // an earlier epoch play on untouched by them.
    auto forCartVoices = [&] (auto&& action)
    {
        for (auto& voice : voices)
            if (isCurrentCartVoice (voice, c.cartId, currentEpoch))
                action (voice);
    };

    switch (c.type)
    {
        case triggerCartCommand:
            triggerCart (c);
            break;
        case stopCartCommand:
            forCartVoices ([] (MixerVoice& v) { v.requestStop(); });
            break;
        // Unlike the cart commands, this goes by state alone, so voices from earlier epochs are
        // asked to stop as well.
        case stopAllCommand:
        case stopAllCartsCommand:
            for (auto& voice : voices)
                if (! voice.isIdle())
                    voice.requestStop();
            break;
        // Panic resets each busy voice directly, where the stop commands go through requestStop().
        case panicCommand:
            for (auto& voice : voices)
                if (! voice.isIdle())
                    voice.reset();
            break;
        case setMasterGainCommand:
            masterGain.store (c.masterGain, std::memory_order_relaxed);
            break;
        case setPhoneGainCommand:
            phoneGain.store (c.phoneGain, std::memory_order_relaxed);
            break;
        case setVoiceGainCommand:
            forCartVoices ([&] (MixerVoice& v) { v.rampGainTo (c.gain, rate); });
            break;
        case setVoiceGainIdentityCommand:
            if (auto* v = addressedVoice (c); v != nullptr && ! v->isIdle())
                v->rampGainTo (c.gain, rate);
            break;
        case setCartLoopingCommand:
            forCartVoices ([&] (MixerVoice& v) { v.loop = c.loop != 0; });
            break;
        case setCartRoutingCommand:
            forCartVoices ([&] (MixerVoice& v) { v.setRouting (c.outputBus, c.cueToHeadphones != 0); });
            break;
        // The hand-off is attached at the position the voice has reached when this command runs,
        // not when it was posted, capped at SampleBuffer::maxFrames. A stale generation or a null
        // buffer leaves the voice as it was.
        case postHandoffCommand:
            if (auto* v = addressedVoice (c); v != nullptr && c.buffer != nullptr)
                v->attachHandoff (c.buffer, std::min<std::int64_t> (v->playPosition(), SampleBuffer::maxFrames),
                                  c.crossfadeFrames);
            break;
        case cancelHandoffCommand:
            if (auto* v = addressedVoice (c))
                v->detachHandoff();
            break;
        // Only a playing voice is asked to stop; one already stopping is not asked again.
        case stopCartVoiceCommand:
            if (auto* v = addressedVoice (c); v != nullptr
                                              && v->state.load (std::memory_order_relaxed) == MixerVoice::playing)
                v->requestStop();
            break;
        // The resets come first and the count follows with release order, so a thread that reads
        // the new count with acquire also sees the voices reset. The count rises even when no
        // voice held a grant, so whoever waits for it is answered either way.
        case releaseGrantVoicesCommand:
            for (auto& voice : voices)
                if (voice.holdsGrant.load (std::memory_order_relaxed))
                    voice.reset();
            releaseAckCount.fetch_add (1, std::memory_order_release);
            break;
        // The fence touches no voice. Commands run in queue order, so a higher count tells that
        // the commands queued ahead of it have already been taken.
        case plannerHostFenceCommand:
            fenceAckCount.fetch_add (1, std::memory_order_release);
            break;
        // Running voices keep the number they started with. With the epoch going from 3 to 4, a
        // voice started under 3 plays on but no longer answers stopCartCommand, while
        // stopAllCommand still stops it.
        case bumpSetEpochCommand:
            epoch.fetch_add (1, std::memory_order_relaxed);
            break;
        // Gives one playing voice the current epoch, so that cart commands, exclusive groups and
        // re-triggers find it again after a bump.
        case reattachVoiceEpochCommand:
            if (auto* v = addressedVoice (c); v != nullptr
                                              && v->state.load (std::memory_order_relaxed) == MixerVoice::playing)
                v->epoch.store (currentEpoch, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

// Only picks a slot and changes nothing, so a trigger that then fails to start leaves the voice in
// that slot playing. Both best positions begin at -1, which lets a voice still at frame 0 qualify,
// and the strict comparison keeps the lower index on a tie.
int CartMixer::chooseVoice() const noexcept
{
    int stoppingVoice = -1;
    int furthestOneShot = -1;
    int furthestLooping = -1;
    std::int64_t oneShotPosition = -1;
    std::int64_t loopingPosition = -1;

    for (int v = 0; v < voiceCount; ++v)
    {
        const auto& voice = voices[(size_t) v];
        const auto s = voice.state.load (std::memory_order_relaxed);
        if (s == MixerVoice::idle)
            return v;
        if (s == MixerVoice::stopping)
        {
            // The first stopping voice is only remembered: the search goes on because a later slot
            // may be idle, and an idle one wins.
            if (stoppingVoice < 0)
                stoppingVoice = v;
            continue;
        }
        const auto pos = voice.playPosition();
        if (! voice.loop && pos > oneShotPosition)
        {
            oneShotPosition = pos;
            furthestOneShot = v;
        }
        else if (voice.loop && pos > loopingPosition)
        {
            loopingPosition = pos;
            furthestLooping = v;
        }
    }
    if (stoppingVoice >= 0)
        return stoppingVoice;
    // With one-shots at frames 500 and 900 and a loop at 5000, the one-shot at 900 is taken; the
    // loop goes only when no one-shot was found. The max keeps the result a valid index.
    return furthestOneShot >= 0 ? furthestOneShot : std::max (0, furthestLooping);
}

// Callers run this only after their source has passed its checks, because it silences other
// voices: a press with nothing usable must not stop what is playing. It has to come before the
// voice's start call, since it resets the chosen slot.
void CartMixer::prepareVoiceStart (int voiceIndex, std::int32_t cart, std::int32_t exclusiveGroup, bool stopOthers,
                                   std::uint64_t requestId) noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_relaxed);
    auto& chosen = voices[(size_t) voiceIndex];

    // Stops voices of every epoch. The chosen slot is left out because it is reset below in any
    // case.
    if (stopOthers)
        for (auto& voice : voices)
            if (&voice != &chosen && ! voice.isIdle())
                voice.requestStop();

    // Zero or less means no group. A press of cart 7 in group 2 stops cart 9 of group 2 in the
    // current epoch, but skips other voices of cart 7, which the next loop resets.
    if (exclusiveGroup > 0)
        for (auto& voice : voices)
            if (! voice.isIdle() && voice.epoch.load (std::memory_order_relaxed) == currentEpoch
                && voice.exclGroup == exclusiveGroup && voice.cartId.load (std::memory_order_relaxed) != cart)
                voice.requestStop();

    // A re-triggered pad restarts instead of doubling, whatever its
    // concurrency (which is about the other pads).
    for (auto& voice : voices)
        if (isCurrentCartVoice (voice, cart, currentEpoch))
            voice.reset();

    // The chosen slot may still hold another cart's stopping or playing voice when no slot was
    // idle, and the loop above resets only voices of this cart.
    chosen.reset();
    // Status readers that see the new run's numbers must also see the reset.
    std::atomic_thread_fence (std::memory_order_release);
    // fetch_add returns the old value, so the first start gets number 1 and 0 stays the mark of a
    // slot that has never started. Higher numbers are later starts.
    chosen.epoch.store (currentEpoch, std::memory_order_relaxed);
    voiceStartSequence[(size_t) voiceIndex].store (startSequence.fetch_add (1, std::memory_order_relaxed),
                                                   std::memory_order_relaxed);
    voiceRequestId[(size_t) voiceIndex].store (requestId, std::memory_order_relaxed);
}

// Tries the planner first, then the command's decoded buffer. Every way out records the request id
// as taken, whether or not a voice started. An outcome is posted only once a start has been
// attempted, so the two early returns post none.
void CartMixer::triggerCart (const EngineCommand& c) noexcept
{
    const bool wantsCompletion = c.requestId != 0;
    auto noteRequest = [&]
    {
        if (wantsCompletion)
            lastTriggerRequestId.store (c.requestId, std::memory_order_relaxed);
    };

    // Reserve the completion first: a trigger whose completion cannot be
    // reported starts nothing. Only this thread fills the queue, so the room
    // seen here is still there after the start.
    if (wantsCompletion && ! triggerCompletions.hasRoom())
    {
        noteRequest();
        return;
    }

    // All three are needed: the planner switched on, a host set and a cue index in the command.
    // Otherwise the decoded buffer is the only possible source, and without one the trigger ends
    // here.
    const bool plannerOpen = plannerEnabled.load (std::memory_order_relaxed)
                          && plannerHost.load (std::memory_order_acquire) != nullptr
                          && c.plannerCueIndex >= 0;
    if (c.buffer == nullptr && ! plannerOpen)
    {
        noteRequest();
        return;
    }

    const int v = chooseVoice();
    auto& voice = voices[(size_t) v];
    std::int32_t outcome = notStarted;
    // When the planner path returns false it has left the outcome at notStarted and no grant
    // outstanding, so the buffer path below starts afresh with the same slot.
    bool started = plannerOpen && startFromPlanner (v, c, outcome);
    bool startedFromBuffer = false;

    if (! started)
    {
        // A decoded buffer is played only when its rate is within 1 Hz of the device's: at 48000,
        // a 44100 buffer is refused and the outcome stays notStarted.
        const double rate = deviceRate.load (std::memory_order_relaxed);
        if (c.buffer == nullptr)
        {
            grantStats.noSample.fetch_add (1, std::memory_order_relaxed);
        }
        else if (std::abs (c.buffer->sampleRate - rate) <= 1.0
                 && ! MixerVoice::isTrimRangeEmpty (c.buffer, c.trimStartFrame, c.trimEndFrame))
        {
            if (plannerOpen)
            {
                outcome = startedFromBufferAfterPlanner;
                grantStats.fellBack.fetch_add (1, std::memory_order_relaxed);
            }
            else
            {
                // A cue index of -1 gives startedFromBufferNoPlannerCue; an index of 4 while the
                // planner is off or has no host gives startedFromBufferPlannerClosed.
                outcome = c.plannerCueIndex < 0 ? startedFromBufferNoPlannerCue : startedFromBufferPlannerClosed;
            }
            prepareVoiceStart (v, c.cartId, c.exclGroup, c.stopOthers != 0, c.requestId);
            started = startedFromBuffer
                = voice.startFromBuffer (c.buffer, c.cartId, c.gain, c.fadeInFrames, c.fadeOutFrames, c.loop != 0,
                                         c.exclGroup, c.trimStartFrame, c.trimEndFrame, c.outputBus, c.role,
                                         c.cueToHeadphones != 0);
        }
    }

    if (started)
    {
        // Read after the start, so that the completion and the notice name this run and a later
        // command can address it through addressedVoice().
        const auto generation = voice.generation.load (std::memory_order_relaxed);
        if (wantsCompletion)
            triggerCompletions.push ({ c.requestId, v, generation });
        if (startedFromBuffer && c.buffer->isHead && voice.state.load (std::memory_order_relaxed) == MixerVoice::playing)
            voiceStartNotices.push ({ c.cartId, v, generation });   // a full queue drops the notice
    }

    // A full queue costs only the report, which is counted; the voice keeps playing and the audio
    // thread does not wait.
    if (! triggerOutcomes.push ({ c.cartId, outcome }))
        droppedOutcomes.fetch_add (1, std::memory_order_relaxed);
    noteRequest();
}

// Carries no trim range: only the decoded buffer path passes trim frames to the voice.
VoicePlayback CartMixer::playbackOf (const EngineCommand& c) const noexcept
{
    return { c.cartId, c.gain, c.fadeInFrames, c.fadeOutFrames, c.loop != 0, c.exclGroup, c.outputBus, c.role,
             c.cueToHeadphones != 0 };
}

// Expects a planner host to be set, as triggerCart checks first. Each grant acquired here is
// either handed to the voice, which gives it back through grantReturn, or released before the next
// kind is tried. Other voices are stopped only once a source is known to be usable.
bool CartMixer::startFromPlanner (int v, const EngineCommand& c, std::int32_t& outcome) noexcept
{
    auto* host = plannerHost.load (std::memory_order_acquire);
    auto& voice = voices[(size_t) v];
    const auto play = playbackOf (c);
    auto grantReturn = [this] (const VoiceGrant& g)
    {
        return GrantReturn { g.cueSlot, g.hostToken, &CartMixer::releaseGrantCallback, this };
    };
    auto startRules = [&] { prepareVoiceStart (v, c.cartId, c.exclGroup, c.stopOthers != 0, c.requestId); };

    // The note is not cleared when a voice ends. That does no harm, since takeUnreadStream also
    // asks for a current voice that still holds an unread stream.
    auto noteCue = [&] { grantCues[(size_t) v] = { c.plannerCueIndex, c.plannerCueKey }; };

    // A null cueSlot means no grant was given, so there is nothing to release. A grant with a slot
    // but no usable samples goes back below.
    if (auto g = host->acquireFullGrant (c.plannerCueIndex, c.plannerCueKey); g.cueSlot != nullptr)
    {
        if (g.fullSamples != nullptr && g.channels > 0 && g.fullFrames > 0)
        {
            startRules();
            voice.startFromResidentGrant (g.fullSamples, g.channels, g.fullFrames, g.sampleRate, grantReturn (g), play);
            noteCue();
            grantStats.full.fetch_add (1, std::memory_order_relaxed);
            outcome = startedFromFullGrant;
            return true;
        }
        host->releaseGrant (g);
    }

    auto headUsable = [] (const VoiceGrant& g)
    {
        return g.headSamples != nullptr && g.headFrames > 0 && g.channels >= 1 && g.channels <= 8;
    };

    // A looping press without allowStreamedLoop skips both stream sources and goes on to the whole
    // buffer or the head.
    if (c.loop == 0 || c.allowStreamedLoop != 0)
    {
        if (auto g = host->acquireStreamGrant (c.plannerCueIndex, c.plannerCueKey); g.cueSlot != nullptr)
        {
            if (headUsable (g) && g.stream != nullptr)
            {
                startRules();
                voice.startStreamed (g.headSamples, g.headFrames, g.channels, g.sampleRate, g.stream,
                                     host->streamFunctions(), grantReturn (g), play, &grantStats.underruns);
                noteCue();
                grantStats.stream.fetch_add (1, std::memory_order_relaxed);
                outcome = startedFromStreamGrant;
                return true;
            }
            host->releaseGrant (g);
        }

        // The cue's armed stream has one reader. While the pad's playing
        // voice has not read from it yet, the press takes it over from its
        // start; the old voice lets go of it as the restart resets it.
        if (auto taken = takeUnreadStream (c); taken.stream != nullptr)
        {
            // The stream was taken before these rules run, because they reset the pad's old voice,
            // which would then no longer be found holding it. The grant moves along with the
            // stream, so the new voice is the one that returns it.
            startRules();
            voice.startStreamed (taken.head, taken.headFrames, taken.channels, taken.rate, taken.stream,
                                 taken.functions, taken.grant, play, &grantStats.underruns);
            noteCue();
            grantStats.stream.fetch_add (1, std::memory_order_relaxed);
            outcome = startedFromStreamGrant;
            return true;
        }
    }

    // A whole resident buffer of the press's range beats a head: it plays to
    // its end with nothing to hand over to, where a head voice depends on the
    // planner promoting its cue in time. The trigger then starts from it.
    if (carriesWholeBuffer (c))
        return false;

    if (auto g = host->acquireHeadGrant (c.plannerCueIndex, c.plannerCueKey); g.cueSlot != nullptr)
    {
        if (headUsable (g))
        {
            // A head voice lives on its touches: one that cannot be posted
            // means the planner would not promote the cue, so nothing starts.
            grantStats.cueTouches.fetch_add (1, std::memory_order_relaxed);
            // Posted before the start rules, so a refused touch leaves the other voices playing
            // and the grant is released below.
            if (host->postCueTouch (g.hostToken, c.plannerCueIndex))
            {
                // The voice is given a pointer to this entry, so it is filled before the start and
                // lives in the mixer, one per slot, rather than on the stack.
                handoverContexts[(size_t) v] = { this, c.plannerCueIndex, c.plannerCueKey, g.hostToken,
                                                 g.residentVersion };
                startRules();
                voice.startFromHeadGrant (g.headSamples, g.headFrames, g.channels, g.sampleRate, grantReturn (g),
                                          &CartMixer::touchCueCallback, &CartMixer::queryHandoverCallback,
                                          &handoverContexts[(size_t) v], play, &grantStats.underruns);
                noteCue();
                grantStats.head.fetch_add (1, std::memory_order_relaxed);
                outcome = startedFromHeadGrant;
                return true;
            }
        }
        host->releaseGrant (g);
    }
    return false;
}

// Both the cue index and its key must match, so a stream armed for the same index under another
// key is not taken. An empty result has a null stream, which the caller tests.
MixerVoice::UnreadStream CartMixer::takeUnreadStream (const EngineCommand& c) noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_relaxed);
    for (int w = 0; w < voiceCount; ++w)
    {
        auto& playing = voices[(size_t) w];
        const auto& cue = grantCues[(size_t) w];
        if (isCurrentCartVoice (playing, c.cartId, currentEpoch) && playing.holdsUnreadStream()
            && cue.index == c.plannerCueIndex && cue.key == c.plannerCueKey)
            return playing.giveUpUnreadStream();
    }
    return {};
}

// Makes the same rate and trim checks as the buffer path in triggerCart, so giving up the head
// grant for this buffer does not end in a refusal there. A head buffer does not count as whole.
bool CartMixer::carriesWholeBuffer (const EngineCommand& c) const noexcept
{
    return c.buffer != nullptr && ! c.buffer->isHead
        && std::abs (c.buffer->sampleRate - deviceRate.load (std::memory_order_relaxed)) <= 1.0
        && ! MixerVoice::isTrimRangeEmpty (c.buffer, c.trimStartFrame, c.trimEndFrame);
}

// Voices hold only plain pointers, so the grant is rebuilt from its slot and host token, with the
// other fields left at their defaults. With no host set, the call does nothing.
void CartMixer::releaseGrantCallback (void* mixer, void* cueSlot, void* hostToken) noexcept
{
    auto* self = static_cast<CartMixer*> (mixer);
    if (self == nullptr)
        return;
    if (auto* host = self->plannerHost.load (std::memory_order_acquire))
    {
        VoiceGrant g;
        g.cueSlot = cueSlot;
        g.hostToken = hostToken;
        host->releaseGrant (g);
    }
}

// False tells the voice that the touch was not posted, either because there is no host or because
// the host refused it. The counter counts attempts, including refused ones.
bool CartMixer::touchCueCallback (void* handoverContext) noexcept
{
    const auto* h = static_cast<const HandoverContext*> (handoverContext);
    if (h == nullptr || h->mixer == nullptr)
        return false;
    h->mixer->grantStats.cueTouches.fetch_add (1, std::memory_order_relaxed);
    auto* host = h->mixer->plannerHost.load (std::memory_order_acquire);
    return host != nullptr && host->postCueTouch (h->hostToken, h->cueIndex);
}

// Turns the planner's view of the cue into what a head voice can continue from: a resident region
// or an armed stream. Any other kind, or no host, returns the default descriptor.
HandoverDescriptor CartMixer::queryHandoverCallback (void* handoverContext) noexcept
{
    HandoverDescriptor d;
    const auto* h = static_cast<const HandoverContext*> (handoverContext);
    auto* host = h != nullptr && h->mixer != nullptr ? h->mixer->plannerHost.load (std::memory_order_acquire) : nullptr;
    if (host == nullptr)
        return d;

    // The key and resident version are those noted when the head grant was given, so the host is
    // asked about that cue content and not just about the index.
    const auto view = host->queryCueBuffer (h->hostToken, h->cueIndex, h->cueKey, h->residentVersion);
    if (view.kind == CueBufferView::fullBuffer)
    {
        d.kind = HandoverDescriptor::residentRegion;
        d.regionData = view.samples;
        d.regionFrames = view.frames;
        d.regionChannels = view.channels;
    }
    else if (view.kind == CueBufferView::armedStream)
    {
        d.kind = HandoverDescriptor::streamArmed;
        d.stream = view.stream;
        d.streamFunctions = host->streamFunctions();
    }
    return d;
}

} // namespace tarvelo
