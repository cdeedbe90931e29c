// Linking device profiles to endpoints by name, and what the coordinator
// makes of endpoint events. The ALSA endpoints come from a fake card source
// through the platform layer's naming, as on a machine with a sound card.
#include "DeviceTestSupport.h"

#include "audio/devices/AudioDeviceProfiles.h"

#include "support/FakeEndpointSources.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using platform::AudioEndpointInfo;

// state defaults to 1; the unplugged endpoint below passes 8 and still counts as a match, which
// makes that case ambiguous.
AudioEndpointInfo endpoint (const juce::String& id, const juce::String& name, std::uint32_t state = 1)
{
    AudioEndpointInfo e;
    e.id = id;
    e.friendlyName = name;
    e.state = state;
    return e;
}

// A coordinator whose open device is `deviceName` on `backend`, with its profile.
struct Reconciler
{
    Reconciler (const juce::String& backend, const juce::String& deviceName)
    {
        // The profile is made before the event sink is attached, so storeEvents holds just what
        // comes after this setup.
        profileId = store.upsertProfile (backend, deviceName, deviceName, 48000.0, 256, 8);
        store.eventSink = storeEvents.sink();
        coordinator.setProfileStore (&store);
        coordinator.setEventLog (&log);
        AudioDeviceStatus s;
        s.state = audioStateRunning;
        s.backendName = backend;
        s.deviceName = deviceName;
        coordinator.setStatus (s);
        // Drops whatever the setup logged, so lastEvent reports the test's own steps.
        log.clear();
    }

    // Looks up the device in the coordinator's current status, not profileId, so it follows a
    // change of device. A profile must exist for that device, as the result is dereferenced
    // unchecked.
    const AudioDeviceProfile& profile() const { return *store.findByDevice (coordinator.getStatus().backendName, coordinator.getStatus().deviceName); }
    // Returns a copy, as the snapshot is a temporary. The log must not be empty.
    AudioDiagnosticsEvent lastEvent() const { return log.snapshot().back(); }

    // Shared with the fake platform, so a test can change the list after the coordinator is built.
    // Declared before the coordinator because its initialiser uses it.
    std::shared_ptr<std::vector<AudioEndpointInfo>> endpoints = std::make_shared<std::vector<AudioEndpointInfo>>();
    AudioDeviceProfileStore store { nullptr, {} };
    AudioEventLog log;
    AudioDeviceCoordinator coordinator { fakeEndpointPlatform (endpoints) };
    EventRecorder storeEvents;
    juce::String profileId;
};

