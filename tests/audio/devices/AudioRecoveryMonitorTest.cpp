// The watchdog on a real engine whose devices are fakes: each call of
// maintainRecovery is one check (the heartbeat's second), and the callback
// count moves only when the test runs a device block.
#include "DeviceTestSupport.h"

#include "audio/devices/AudioRecoveryMonitor.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using testing::ElementsAre;

struct Watchdog
{
    explicit Watchdog (std::vector<FakeAudioDevice::Traits> devices, const juce::String& first)
        : rig (std::move (devices))
    {
        rig.open (first);
        rig.settle();
        monitor.eventSink = events.sink();
    }

    // One heartbeat second: `blocks` device blocks, then the check.
    void check (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            rig.runBlock();
        monitor.maintainRecovery();
        rig.settle();
    }

    // Device A returns while the device is stopped: the next stop check
    // reopens it, and the reopen counts once callbacks run.
    void expectHomeDeviceABackOnceItIsPluggedIn()
    {
        rig.type->plugIn (deviceTraits ("A", 8));
        check (0);
        check (0);
        EXPECT_EQ (rig.deviceName(), "A");
        check (1);
        EXPECT_EQ (events.codes.back(), "audio.recovery.heartbeat_reinit_success");
    }

    FakeDeviceRig rig;
    AudioDeviceCoordinator coordinator { AudioDeviceCoordinator::EndpointPlatform {} };
    AudioRecoveryMonitor monitor { coordinator, *rig.engine, rig.manager() };
    EventRecorder events;
};

TEST (AudioRecoveryMonitorTest, AStallReopensTheDeviceOncePerTwoChecksAndSucceedsOnlyWhenCallbacksMove)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    w.check (1);
    const int madeBefore = w.rig.type->created;

    for (int stalled = 0; stalled < 6; ++stalled)
        w.check (0);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_stall_detected"), 3);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_started"), 3);
    // The same device with the same setup is really opened again each time.
    EXPECT_EQ (w.rig.type->created, madeBefore + 3);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_success"), 0);
    EXPECT_EQ (w.coordinator.getStatus().state, audioStateRecovering);
    EXPECT_EQ (w.events.details[0], "callback count stuck at 2");

    w.check (1);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_success"), 1);
    EXPECT_EQ (w.events.details.back(), "A");
    w.events.clear();
    for (int i = 0; i < 4; ++i)
        w.check (1);
    EXPECT_TRUE (w.events.codes.empty());
}

TEST (AudioRecoveryMonitorTest, AStopOfOneCheckIsIgnoredAndALongerOneReopens)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);

    w.rig.device()->stop();   // the device stops on its own for one check
    w.check (0);
    w.rig.device()->start (w.rig.engine.get());
    w.check (1);
    w.check (1);
    EXPECT_TRUE (w.events.codes.empty());

    w.rig.device()->stop();
    w.check (0);
    w.check (0);
    EXPECT_THAT (w.events.codes, ElementsAre ("audio.recovery.unexpected_stop_detected",
                                              "audio.recovery.heartbeat_reinit_started"));
    EXPECT_EQ (w.rig.deviceName(), "A");
    w.check (1);
    EXPECT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_success");
}

TEST (AudioRecoveryMonitorTest, TheHomeDeviceComesBackWithinThreeChecks)
{
    Watchdog w ({ deviceTraits ("B", 8) }, "B");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    w.check (1);
    w.check (1);   // the third check looks for A, which is not there
    EXPECT_TRUE (w.events.codes.empty());

    w.rig.type->plugIn (deviceTraits ("A", 8));
    for (int i = 0; i < 3 && w.rig.deviceName() != "A"; ++i)
        w.check (1);
    EXPECT_EQ (w.rig.deviceName(), "A");
    EXPECT_THAT (w.events.codes, ElementsAre ("audio.recovery.preferred_returned_auto_switching",
                                              "audio.recovery.heartbeat_reinit_started"));
    w.check (1);
    EXPECT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_success");
}

TEST (AudioRecoveryMonitorTest, AHomeDeviceThatWillNotOpenLeavesTheOtherDevicePlaying)
{
    auto broken = deviceTraits ("A", 8);
    broken.openError = "device busy";
    Watchdog w ({ deviceTraits ("B", 8), broken }, "B");
    w.monitor.setHomeDeviceName ("A");
    for (int i = 0; i < 3; ++i)
        w.check (1);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_failed"), 1);
    EXPECT_EQ (w.rig.deviceName(), "B");
    w.events.clear();
    for (int i = 0; i < 9; ++i)
        w.check (1);
    // Not tried again while it stays listed: no dropout every three seconds.
    EXPECT_EQ (w.events.count ("audio.recovery.preferred_returned_auto_switching"), 0);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_success"), 1);
}

