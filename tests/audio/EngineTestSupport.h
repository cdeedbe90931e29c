#pragma once

// Helpers for the engine tests: buffers made in memory, a mixer driven
// directly without a device, a fake device, and a logger that keeps lines.

#include "audio/engine/AudioEngine.h"
#include "audio/engine/BusRouting.h"
#include "audio/engine/CartMixer.h"
#include "audio/engine/EngineCommandQueue.h"
#include "audio/cache/SampleBuffer.h"
#include "support/CapturingLogger.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

// Left sample at frame i is i, right sample is -i: the output tells which
// frame was read and at what gain. Through the mixer's output stage, use a
// scale that keeps every sample below the limiter's ceiling (indexScale keeps
// frames below 2^24 exact and under 4 s at 48 kHz below 0.2).
constexpr float indexScale = 1.0f / 1048576.0f;

inline std::unique_ptr<SampleBuffer> makeIndexBuffer (int frames, double rate = 48000.0, int channels = 2,
                                                      float scale = 1.0f)
{
    auto b = std::make_unique<SampleBuffer>();
    b->sampleRate = rate;
    b->audio.setSize (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b->audio.setSample (ch, i, (ch == 0 ? (float) i : -(float) i) * scale);
    return b;
}

inline std::unique_ptr<SampleBuffer> makeConstantBuffer (int frames, float left, float right, double rate = 48000.0)
{
    auto b = std::make_unique<SampleBuffer>();
    b->sampleRate = rate;
    b->audio.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        b->audio.setSample (0, i, left);
        b->audio.setSample (1, i, right);
    }
    return b;
}

inline std::unique_ptr<SampleBuffer> makeSineBuffer (int frames, double frequency, double rate, float amplitude)
{
    auto b = std::make_unique<SampleBuffer>();
    b->sampleRate = rate;
    b->audio.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        b->audio.setSample (0, i, v);
        b->audio.setSample (1, i, v);
    }
    return b;
}

// A trigger in frames, with the neutral record's other fields.
inline EngineCommand trigger (std::int32_t cart, SampleBuffer* buffer)
{
    EngineCommand c;
    c.type = triggerCartCommand;
    c.cartId = cart;
    c.buffer = buffer;
    return c;
}

inline EngineCommand command (EngineCommandType type, std::int32_t cart = -1)
{
    EngineCommand c;
    c.type = type;
    c.cartId = cart;
    return c;
}

inline EngineCommand voiceCommand (EngineCommandType type, int voice, std::int32_t generation)
{
    EngineCommand c;
    c.type = type;
    c.voiceIndex = voice;
    c.voiceGeneration = generation;
    return c;
}

// A cart mixer driven directly: commands go through a real queue, blocks are
// rendered into device channels the rig owns.
struct MixerRig
{
    explicit MixerRig (int deviceChannels = 8, double rate = 48000.0)
        : channels ((size_t) deviceChannels)
    {
        mixer.prepare (rate, 256);
    }

    void post (const EngineCommand& c) { queue.post (c, engineCommandName (c.type)); }

    // Renders one device block of `frames` frames; returns the device channels.
    const std::vector<std::vector<float>>& render (int frames)
    {
        pointers.clear();
        for (auto& ch : channels)
        {
            ch.assign ((size_t) frames, 12345.0f); // stale data the block must overwrite
            pointers.push_back (ch.data());
        }
        mixer.render (pointers.data(), (int) pointers.size(), frames, queue, routing, &taps);
        return channels;
    }

    // Renders `frames` frames in blocks of `block`, appending each channel.
    std::vector<std::vector<float>> renderLong (int frames, int block = 256)
    {
        std::vector<std::vector<float>> all (channels.size());
        for (int done = 0; done < frames; done += block)
        {
            const auto& out = render (std::min (block, frames - done));
            for (size_t ch = 0; ch < out.size(); ++ch)
                all[ch].insert (all[ch].end(), out[ch].begin(), out[ch].end());
        }
        return all;
    }

    // The output stage delays every bus by the limiter's look-ahead window;
    // below its ceiling (0.891) it changes nothing else.
    int latency() const { return mixer.limiter.getWindow(); }

    // renderLong with that delay taken out: frame 0 of the result is the first
    // frame rendered. For a rig whose output was silent until now.
    std::vector<std::vector<float>> renderAligned (int frames, int block = 256)
    {
        auto all = renderLong (frames + latency(), block);
        for (auto& ch : all)
            ch.erase (ch.begin(), ch.begin() + latency());
        return all;
    }

