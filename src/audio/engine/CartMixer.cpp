#include "audio/engine/CartMixer.h"

#include "audio/engine/Decibels.h"
#include "audio/engine/DeckPlayer.h"
#include "audio/engine/EngineCommandQueue.h"
#include "audio/engine/PreviewMixer.h"
#include "audio/cache/SampleBuffer.h"
#include "audio/decode/FiniteSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvelo
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Replaces every NaN or infinite sample (exponent bits all ones) by 0. Runs of
// 16 are checked with a fixed-length loop the compiler vectorises; only a run
// holding a bad sample is rewritten.
void scrubNonFinite (float* samples, int count) noexcept
{
    constexpr int run = 16;
    int i = 0;
    for (; i + run <= count; i += run)
    {
        std::uint32_t bad = 0;
        for (int k = 0; k < run; ++k)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, samples + i + k, sizeof bits);
            bad |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }
        if (bad != 0)
            for (int k = 0; k < run; ++k)
                samples[i + k] = isFiniteSample (samples[i + k]) ? samples[i + k] : 0.0f;
    }
    for (; i < count; ++i)
        samples[i] = isFiniteSample (samples[i]) ? samples[i] : 0.0f;
}
} // namespace

CartMixer::CartMixer() : mixBuffer (mixChannelCount, maxBlockFrames)
{
    mixBuffer.clear();
    for (int v = 0; v < voiceCount; ++v)
        voices[(size_t) v].index = v;
}

void CartMixer::prepare (double sampleRate, int) noexcept
{
    if (sampleRate != deviceRate.load (std::memory_order_relaxed))
        for (auto& voice : voices)
            if (! voice.holdsGrant.load (std::memory_order_relaxed))
                voice.reset();
    deviceRate.store (sampleRate, std::memory_order_relaxed);
    for (auto& voice : voices)
    {
        voice.deviceRate = sampleRate;
        voice.timingRate = sampleRate;
    }

    compressor.prepare (sampleRate);
    leveler.prepare (sampleRate);
    limiter.prepare (sampleRate);
}

void CartMixer::applyProcessingConfig (const ProcessingConfig& config) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    outputGainTarget.store (decibelsToGainOrSilence (config.outputGainDb, -100.0f), relaxed);

    compressor.enabled.store (config.compressorEnabled, relaxed);
    compressor.thresholdDb.store (config.compressorThresholdDb, relaxed);
    compressor.ratio.store (config.compressorRatio, relaxed);
    compressor.kneeDb.store (config.compressorKneeDb, relaxed);
    compressor.attackMs.store (config.compressorAttackMs, relaxed);
    compressor.releaseMs.store (config.compressorReleaseMs, relaxed);
    compressor.makeupDb.store (config.compressorMakeupDb, relaxed);

    leveler.enabled.store (config.levelerEnabled, relaxed);
    leveler.targetDb.store (config.levelerTargetDb, relaxed);
    leveler.maxGainDb.store (config.levelerMaxGainDb, relaxed);
    leveler.minGainDb.store (config.levelerMinGainDb, relaxed);
    leveler.attackMs.store (config.levelerAttackMs, relaxed);
    leveler.releaseMs.store (config.levelerReleaseMs, relaxed);
    leveler.hysteresisDb.store (config.levelerHysteresisDb, relaxed);
    leveler.gateDb.store (config.levelerGateDb, relaxed);
}

//==============================================================================
// Commands

