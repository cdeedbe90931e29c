// A bus on a real auxiliary device: the engine opens the dummy JACK server's
// playback ports as its primary device, and a JACK client of the test with two
// input ports on the same server is the auxiliary device (JUCE lists such a
// client as an output device). The client records what the aux host plays.
#include "EngineTestSupport.h"

#include "audio/devices/AuxOutputRouting.h"
#include "support/JackServer.h"

#include <gmock/gmock.h>


namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Waits with the message loop running: JUCE learns of JACK port connections
// through it, and counts a port active only once it has.
template <typename Predicate>
bool waitFor (Predicate done)
{
    return pumpMessagesUntil (done, 30000);
}

int activeOutputs (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0;
}

TEST (AuxOutputJackTest, TheRoutedBusPlaysOnTheAuxiliaryClientAndLeavesThePrimary)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    // The auxiliary "device" exists before anything scans for devices.
    auto auxClient = std::make_unique<JackRecorder> ("tarvelo-aux-out", 2, 10.0);
    ASSERT_TRUE (auxClient->isOpen());

    auto sine = makeSineBuffer (96000, 1000.0, 48000.0, 0.5f);   // outlives the engine's voices
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = std::make_unique<AudioEngine>();
    engine->initialise (savedDeviceState ("JACK", "system").get());
    ASSERT_EQ (engine->getCurrentDeviceName(), "system");
    ASSERT_TRUE (waitFor ([&] { return activeOutputs (engine->deviceManager) == 8; }));
    auto routing = std::make_unique<AuxOutputRouting> (*engine, [] (int) { return juce::String(); });

    ASSERT_TRUE (routing->routeBusToAuxDevice (headphonesBus, "tarvelo-aux-out"));
    const auto& status = routing->host (headphonesBus).getStatus();
    EXPECT_EQ (status.deviceName, "tarvelo-aux-out");
    EXPECT_EQ (status.auxRate, 48000.0);
    EXPECT_EQ (status.auxBlock, 256);
    ASSERT_TRUE (waitFor ([&] { return activeOutputs (routing->host (headphonesBus).deviceManager) == 2; }));

    // What the engine itself still sends on Headphones' device channels 3/4.
    auto primaryPhones = std::make_unique<JackRecorder> ("tarvelo-primary-phones", 2, 10.0);
    ASSERT_TRUE (primaryPhones->connectFrom ("Tarvelo:out_3", 0));
    ASSERT_TRUE (primaryPhones->connectFrom ("Tarvelo:out_4", 1));

    ASSERT_TRUE (engine->triggerCart (1, sine.get(), -6.0f, 0, 0, true, 0, 0, -1, headphonesBus, 0, false, -1, 0,
                                      false, 0, false));
    ASSERT_TRUE (waitFor ([&] { return engine->isCartPlaying (1); }));
    ASSERT_TRUE (waitFor ([&] { return routing->host (headphonesBus).getCallbackCount() > 20; }));
    auxClient->startRecording();
    primaryPhones->startRecording();
    ASSERT_TRUE (waitFor ([&] { return auxClient->recordedFrames() >= 48000 && primaryPhones->recordedFrames() >= 48000; }));
    auxClient->stopRecording();
    primaryPhones->stopRecording();

    const double expectedRms = 0.5 * 0.5011872 / std::sqrt (2.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch + 1));
        const auto played = auxClient->channel (ch);
        ASSERT_GE (played.size(), 48000u);
        // Level over whole periods that carry sound: a loaded machine can hold the
        // auxiliary client back for a few cycles, which JACK plays as silence.
        double sum = 0.0;
        size_t frames = 0, blocks = 0, soundingBlocks = 0;
        for (size_t start = 4800; start + 48 <= 44800; start += 48, ++blocks)
            if (peakOf (played, start, start + 48) > 0.05)
            {
                for (size_t i = start; i < start + 48; ++i)
                    sum += (double) played[i] * played[i];
                frames += 48;
                ++soundingBlocks;
            }
        EXPECT_GT (soundingBlocks, blocks * 3 / 4);
        EXPECT_NEAR (std::sqrt (sum / (double) std::max<size_t> (frames, 1)), expectedRms, expectedRms * 0.03);
        EXPECT_NEAR (zeroCrossingFrequency (played, 48000.0, 4800, 44800), 1000.0, 15.0);
        EXPECT_LT (peakOf (primaryPhones->channel (ch)), 1e-4) << "the bus left the primary device";
    }
    // A loaded machine (sanitizers, parallel tests) can hold the auxiliary client
    // back for a while; the bridge may then drop a little, never a steady stream.
    EXPECT_LT (routing->host (headphonesBus).ring.overrunFrames.load(), 4800u);

    ASSERT_TRUE (routing->routeBusToAuxDevice (headphonesBus, {}));
    EXPECT_FALSE (routing->host (headphonesBus).isOpen());
    EXPECT_EQ (engine->busRouting.auxBusMask.load(), 0u);

    routing.reset();
    engine.reset();
}

} // namespace
} // namespace tarvelo
