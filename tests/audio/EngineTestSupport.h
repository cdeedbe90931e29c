#pragma once

// Helpers for the engine tests: buffers made in memory, a mixer driven
// directly without a device, a fake device, and a logger that keeps lines.

#include "audio/AudioEngine.h"
#include "audio/BusRouting.h"
#include "audio/CartMixer.h"
#include "audio/EngineCommandQueue.h"
#include "audio/SampleBuffer.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

// Left sample at frame i is i, right sample is -i: the output tells which
// frame was read and at what gain.
inline std::unique_ptr<SampleBuffer> makeIndexBuffer (int frames, double rate = 48000.0, int channels = 2)
{
    auto b = std::make_unique<SampleBuffer>();
    b->sampleRate = rate;
    b->audio.setSize (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b->audio.setSample (ch, i, ch == 0 ? (float) i : -(float) i);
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

// Keeps every line written through juce::Logger while it is installed.
class CapturingLogger final : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }

protected:
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        captured.push_back (message.toStdString());
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> captured;
};

// An output device that exists only to be handed to the engine's start and
// stop callbacks: it reports a rate, a block size and its active outputs.
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    FakeAudioDevice (double rate, int block, int outputs, int latency = 0)
        : juce::AudioIODevice ("Fake", "Fake"), sampleRate (rate), blockSize (block), outputCount (outputs),
          outputLatency (latency)
    {
    }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < outputCount; ++i)
            names.add ("out " + juce::String (i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger bits;
        bits.setRange (0, outputCount, true);
        return bits;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate;
    int blockSize;
    int outputCount;
    int outputLatency;
};

// Calls the engine's device callback as a device would, into owned channels.
struct CallbackDriver
{
    CallbackDriver (AudioEngine& e, int deviceChannels) : engine (e), channels ((size_t) deviceChannels) {}

    const std::vector<std::vector<float>>& run (int frames)
    {
        pointers.clear();
        for (auto& ch : channels)
        {
            ch.assign ((size_t) frames, 12345.0f);
            pointers.push_back (ch.data());
        }
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), (int) pointers.size(), frames, {});
        return channels;
    }

    AudioEngine& engine;
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

} // namespace tarvelo::test