    MixerVoice& voice (int i) { return mixer.voices[(size_t) i]; }

    std::vector<TriggerOutcome> outcomes()
    {
        std::vector<TriggerOutcome> all;
        TriggerOutcome o;
        while (mixer.triggerOutcomes.pop (o))
            all.push_back (o);
        return all;
    }

    CartMixer mixer;
    EngineCommandQueue queue;
    BusRouting routing;
    AuxTapArray taps {};
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

// An output device without hardware: it opens (or fails to), starts and
// stops its callback as JUCE's devices do, and process() runs one block
// through the started callback, as the device's thread would.
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    struct Traits
    {
        juce::String name = "Fake";
        double sampleRate = 48000.0;
        int blockSize = 256;
        int outputs = 2;
        int outputLatency = 0;
        juce::String openError;    // non-empty: open() fails with it
    };

    explicit FakeAudioDevice (Traits s, const juce::String& typeName = "Fake")
        : juce::AudioIODevice (s.name, typeName), traits (std::move (s)) {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < traits.outputs; ++i)
            names.add ("out " + juce::String (i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { traits.sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { traits.blockSize }; }
    int getDefaultBufferSize() override { return traits.blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (traits.openError.isNotEmpty())
            return traits.openError;
        active = outputs;
        active.setRange (traits.outputs, juce::jmax (0, active.getHighestBit() + 1 - traits.outputs), false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr && callback == nullptr)
        {
            cb->audioDeviceAboutToStart (this);
            callback = cb;
        }
    }
    void stop() override
    {
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return traits.blockSize; }
    double getCurrentSampleRate() override { return traits.sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return traits.outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

    // One device block through the started callback, into the active outputs.
    const std::vector<std::vector<float>>& process (int frames)
    {
        prepareBlock (frames);
        return runBlock();
    }

    // The two halves of process(): channel memory first, then the callback
    // alone (which is all a real device thread runs).
    void prepareBlock (int frames)
    {
        channels.resize ((size_t) active.countNumberOfSetBits());
        pointers.clear();
        for (auto& ch : channels)
        {
            ch.assign ((size_t) frames, 12345.0f);
            pointers.push_back (ch.data());
        }
        blockFrames = frames;
    }

    const std::vector<std::vector<float>>& runBlock()
    {
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), (int) pointers.size(),
                                                        blockFrames, {});
        return channels;
    }

    void reportError (const juce::String& text)
    {
        if (callback != nullptr)
            callback->audioDeviceError (text);
    }

private:
    Traits traits;
    juce::BigInteger active;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    int blockFrames = 0;
};

// A device type named "Fake" listing the given devices. Added to a device
// manager before its first scan, it is the only type the manager knows.
class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeDeviceType (std::vector<FakeAudioDevice::Traits> traitsList, const juce::String& typeName = "Fake")
        : juce::AudioIODeviceType (typeName), devices (std::move (traitsList)) {}

    // Devices the test plugs in and out while the manager runs.
    void plugIn (FakeAudioDevice::Traits traits) { devices.push_back (std::move (traits)); }
    void unplug (const juce::String& name)
    {
        devices.erase (std::remove_if (devices.begin(), devices.end(), [&] (auto& d) { return d.name == name; }),
                       devices.end());
    }
    // Tells the device manager that the list changed, as a type does when a
    // card or server goes away: the manager closes a device no longer listed.
    void announceListChange() { callDeviceChangeListeners(); }

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        if (! wantInputNames)
            for (auto& d : devices)
                names.add (d.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && ! asInput ? getDeviceNames (false).indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        for (auto& d : devices)
            if (d.name == outputName)
            {
                ++created;
                return lastCreated = new FakeAudioDevice (d, getTypeName());
            }
        return nullptr;
    }

    FakeAudioDevice* lastCreated = nullptr;  // owned by the device manager
    int scans = 0;
    int created = 0;   // devices made so far (every real re-open makes one)

private:
    std::vector<FakeAudioDevice::Traits> devices;
};

// Runs posted message-thread calls until `done` holds (or the time-out).
template <typename Predicate>
bool pumpMessagesUntil (Predicate done, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// A saved device state naming a device type and an output device.
inline std::unique_ptr<juce::XmlElement> savedDeviceState (const juce::String& type, const juce::String& output)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", type);
    xml->setAttribute ("audioOutputDeviceName", output);
    xml->setAttribute ("audioInputDeviceName", "");
    return xml;
}

} // namespace tarvelo::test