TEST (AudioRecoveryMonitorTest, AfterAFailedReopenFromAStallItKeepsRetryingTheHomeDevice)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    w.rig.type->unplug ("A");   // gone while its callback hangs

    w.check (0);
    w.check (0);
    EXPECT_THAT (w.events.codes, ElementsAre ("audio.recovery.heartbeat_stall_detected",
                                              "audio.recovery.heartbeat_reinit_started",
                                              "audio.recovery.heartbeat_reinit_failed",
                                              "audio.recovery.heartbeat_reinit_fallback_success"));
    EXPECT_EQ (w.rig.manager().getCurrentAudioDevice(), nullptr);
    // The saved device state still names the device.
    EXPECT_EQ (w.rig.manager().createStateXml()->getStringAttribute ("audioOutputDeviceName"), "A");

    w.events.clear();
    for (int i = 0; i < 6; ++i)
        w.check (0);
    EXPECT_EQ (w.events.count ("audio.recovery.unexpected_stop_detected"), 3);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_fallback_success"), 3);
    EXPECT_EQ (w.coordinator.getStatus().state, audioStateRecovering);

    w.expectHomeDeviceABackOnceItIsPluggedIn();
}

TEST (AudioRecoveryMonitorTest, ADeviceTheManagerClosesBecauseItLeftTheListIsRecovered)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    w.rig.type->unplug ("A");
    w.rig.type->announceListChange();   // the manager closes A and clears the setup's name
    ASSERT_EQ (w.rig.manager().getCurrentAudioDevice(), nullptr);

    w.check (0);
    w.check (0);
    EXPECT_EQ (w.events.count ("audio.recovery.unexpected_stop_detected"), 1);
    EXPECT_EQ (w.coordinator.getStatus().state, audioStateRecovering);

    w.expectHomeDeviceABackOnceItIsPluggedIn();
}

TEST (AudioRecoveryMonitorTest, ADeviceBackInTheListAfterAFailedReopenOpensAtTheNextCheck)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    const auto loseA = [&w]
    {
        w.rig.type->unplug ("A");   // its server dies
        w.rig.type->announceListChange();
        w.check (0);
        w.check (0);   // the re-open fails: A is not listed
        ASSERT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_fallback_success");
        w.events.clear();
    };
    // Runs one check and returns how many times it scanned the device type.
    const auto scansOfCheck = [&w] (int blocks)
    {
        const int before = w.rig.type->scans;
        w.check (blocks);
        return w.rig.type->scans - before;
    };
    loseA();

    // Still missing: each check looks once, and every second one re-opens.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (scansOfCheck (0), 1) << "check " << i;
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_started"), 2);
    EXPECT_EQ (w.events.count ("audio.recovery.device_listed_again"), 0);

    // Back just after a failed regular retry: the next check opens it, with
    // the one scan that found it.
    w.events.clear();
    w.rig.type->plugIn (deviceTraits ("A", 8));
    EXPECT_EQ (scansOfCheck (0), 1);
    EXPECT_EQ (w.rig.deviceName(), "A");
    ASSERT_THAT (w.events.codes, ElementsAre ("audio.recovery.device_listed_again",
                                              "audio.recovery.heartbeat_reinit_started"));
    EXPECT_EQ (w.events.details[0], "A");
    w.check (1);
    EXPECT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_success");

    // Listed again but refusing to open: one early try, then the regular
    // pace, and no look for the listing between the retries.
    w.check (1);
    loseA();
    auto busy = deviceTraits ("A", 8);
    busy.openError = "device busy";
    w.rig.type->plugIn (busy);
    w.check (0);
    EXPECT_THAT (w.events.codes, ElementsAre ("audio.recovery.device_listed_again",
                                              "audio.recovery.heartbeat_reinit_started",
                                              "audio.recovery.heartbeat_reinit_failed",
                                              "audio.recovery.heartbeat_reinit_fallback_success"));
    w.events.clear();
    EXPECT_EQ (scansOfCheck (0), 0);
    EXPECT_TRUE (w.events.codes.empty());
    EXPECT_EQ (scansOfCheck (0), 1);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_started"), 1);
    for (int i = 0; i < 4; ++i)
        w.check (0);
    EXPECT_EQ (w.events.count ("audio.recovery.heartbeat_reinit_started"), 3);
    EXPECT_EQ (w.events.count ("audio.recovery.device_listed_again"), 0);
    EXPECT_EQ (w.rig.manager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (w.coordinator.getStatus().state, audioStateRecovering);

    // Once it opens, it opens at a regular retry.
    w.rig.type->unplug ("A");
    w.rig.type->plugIn (deviceTraits ("A", 8));
    w.check (0);
    EXPECT_EQ (w.rig.manager().getCurrentAudioDevice(), nullptr);
    w.check (0);
    EXPECT_EQ (w.rig.deviceName(), "A");
    w.check (1);
    EXPECT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_success");
}

