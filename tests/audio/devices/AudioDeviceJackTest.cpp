// The device coordination on a real JACK server with the dummy driver: the
// bus check on a stereo and an eight-channel server, a real recovery after
// the server is ended by its pid and started again, saved aux routes, and
// the JACK endpoints the profiles link to.
#include "DeviceTestSupport.h"

#include "audio/devices/AudioDeviceWiring.h"
#include "audio/devices/AuxOutputRouting.h"

#include "support/JackServer.h"

#include <gmock/gmock.h>

#include <csignal>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

struct LiveCase
{
    // Given to the server as an option and expected back as the status's output channel count.
    int playbackChannels;
    std::uint32_t state;
    std::uint32_t mask;
    const char* footer;
};

// Runs the message loop with the heartbeat's recovery check, about once a
// second in the real program and faster here, until the condition holds.
bool heartbeatUntil (AudioDeviceWiring& services, const std::function<bool()>& done)
{
    // Gives up after 60 seconds, so a recovery that never comes fails the calling test instead of
    // hanging it.
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (! done() && juce::Time::getMillisecondCounter() < until)
    {
        // Messages are dispatched for 250 ms before each check, so queued device notifications can
        // arrive before the recovery code looks at the state. That makes about four checks a
        // second.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
        services.maintainRecovery();
    }
    // Asked once more, so a condition met in the last round counts even when the time has run out.
    // The condition is evaluated many times and must not change what it tests.
    return done();
}

class AudioDeviceCapabilityJackTest : public testing::TestWithParam<LiveCase>
{
};

TEST_P (AudioDeviceCapabilityJackTest, TheServersChannelsDecideTheState)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer::Options options;
    options.playbackChannels = GetParam().playbackChannels;
    JackServer server (options);
    ASSERT_TRUE (server.start());
    // JUCE's message handling has to be there before the engine and the services and outlast them.
    // Locals are destroyed in reverse order, so the services go first and the server last.
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    AudioDeviceHost host;
    AudioDeviceWiring services (engine, host);
    services.loadAudioDeviceState (savedDeviceState ("JACK", "system").get(), {});
    auto& coordinator = services.getCoordinator();

    // A first scan that a busy server did not answer is made good by the
    // watchdog's look for the saved device, as in the program.
    ASSERT_TRUE (heartbeatUntil (services, [&]
    {
        // The state alone would not prove that audio flows; a callback count above zero shows that
        // the server really drives the engine.
        return engine.getCallbackCount() > 0 && isWorkingAudioState (coordinator.getStatus().state);
    })) << audioDeviceStateName (coordinator.getStatus().state);
    const auto s = coordinator.getStatus();
    EXPECT_EQ (s.state, GetParam().state) << audioDeviceStateName (s.state);
    EXPECT_EQ (s.backendName, "JACK");
    EXPECT_EQ (s.outputChannels, GetParam().playbackChannels);
    EXPECT_EQ (engine.busRouting.muted(), GetParam().mask);
    EXPECT_EQ (formatAudioStatusLine (s), GetParam().footer);
    // The services are built on the engine, so they are shut down first. The other tests in this
    // group keep the same order.
    services.shutdown();
    engine.shutdownAudio();
}

// Stereo and eight channels must give the same state and mask as the fake device does with those
// counts. The tests are named P2 and P8 after the channel count.
INSTANTIATE_TEST_SUITE_P (
    Servers, AudioDeviceCapabilityJackTest,
    testing::Values (LiveCase { 2, audioStateSafeStereo, 62, "Audio: SAFE STEREO | system | Master only | Headphones/Matrix muted" },
                     LiveCase { 8, audioStateWarning, 48, "Audio: WARN | JACK | system | 48k | 256 | 8 outs" }),
    [] (const auto& info) { return "P" + std::to_string (info.param.playbackChannels); });

