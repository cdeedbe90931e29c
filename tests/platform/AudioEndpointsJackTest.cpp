// The endpoint layer on a real JACK server with the dummy driver: the
// server's sound-card client is the one endpoint, named as the JACK device
// type lists it, and the watcher follows the server, not its other clients,
// sleeping while a client of ours hears the server's notices.
#include "platform/AudioEndpointWatcher.h"
#include "platform/JackAudioDeviceType.h"

#include "support/FakeEndpointSources.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/WaitUntil.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// The system's JACK source, counting its look-ups.
struct CountingJackSource final : public platform::IJackClientSource
{
    std::optional<juce::StringArray> physicalPlaybackClients() override
    {
        auto clients = system->physicalPlaybackClients();
        ++lookUps;
        return clients;
    }

    std::unique_ptr<platform::IJackClientSource> system = platform::makeSystemJackClientSource();
    std::atomic<int> lookUps { 0 };
};

// Starts the watcher with its events listed in `events` (delivered while the
// message loop runs).
bool startListing (platform::AudioEndpointWatcher& watcher, std::vector<std::string>& events)
{
    return watcher.start ([&events] (const platform::AudioEndpointEvent& e) { events.push_back (endpointEventText (e)); });
}

bool lists (const platform::AudioEndpointWatcher& watcher, const juce::String& id)
{
    const auto endpoints = watcher.latestEndpoints();
    return std::any_of (endpoints.begin(), endpoints.end(), [&] (const auto& e) { return e.id == id; });
}

TEST (AudioEndpointsJackTest, OnlyTheSoundCardClientIsAnEndpointNamedAsTheDeviceTypeListsIt)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    auto recorder = std::make_unique<JackRecorder> ("booth-feed", 2);
    ASSERT_TRUE (recorder->isOpen());

    // A server that has just started can turn a client away for a moment:
    // look again until the server answers, and scan until the new client is
    // listed as a device.
    const auto source = platform::makeSystemJackClientSource();
    std::optional<juce::StringArray> clients;
    ASSERT_TRUE (waitUntil ([&]
    {
        clients = source->physicalPlaybackClients();
        return clients.has_value() && clients->contains ("system");
    }));
    platform::JackAudioDeviceType type ("Tarvelo");
    juce::StringArray devices;
    EXPECT_TRUE (waitUntil ([&]
    {
        type.scanForDevices();
        devices = type.getDeviceNames (false);
        return devices.contains ("booth-feed");
    })) << "another program's client is a device to choose";
    juce::StringArray endpointNames;
    for (const auto& e : platform::jackEndpoints (*clients))
    {
        endpointNames.add (e.friendlyName);
        EXPECT_EQ (e.id, "jack:" + e.friendlyName);
        EXPECT_EQ (e.backendName, "JACK");
        EXPECT_TRUE (devices.contains (e.friendlyName)) << e.friendlyName;
    }
    EXPECT_EQ (endpointNames, juce::StringArray { "system" }) << "but no endpoint";

    recorder.reset();
    server.stop();
    EXPECT_FALSE (platform::makeSystemJackClientSource()->physicalPlaybackClients().has_value());
}

// Clients of other programs come and go without an event; the server's
// sound-card client goes with the server and comes back with it.
TEST (AudioEndpointsJackTest, TheWatcherReportsTheServerNotItsClients)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    auto source = std::make_unique<CountingJackSource>();
    auto& jack = *source;
    platform::AudioEndpointWatcher watcher (platform::makeSystemAlsaCardSource(), std::move (source), 20);
    std::vector<std::string> events;
    ASSERT_TRUE (startListing (watcher, events));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lists (watcher, "jack:system"); }));
    events.clear();   // on a slow start the system client can be seen arriving after the first look

    const auto pollTwice = [&]
    {
        const int target = jack.lookUps.load() + 2;
        return runMessageLoopUntil ([&] { return jack.lookUps.load() >= target; });
    };
    auto recorder = std::make_unique<JackRecorder> ("booth-feed", 2);
    ASSERT_TRUE (recorder->isOpen());
    ASSERT_TRUE (pollTwice());
    recorder.reset();
    ASSERT_TRUE (pollTwice());

    server.stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! events.empty(); }));
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return events.size() >= 2; }));
    EXPECT_THAT (events, testing::ElementsAre ("-jack:system", "+jack:system"));
    watcher.stop();
}

struct SilentCallback final : public juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

// While the program's JACK device is active the server tells of every port,
// and a server's start or end makes or removes its socket: the watcher
// sleeps until one of those. Once the device is closed, a running server
// tells this process nothing, and the watcher looks on its timer.
TEST (AudioEndpointsJackTest, TheWatcherSleepsWhileAClientOfOursHearsTheServer)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    platform::JackAudioDeviceType type ("Tarvelo");
    std::unique_ptr<juce::AudioIODevice> device;
    ASSERT_TRUE (waitUntil ([&]
    {
        type.scanForDevices();
        device.reset (type.createDevice ("system", {}));
        return device != nullptr;
    }));
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    ASSERT_EQ (device->open ({}, outputs, 48000.0, 256), "");
    SilentCallback callback;
    device->start (&callback);

    auto source = std::make_unique<CountingJackSource>();
    auto& jack = *source;
    platform::AudioEndpointWatcher watcher (platform::makeSystemAlsaCardSource(), std::move (source),
                                            platform::makeSystemEndpointChangeNotices(), 20);
    std::vector<std::string> events;
    ASSERT_TRUE (startListing (watcher, events));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lists (watcher, "jack:system") && watcher.waitsOnlyForNotices(); }));

    // Another program's ports: the server's notice wakes the watcher.
    const int looks = jack.lookUps.load();
    auto recorder = std::make_unique<JackRecorder> ("booth-feed", 2);
    ASSERT_TRUE (recorder->isOpen());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return jack.lookUps.load() > looks && watcher.waitsOnlyForNotices(); }));
    recorder.reset();

    // The device closed: nothing tells of the server's ports any more.
    device->stop();
    device->close();
    device.reset();
    const int looksAfterClose = jack.lookUps.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return jack.lookUps.load() >= looksAfterClose + 3; }));
    EXPECT_FALSE (watcher.waitsOnlyForNotices());

    // The server's end removes its socket; with none there its start is the
    // notice to wait for.
    events.clear();
    server.stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! events.empty() && watcher.waitsOnlyForNotices(); }));
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return events.size() >= 2; }));
    EXPECT_THAT (events, testing::ElementsAre ("-jack:system", "+jack:system"));
    watcher.stop();
}

} // namespace
} // namespace tarvelo