TEST (AudioRecoveryMonitorTest, ADeviceLostBeforeTheWatchdogsFirstCheckIsRecovered)
{
    // The device plays, and its server goes away before the watchdog has
    // looked once (a server lost in the program's first second).
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.rig.runBlock();
    w.rig.type->unplug ("A");
    w.rig.type->announceListChange();
    ASSERT_EQ (w.rig.manager().getCurrentAudioDevice(), nullptr);

    for (int i = 0; i < 3; ++i)
        w.check (0);
    EXPECT_EQ (w.events.count ("audio.recovery.unexpected_stop_detected"), 1);
    w.expectHomeDeviceABackOnceItIsPluggedIn();
}

TEST (AudioRecoveryMonitorTest, AHomeDeviceOfAnotherTypeIsRejoinedAfterTheManagerFellBackElsewhere)
{
    // A second type, as ALSA beside JACK: the manager falls back to it when
    // the home device's type lists nothing any more.
    auto other = std::make_unique<FakeDeviceType> (std::vector { deviceTraits ("B", 2) }, "Other");
    auto* otherType = other.get();
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.rig.manager().addAudioDeviceType (std::move (other));
    w.monitor.setHomeDeviceName ("A");
    w.check (1);

    w.rig.type->unplug ("A");
    w.rig.type->announceListChange();
    ASSERT_EQ (w.rig.manager().getCurrentAudioDeviceType(), "Other");
    ASSERT_EQ (w.rig.deviceName(), "B");
    for (int i = 0; i < 6; ++i)
        w.check (1);
    EXPECT_EQ (w.rig.deviceName(), "B") << "the home device is still gone";

    w.rig.type->plugIn (deviceTraits ("A", 8));
    for (int i = 0; i < 3 && w.rig.deviceName() != "A"; ++i)
        w.check (1);
    EXPECT_EQ (w.rig.manager().getCurrentAudioDeviceType(), "Fake");
    EXPECT_EQ (w.rig.deviceName(), "A");
    w.check (1);
    EXPECT_EQ (w.events.count ("audio.recovery.preferred_returned_auto_switching"), 1);
    EXPECT_EQ (w.events.codes.back(), "audio.recovery.heartbeat_reinit_success");
    EXPECT_GT (otherType->created, 0);
}

TEST (AudioRecoveryMonitorTest, NoDeviceChosenByTheOperatorOrAtShutdownIsNoFault)
{
    Watchdog w ({ deviceTraits ("A", 8) }, "A");
    w.monitor.setHomeDeviceName ("A");
    w.check (1);
    juce::AudioDeviceManager::AudioDeviceSetup none;
    w.rig.manager().setAudioDeviceSetup (none, true);   // the operator picks no device
    for (int i = 0; i < 6; ++i)
        w.check (0);
    EXPECT_TRUE (w.events.codes.empty());

    Watchdog s ({ deviceTraits ("A", 8) }, "A");
    s.check (1);
    s.rig.engine->shutdownAudio();
    for (int i = 0; i < 6; ++i)
        s.check (0);
    EXPECT_TRUE (s.events.codes.empty());
}

TEST (AudioRecoveryMonitorTest, EventsAreClassifiedForTheLog)
{
    const struct
    {
        const char* code;
        std::int32_t severity, category;
    } cases[] = {
        { "audio.recovery.audio_suspended", audioSeverityCritical, audioEventRecovery },
        { "audio.recovery.heartbeat_reinit_failed", audioSeverityError, audioEventRecovery },
        { "audio.recovery.device_lost", audioSeverityWarning, audioEventRecovery },
        { "audio.recovery.safe_stereo_enabled", audioSeverityWarning, audioEventSafeStereo },
        { "audio.recovery.heartbeat_stall_detected", audioSeverityInfo, audioEventRecovery },
        { "audio.device.open_failed", audioSeverityError, audioEventDevice },
    };
    for (const auto& k : cases)
    {
        EXPECT_EQ (AudioRecoveryMonitor::eventSeverity (k.code), k.severity) << k.code;
        EXPECT_EQ (AudioRecoveryMonitor::eventCategory (k.code), k.category) << k.code;
    }
}

} // namespace
} // namespace tarvelo
