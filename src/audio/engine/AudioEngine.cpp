/*
 * Runs the audio device and turns control calls into commands for the audio thread. The device
 * callback lets the mixer render with the command queue, the bus routing and the taps, then
 * publishes meter values through atomics. Control methods fill an EngineCommand that post() or
 * postCommand() puts on the queue, so their result speaks of queueing, not of the effect. Device
 * starts, stops and errors go the other way, to handlers on the message thread. A shared alive
 * flag keeps deferred calls from touching an engine that has been destroyed.
 */
#include "audio/engine/AudioEngine.h"

#include "audio/engine/Decibels.h"
#include "audio/engine/OutputProcessing.h"
#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo
{
namespace
{
// Milliseconds to frames at a rate, truncated toward zero and kept inside the
// command's 32-bit field.
std::int32_t msToFrames (int ms, double rate) noexcept
{
    // At 44100 Hz, 15 ms is 661.5 frames and becomes 661. The clamp is done in double because
    // converting an out-of-range double to an integer is undefined.
    const double frames = std::trunc ((double) ms * rate / 1000.0);
    return (std::int32_t) std::clamp (frames, (double) std::numeric_limits<std::int32_t>::min(),
                                      (double) std::numeric_limits<std::int32_t>::max());
}

} // namespace

AudioEngine::AudioEngine()
{
    // The mixer holds the addresses of members of this engine, so these are set before a device
    // can call back.
    cartMixer.previewMixer = &previewMixer;
    cartMixer.deckPlayers = { &deckPlayers[0], &deckPlayers[1] };
}

AudioEngine::~AudioEngine()
{
    // Cleared before the shutdown, because closing the device can still post a stop notice; that
    // call then finds the flag false and does nothing.
    alive->store (false);
    shutdownAudio();
}

void AudioEngine::initialise (const juce::XmlElement* savedState)
{
    // No inputs and up to 16 outputs; the true lets JUCE fall back to a default device when the
    // saved one cannot be opened.
    auto error = deviceManager.initialise (0, 16, savedState, true, {}, nullptr);
    // A saved device type that lists no output device at all (one the
    // operator chose in the selector and found empty) opens nothing without
    // an error, and would leave every start silent: that saved choice failed
    // too, so the default device is opened instead. A type that lists
    // devices with no device chosen is the operator's "none" and stays.
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr && savedState != nullptr
        && savedState->getStringAttribute ("audioOutputDeviceName").isEmpty())
        if (auto* type = deviceManager.getCurrentDeviceTypeObject(); type != nullptr && type->getDeviceNames (false).isEmpty())
        {
            const auto savedType = type->getTypeName();
            error = deviceManager.initialise (0, 16, nullptr, true, {}, nullptr);
            auto* opened = deviceManager.getCurrentAudioDevice();
            juce::Logger::writeToLog ("[audio] saved device type \"" + savedType + "\" lists no output device; "
                                      + (opened != nullptr ? "opened the default device \"" + opened->getName() + "\" instead"
                                                           : juce::String ("no other device to open")));
        }
    // With a device open, JUCE calls audioDeviceAboutToStart() from inside this call. Registering
    // after the fallback above means that happens for the device that is kept.
    deviceManager.addAudioCallback (this);
    // A saved device that is not listed, with no other device to fall back
    // on, leaves the manager with no device and no error: still a failure.
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr && savedState != nullptr
        && savedState->getStringAttribute ("audioOutputDeviceName").isNotEmpty())
        error = "No such device: " + savedState->getStringAttribute ("audioOutputDeviceName");
    // The handler is looked up when the message runs, not here, so it can still be set after
    // initialise() has returned.
    if (error.isNotEmpty())
        postToMessageThread ([error] (AudioEngine& engine)
        {
            if (engine.onDeviceOpenFailed)
                engine.onDeviceOpenFailed (error);
        });
}