bool CartMixer::isCurrentCartVoice (const MixerVoice& voice, std::int32_t cart, std::int32_t currentEpoch) const noexcept
{
    return voice.state.load (std::memory_order_acquire) != MixerVoice::idle
        && voice.cartId.load (std::memory_order_relaxed) == cart
        && voice.epoch.load (std::memory_order_relaxed) == currentEpoch;
}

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
        case stopAllCommand:
        case stopAllCartsCommand:
            for (auto& voice : voices)
                if (! voice.isIdle())
                    voice.requestStop();
            break;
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
        case postHandoffCommand:
            if (auto* v = addressedVoice (c); v != nullptr && c.buffer != nullptr)
                v->attachHandoff (c.buffer, std::min<std::int64_t> (v->playPosition(), SampleBuffer::maxFrames),
                                  c.crossfadeFrames);
            break;
        case cancelHandoffCommand:
            if (auto* v = addressedVoice (c))
                v->detachHandoff();
            break;
        case stopCartVoiceCommand:
            if (auto* v = addressedVoice (c); v != nullptr
                                              && v->state.load (std::memory_order_relaxed) == MixerVoice::playing)
                v->requestStop();
            break;
        case releaseGrantVoicesCommand:
            for (auto& voice : voices)
                if (voice.holdsGrant.load (std::memory_order_relaxed))
                    voice.reset();
            releaseAckCount.fetch_add (1, std::memory_order_release);
            break;
        case plannerHostFenceCommand:
            fenceAckCount.fetch_add (1, std::memory_order_release);
            break;
        case bumpSetEpochCommand:
            epoch.fetch_add (1, std::memory_order_relaxed);
            break;
        case reattachVoiceEpochCommand:
            if (auto* v = addressedVoice (c); v != nullptr
                                              && v->state.load (std::memory_order_relaxed) == MixerVoice::playing)
                v->epoch.store (currentEpoch, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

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
    return furthestOneShot >= 0 ? furthestOneShot : std::max (0, furthestLooping);
}

void CartMixer::prepareVoiceStart (int voiceIndex, std::int32_t cart, std::int32_t exclusiveGroup, bool stopOthers,
                                   std::uint64_t requestId) noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_relaxed);
    auto& chosen = voices[(size_t) voiceIndex];

    if (stopOthers)
        for (auto& voice : voices)
            if (&voice != &chosen && ! voice.isIdle())
                voice.requestStop();

    if (exclusiveGroup > 0)
        for (auto& voice : voices)
            if (! voice.isIdle() && voice.epoch.load (std::memory_order_relaxed) == currentEpoch
                && voice.exclGroup == exclusiveGroup && voice.cartId.load (std::memory_order_relaxed) != cart)
                voice.requestStop();

    // A re-triggered pad of concurrency single restarts instead of
    // doubling; one of concurrency multi plays a second voice beside the
    // first, which goes on to its end.
    if (stopOthers)
        for (auto& voice : voices)
            if (isCurrentCartVoice (voice, cart, currentEpoch))
                voice.reset();

    chosen.reset();
    // Status readers that see the new run's numbers must also see the reset.
    std::atomic_thread_fence (std::memory_order_release);
    chosen.epoch.store (currentEpoch, std::memory_order_relaxed);
    voiceStartSequence[(size_t) voiceIndex].store (startSequence.fetch_add (1, std::memory_order_relaxed),
                                                   std::memory_order_relaxed);
    voiceRequestId[(size_t) voiceIndex].store (requestId, std::memory_order_relaxed);
}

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
    bool started = plannerOpen && startFromPlanner (v, c, outcome);
    bool startedFromBuffer = false;

    if (! started)
    {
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
        const auto generation = voice.generation.load (std::memory_order_relaxed);
        if (wantsCompletion)
            triggerCompletions.push ({ c.requestId, v, generation });
        if (startedFromBuffer && c.buffer->isHead && voice.state.load (std::memory_order_relaxed) == MixerVoice::playing)
            voiceStartNotices.push ({ c.cartId, v, generation });   // a full queue drops the notice
    }

    if (! triggerOutcomes.push ({ c.cartId, outcome }))
        droppedOutcomes.fetch_add (1, std::memory_order_relaxed);
    noteRequest();
}

