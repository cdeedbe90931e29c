// The engine on a real device: a JACK server of the test's own with the dummy
// driver (8 playback channels at 48 kHz), opened explicitly as type "JACK",
// and a recording client of the test on the engine's output ports.
#include "EngineTestSupport.h"

#include "platform/JackAudioDeviceType.h"

#include "support/JackServer.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

class AudioEngineJackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        engine = std::make_unique<AudioEngine>();
        engine->onDeviceOpenFailed = [this] (const juce::String& e) { openFailure = e; };
        engine->initialise (savedDeviceState ("JACK", "system").get());
        // JUCE learns of port connections made while the device opened
        // through the message thread: until it has, some ports may count as
        // inactive and the engine gets fewer channels.
        waitFor ([this] { return activeOutputs() == 8; });
    }

    int activeOutputs()
    {
        auto* device = engine->deviceManager.getCurrentAudioDevice();
        return device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0;
    }

    void TearDown() override
    {
        recorder.reset();
        engine.reset();
        juce.reset();
    }

    // Connects the engine's eight ports to a recorder's eight inputs.
    void recordEngineOutputs()
    {
        recorder = std::make_unique<JackRecorder> ("tarvelo-recorder", 8, 10.0);
        ASSERT_TRUE (recorder->isOpen());
        const auto ports = recorder->findOutputPorts ("Tarvelo:out_");
        ASSERT_EQ (ports.size(), 8u);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (recorder->connectFrom ("Tarvelo:out_" + std::to_string (i + 1), i));
    }

    // Records while `cart` plays, for about `seconds` of sound. Recording
    // starts once the trigger has run and ends before the stop runs, so a
    // recording holds this cart alone.
    std::vector<std::vector<float>> recordWhilePlaying (std::int32_t cart, double seconds)
    {
        std::vector<std::vector<float>> channels;
        if (! waitFor ([&] { return engine->isCartPlaying (cart); }))
            return channels;
        recorder->startRecording();
        const auto wanted = (size_t) (seconds * recorder->sampleRate());
        waitFor ([&] { return recorder->recordedFrames() >= wanted; });
        recorder->stopRecording();
        engine->stopCart (cart);
        waitFor ([&] { return ! engine->isCartActive (cart); });
        for (int i = 0; i < 8; ++i)
            channels.push_back (recorder->channel (i));
        return channels;
    }

    // Waits with the message loop running, as it always runs in the program.
    template <typename Predicate>
    static bool waitFor (Predicate done)
    {
        return pumpMessagesUntil (done, 30000);
    }

    JackServer server;
    std::unique_ptr<SampleBuffer> sine;   // outlives the engine's voices
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<JackRecorder> recorder;
    juce::String openFailure;
};

// The sounding stretch of a recording: from 50 ms after the first sample
// above the threshold, for `length` frames (empty when there is none).
std::pair<size_t, size_t> soundingStretch (const std::vector<float>& s, size_t length)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs (s[i]) > 0.01f)
        {
            const size_t from = i + 2400;
            return from + length <= s.size() ? std::pair { from, from + length } : std::pair { size_t (0), size_t (0) };
        }
    return { 0, 0 };
}

// The level of a steady tone: the median RMS of its 480-frame blocks (ten
// whole periods of 1 kHz at 48 kHz, so each block holds the tone's full RMS).
// A cycle the server ran without the engine on a loaded machine leaves a
// block or two silent; a wrong level shows in every block.
double medianBlockRms (const std::vector<float>& s, size_t from, size_t to)
{
    constexpr size_t block = 480;
    std::vector<double> levels;
    for (size_t at = from; at + block <= to; at += block)
        levels.push_back (rmsOf (s, at, at + block));
    if (levels.empty())
        return 0.0;
    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) (levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

TEST_F (AudioEngineJackTest, OpensTheJackDeviceItWasGiven)
{
    EXPECT_TRUE (openFailure.isEmpty()) << openFailure;
    // ALSA, then the program's own JACK type; JUCE's is never registered.
    juce::StringArray types;
    for (auto* type : engine->deviceManager.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_EQ (types, (juce::StringArray { "ALSA", "JACK" }));
    EXPECT_NE (dynamic_cast<platform::JackAudioDeviceType*> (engine->deviceManager.getCurrentDeviceTypeObject()), nullptr);
    EXPECT_EQ (engine->deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine->getCurrentDeviceName(), "system");
    EXPECT_EQ (engine->getSampleRate(), 48000.0);
    EXPECT_EQ (engine->getBlockSize(), 256);
    EXPECT_EQ (engine->getOutputPairCount(), 4);
    const auto before = engine->getCallbackCount();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->getCallbackCount() > before + 10; }));
}

TEST_F (AudioEngineJackTest, SinePadLandsAtItsLevelAndFrequencyOnItsChannelPairs)
{
    ASSERT_EQ (engine->getCurrentDeviceName(), "system") << openFailure;
    recordEngineOutputs();
    sine = makeSineBuffer (96000, 1000.0, 48000.0, 1.0f);
    const double sineRms = 1.0 / std::sqrt (2.0);
    const double minus6dB = 0.5011872;

    struct Case
    {
        const char* what;
        int bus;
        bool cue;
        float phoneGain;
        std::vector<double> rms;    // expected RMS on each of the 8 channels
    };
    const double m = minus6dB * sineRms;
    const Case cases[] = {
        { "Master", masterBus, false, 1.0f, { m, m, 0, 0, 0, 0, 0, 0 } },
        { "Headphones", headphonesBus, false, 1.0f, { 0, 0, m, m, 0, 0, 0, 0 } },
        { "Master with its cue at half Phones gain", masterBus, true, 0.5f, { m, m, m / 2, m / 2, 0, 0, 0, 0 } },
        { "Matrix 2", matrix2Bus, false, 1.0f, { 0, 0, 0, 0, 0, 0, m, m } },
    };
    std::int32_t cart = 1;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        ASSERT_TRUE (engine->setPhoneGain (k.phoneGain));
        ASSERT_TRUE (engine->triggerCart (cart, sine.get(), -6.0f, 0, 0, true, 0, 0, -1, k.bus, 0, k.cue, -1, 0,
                                          false, 0, false));
        const auto channels = recordWhilePlaying (cart, 1.0);
        ++cart;
        ASSERT_EQ (channels.size(), 8u) << "the cart never started";

        const auto [from, to] = soundingStretch (channels[(size_t) (k.bus == matrix2Bus ? 6 : 2 * k.bus)], 24000);
        ASSERT_LT (from, to) << "no sound on the bus's first channel";
        for (size_t ch = 0; ch < 8; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch + 1));
            const double expected = k.rms[ch];
            if (expected == 0.0)
            {
                EXPECT_LT (peakOf (channels[ch]), 1e-4);
                continue;
            }
            EXPECT_NEAR (medianBlockRms (channels[ch], from, to), expected, expected * 0.02);
            EXPECT_NEAR (peakOf (channels[ch], from, to), expected * std::sqrt (2.0), expected * 0.03);
            // A late cycle on a loaded machine can add a crossing or two; the
            // check is for the right tone, not for the server's timing.
            EXPECT_NEAR (zeroCrossingFrequency (channels[ch], 48000.0, from, to), 1000.0, 15.0);
        }
    }
}

} // namespace
} // namespace tarvelo
