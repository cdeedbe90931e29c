#pragma once

#include "audio/engine/BusRouting.h"
#include "audio/engine/CartMixer.h"
#include "audio/engine/DeckPlayer.h"
#include "audio/engine/EngineCommandQueue.h"
#include "audio/devices/OutputDeviceManager.h"
#include "audio/devices/IAuxOutputTap.h"
#include "audio/engine/PreviewMixer.h"
#include "audio/engine/VoiceStatus.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class SampleBuffer;

// The program's one callback on the primary output device. Owns the device
// manager, the bus routing, the command queue, the cart mixer, the preview
// mixer and the two decks. The message thread changes playback only by posting commands (the
// builders below) or by storing into the routing and mixer output members;
// the audio thread runs audioDeviceIOCallbackWithContext. Device start, stop
// and error are posted to the message thread, each call checking that the
// engine is still alive. The main component owns one engine for the life of
// the program.
class AudioEngine final : public juce::AudioIODeviceCallback
{
public:
    AudioEngine();
    ~AudioEngine() override;
    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

    // Device callbacks, always invoked later on the message thread (an empty
    // function is skipped).
    std::function<void (double)> onDeviceRate;
    std::function<void()> onDeviceAboutToStart;
    std::function<void()> onDeviceStopped;
    std::function<void (const juce::String&)> onDeviceOpenFailed;
    std::function<void (const juce::String&)> onDeviceError;

    // Message thread: opens the device from a saved device state (null: the
    // default device) with no input and up to 16 output channels, falling
    // back to the default device, and registers the engine's callback. An
    // open failure goes to onDeviceOpenFailed; the engine stays usable.
    void initialise (const juce::XmlElement* savedState);
    // Message thread: no callback runs after this returns.
    void shutdownAudio();

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    double getOutputLatencyMs();
    juce::String getCurrentDeviceName();
    int getOutputPairCount();

    // Command builders (message thread only). Times arrive in milliseconds
    // and gains in dB; the command carries frames and linear gain.
    bool triggerCart (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs, int fadeOutMs, bool loop,
                      std::int32_t exclGroup, int trimStartMs, int trimEndMs, int outputBus, int role,
                      bool cueToHeadphones, std::int32_t plannerCueIndex, std::uint64_t plannerCueKey,
                      bool allowStreamedLoop, std::uint64_t requestId, bool stopOthers);
    // The same conversions at a given device rate, without posting.
    static EngineCommand buildTriggerCommand (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs,
                                              int fadeOutMs, bool loop, std::int32_t exclGroup, int trimStartMs,
                                              int trimEndMs, int outputBus, int role, bool cueToHeadphones,
                                              std::int32_t plannerCueIndex, std::uint64_t plannerCueKey,
                                              bool allowStreamedLoop, std::uint64_t requestId, bool stopOthers,
                                              double deviceRate);
    bool stopCart (std::int32_t cartId);
    bool stopAll();
    bool panic();
    bool stopAllCarts();
    bool releaseGrantVoices();
    bool postPlannerHostFence();
    bool bumpSetEpoch();
    bool setMasterGain (float linearGain);
    bool setPhoneGain (float linearGain);
    bool setVoiceGain (std::int32_t cartId, float gainDb);
    void setVoiceGainForInstance (int voiceIndex, std::int32_t voiceGeneration, float gainDb);
    bool setCartLooping (std::int32_t cartId, bool loop);
    bool setCartRouting (std::int32_t cartId, int bus, bool cueToHeadphones);
    void postHandoff (int voiceIndex, std::int32_t voiceGeneration, SampleBuffer* fullBuffer, int crossfadeFrames);
    void cancelHandoff (int voiceIndex, std::int32_t voiceGeneration);
    void stopCartVoice (int voiceIndex, std::int32_t voiceGeneration);
    void reattachVoiceEpoch (int voiceIndex, std::int32_t voiceGeneration);
    bool postCommand (const EngineCommand& command, const char* contextName);