VoicePlayback CartMixer::playbackOf (const EngineCommand& c) const noexcept
{
    return { c.cartId, c.gain, c.fadeInFrames, c.fadeOutFrames, c.loop != 0, c.exclGroup, c.outputBus, c.role,
             c.cueToHeadphones != 0 };
}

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

    if (auto g = host->acquireFullGrant (c.plannerCueIndex, c.plannerCueKey); g.cueSlot != nullptr)
    {
        if (g.fullSamples != nullptr && g.channels > 0 && g.fullFrames > 0)
        {
            startRules();
            voice.startFromResidentGrant (g.fullSamples, g.channels, g.fullFrames, g.sampleRate, grantReturn (g), play);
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

    if (c.loop == 0 || c.allowStreamedLoop != 0)
        if (auto g = host->acquireStreamGrant (c.plannerCueIndex, c.plannerCueKey); g.cueSlot != nullptr)
        {
            if (headUsable (g) && g.stream != nullptr)
            {
                startRules();
                voice.startStreamed (g.headSamples, g.headFrames, g.channels, g.sampleRate, g.stream,
                                     host->streamFunctions(), grantReturn (g), play, &grantStats.underruns);
                grantStats.stream.fetch_add (1, std::memory_order_relaxed);
                outcome = startedFromStreamGrant;
                return true;
            }
            host->releaseGrant (g);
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
            if (host->postCueTouch (g.hostToken, c.plannerCueIndex))
            {
                handoverContexts[(size_t) v] = { this, c.plannerCueIndex, c.plannerCueKey, g.hostToken,
                                                 g.residentVersion };
                startRules();
                voice.startFromHeadGrant (g.headSamples, g.headFrames, g.channels, g.sampleRate, grantReturn (g),
                                          &CartMixer::touchCueCallback, &CartMixer::queryHandoverCallback,
                                          &handoverContexts[(size_t) v], play, &grantStats.underruns);
                grantStats.head.fetch_add (1, std::memory_order_relaxed);
                outcome = startedFromHeadGrant;
                return true;
            }
        }
        host->releaseGrant (g);
    }
    return false;
}

bool CartMixer::carriesWholeBuffer (const EngineCommand& c) const noexcept
{
    return c.buffer != nullptr && ! c.buffer->isHead
        && std::abs (c.buffer->sampleRate - deviceRate.load (std::memory_order_relaxed)) <= 1.0
        && ! MixerVoice::isTrimRangeEmpty (c.buffer, c.trimStartFrame, c.trimEndFrame);
}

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

bool CartMixer::touchCueCallback (void* handoverContext) noexcept
{
    const auto* h = static_cast<const HandoverContext*> (handoverContext);
    if (h == nullptr || h->mixer == nullptr)
        return false;
    h->mixer->grantStats.cueTouches.fetch_add (1, std::memory_order_relaxed);
    auto* host = h->mixer->plannerHost.load (std::memory_order_acquire);
    return host != nullptr && host->postCueTouch (h->hostToken, h->cueIndex);
}

