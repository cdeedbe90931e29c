#pragma once

#include "audio/engine/AudioEngine.h"

#include <cstdint>
#include <vector>

namespace tarvelo
{

// What the main controller asks of the audio engine about cue pad voices:
// posting triggers and stops, and reading what plays. The running program
// goes through AudioEngineCueVoices, a plain forward to the engine; tests of
// the controller put a fake engine of their own in its place. Message thread
// only.
class ICueVoiceEngine
{
public:
    virtual ~ICueVoiceEngine() = default;

    // The device rate, 0 or less while no device has reported one.
    virtual double deviceSampleRate() const = 0;
    // An output device is started: a trigger posted now plays at once.
    // Engines without a device of their own (a benchmark's) always play.
    virtual bool isDeviceRunning() const { return true; }

    // Arguments as AudioEngine::triggerCart; false when nothing was posted.
    virtual bool triggerCart (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs, int fadeOutMs,
                              bool loop, std::int32_t exclGroup, int startMs, int endMs, int outputBus, int role,
                              bool cueToHeadphones, std::int32_t grantVoice, std::uint64_t grantGeneration,
                              bool allowStreamedLoop, std::uint64_t launchId, bool single) = 0;
    virtual bool stopCart (std::int32_t cartId) = 0;
    virtual bool stopAllCarts() = 0;
    virtual bool panic() = 0;
    virtual void stopCartVoice (int voiceIndex, std::int32_t voiceInstance) = 0;
    virtual void setVoiceGainForInstance (int voiceIndex, std::int32_t voiceInstance, float gainDb) = 0;
    virtual void postHandoff (int voiceIndex, std::int32_t voiceInstance, SampleBuffer* fullBuffer,
                              int crossfadeFrames) = 0;
    // A voice still playing from before the Set epoch moved on counts as the
    // current epoch's again (its Set was opened anew).
    virtual void reattachVoiceEpoch (int voiceIndex, std::int32_t voiceInstance) = 0;

    // A voice of the current Set epoch plays this cue pad.
    virtual bool isCartPlaying (std::int32_t cartId) const = 0;
    virtual bool isVoiceInstanceCurrent (int voiceIndex, std::int32_t voiceInstance) const = 0;
    virtual void collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const = 0;
    // The launch id of the most recent trigger the audio thread has taken, 0 before any.
    virtual std::uint64_t lastExecutedLaunchId() const = 0;
    virtual bool popTriggerCompletion (TriggerCompletion& out) = 0;
    virtual bool popVoiceStartNotice (VoiceStartNotice& out) = 0;
};

// The running program's cue voices: the audio engine itself.
class AudioEngineCueVoices final : public ICueVoiceEngine
{
public:
    explicit AudioEngineCueVoices (AudioEngine& e) : engine (e) {}

    double deviceSampleRate() const override { return engine.getSampleRate(); }
    bool isDeviceRunning() const override { return engine.isDeviceRunning(); }

    bool triggerCart (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs, int fadeOutMs, bool loop,
                      std::int32_t exclGroup, int startMs, int endMs, int outputBus, int role, bool cueToHeadphones,
                      std::int32_t grantVoice, std::uint64_t grantGeneration, bool allowStreamedLoop,
                      std::uint64_t launchId, bool single) override
    {
        return engine.triggerCart (cartId, buffer, gainDb, fadeInMs, fadeOutMs, loop, exclGroup, startMs, endMs,
                                   outputBus, role, cueToHeadphones, grantVoice, grantGeneration, allowStreamedLoop,
                                   launchId, single);
    }
    bool stopCart (std::int32_t cartId) override { return engine.stopCart (cartId); }
    bool stopAllCarts() override { return engine.stopAllCarts(); }
    bool panic() override { return engine.panic(); }
    void stopCartVoice (int voiceIndex, std::int32_t instance) override { engine.stopCartVoice (voiceIndex, instance); }
    void setVoiceGainForInstance (int voiceIndex, std::int32_t instance, float gainDb) override
    {
        engine.setVoiceGainForInstance (voiceIndex, instance, gainDb);
    }
    void postHandoff (int voiceIndex, std::int32_t instance, SampleBuffer* fullBuffer, int crossfadeFrames) override
    {
        engine.postHandoff (voiceIndex, instance, fullBuffer, crossfadeFrames);
    }

    void reattachVoiceEpoch (int voiceIndex, std::int32_t instance) override
    {
        engine.reattachVoiceEpoch (voiceIndex, instance);
    }

    bool isCartPlaying (std::int32_t cartId) const override { return engine.isCartPlaying (cartId); }
    bool isVoiceInstanceCurrent (int voiceIndex, std::int32_t instance) const override
    {
        return engine.isVoiceInstanceCurrent (voiceIndex, instance);
    }
    void collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const override { engine.collectVoiceSnapshots (out); }
    std::uint64_t lastExecutedLaunchId() const override
    {
        return engine.cartMixer.lastTriggerRequestId.load (std::memory_order_acquire);
    }
    bool popTriggerCompletion (TriggerCompletion& out) override { return engine.popTriggerCompletion (out); }
    bool popVoiceStartNotice (VoiceStartNotice& out) override { return engine.popVoiceStartNotice (out); }

private:
    AudioEngine& engine;
};

} // namespace tarvelo