void AudioEngine::shutdownAudio()
{
    // Raised before the callback is removed; the next device start lowers it again.
    shuttingDown.store (true, std::memory_order_relaxed);
    // With a device open, JUCE answers the removal by calling audioDeviceStopped(), which sets the
    // block size to 0.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void AudioEngine::postToMessageThread (std::function<void (AudioEngine&)> call)
{
    // The queued call carries its own copy of the flag pointer and tests it before using this,
    // since the engine may be gone when the message runs.
    juce::MessageManager::callAsync ([this, flag = alive, call = std::move (call)]
    {
        if (flag->load())
            call (*this);
    });
}

//==============================================================================
// Device callbacks

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Counted at the start of every callback, silent ones included.
    // AuxOutputRouting::closeAuxDevice() waits for two more counts before a ring is let go, so
    // skipping quiet blocks here would make it time out.
    callbackCount.fetch_add (1, std::memory_order_acq_rel);
    cartMixer.render (outputChannelData, std::max (0, numOutputChannels), numSamples, commandQueue, busRouting,
                      &auxTaps);
    // Silence: no peak to raise, no clip, a mean square of 0.
    if (cartMixer.renderedSilence())
    {
        outputMeanSquare.store (0.0f, std::memory_order_relaxed);
        return;
    }

    // The toolbar's meter: the block's peaks, kept until the message thread
    // takes them (it may lose one block's peak to a take in between). The
    // status bar's level and clip reading from the same channels.
    double sumOfSquares = 0.0;
    // Counts samples over the channels really measured: two channels of 512 frames divide by 1024,
    // and a missing channel does not pull the mean down.
    int measured = 0;
    for (int channel = 0; channel < std::min (2, numOutputChannels); ++channel)
    {
        const float* samples = outputChannelData[channel];
        if (samples == nullptr || numSamples <= 0)
            continue;
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        const float peak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto& held = outputPeaks[(size_t) channel];
        if (peak > held.load (std::memory_order_relaxed))
            held.store (peak, std::memory_order_relaxed);
        // This callback only raises the flag, so a quiet block that follows does not hide the
        // clip.
        if (peak > softClipKnee)
            outputClipped.store (true, std::memory_order_relaxed);
        for (int i = 0; i < numSamples; ++i)
            sumOfSquares += (double) samples[i] * (double) samples[i];
        measured += numSamples;
    }
    outputMeanSquare.store (measured > 0 ? (float) (sumOfSquares / measured) : 0.0f, std::memory_order_relaxed);
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    shuttingDown.store (false, std::memory_order_relaxed);
    // The auxiliary hosts were opened with the previous rate and block size. Dropping the taps
    // keeps this device from writing into their rings until a bus is routed again.
    for (auto& tap : auxTaps)
        tap.store (nullptr, std::memory_order_release);

    // Counted before the block size says a device runs: what waits now was
    // posted while none did (a press then is refused before it is posted)
    // or just before this device's predecessor stopped.
    cartMixer.dropTriggersWaitingAtStart (commandQueue.waiting());

    // Without a device both values are 0, which getOutputLatencyMs() reports as no latency.
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int block = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    sampleRate.exchange (rate);
    blockSize.exchange (block);
    // The mixer, the preview and the decks all get the new rate here, before this device's first
    // callback renders with them.
    cartMixer.prepare (rate, block);
    previewMixer.setSampleRate (rate);
    for (auto& deck : deckPlayers)
        deck.prepareToPlay (rate, block);

    // One message runs both handlers, so the rate always arrives before the start notice. The rate
    // is copied, so a later restart cannot change what this message reports.
    postToMessageThread ([rate] (AudioEngine& engine)
    {
        if (engine.onDeviceRate)
            engine.onDeviceRate (rate);
        if (engine.onDeviceAboutToStart)
            engine.onDeviceAboutToStart();
    });
}

void AudioEngine::audioDeviceStopped()
{
    // Only the block size goes to 0. The sample rate keeps its last value, so a trigger built
    // while the device is stopped still converts its fades with it.
    blockSize.store (0);
    postToMessageThread ([] (AudioEngine& engine)
    {
        if (engine.onDeviceStopped)
            engine.onDeviceStopped();
    });
}

void AudioEngine::audioDeviceError (const juce::String& errorMessage)
{
    postToMessageThread ([errorMessage] (AudioEngine& engine)
    {
        if (engine.onDeviceError)
            engine.onDeviceError (errorMessage);
    });
}

double AudioEngine::getOutputLatencyMs()
{
    const double rate = sampleRate.load();
    const int block = blockSize.load();
    if (rate <= 0.0 || block <= 0)
        return 0.0;
    // Frames waiting in the device add to one block: block 512 and device latency 256 at 48000 Hz
    // give 768 frames, or 16 ms.
    auto* device = deviceManager.getCurrentAudioDevice();
    const int deviceLatency = device != nullptr ? device->getOutputLatencyInSamples() : 0;
    return (double) (block + deviceLatency) / rate * 1000.0;
}

juce::String AudioEngine::getCurrentDeviceName()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String ("No device");
}

int AudioEngine::getOutputPairCount()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return 1;
    // An odd channel is dropped, so 5 active channels make 2 pairs. A mono device would make 0 and
    // is raised to 1, the same answer as without a device.
    return std::max (1, device->getActiveOutputChannels().countNumberOfSetBits() / 2);
}

//==============================================================================
// Command builders