HandoverDescriptor CartMixer::queryHandoverCallback (void* handoverContext) noexcept
{
    HandoverDescriptor d;
    const auto* h = static_cast<const HandoverContext*> (handoverContext);
    auto* host = h != nullptr && h->mixer != nullptr ? h->mixer->plannerHost.load (std::memory_order_acquire) : nullptr;
    if (host == nullptr)
        return d;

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

//==============================================================================
// Routing

bool CartMixer::isDualMono (int deviceChannels) const noexcept
{
    return outputChannelMode.load (std::memory_order_relaxed) == (std::int32_t) OutputChannelMode::DualMono
        && deviceChannels > 1;
}

ChannelPair CartMixer::busPairFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept
{
    if (isDualMono (deviceChannels))
    {
        if (bus == masterBus)
            return { 0, 0 };
        if (bus == headphonesBus)
            return { 2, 2 };
    }
    if (bus < 0 || bus >= outputBusCount || ! routing.isEnabled (bus))
        return {};
    const int count = routing.count (bus);
    if (count < 1)
        return {};
    return { 2 * bus, count > 1 ? 2 * bus + 1 : 2 * bus };
}

ChannelPair CartMixer::deviceChannelsFor (int bus, const BusRouting& routing, int deviceChannels) const noexcept
{
    if (isDualMono (deviceChannels))
    {
        if (bus == masterBus)
            return { 0, 0 };
        if (bus == headphonesBus && (routing.aux() & (1u << headphonesBus)) == 0)
            return { 1, 1 };
        return {};
    }
    if (bus < 0 || bus >= outputBusCount)
        return {};
    const auto bit = 1u << bus;
    const int start = routing.start (bus);
    const int count = routing.count (bus);
    if ((routing.muted() & bit) != 0 || (routing.aux() & bit) != 0 || ! routing.isEnabled (bus)
        || start < 0 || start >= deviceChannels || count < 1)
        return {};
    return { start, count > 1 && start + 1 < deviceChannels ? start + 1 : start };
}

int CartMixer::previewBusFor (const BusRouting& routing, int deviceChannels, const AuxTapArray* taps) const noexcept
{
    const bool phonesTapped = (routing.aux() & (1u << headphonesBus)) != 0 && taps != nullptr
                              && (*taps)[(size_t) headphonesBus].load (std::memory_order_acquire) != nullptr;
    if (! busPairFor (headphonesBus, routing, deviceChannels).isNone()
        && (phonesTapped || ! deviceChannelsFor (headphonesBus, routing, deviceChannels).isNone()))
        return headphonesBus;
    return busPairFor (masterBus, routing, deviceChannels).isNone() ? -1 : masterBus;
}

VoiceTargets CartMixer::targetsFor (const MixerVoice& voice, const BusRouting& routing, int deviceChannels) const noexcept
{
    VoiceTargets t;
    const auto main = busPairFor (voice.outputBus, routing, deviceChannels);
    t.mainLeft = main.left;
    t.mainRight = main.right;
    if (voice.cueToHeadphones)
    {
        if (isDualMono (deviceChannels))
        {
            t.cueLeft = t.cueRight = 2;
        }
        else if (routing.isEnabled (headphonesBus) && routing.count (headphonesBus) >= 1)
        {
            t.cueLeft = 2;
            t.cueRight = routing.count (headphonesBus) > 1 ? 3 : 2;
        }
    }
    return t;
}

//==============================================================================
// Rendering

void CartMixer::render (float* const* deviceOutput, int deviceChannels, int frames, EngineCommandQueue& commands,
                        const BusRouting& routing, const AuxTapArray* taps) noexcept
{
    EngineCommand command;
    while (commands.pop (command))
        dispatchCommand (command);

    if (deviceOutput == nullptr)
        deviceChannels = 0;
    for (int offset = 0; offset < frames; offset += maxBlockFrames)
        renderSubBlock (deviceOutput, deviceChannels, offset, std::min (maxBlockFrames, frames - offset), routing,
                        taps);
}

void CartMixer::updateDucking() noexcept
{
    bool ducking = false;
    for (const auto& voice : voices)
        if (voice.role == 1 && voice.state.load (std::memory_order_relaxed) == MixerVoice::playing)
        {
            ducking = true;
            break;
        }

    const double rate = deviceRate.load (std::memory_order_relaxed);
    const float target = ducking ? duckLevel : 1.0f;
    const auto down = (float) (1.0 / (std::max (duckAttackMs * 0.001, 0.001) * rate));
    const auto up = (float) (1.0 / (std::max (duckReleaseMs * 0.001, 0.001) * rate));
    for (auto& voice : voices)
        if (voice.role == 2 && ! voice.isIdle())
            voice.setDuck (target, down, up);
}

void CartMixer::renderSubBlock (float* const* deviceOutput, int deviceChannels, int offset, int frames,
                                const BusRouting& routing, const AuxTapArray* taps) noexcept
{
    updateDucking();

    for (int ch = 0; ch < deviceChannels; ++ch)
        if (deviceOutput[ch] != nullptr)
            juce::FloatVectorOperations::clear (deviceOutput[ch] + offset, frames);
    mixBuffer.clear (0, frames);

    for (auto& voice : voices)
        if (! voice.isIdle())
            voice.render (mixBuffer, 0, frames, targetsFor (voice, routing, deviceChannels));

    applyOutputGain (routing, deviceChannels, frames);
    if (previewMixer != nullptr)
    {
        // An audition belongs on the cue output, not on air.
        const int bus = previewBusFor (routing, deviceChannels, taps);
        previewBus.store (bus, std::memory_order_relaxed);
        const auto pair = bus >= 0 ? busPairFor (bus, routing, deviceChannels) : ChannelPair {};
        previewMixer->render (mixBuffer, pair.left, pair.right, frames);
    }

    const auto deckPair = busPairFor (deckBus.load (std::memory_order_relaxed), routing, deviceChannels);
    if (! deckPair.isNone())
        for (auto* deck : deckPlayers)
            if (deck != nullptr)
                deck->render (mixBuffer, deckPair, frames);

    addTestToneToBus (routing, deviceChannels, frames);

    // A voice gone wrong must not put NaN or infinity on the device.
    for (int ch = 0; ch < mixChannelCount; ++ch)
        scrubNonFinite (mixBuffer.getWritePointer (ch), frames);

    processOutput (routing, deviceChannels, frames);

    copyBusesToDevice (deviceOutput, deviceChannels, offset, frames, routing);
    addTestToneToDevice (deviceOutput, deviceChannels, offset, frames);

    if (! testTone.enabled.load (std::memory_order_relaxed))
        testTonePhase = 0.0;
    else if (testTonePhase > twoPi)
        testTonePhase = std::fmod (testTonePhase, twoPi);

    if (taps != nullptr && frames > 0)
        for (int b = 0; b < outputBusCount; ++b)
            if (auto* tap = (*taps)[(size_t) b].load (std::memory_order_acquire))
                tap->write (mixBuffer.getReadPointer (2 * b), mixBuffer.getReadPointer (2 * b + 1), frames);
}

void CartMixer::applyOutputGain (const BusRouting& routing, int deviceChannels, int frames) noexcept
{
    const float target = outputGainTarget.load (std::memory_order_relaxed);
    const float from = outputGain;
    const auto maxStep = (float) (frames / std::max (deviceRate.load (std::memory_order_relaxed) * 0.015, 1.0));
    const float to = from + std::clamp (target - from, -maxStep, maxStep);
    outputGain = to;
    if (from == 1.0f && to == 1.0f)
        return;

    // Master's mix channel(s) only: the cue pads, before preview and decks join.
    const auto master = busPairFor (masterBus, routing, deviceChannels);
    if (master.isNone())
        return;
    const float step = (to - from) / (float) std::max (frames, 1);
    for (int ch : { master.left, master.right })
    {
        float* x = mixBuffer.getWritePointer (ch);
        for (int k = 0; k < frames; ++k)
            x[k] *= from + step * (float) k;
        if (master.right == master.left)
            break;
    }
}

void CartMixer::processOutput (const BusRouting& routing, int deviceChannels, int frames) noexcept
{
    // The leveler and compressor shape Master alone: both of its channels in
    // normal stereo, its one channel in dual mono; not while Master is off,
    // unfit for the device or sent to an auxiliary device.
    const auto masterBit = 1u << masterBus;
    const bool masterProcessed = routing.isEnabled (masterBus) && (routing.muted() & masterBit) == 0
                              && (routing.aux() & masterBit) == 0;
    const int masterChannels = isDualMono (deviceChannels) ? 1 : 2;

    if (masterProcessed)
        leveler.process (mixBuffer, 0, masterChannels, frames);

    const float master = masterGain.load (std::memory_order_relaxed);
    if (master != 1.0f)
        for (int ch = 0; ch < mixChannelCount; ++ch)
            juce::FloatVectorOperations::multiply (mixBuffer.getWritePointer (ch), master, frames);
    const float phones = phoneGain.load (std::memory_order_relaxed);
    if (phones != 1.0f)
        for (int ch = 2; ch <= 3; ++ch)
            juce::FloatVectorOperations::multiply (mixBuffer.getWritePointer (ch), phones, frames);

    if (masterProcessed)
        compressor.process (mixBuffer, 0, masterChannels, frames);

    // Every bus, whatever the routing: nothing leaves above the ceiling.
    limiter.process (mixBuffer, 0, mixChannelCount, frames);
    for (int ch = 0; ch < mixChannelCount; ++ch)
        softClip (mixBuffer.getWritePointer (ch), frames);
}

void CartMixer::copyBusesToDevice (float* const* deviceOutput, int deviceChannels, int offset, int frames,
                                   const BusRouting& routing) noexcept
{
    auto deviceChannel = [&] (int ch) -> float*
    {
        return ch >= 0 && ch < deviceChannels && deviceOutput[ch] != nullptr ? deviceOutput[ch] + offset : nullptr;
    };

    if (isDualMono (deviceChannels))
    {
        if (auto* dst = deviceChannel (0))
            juce::FloatVectorOperations::copy (dst, mixBuffer.getReadPointer (0), frames);
        if ((routing.aux() & (1u << headphonesBus)) == 0)
            if (auto* dst = deviceChannel (1))
                juce::FloatVectorOperations::copy (dst, mixBuffer.getReadPointer (2), frames);
        return;
    }

    for (int b = 0; b < outputBusCount; ++b)
    {
        const auto pair = deviceChannelsFor (b, routing, deviceChannels);
        if (pair.isNone())
            continue;
        const float* left = mixBuffer.getReadPointer (2 * b);
        const float* right = mixBuffer.getReadPointer (2 * b + 1);
        if (pair.right != pair.left)
        {
            if (auto* dst = deviceChannel (pair.left))
                juce::FloatVectorOperations::copy (dst, left, frames);
            if (auto* dst = deviceChannel (pair.right))
                juce::FloatVectorOperations::copy (dst, right, frames);
        }
        else if (auto* dst = deviceChannel (pair.left))
        {
            // The device block was cleared first, so adding folds every mono
            // bus on this channel into one sum.
            for (int i = 0; i < frames; ++i)
                dst[i] += (left[i] + right[i]) * 0.5f;
        }
    }
}

void CartMixer::addTestToneToBus (const BusRouting& routing, int deviceChannels, int frames) noexcept
{
    if (! testTone.enabled.load (std::memory_order_relaxed))
        return;
    const int target = testTone.target.load (std::memory_order_relaxed);
    if (target < 0 || target >= outputBusCount)
        return;
    const auto pair = busPairFor (target, routing, deviceChannels);
    if (pair.isNone())
        return;

    const float level = testTone.level.load (std::memory_order_relaxed);
    const double step = twoPi * testTone.frequency.load (std::memory_order_relaxed)
                      / std::max (deviceRate.load (std::memory_order_relaxed), 1.0);
    float* left = mixBuffer.getWritePointer (pair.left);
    float* right = pair.right != pair.left ? mixBuffer.getWritePointer (pair.right) : nullptr;
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) std::sin (testTonePhase) * level;
        left[i] += v;
        if (right != nullptr)
            right[i] += v;
        testTonePhase += step;
    }
}

