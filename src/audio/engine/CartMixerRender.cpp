// CartMixer: rendering a block on the audio thread: commands first, then the
// voices, preview and decks into the bus mix, output gain and processing, the
// copy to the device channels and the test tone.
#include "audio/engine/CartMixer.h"

#include "audio/engine/DeckPlayer.h"
#include "audio/engine/EngineCommandQueue.h"
#include "audio/engine/PreviewMixer.h"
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

void CartMixer::render (float* const* deviceOutput, int deviceChannels, int frames, EngineCommandQueue& commands,
                        const BusRouting& routing, const AuxTapArray* taps) noexcept
{
    EngineCommand command;
    int fromBeforeStart = commandsWaitingAtStart.exchange (0, std::memory_order_acquire);
    while (commands.pop (command))
    {
        if (fromBeforeStart > 0)
        {
            --fromBeforeStart;
            if (command.type == triggerCartCommand)
            {
                // Never started, never touched: its buffer may be gone.
                if (command.requestId != 0)
                    lastTriggerRequestId.store (command.requestId, std::memory_order_relaxed);
                staleTriggersDropped.fetch_add (1, std::memory_order_relaxed);
                continue;
            }
        }
        dispatchCommand (command);
    }

    if (deviceOutput == nullptr)
        deviceChannels = 0;
    silentRender = true;
    for (int offset = 0; offset < frames; offset += maxBlockFrames)
        renderSubBlock (deviceOutput, deviceChannels, offset, std::min (maxBlockFrames, frames - offset), routing,
                        taps);
}

void CartMixer::dropTriggersWaitingAtStart (int waiting) noexcept
{
    commandsWaitingAtStart.store (std::max (0, waiting), std::memory_order_release);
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

    // What mixed anything into the cleared buffers.
    bool sounding = false;
    for (auto& voice : voices)
        if (! voice.isIdle())
        {
            voice.render (mixBuffer, 0, frames, targetsFor (voice, routing, deviceChannels));
            sounding = true;
        }

    applyOutputGain (routing, deviceChannels, frames);
    if (previewMixer != nullptr)
    {
        // An audition belongs on the cue output, not on air.
        const int bus = previewBusFor (routing, deviceChannels, taps);
        previewBus.store (bus, std::memory_order_relaxed);
        const auto pair = bus >= 0 ? busPairFor (bus, routing, deviceChannels) : ChannelPair {};
        previewMixer->render (mixBuffer, pair.left, pair.right, frames);
        sounding = sounding || previewMixer->renderedSound();
    }

    const auto deckPair = busPairFor (deckBus.load (std::memory_order_relaxed), routing, deviceChannels);
    if (! deckPair.isNone())
        for (auto* deck : deckPlayers)
            if (deck != nullptr)
                if (deck->render (mixBuffer, deckPair, frames))
                    sounding = true;

    // Read on both sides: a tone switched on meanwhile sounds at once.
    const bool toneBefore = testTone.enabled.load (std::memory_order_relaxed);
    addTestToneToBus (routing, deviceChannels, frames);
    sounding = sounding || toneBefore || testTone.enabled.load (std::memory_order_relaxed);

    // Silence into processors at rest leaves as silence, and only the
    // leveler's gain and the compressor's envelope move meanwhile: the
    // device blocks stay cleared, the mix stays zero, and a source that
    // starts finds the processors as the whole path would have left them.
    if (! sounding && outputAtRest)
    {
        if (masterIsProcessed (routing))
        {
            leveler.advanceThroughSilence (frames);
            compressor.advanceThroughSilence (frames);
        }
        testTonePhase = 0.0;
        writeTaps (taps, frames);
        return;
    }
    silentRender = false;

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

    writeTaps (taps, frames);
    outputAtRest = ! sounding && limiter.isAtRest();
}

void CartMixer::writeTaps (const AuxTapArray* taps, int frames) noexcept
{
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

bool CartMixer::masterIsProcessed (const BusRouting& routing) noexcept
{
    const auto masterBit = 1u << masterBus;
    return routing.isEnabled (masterBus) && (routing.muted() & masterBit) == 0 && (routing.aux() & masterBit) == 0;
}

void CartMixer::processOutput (const BusRouting& routing, int deviceChannels, int frames) noexcept
{
    // The leveler and compressor shape Master alone: both of its channels in
    // normal stereo, its one channel in dual mono; not while Master is off,
    // unfit for the device or sent to an auxiliary device.
    const bool masterProcessed = masterIsProcessed (routing);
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

} // namespace tarvelo
