// The endpoint layer on a real JACK server with the dummy driver: clients
// JUCE offers as output devices are endpoints, named as JUCE names them, and
// the watcher sees one arrive and go.
#include "platform/AudioEndpointWatcher.h"

#include "support/JackServer.h"
#include "support/WaitUntil.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

TEST (AudioEndpointsJackTest, JackClientsAreEndpointsNamedAsJuceListsThem)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    auto recorder = std::make_unique<JackRecorder> ("booth-feed", 2);
    ASSERT_TRUE (recorder->isOpen());

    // A server that has just started can turn a client away for a moment:
    // look again until the new client is listed.
    const auto source = platform::makeSystemJackClientSource();
    std::optional<juce::StringArray> clients;
    ASSERT_TRUE (waitUntil ([&]
    {
        clients = source->clientsWithInputPorts();
        if (! clients.has_value())
            return false;
        for (const auto& e : platform::jackEndpoints (*clients))
            if (e.friendlyName == "booth-feed")
                return true;
        return false;
    }));
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    juce::StringArray endpointNames;
    for (const auto& e : platform::jackEndpoints (*clients))
    {
        endpointNames.add (e.friendlyName);
        EXPECT_EQ (e.id, "jack:" + e.friendlyName);
        EXPECT_EQ (e.backendName, "JACK");
    }
    EXPECT_EQ (endpointNames, type->getDeviceNames (false));
    EXPECT_TRUE (endpointNames.contains ("system"));
    EXPECT_TRUE (endpointNames.contains ("booth-feed"));

    recorder.reset();
    server.stop();
    EXPECT_FALSE (platform::makeSystemJackClientSource()->clientsWithInputPorts().has_value());
}

TEST (AudioEndpointsJackTest, TheWatcherSeesAClientArriveAndGo)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    platform::AudioEndpointWatcher watcher (platform::makeSystemAlsaCardSource(), platform::makeSystemJackClientSource(),
                                            20);
    std::vector<std::string> events;
    ASSERT_TRUE (watcher.start ([&] (const platform::AudioEndpointEvent& e)
    {
        events.push_back ((e.kind == platform::endpointAdded ? "+" : "-") + e.endpointId.toStdString());
    }));
    const auto pumpUntil = [&] (const std::function<bool()>& done)
    {
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (! done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    };
    const auto listed = [&] (const juce::String& id)
    {
        for (const auto& e : watcher.latestEndpoints())
            if (e.id == id)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil ([&] { return listed ("jack:system"); }));

    auto recorder = std::make_unique<JackRecorder> ("booth-feed", 2);
    ASSERT_TRUE (recorder->isOpen());
    // Only the new client's events: on a slow start the system client itself
    // can be seen arriving after the first look.
    const auto boothEvents = [&]
    {
        std::vector<std::string> booth;
        for (const auto& e : events)
            if (e.find ("booth-feed") != std::string::npos)
                booth.push_back (e);
        return booth;
    };
    ASSERT_TRUE (pumpUntil ([&] { return ! boothEvents().empty(); }));
    recorder.reset();
    ASSERT_TRUE (pumpUntil ([&] { return boothEvents().size() >= 2; }));
    EXPECT_THAT (boothEvents(), testing::ElementsAre ("+jack:booth-feed", "-jack:booth-feed"));
    watcher.stop();
}

} // namespace
} // namespace tarvelo