void CartMixer::addTestToneToDevice (float* const* deviceOutput, int deviceChannels, int offset, int frames) noexcept
{
    if (! testTone.enabled.load (std::memory_order_relaxed))
        return;
    const int target = testTone.target.load (std::memory_order_relaxed);
    if (target != TestTone::deviceChannel0 && target != TestTone::deviceChannel1)
        return;
    const int ch = target == TestTone::deviceChannel0 || deviceChannels == 1 ? 0 : 1;
    if (ch >= deviceChannels || deviceOutput[ch] == nullptr)
        return;

    const float level = testTone.level.load (std::memory_order_relaxed);
    const double step = twoPi * testTone.frequency.load (std::memory_order_relaxed)
                      / std::max (deviceRate.load (std::memory_order_relaxed), 1.0);
    float* dst = deviceOutput[ch] + offset;
    for (int i = 0; i < frames; ++i)
    {
        dst[i] += (float) std::sin (testTonePhase) * level;
        testTonePhase += step;
    }
}

//==============================================================================
// Status reads (message thread)

bool CartMixer::isCartPlaying (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return true;
    return false;
}

bool CartMixer::isCartActive (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if ((! voice.isIdle() || voice.holdsGrant.load (std::memory_order_relaxed))
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return true;
    return false;
}

std::int64_t CartMixer::getCartPlayPosition (std::int32_t cart) const noexcept
{
    const auto currentEpoch = epoch.load (std::memory_order_acquire);
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing
            && voice.cartId.load (std::memory_order_relaxed) == cart
            && voice.epoch.load (std::memory_order_relaxed) == currentEpoch)
            return voice.playPosition();
    return -1;
}