TEST (AudioRecoveryJackTest, OutputComesBackAfterTheServerIsEndedAndStartedAgain)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    auto sine = makeSineBuffer (96000, 1000.0, 48000.0, 0.5f);   // outlives the voice that plays it
    auto engine = std::make_unique<AudioEngine>();
    AudioDeviceHost host;
    std::vector<std::string> footer;
    host.showFooterStatus = [&] (const juce::String& text, bool) { footer.push_back (text.toStdString()); };
    AudioDeviceWiring services (*engine, host);
    std::vector<std::string> recovery;
    services.loadAudioDeviceState (savedDeviceState ("JACK", "system").get(), {});
    // Set only after loading, so the list holds what the monitor reports from here on, not events
    // raised during the load.
    services.getRecoveryMonitor()->eventSink = [&] (const juce::String& code, const juce::String&)
    {
        recovery.push_back (code.toStdString());
    };
    auto& coordinator = services.getCoordinator();
    const auto state = [&] { return coordinator.getStatus().state; };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return state() == audioStateWarning; })) << audioDeviceStateName (state());
    EXPECT_EQ (services.getHomeDeviceName(), "system");

    const auto checkUntil = [&] (const std::function<bool()>& done) { return heartbeatUntil (services, done); };
    // Audio has to be running before the server is ended, otherwise there would be no unexpected
    // stop to detect.
    ASSERT_TRUE (checkUntil ([&] { return engine->getCallbackCount() > 20; }));

    ::kill (server.pid(), SIGTERM);
    ASSERT_TRUE (checkUntil ([&] { return state() == audioStateRecovering; })) << audioDeviceStateName (state());
    // With the server gone, another device may open as a fallback. Waiting for two such successes
    // shows that the first did not end the recovery, and the state has to stay Recovering because
    // the device the user saved is still missing.
    ASSERT_TRUE (checkUntil ([&] { return std::count (recovery.begin(), recovery.end(),
                                                      "audio.recovery.heartbeat_reinit_fallback_success") >= 2; }));
    EXPECT_EQ (state(), audioStateRecovering);
    EXPECT_THAT (footer.back(), testing::StartsWith ("Audio: RECOVERING | "));
    EXPECT_THAT (recovery, testing::Contains ("audio.recovery.unexpected_stop_detected"));
    EXPECT_THAT (recovery, testing::Contains ("audio.recovery.heartbeat_reinit_failed"));

    ASSERT_TRUE (server.restart());   // same name and options
    // Taken after the restart, so callbacks from before it cannot satisfy the check below. Twenty
    // more blocks of 256 frames at 48 kHz are about 107 ms of audio.
    const auto before = engine->getCallbackCount();
    ASSERT_TRUE (checkUntil ([&] { return state() == audioStateWarning && engine->getCallbackCount() > before + 20; }))
        << audioDeviceStateName (state());
    // Waited for separately because the event may arrive after the state has changed. As the last
    // entry it also shows that no further attempt has been reported since.
    ASSERT_TRUE (checkUntil ([&] { return recovery.back() == "audio.recovery.heartbeat_reinit_success"; }));
    EXPECT_EQ (engine->getCurrentDeviceName(), "system");

    // A pad plays on the new server.
    JackRecorder recorder ("tarvelo-recorder", 2, 10.0);
    ASSERT_TRUE (recorder.isOpen());
    // The recorder hears nothing until it is wired: the program's first two output ports go to its
    // channels 0 and 1.
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo:out_1", 0));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo:out_2", 1));
    ASSERT_TRUE (engine->triggerCart (1, sine.get(), 0.0f, 0, 0, true, 0, 0, -1, masterBus, 0, false, -1, 0, false, 0,
                                      false));
    // Recording waits until the cart plays, so the measured part does not begin with silence. The
    // tone lasts 96,000 frames, 2 seconds at 48 kHz, well over the half second needed.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->isCartPlaying (1); }));
    recorder.startRecording();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.recordedFrames() >= 24000; }, 30000));
    recorder.stopRecording();
    // Starts 2400 frames in, which leaves out the first 50 ms. A sine with a peak of 0.5 has an
    // RMS of about 0.35, so 0.1 allows for a lower playback level but not for silence.
    EXPECT_GT (rmsOf (recorder.channel (0), 2400, 24000), 0.1);
    engine->stopAll();
    // Lets the voice finish with the sine buffer before the services and the engine go down.
    pumpMessagesUntil ([&] { return ! engine->isCartActive (1); });
    services.shutdown();
    engine->shutdownAudio();
}

TEST (AudioRecoveryJackTest, ASavedJackDeviceOpensOnceItsServerStartsAfterTheProgram)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    // Only constructed here. It is started further down, after the program has already failed to
    // open its device.
    JackServer server;
    juce::ScopedJuceInitialiser_GUI gui;
    auto engine = std::make_unique<AudioEngine>();
    AudioDeviceHost host;
    AudioDeviceWiring services (*engine, host);
    std::vector<std::string> recovery;
    services.loadAudioDeviceState (savedDeviceState ("JACK", "system").get(), {});
    services.getRecoveryMonitor()->eventSink = [&] (const juce::String& code, const juce::String&)
    {
        recovery.push_back (code.toStdString());
    };
    // On a machine with other sound hardware the load may open that instead, and then the state
    // without output cannot be tested.
    if (engine->deviceManager.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "another device took over: " << engine->getCurrentDeviceName();

    // No server yet: the start says there is no output instead of nothing.
    auto& coordinator = services.getCoordinator();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return coordinator.getStatus().state == audioStateFailed; }))
        << audioDeviceStateName (coordinator.getStatus().state);

    ASSERT_TRUE (server.start());
    // Nothing is loaded again: the repeated recovery check alone has to notice that the saved
    // device is now listed and open it.
    ASSERT_TRUE (heartbeatUntil (services, [&] { return engine->getCallbackCount() > 20; }));
    EXPECT_EQ (engine->getCurrentDeviceName(), "system");
    EXPECT_THAT (recovery, testing::Contains ("audio.recovery.saved_device_listed"));
    EXPECT_EQ (services.getHomeDeviceName(), "system");
    services.shutdown();
    engine->shutdownAudio();
}