bool AudioEngine::postCommand (const EngineCommand& command, const char* contextName)
{
    // The held stops are looked at after every post, successful or not, because an earlier stop
    // may still be waiting when this command fits.
    const bool posted = commandQueue.post (command, contextName);
    if (commandQueue.heldStopCount() > 0)
        retryHeldStops();
    return posted;
}

void AudioEngine::retryHeldStops()
{
    // Stops the full queue held back go in as soon as the audio thread has
    // made room, posted or not meanwhile. Without a message loop (a test's
    // engine) they go in with the next post.
    if (heldStopRetryPending || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    // Allows one timer at a time; posts made while it is pending return above without starting
    // another.
    heldStopRetryPending = true;
    juce::Timer::callAfterDelay (heldStopRetryMs, [this, flag = alive]
    {
        // The timer can fire after the engine is gone, so the flag is read before any member.
        if (! flag->load())
            return;
        // Lowered before the flush, or the retryHeldStops() below would see a retry pending and
        // return without starting the next timer.
        heldStopRetryPending = false;
        if (! commandQueue.flushHeldStops())
            retryHeldStops();
    });
}

bool AudioEngine::post (EngineCommandType type, const char* name, EngineCommand command)
{
    // The type is written here over whatever the command holds, so the callers fill in only their
    // own fields.
    command.type = type;
    return postCommand (command, name);
}

EngineCommand AudioEngine::buildTriggerCommand (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs,
                                                int fadeOutMs, bool loop, std::int32_t exclGroup, int trimStartMs,
                                                int trimEndMs, int outputBus, int role, bool cueToHeadphones,
                                                std::int32_t plannerCueIndex, std::uint64_t plannerCueKey,
                                                bool allowStreamedLoop, std::uint64_t requestId, bool stopOthers,
                                                double deviceRate)
{
    // Trims are positions in the source and use its rate, while fades run in the output and use
    // the device's. On a 48000 Hz device with a 44100 Hz buffer, a trim of 1000 ms is 44100 frames
    // and a fade of 1000 ms is 48000. Without a usable buffer rate the device rate serves for
    // both.
    const double sourceRate = buffer != nullptr && buffer->sampleRate > 0.0 ? buffer->sampleRate : deviceRate;

    EngineCommand c;
    c.type = triggerCartCommand;
    c.cartId = cartId;
    c.exclGroup = exclGroup;
    c.buffer = buffer;
    c.gain = decibelsToGain (gainDb);
    c.fadeInFrames = msToFrames (fadeInMs, deviceRate);
    c.fadeOutFrames = msToFrames (fadeOutMs, deviceRate);
    c.loop = loop ? 1 : 0;
    c.trimStartFrame = trimStartMs > 0 ? msToFrames (trimStartMs, sourceRate) : 0;
    // Any negative end becomes exactly -1, whatever its size, while an end of 0 stays frame 0. A
    // negative start, in contrast, becomes 0.
    c.trimEndFrame = trimEndMs < 0 ? -1 : msToFrames (trimEndMs, sourceRate);
    // Negative buses become 0, but there is no upper limit here. The role below is limited on both
    // sides.
    c.outputBus = std::max (0, outputBus);
    c.cueToHeadphones = cueToHeadphones ? 1 : 0;
    c.role = std::clamp (role, 0, 2);
    c.plannerCueIndex = plannerCueIndex;
    c.plannerCueKey = plannerCueKey;
    c.requestId = requestId;
    c.stopOthers = stopOthers ? 1 : 0;
    c.allowStreamedLoop = allowStreamedLoop ? 1 : 0;
    return c;
}

bool AudioEngine::triggerCart (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs, int fadeOutMs,
                               bool loop, std::int32_t exclGroup, int trimStartMs, int trimEndMs, int outputBus,
                               int role, bool cueToHeadphones, std::int32_t plannerCueIndex,
                               std::uint64_t plannerCueKey, bool allowStreamedLoop, std::uint64_t requestId,
                               bool stopOthers)
{
    // A trigger without a buffer is accepted only when it names a planner cue by an index of 0 or
    // more.
    if (buffer == nullptr && plannerCueIndex < 0)
        return false;
    // The device rate is read once, at this moment, so the fade lengths in the command stay in
    // frames of that rate even if it waits in the queue.
    return postCommand (buildTriggerCommand (cartId, buffer, gainDb, fadeInMs, fadeOutMs, loop, exclGroup,
                                             trimStartMs, trimEndMs, outputBus, role, cueToHeadphones,
                                             plannerCueIndex, plannerCueKey, allowStreamedLoop, requestId,
                                             stopOthers, sampleRate.load()),
                        "trigger_cart");
}

bool AudioEngine::stopCart (std::int32_t cartId)
{
    EngineCommand c;
    c.cartId = cartId;
    return post (stopCartCommand, "stop_cart", c);
}

// These six commands consist of their type alone; every other field keeps its default.
bool AudioEngine::stopAll() { return post (stopAllCommand, "stop_all"); }
bool AudioEngine::panic() { return post (panicCommand, "panic"); }
bool AudioEngine::stopAllCarts() { return post (stopAllCartsCommand, "stop_all_carts"); }
bool AudioEngine::releaseGrantVoices() { return post (releaseGrantVoicesCommand, "release_grant_voices"); }
bool AudioEngine::postPlannerHostFence() { return post (plannerHostFenceCommand, "planner_host_fence"); }
bool AudioEngine::bumpSetEpoch() { return post (bumpSetEpochCommand, "bump_set_epoch"); }

bool AudioEngine::setMasterGain (float linearGain)
{
    EngineCommand c;
    // Master and phone gains arrive linear and pass unchanged, unlike the voice gains below, which
    // arrive in decibels.
    c.masterGain = linearGain;
    return post (setMasterGainCommand, "set_master_gain", c);
}

bool AudioEngine::setPhoneGain (float linearGain)
{
    EngineCommand c;
    c.phoneGain = linearGain;
    return post (setPhoneGainCommand, "set_phone_gain", c);
}

bool AudioEngine::setVoiceGain (std::int32_t cartId, float gainDb)
{
    EngineCommand c;
    c.cartId = cartId;
    // Converted on the calling thread, so the queue carries a linear factor.
    c.gain = decibelsToGain (gainDb);
    return post (setVoiceGainCommand, "set_voice_gain", c);
}

void AudioEngine::setVoiceGainForInstance (int voiceIndex, std::int32_t voiceGeneration, float gainDb)
{
    // A negative index stands for no voice and posts nothing. As the method returns nothing, the
    // caller cannot tell this from a full queue.
    if (voiceIndex < 0)
        return;
    EngineCommand c;
    c.voiceIndex = voiceIndex;
    c.voiceGeneration = voiceGeneration;
    c.gain = decibelsToGain (gainDb);
    post (setVoiceGainIdentityCommand, "set_voice_gain_identity", c);
}

bool AudioEngine::setCartLooping (std::int32_t cartId, bool loop)
{
    EngineCommand c;
    c.cartId = cartId;
    c.loop = loop ? 1 : 0;
    return post (setCartLoopingCommand, "set_cart_looping", c);
}

bool AudioEngine::setCartRouting (std::int32_t cartId, int bus, bool cueToHeadphones)
{
    EngineCommand c;
    c.cartId = cartId;
    // Negative buses become 0, as they do in a trigger, so both paths agree on the bus.
    c.outputBus = std::max (0, bus);
    c.cueToHeadphones = cueToHeadphones ? 1 : 0;
    return post (setCartRoutingCommand, "set_cart_routing", c);
}

void AudioEngine::postHandoff (int voiceIndex, std::int32_t voiceGeneration, SampleBuffer* fullBuffer,
                               int crossfadeFrames)
{
    // Both a voice and a buffer are needed; with either missing the request is dropped without a
    // command.
    if (voiceIndex < 0 || fullBuffer == nullptr)
        return;
    EngineCommand c;
    c.voiceIndex = voiceIndex;
    c.voiceGeneration = voiceGeneration;
    c.buffer = fullBuffer;
    // Already in frames, so no rate is applied, unlike the fades of a trigger.
    c.crossfadeFrames = crossfadeFrames;
    post (postHandoffCommand, "post_handoff", c);
}

namespace
{
// Shared by the three methods below, whose commands differ only in type and need just the index
// and generation of a voice.
EngineCommand voiceCommand (int voiceIndex, std::int32_t voiceGeneration)
{
    EngineCommand c;
    c.voiceIndex = voiceIndex;
    c.voiceGeneration = voiceGeneration;
    return c;
}
} // namespace

void AudioEngine::cancelHandoff (int voiceIndex, std::int32_t voiceGeneration)
{
    // The index is tested by each caller, since voiceCommand() accepts any value.
    if (voiceIndex >= 0)
        post (cancelHandoffCommand, "cancel_handoff", voiceCommand (voiceIndex, voiceGeneration));
}

void AudioEngine::stopCartVoice (int voiceIndex, std::int32_t voiceGeneration)
{
    if (voiceIndex >= 0)
        post (stopCartVoiceCommand, "stop_cart_voice", voiceCommand (voiceIndex, voiceGeneration));
}

void AudioEngine::reattachVoiceEpoch (int voiceIndex, std::int32_t voiceGeneration)
{
    if (voiceIndex >= 0)
        post (reattachVoiceEpochCommand, "reattach_voice_epoch", voiceCommand (voiceIndex, voiceGeneration));
}

} // namespace tarvelo