std::int32_t CartMixer::getFirstPlayingCartId() const noexcept
{
    for (const auto& voice : voices)
        if (voice.state.load (std::memory_order_acquire) == MixerVoice::playing)
            return voice.cartId.load (std::memory_order_relaxed);
    return -1;
}

bool CartMixer::isVoiceInstanceCurrent (int voiceIndex, std::int32_t voiceGeneration) const noexcept
{
    if (voiceIndex < 0 || voiceIndex >= voiceCount)
        return false;
    const auto& voice = voices[(size_t) voiceIndex];
    return voice.state.load (std::memory_order_acquire) == MixerVoice::playing
        && voice.generation.load (std::memory_order_acquire) == voiceGeneration;
}

bool CartMixer::readVoiceSnapshot (int voiceIndex, VoiceSnapshot& out) const noexcept
{
    if (voiceIndex < 0 || voiceIndex >= voiceCount)
        return false;
    const auto& voice = voices[(size_t) voiceIndex];

    const auto g1 = voice.generation.load (std::memory_order_acquire);
    if (voice.state.load (std::memory_order_acquire) != MixerVoice::playing)
        return false;

    VoiceSnapshot s;
    s.cartId = voice.cartId.load (std::memory_order_relaxed);
    const auto voiceEpoch = voice.epoch.load (std::memory_order_relaxed);
    s.voiceIndex = voice.index;
    s.voiceGeneration = g1;
    s.startSequence = voiceStartSequence[(size_t) voiceIndex].load (std::memory_order_relaxed);
    s.requestId = voiceRequestId[(size_t) voiceIndex].load (std::memory_order_relaxed);
    // In the file's frames: a voice on a head counts from the head's start.
    s.position = voice.playPosition() + voice.sourceOffset.load (std::memory_order_relaxed);
    s.holdsGrant = voice.holdsGrant.load (std::memory_order_relaxed);

    // A restart or stop while we read shows as a new generation, a state
    // other than playing, or a moved epoch: skip the voice then.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (voice.state.load (std::memory_order_acquire) != MixerVoice::playing
        || voice.generation.load (std::memory_order_relaxed) != g1
        || voice.epoch.load (std::memory_order_relaxed) != voiceEpoch)
        return false;
    out = s;
    return true;
}