TEST (AudioDeviceServicesJackTest, SavedAuxRoutesReturnAtTheFirstDeviceStartThroughTheAuxRouting)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    auto auxClient = std::make_unique<JackRecorder> ("tarvelo-aux-out", 2, 10.0);   // listed before the first scan
    ASSERT_TRUE (auxClient->isOpen());
    juce::ScopedJuceInitialiser_GUI gui;
    CapturingLogger lines;

    // Bound as the main component binds them: Headphones and Matrix 2 saved.
    const auto saved = [] (int bus)
    {
        // Covers three situations: a saved device that exists, one that does not, and an empty
        // name for buses with nothing saved.
        return bus == headphonesBus ? juce::String ("tarvelo-aux-out") : bus == matrix2Bus ? juce::String ("Gone") : juce::String();
    };
    auto engine = std::make_unique<AudioEngine>();
    auto routing = std::make_unique<AuxOutputRouting> (*engine, saved);
    AudioDeviceHost host;
    host.savedAuxDeviceName = saved;
    // The callbacks reach routing by reference, so it must exist before the services load and stay
    // until they are gone. That is why services is reset first at the end and routing second.
    host.routeBusToAuxDevice = [&] (int bus, const juce::String& name) { return routing->routeBusToAuxDevice (bus, name); };
    host.closeAuxDevicesForPrimaryChange = [&] { routing->closeAuxDevicesForPrimaryChange(); };
    auto services = std::make_unique<AudioDeviceWiring> (*engine, host);
    services->loadAudioDeviceState (savedDeviceState ("JACK", "system").get(), {});

    ASSERT_TRUE (pumpMessagesUntil ([&] { return routing->host (headphonesBus).isOpen(); }))
        << testing::PrintToString (lines.textLines());
    EXPECT_EQ (routing->host (headphonesBus).getStatus().deviceName, "tarvelo-aux-out");
    // A saved device that is not there leaves its bus closed; no other device takes its place, and
    // the log line checked below names the missing one.
    EXPECT_FALSE (routing->host (matrix2Bus).isOpen());
    const auto all = lines.textLines();
    EXPECT_THAT (all, testing::Contains (R"([routing.live] saved Matrix 2 device unavailable; bus silent until device returns device="Gone")"));

    services.reset();
    routing.reset();
    engine->shutdownAudio();
}

TEST (AudioDeviceServicesJackTest, TheOpenDevicesProfileLinksToItsJackEndpoint)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::ScopedJuceInitialiser_GUI gui;
    ProfileFile settings;
    AudioDeviceHost host;
    // Profiles are read through this callback and written through applySettingsBatch, both on the
    // same file, so the stored result can be read back at the end.
    host.userSettings = [&] { return settings.file.get(); };
    host.applySettingsBatch = settings.writer();
    auto engine = std::make_unique<AudioEngine>();
    auto services = std::make_unique<AudioDeviceWiring> (*engine, host);   // the system's ALSA and JACK endpoints
    services->loadAudioDeviceState (savedDeviceState ("JACK", "system").get(), {});
    ASSERT_TRUE (services->getCoordinator().isEndpointWatcherStarted());

    // The start schedules the reconciliation, which links the profile by name.
    const auto systemProfile = [&] { return services->getProfileStore()->findByDevice ("JACK", "system"); };
    // A server too busy to answer the first scan is found by the heartbeat's check.
    ASSERT_TRUE (heartbeatUntil (*services, [&] { return systemProfile() != nullptr && systemProfile()->endpointId.isNotEmpty(); }));
    // systemProfile searches the store on every call, because the profile is null until it has
    // been created and an earlier pointer might not survive a change to the list.
    EXPECT_EQ (systemProfile()->endpointId, "jack:system");
    EXPECT_EQ (systemProfile()->endpointReconcileConfidence, "high");
    EXPECT_EQ (systemProfile()->endpointReconcileReason, "exact friendly-name match (current)");
    // The link must have reached the saved settings too, not just the profile in memory; otherwise
    // it would be lost at the next start.
    EXPECT_EQ (profilesFromJson (settings.file->getValue (AudioDeviceProfileStore::settingsKey)).front().endpointId,
               "jack:system");

    const auto recorded = [&] (const juce::String& code)
    {
        for (const auto& e : services->getEventLog().snapshot())
            if (e.eventType == code)
                return true;
        return false;
    };
    // The event log belongs to the services, so it is read after shutdown has recorded the
    // watcher's stop and before reset destroys it.
    services->shutdown();
    EXPECT_TRUE (recorded ("audio.endpoint.watcher_stopped"));
    services.reset();
    engine->shutdownAudio();
}

} // namespace
} // namespace tarvelo