    // Voice status and notices (message thread).
    bool isCartPlaying (std::int32_t cartId) const noexcept { return cartMixer.isCartPlaying (cartId); }
    bool isCartActive (std::int32_t cartId) const noexcept { return cartMixer.isCartActive (cartId); }
    std::int64_t getCartPlayPosition (std::int32_t cartId) const noexcept { return cartMixer.getCartPlayPosition (cartId); }
    std::int32_t getFirstPlayingCartId() const noexcept { return cartMixer.getFirstPlayingCartId(); }
    bool isVoiceInstanceCurrent (int voiceIndex, std::int32_t generation) const noexcept
    {
        return cartMixer.isVoiceInstanceCurrent (voiceIndex, generation);
    }
    bool readVoiceSnapshot (int voiceIndex, VoiceSnapshot& out) const noexcept
    {
        return cartMixer.readVoiceSnapshot (voiceIndex, out);
    }
    void collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const { cartMixer.collectVoiceSnapshots (out); }
    VoiceSnapshot getLatestStartedVoice() const noexcept { return cartMixer.getLatestStartedVoice(); }
    int countPendingVoices() const noexcept { return cartMixer.countPendingVoices(); }
    // Only after shutdownAudio(): every voice lets go of its buffers and grants.
    void releaseAllVoiceSources() noexcept { cartMixer.releaseAllVoiceSources(); }
    bool popVoiceStartNotice (VoiceStartNotice& out) noexcept { return cartMixer.voiceStartNotices.pop (out); }
    bool popAudioThreadNotice (TriggerOutcome& out) noexcept { return cartMixer.triggerOutcomes.pop (out); }
    bool popTriggerCompletion (TriggerCompletion& out) noexcept { return cartMixer.triggerCompletions.pop (out); }

    // The highest sample magnitude of the device's first two output channels
    // since the last call, per channel (0 left, 1 right); the call starts
    // the next window. Message thread; the audio thread only raises it.
    float takeOutputPeak (int channel) noexcept
    {
        return channel == 0 || channel == 1 ? outputPeaks[(size_t) channel].exchange (0.0f, std::memory_order_relaxed)
                                            : 0.0f;
    }

    // The status bar's level: the mean square of the device's first two
    // output channels over the last block. Message thread; the audio thread
    // stores it.
    float getOutputMeanSquare() const noexcept { return outputMeanSquare.load (std::memory_order_relaxed); }
    // Whether a block since the last call went into the soft clipper (a
    // sample of the first two channels above its knee); the call clears it.
    // Message thread; the audio thread only raises it.
    bool takeOutputClipped() noexcept { return outputClipped.exchange (false, std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }
    // A device is started and its callbacks may run: from its start until
    // it stops (or is lost), whatever the rate.
    bool isDeviceRunning() const noexcept { return blockSize.load() > 0; }
    std::uint64_t getCallbackCount() const noexcept { return callbackCount.load (std::memory_order_acquire); }
    std::uint64_t getDroppedCommands() const noexcept { return commandQueue.droppedCommands(); }
    bool isShuttingDown() const noexcept { return shuttingDown.load (std::memory_order_relaxed); }

    OutputDeviceManager deviceManager;
    BusRouting busRouting;
    PreviewMixer previewMixer;
    CartMixer cartMixer;
    std::array<DeckPlayer, 2> deckPlayers;
    EngineCommandQueue commandQueue;
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<std::int32_t> blockSize { 0 };
    std::atomic<bool> shuttingDown { false };
    std::atomic<std::uint64_t> callbackCount { 0 };
    std::array<std::atomic<float>, 2> outputPeaks {};
    std::atomic<float> outputMeanSquare { 0.0f };
    std::atomic<bool> outputClipped { false };
    // One tap per bus into an auxiliary output device (release on store,
    // acquire on read); the aux routing stores a tap after that device opened
    // and clears it, then waits for the callback to move on, before closing it.
    AuxTapArray auxTaps {};

private:
    // Runs `call` later on the message thread unless the engine is gone.
    void postToMessageThread (std::function<void (AudioEngine&)> call);
    bool post (EngineCommandType type, const char* name, EngineCommand command = {});
    // Message thread: moves the stops the full queue held back into it, soon
    // and again until none is left.
    void retryHeldStops();

    static constexpr int heldStopRetryMs = 5;
    bool heldStopRetryPending = false; // message thread

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace tarvelo