TEST (EndpointReconciliationTest, MatchesByExactThenNormalisedName)
{
    // The double blank matters: an exact match must keep it, while normalising lowers the case,
    // trims the ends and turns a run of blanks or a tab into one blank, so "STUDIO DESK" and
    // "studio\tdesk" both become "studio desk".
    const juce::String desk = "Studio  Desk";
    const struct
    {
        const char* what;
        std::vector<AudioEndpointInfo> list;
        // An ambiguous name stores the confidence but no id; a name that matches nothing leaves
        // both empty.
        const char* confidence;    // stored on the profile ("" when unchanged)
        const char* endpointId;    // stored on the profile
        const char* code;          // the event recorded last
        const char* detail;
    } cases[] = {
        { "one exact", { endpoint ("jack:other", "Other"), endpoint ("jack:desk", desk) }, "high", "jack:desk",
          "audio.endpoint.reconcile_success", "target=current endpoint=jack:desk" },
        { "exact twice, one unplugged", { endpoint ("a", desk), endpoint ("b", desk, 8) }, "ambiguous", "",
          "audio.endpoint.reconcile_ambiguous", "multiple endpoints share friendly name 'Studio  Desk' (current)" },
        { "near by case and blanks", { endpoint ("jack:near", "studio desk ") }, "high", "jack:near",
          "audio.endpoint.reconcile_success", "target=current endpoint=jack:near" },
        { "two near", { endpoint ("x", "STUDIO DESK"), endpoint ("y", "studio\tdesk") }, "ambiguous", "",
          "audio.endpoint.reconcile_ambiguous", "multiple endpoints normalise to 'studio desk'" },
        { "none", { endpoint ("z", "Elsewhere") }, "", "", "audio.endpoint.reconcile_failed",
          "no endpoint matched 'Studio  Desk'" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // A new store and coordinator for each case, or a link saved by one could hide a missing
        // link in the next.
        Reconciler r ("JACK", desk);
        *r.endpoints = k.list;
        r.coordinator.matchEndpointByName (desk, k.list, "current");

        EXPECT_EQ (r.profile().endpointReconcileConfidence, k.confidence);
        EXPECT_EQ (r.profile().endpointId, k.endpointId);
        EXPECT_EQ (r.lastEvent().eventType, k.code);
        EXPECT_EQ (r.lastEvent().technical, k.detail);
    }

    Reconciler r ("JACK", desk);
    r.coordinator.matchEndpointByName (desk, { endpoint ("jack:near", "studio desk") }, "current");
    // A near match also earns "high", so it is the reason text that records that the name was
    // normalised.
    EXPECT_EQ (r.profile().endpointReconcileReason, "normalised name match (current)");
    // The store reports the save through its own sink, apart from the coordinator's log.
    EXPECT_EQ (r.storeEvents.codes.back(), "audio.endpoint.profile_endpoint_saved");
    EXPECT_EQ (r.storeEvents.details.back(), ("id=" + r.profileId + " endpoint=jack:near confidence=high").toStdString());
}

TEST (EndpointReconciliationTest, LinksTheOpenAndThePreferredDeviceOfAnAlsaCard)
{
    FakeAlsaCards cards;
    FakeJackClients jack;
    cards.plugIn ("PCH", hdaCardHints ("PCH", "HDA Intel PCH"));
    jack.set (juce::StringArray { "system" });
    const auto front = juce::String ("HDA Intel PCH, ALC892 Analog; Front output / input");
    // The 0 in HDMI 0 is not the number in the endpoint id: the id expected for this name ends in
    // 3.
    const auto hdmi = juce::String ("HDA Intel PCH, HDMI 0; HDMI Audio Output");

    FakeDeviceRig rig ({ deviceTraits (front, 8), deviceTraits (hdmi, 2) });
    rig.open (front);
    // The coordinator starts on the HDMI device; onDeviceAboutToStart below then makes the front
    // device current and leaves HDMI as the preferred one.
    Reconciler r ("Fake", hdmi);   // the preferred device, not open now
    r.store.setPreferredProfile (r.profileId);
    // The front device needs a profile too, since the endpoint id is stored on the profile of the
    // open device.
    const auto frontId = r.store.upsertProfile ("Fake", front, front, 48000.0, 256, 8);
    r.coordinator.onDeviceAboutToStart (rig.manager(), rig.engine->busRouting);
    *r.endpoints = platform::listAudioEndpoints (cards, jack);

    r.coordinator.reconcileEndpoints (rig.manager());

    EXPECT_EQ (r.store.findByDevice ("Fake", front)->endpointId, "alsa:PCH,0");
    EXPECT_EQ (r.store.findByDevice ("Fake", hdmi)->endpointId, "alsa:PCH,3");
    std::vector<std::string> codes;
    // Events of other kinds are skipped. The blank after reconcile_started comes from joining an
    // empty detail.
    for (const auto& e : r.log.snapshot())
        if (e.eventType.startsWith ("audio.endpoint."))
            codes.push_back ((e.eventType + " " + e.technical).toStdString());
    EXPECT_THAT (codes, testing::ElementsAre ("audio.endpoint.reconcile_started ",
                                              "audio.endpoint.reconcile_success target=current endpoint=alsa:PCH,0",
                                              "audio.endpoint.reconcile_success target=preferred endpoint=alsa:PCH,3"));

    // Without endpoints nothing is linked and the failure is recorded.
    r.endpoints->clear();
    r.coordinator.reconcileEndpoints (rig.manager());
    EXPECT_EQ (r.lastEvent().eventType, "audio.endpoint.reconcile_failed");
    EXPECT_EQ (r.lastEvent().technical, "no endpoints returned");
    EXPECT_EQ (r.lastEvent().category, audioEventError);
    EXPECT_EQ (r.lastEvent().severity, audioSeverityWarning);
    // The id is still the one from the first upsert: reconciling updated the profile and did not
    // replace it.
    EXPECT_EQ (frontId, r.store.findByDevice ("Fake", front)->profileId);
}

TEST (EndpointReconciliationTest, EndpointEventsAreRecordedAndMarkedWhenTheyConcernTheDevice)
{
    Reconciler r ("JACK", "system");
    // Gives the profile an endpoint, so the removal of jack:system concerns the current device and
    // its line ends in matchesCurrent=1.
    r.store.updateProfile (r.profileId, [] (AudioDeviceProfile& p) { p.endpointId = "jack:system"; });
    CapturingLogger lines;

    const struct
    {
        platform::AudioEndpointEvent event;
        const char* code;
        std::int32_t severity;
        // The line is the code, the endpoint and the detail joined by blanks. An empty detail
        // keeps its blank, hence the trailing blanks and the two before matchesCurrent.
        const char* logLine;
    } cases[] = {
        { { platform::endpointRemoved, "jack:system", {}, {}, {}, 0 }, "audio.endpoint.device_removed", audioSeverityWarning,
          "audio.endpoint.device_removed endpoint=jack:system  matchesCurrent=1" },
        { { platform::endpointAdded, "jack:recorder", {}, {}, {}, 0 }, "audio.endpoint.device_added", audioSeverityInfo,
          "audio.endpoint.device_added endpoint=jack:recorder " },
        { { platform::endpointStateChanged, "jack:x", {}, {}, "state=16", 16 }, "audio.endpoint.device_state_changed",
          audioSeverityInfo, "audio.endpoint.device_state_changed endpoint=jack:x state=16" },
        { { platform::endpointDefaultChanged, {}, "render", "console", {}, 0 }, "audio.endpoint.default_changed",
          audioSeverityInfo, "audio.endpoint.default_changed endpoint= " },
        { { 9, "q", {}, {}, {}, 0 }, "audio.endpoint.unknown", audioSeverityInfo, "audio.endpoint.unknown endpoint=q " },
    };
    for (const auto& k : cases)
    {
        r.coordinator.handleEndpointEvent (k.event);
        EXPECT_EQ (r.lastEvent().eventType, k.code);
        EXPECT_EQ (r.lastEvent().category, audioEventEndpoint);
        EXPECT_EQ (r.lastEvent().severity, k.severity) << k.code;
        EXPECT_EQ (lines.textLines().back(), k.logLine);
    }
    // Even the removal of the device's own endpoint is just recorded and logged: the state stays
    // running.
    EXPECT_EQ (r.coordinator.getStatus().state, audioStateRunning);
}

TEST (EndpointReconciliationTest, StartingTheWatcherTwiceRegistersOnceAndStopIsRecorded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEventLog log;
    // The first member builds the watcher on fake sources; the second is left empty, as this test
    // does not reconcile.
    AudioDeviceCoordinator coordinator ({ [&]
    {
        return std::make_unique<platform::AudioEndpointWatcher> (std::make_unique<FakeAlsaCards>(),
                                                                 std::make_unique<FakeJackClients>(), 10);
    }, {} });
    coordinator.setEventLog (&log);

    EXPECT_TRUE (coordinator.startPlatformEndpointWatcher());
    // The second start also returns true but adds no event: the log still has one entry.
    EXPECT_TRUE (coordinator.startPlatformEndpointWatcher());
    ASSERT_EQ (log.snapshot().size(), 1u);
    EXPECT_EQ (log.snapshot()[0].eventType, "audio.endpoint.watcher_started");
    EXPECT_EQ (log.snapshot()[0].category, audioEventStartup);

    coordinator.stopPlatformEndpointWatcher();
    EXPECT_FALSE (coordinator.isEndpointWatcherStarted());
    EXPECT_EQ (log.snapshot().back().eventType, "audio.endpoint.watcher_stopped");
    // Stopping again adds nothing: the two entries are the one start and the one stop.
    coordinator.stopPlatformEndpointWatcher();
    EXPECT_EQ (log.snapshot().size(), 2u);
}

} // namespace
} // namespace tarvelo
