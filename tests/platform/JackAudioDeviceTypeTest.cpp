// The program's own JACK device type on a real JACK server with the dummy
// driver: the devices it lists and the client it opens, and a server that
// goes away under a running device and comes back.
#include "platform/AudioEndpoints.h"
#include "platform/JackAudioDeviceType.h"

#include "support/JackServer.h"

#include <gmock/gmock.h>

#include <csignal>
#include <thread>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// An audio callback that counts its blocks and notes on which thread it was
// started and stopped.
struct CountingCallback final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::fill (outputs[ch], 0.25f, numSamples);
        lastOutputs.store (numOutputs);
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override
    {
        ++stops;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++stopsElsewhere;
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> lastOutputs { 0 };
    // A device also restarts its callback when JACK reports its ports
    // connected after the open: count at least, not exactly.
    std::atomic<int> starts { 0 }, stops { 0 }, stopsElsewhere { 0 };
};

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

juce::BigInteger firstChannels (int count)
{
    juce::BigInteger bits;
    bits.setRange (0, count, true);
    return bits;
}

TEST (JackAudioDeviceTypeTest, ListsClientsAsDevicesAndPlaysUnderTheProgramsClientName)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    auto booth = std::make_unique<JackRecorder> ("booth-feed", 2, 5.0);
    ASSERT_TRUE (booth->isOpen());

    platform::JackAudioDeviceType type (platform::jackClientNameFor ("Tarvelo", 3));
    EXPECT_EQ (type.getTypeName(), "JACK");
    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false), (juce::StringArray { "system", "booth-feed" }));
    EXPECT_EQ (type.createDevice ("nobody", {}), nullptr);

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getOutputChannelNames().size(), 8);
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    ASSERT_EQ (device->open ({}, firstChannels (8), 48000.0, 256), "");
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 8);

    // Our own client is no device to choose.
    type.scanForDevices();
    EXPECT_FALSE (type.getDeviceNames (true).contains ("Tarvelo-3"));

    CountingCallback callback;
    device->start (&callback);
    ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));
    EXPECT_EQ (callback.lastOutputs.load(), 8);
    // The playback latency JACK reports for the connected ports (at least
    // one period on the dummy driver), taken at the look after connecting.
    EXPECT_TRUE (pumpUntil ([&] { return device->getOutputLatencyInSamples() >= 256; }))
        << device->getOutputLatencyInSamples();

    // The client is named after the program and its instance.
    ASSERT_EQ (booth->findOutputPorts ("Tarvelo-3:out_").size(), 8u);
    ASSERT_TRUE (booth->connectFrom ("Tarvelo-3:out_2", 0));
    booth->startRecording();
    ASSERT_TRUE (pumpUntil ([&] { return booth->recordedFrames() >= 2400; }));
    EXPECT_NEAR (peakOf (booth->channel (0)), 0.25, 1e-6);

    device->stop();
    EXPECT_GE (callback.stops.load(), 1);
    EXPECT_EQ (callback.stopsElsewhere.load(), 0);
    device->close();
    device.reset();
    type.scanForDevices();
    EXPECT_TRUE (booth->findOutputPorts ("Tarvelo-3:").empty()) << "the client went with the device";
}

// The server goes away under a running device: the device stops its
// callback on the message thread and lets go of its dead client; once the
// server is back, the same device opens and plays again. Ten times over,
// ended politely and killed in turn. With other clients of the process
// opening all the while, as the program's device scans (message thread) and
// its endpoint watcher (a thread of its own) do: libjack frees every client
// still open at the first open after a loss, so the device's client must be
// closed before any of them, and only once.
class JackServerLossTest : public ::testing::TestWithParam<bool>
{
};

// The endpoint watcher's look-ups, one after the other on a thread of their
// own while this lives (when asked to run).
struct EndpointLookUps
{
    explicit EndpointLookUps (bool run)
    {
        if (run)
            thread = std::thread ([this]
            {
                const auto source = platform::makeSystemJackClientSource();
                while (running.load())
                {
                    source->physicalPlaybackClients();
                    lookUps.fetch_add (1);
                    juce::Thread::sleep (5);
                }
            });
    }
    ~EndpointLookUps()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> running { true };
    std::atomic<int> lookUps { 0 };
    std::thread thread;
};

TEST_P (JackServerLossTest, AServerThatGoesAwayStopsTheDeviceOnTheMessageThreadAndItOpensAgainOnceBack)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    const bool otherClientsOpen = GetParam();
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    platform::JackAudioDeviceType type ("Tarvelo");
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", {}));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open ({}, firstChannels (2), 48000.0, 256), "");
    CountingCallback callback;
    device->start (&callback);
    ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > 10; }));

    EndpointLookUps watcher (otherClientsOpen);

    for (int cycle = 1; cycle <= 10; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        const int lookUpsBefore = watcher.lookUps.load();
        ::kill (server.pid(), cycle % 2 == 0 ? SIGKILL : SIGTERM);
        server.stop();
        ASSERT_TRUE (pumpUntil ([&]
        {
            if (! otherClientsOpen)
                return ! device->isOpen();
            type.scanForDevices();
            return ! device->isOpen() && watcher.lookUps.load() > lookUpsBefore + 2;
        }));
        EXPECT_FALSE (device->isPlaying());
        EXPECT_GE (callback.stops.load(), cycle);
        EXPECT_EQ (callback.stopsElsewhere.load(), 0) << "stopped on libjack's thread";
        EXPECT_EQ (device->getLastError(), "The JACK server has gone away");
        EXPECT_EQ (device->getOutputLatencyInSamples(), 0);
        EXPECT_NE (device->open ({}, firstChannels (2), 48000.0, 256), "") << "no server: no device";

        ASSERT_TRUE (server.start());
        ASSERT_EQ (device->open ({}, firstChannels (2), 48000.0, 256), "");
        device->start (&callback);
        const int before = callback.blocks.load();
        ASSERT_TRUE (pumpUntil ([&] { return callback.blocks.load() > before + 10; }));
        EXPECT_GE (callback.starts.load(), cycle + 1);
    }
    device->close();
}

INSTANTIATE_TEST_SUITE_P (AloneOrWithOtherClients, JackServerLossTest, ::testing::Bool());

} // namespace
} // namespace tarvelo