void CartMixer::collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const
{
    VoiceSnapshot s;
    for (int v = 0; v < voiceCount; ++v)
        if (readVoiceSnapshot (v, s))
            out.push_back (s);
}

VoiceSnapshot CartMixer::getLatestStartedVoice() const noexcept
{
    VoiceSnapshot latest;
    VoiceSnapshot s;
    for (int v = 0; v < voiceCount; ++v)
        if (readVoiceSnapshot (v, s) && (latest.voiceIndex < 0 || s.startSequence > latest.startSequence))
            latest = s;
    return latest;
}

int CartMixer::countPendingVoices() const noexcept
{
    int count = 0;
    for (const auto& voice : voices)
        if (voice.holdsGrant.load (std::memory_order_relaxed))
            ++count;
    return count;
}

void CartMixer::releaseAllVoiceSources() noexcept
{
    // Every voice, whatever it plays: a voice on a decoded buffer holds pins
    // (its buffer and a hand-over buffer) that must go back before the
    // sample cache frees those buffers, as a grant must before its planner goes.
    for (auto& voice : voices)
        voice.reset();
    // The preview's voice too: its buffers belong to the preview player's
    // cache, which goes before the engine.
    if (previewMixer != nullptr)
    {
        previewMixer->voice.reset();
        previewMixer->loadRequested.store (false, std::memory_order_release);
        previewMixer->pendingBuffer.store (nullptr, std::memory_order_release);
        previewMixer->currentBuffer.store (nullptr, std::memory_order_release);
        previewMixer->bufferFrames.store (0, std::memory_order_relaxed);
        previewMixer->isPlaying.store (false, std::memory_order_relaxed);
    }
}

} // namespace tarvelo
