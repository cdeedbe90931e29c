// The audio device services as the main component wires them: start-up
// order, the engine's device notifications, the home device, the recovery
// banner's buttons and notice, the operator's pick, and saved aux routes.
#include "DeviceTestSupport.h"

#include "audio/devices/AudioDeviceWiring.h"
#include "audio/devices/SavedAuxRoutes.h"
#include "audio/devices/TarveloAudioDeviceSelector.h"

#include "support/FakeEndpointSources.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using testing::Contains;
using testing::ElementsAre;

// The main component's side: what the host callbacks were asked to do.
struct Services
{
    // The callbacks capture this and are all in place before start() builds the wiring, so calls
    // made during start-up are recorded too.
    explicit Services (std::vector<FakeAudioDevice::Traits> devices) : rig (std::move (devices))
    {
        host.userSettings = [this] { return settings.file.get(); };
        host.applySettingsBatch = settings.writer();
        host.showFooterStatus = [this] (const juce::String& text, bool working)
        {
            footer.push_back (text.toStdString());
            footerWorking = working;
        };
        host.showRecoveryNotice = [this] (const RecoveryNotice& n) { notices.push_back (n.title.toStdString()); };
        host.dismissRecoveryNotice = [this] { ++dismissed; };
        host.openAudioSettings = [this] { ++settingsOpened; };
        host.closeAuxDevicesForPrimaryChange = [this] { calls.push_back ("close aux"); };
        // The bus number indexes savedAux directly, so only 0 to 5 are valid. An empty name stands
        // for a bus with no saved route.
        host.savedAuxDeviceName = [this] (int bus) { return savedAux[(size_t) bus]; };
        host.routeBusToAuxDevice = [this] (int bus, const juce::String& name)
        {
            calls.push_back ("route " + std::to_string (bus) + " " + name.toStdString());
            // "Gone" plays an aux device that is not connected: the attempt is recorded, but false
            // tells the wiring that the route failed.
            return name != "Gone";
        };
    }

    // Builds the wiring on fake endpoint sources and an empty endpoint list, then loads a state
    // that names the given device. The four banner slots are passed by address for the wiring to
    // fill, and the tests press a button by calling its slot.
    AudioDeviceWiring& start (const juce::String& device)
    {
        wiring = std::make_unique<AudioDeviceWiring> (*rig.engine, host, AudioDeviceCoordinator::EndpointPlatform {
            [] { return std::make_unique<platform::AudioEndpointWatcher> (std::make_unique<FakeAlsaCards>(),
                                                                          std::make_unique<FakeJackClients>(), 10); },
            [] { return std::vector<platform::AudioEndpointInfo>(); } });
        wiring->loadAudioDeviceState (savedDeviceState ("Fake", device).get(),
                                      { &banner[0], &banner[1], &banner[2], &banner[3] });
        // Part of the start-up work comes after the load call, so results are read only once the
        // rig has settled.
        rig.settle();
        return *wiring;
    }

    // Writes the marked profile straight into the settings value, replacing any list there, so
    // call it before start() builds the wiring that reads it.
    void preferProfile (const juce::String& name)
    {
        AudioDeviceProfile p;
        p.profileId = "pref";
        p.backendName = "Fake";
        p.deviceName = name;
        p.preferredForStartup = true;
        settings.file->setValue (AudioDeviceProfileStore::settingsKey, profilesToJson ({ p }));
    }

    std::vector<std::string> logged (const std::string& prefix) const
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test.
        for (const auto& l : lines.textLines())
            if (l.rfind (prefix, 0) == 0)
                out.push_back (l);
        return out;
    }

    // Needs start() first, as the log belongs to the wiring. The types come oldest first, so
    // back() is the latest event.
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const auto& e : wiring->getEventLog().snapshot())
            out.push_back (e.eventType.toStdString());
        return out;
    }

    // Declared first so that it is built before the rig and destroyed after everything else, and
    // can capture what the others log in between.
    CapturingLogger lines;
    FakeDeviceRig rig;
    ProfileFile settings;
    AudioDeviceHost host;
    std::array<std::function<void()>, 4> banner;
    std::array<juce::String, 6> savedAux;
    std::vector<std::string> footer, notices, calls;
    bool footerWorking = false;
    int dismissed = 0, settingsOpened = 0;
    // Declared last so that it is destroyed first, while the engine, host, settings and banner
    // slots it was given still exist.
    std::unique_ptr<AudioDeviceWiring> wiring;
};

TEST (AudioDeviceWiringTest, StartUpWiresEverythingThenOpensTheSavedDevice)
{
    Services s ({ deviceTraits ("Desk", 8) });
    // Bus 2 has a device that can be routed and bus 3 one that cannot. The other four have no
    // saved name and must not be routed at all.
    s.savedAux[2] = "Booth";
    s.savedAux[3] = "Gone";
    auto& w = s.start ("Desk");

    // The footer was filled before the device opened, then followed it.
    ASSERT_GE (s.footer.size(), 2u);
    EXPECT_EQ (s.footer.front(), "Audio: --");
    EXPECT_EQ (s.footer.back(), "Audio: WARN | Fake | Desk | 48k | 256 | 8 outs");
    EXPECT_TRUE (s.footerWorking);
    EXPECT_TRUE (w.getCoordinator().isEndpointWatcherStarted());
    EXPECT_THAT (s.events(), Contains ("audio.endpoint.watcher_started"));
    EXPECT_THAT (s.events(), Contains ("audio.profile.saved"));
    for (const auto& slot : s.banner)
        EXPECT_TRUE (slot != nullptr);
    EXPECT_EQ (w.getHomeDeviceName(), "Desk");
    // With no preferred device and no operator pick, the first device to open becomes the home
    // device. ElementsAre also requires that this was resolved just once.
    EXPECT_THAT (s.logged ("[audio.recovery] home_resolved"),
                 ElementsAre (R"([audio.recovery] home_resolved preferred="" operatorPick=0 firstOpen=1 opened="Desk" -> home="Desk")"));
    // Aux devices close at the device start; saved routes come back once, later.
    EXPECT_THAT (s.calls, ElementsAre ("close aux", "route 2 Booth", "route 3 Gone"));
    // Only the failed route is logged. The message gives bus 3 by its display name, Matrix 2, and
    // not by its index.
    EXPECT_THAT (s.logged ("[routing.live] saved"),
                 ElementsAre (R"([routing.live] saved Matrix 2 device unavailable; bus silent until device returns device="Gone")"));

    // A second device start must close the aux devices again but not bring the saved routes back,
    // so the list is emptied to show this start alone.
    s.calls.clear();
    w.handleDeviceAboutToStart();
    s.rig.settle();
    EXPECT_THAT (s.calls, ElementsAre ("close aux"));
    EXPECT_THAT (w.deviceStateText().toStdString(), testing::HasSubstr ("audioOutputDeviceName=\"Desk\""));
}

TEST (AudioDeviceWiringTest, HomeDeviceFollowsThePreferredDeviceThenTheOperatorsPick)
{
    Services s ({ deviceTraits ("A", 8), deviceTraits ("B", 8), deviceTraits ("C", 8) });
    // A is preferred but the saved state opens B. Home is then A, since the preferred device wins
    // over the first one opened, and the recovery monitor has to be given the same name.
    s.preferProfile ("A");
    auto& w = s.start ("B");
    EXPECT_EQ (w.getHomeDeviceName(), "A");
    EXPECT_EQ (w.getRecoveryMonitor()->getHomeDeviceName(), "A");
    EXPECT_EQ (s.logged ("[audio.recovery] home_resolved").back(),
               R"([audio.recovery] home_resolved preferred="A" operatorPick=0 firstOpen=1 opened="B" -> home="A")");
    EXPECT_TRUE (w.isPreferredMissing());
    EXPECT_EQ (w.preferredDeviceName(), "A");
    EXPECT_EQ (w.currentDeviceLabel(), "Fake | B");

    // The operator picks C in the selector: JUCE applies it, then the hook runs.
    juce::AudioDeviceManager::AudioDeviceSetup setup = s.rig.manager().getAudioDeviceSetup();
    setup.outputDeviceName = "C";
    s.rig.manager().setAudioDeviceSetup (setup, true);
    // This comes after the switch because a pick counts only if a device is open at that moment.
    // The latch then holds until the device start is handled, where it makes C the home device and
    // is used up.
    w.noteOperatorPick();
    EXPECT_TRUE (w.isOperatorPickLatched());
    s.rig.settle();
    EXPECT_EQ (w.getHomeDeviceName(), "C");
    EXPECT_FALSE (w.isOperatorPickLatched());

    // B now opens without a pick. With operatorPick=0 and firstOpen=0 the home device stays C, and
    // it does not fall back to the preferred A either.
    setup.outputDeviceName = "B";
    s.rig.manager().setAudioDeviceSetup (setup, true);
    s.rig.settle();
    EXPECT_EQ (w.getHomeDeviceName(), "C");
    EXPECT_EQ (s.logged ("[audio.recovery] home_resolved").back(),
               R"([audio.recovery] home_resolved preferred="A" operatorPick=0 firstOpen=0 opened="B" -> home="C")");

    // A pick that leaves no device open changes nothing.
    s.rig.manager().closeAudioDevice();
    w.noteOperatorPick();
    EXPECT_FALSE (w.isOperatorPickLatched());
    EXPECT_THAT (s.logged ("[audio.recovery] operator_pick"),
                 ElementsAre ("[audio.recovery] operator_pick_window open",
                              "[audio.recovery] operator_pick opened no device; latch withheld"));
}

TEST (AudioDeviceWiringTest, MakingTheOpenDevicePreferredLeavesExactlyOnePreferred)
{
    Services s ({ deviceTraits ("A", 8), deviceTraits ("B", 8) });
    s.preferProfile ("A");
    auto& w = s.start ("B");
    ASSERT_TRUE (w.isPreferredMissing());

    // One call moves the mark from A to B and makes B the home device, so the preferred device no
    // longer counts as missing.
    w.setCurrentAsPreferred();
    EXPECT_FALSE (w.isPreferredMissing());
    EXPECT_EQ (w.getHomeDeviceName(), "B");
    // The marks are counted in the stored JSON, where a mark left on A would give 2 even if the
    // wiring already reports B.
    int preferred = 0;
    for (const auto& p : profilesFromJson (s.settings.file->getValue (AudioDeviceProfileStore::settingsKey)))
        preferred += p.preferredForStartup ? 1 : 0;
    EXPECT_EQ (preferred, 1);
    EXPECT_EQ (w.preferredDeviceName(), "B");

    w.clearPreferred();
    w.clearPreferred();   // nothing marked: still announced
    EXPECT_EQ (w.preferredDeviceName(), "");
    // Three changes are expected: one with a profile id, then "id=(none)" for each clear. The
    // second clear alters no mark but is still logged.
    std::vector<std::string> changes;
    for (const auto& e : w.getEventLog().snapshot())
        if (e.eventType == "audio.profile.preferred_changed")
            changes.push_back (e.technical.toStdString());
    EXPECT_THAT (changes, ElementsAre (testing::StartsWith ("id="), "id=(none)", "id=(none)"));
}

TEST (AudioDeviceWiringTest, DeviceNotificationsAndBannerButtons)
{
    // Two outputs are what puts this device in Safe Stereo; the tests with 8 outputs do not get
    // that notice.
    Services s ({ deviceTraits ("Desk", 2) });
    auto& w = s.start ("Desk");
    // Safe Stereo brings the notice up once.
    EXPECT_THAT (s.notices, ElementsAre ("Safe Stereo"));

    s.banner[2]();   // Keep Safe Stereo
    EXPECT_EQ (s.dismissed, 1);
    w.handleDeviceAboutToStart();
    EXPECT_EQ (s.notices.size(), 1u);   // answered for this device: not shown again

    // Lost and back in the answered Safe Stereo: the outage's notice goes
    // and the Safe Stereo one stays away.
    w.getCoordinator().setStateWithMessage (audioStateRecovering, "Reconnecting audio device...");
    EXPECT_THAT (s.notices, ElementsAre ("Safe Stereo", "Audio device lost"));
    w.handleDeviceAboutToStart();
    EXPECT_EQ (w.getCoordinator().getStatus().state, audioStateSafeStereo);
    // The count goes from 1 to 2 because the outage notice is taken down, while the list of
    // notices stays at two since none replaces it.
    EXPECT_EQ (s.dismissed, 2);
    EXPECT_EQ (s.notices.size(), 2u);
    EXPECT_EQ (s.events().back(), "audio.recovery.banner_hidden");

    s.banner[0]();   // Rescan Devices
    s.banner[1]();   // Open Audio Settings
    EXPECT_EQ (s.settingsOpened, 1);
    s.banner[3]();   // Dismiss
    // Three more buttons were pressed but the count rose by only one: rescanning and opening the
    // settings leave the notice as it is.
    EXPECT_EQ (s.dismissed, 3);
    // The lines follow the order of the presses: slots 2, 0, 1 and 3.
    EXPECT_THAT (s.logged ("audio.recovery.notice"),
                 ElementsAre ("audio.recovery.notice_action_keep_safe_stereo", "audio.recovery.notice_action_rescan",
                              "audio.recovery.notice_action_open_settings", "audio.recovery.notice_dismissed"));
    EXPECT_EQ (s.logged ("AudioDeviceCoordinator: enumerated").size(), 1u);
    const auto events = s.events();
    // Four buttons were pressed but only two acknowledgements are recorded, so not every button
    // counts as one.
    EXPECT_EQ (std::count (events.begin(), events.end(), "audio.recovery.operator_acknowledged"), 2);

    // A failed open clears the pick latch and says so with an empty detail.
    w.noteOperatorPick();
    w.handleDeviceOpenFailed ({});
    EXPECT_FALSE (w.isOperatorPickLatched());
    const auto failed = w.getCoordinator().getStatus();
    EXPECT_EQ (failed.state, audioStateFailed);
    EXPECT_EQ (failed.userMessage, "No output: audio device could not be opened.");
    // The operator's message is fixed text, so it stays readable when the error is empty; only the
    // technical detail carries the error itself.
    EXPECT_EQ (failed.technicalDetail, "");
    EXPECT_EQ (s.footer.back(), "Audio: NO OUTPUT | No output: audio device could not be opened. | Open Audio Settings");
    EXPECT_FALSE (s.footerWorking);
    EXPECT_EQ (s.notices.back(), "No audio output");

    w.handleDeviceError ("underrun");
    // A device error is logged as an event but does not replace the failed state.
    EXPECT_EQ (w.getCoordinator().getStatus().state, audioStateFailed);
    EXPECT_EQ (s.events().back(), "audio.engine.device_error");
}

TEST (AudioDeviceWiringTest, RecoveryNoticeFollowsTheStatus)
{
    // Each row pairs a status with the notice it raises and whether it takes down one already
    // shown. Suspended and unknown do neither, so a notice stays up through them. Running on a
    // fallback device raises a notice and so must not clear.
    const struct
    {
        std::uint32_t state;
        bool fallback;
        RecoveryNoticeKind kind;
        bool clears;
    } cases[] = {
        { audioStateRunning, false, RecoveryNoticeKind::none, true },
        { audioStateWarning, false, RecoveryNoticeKind::none, true },
        { audioStateRunning, true, RecoveryNoticeKind::preferredDeviceMissing, false },
        { audioStateRecovering, false, RecoveryNoticeKind::deviceLost, false },
        { audioStateDeviceLost, false, RecoveryNoticeKind::deviceLost, false },
        { audioStateFailed, false, RecoveryNoticeKind::noOutput, false },
        { audioStateSafeStereo, false, RecoveryNoticeKind::safeStereo, false },
        { audioStateSuspended, false, RecoveryNoticeKind::none, false },
        { audioStateUnknown, false, RecoveryNoticeKind::none, false },
    };
    for (const auto& k : cases)
    {
        AudioDeviceStatus s;
        s.state = k.state;
        s.usingFallbackDevice = k.fallback;
        const auto notice = recoveryNoticeFor (s);
        // No notice comes back as an empty optional, which is mapped to none so that the table
        // needs just one column for it.
        EXPECT_EQ (notice.has_value() ? notice->kind : RecoveryNoticeKind::none, k.kind) << audioDeviceStateName (k.state);
        EXPECT_EQ (statusClearsRecoveryNotice (s), k.clears) << audioDeviceStateName (k.state);
    }

    Services s ({ deviceTraits ("Desk", 8) });
    auto& w = s.start ("Desk");
    w.getCoordinator().setStateWithMessage (audioStateRecovering, "Reconnecting audio device...");
    // Repeating the same status must not show the notice again: one notice and one banner_shown
    // event are expected for the two calls.
    w.getCoordinator().setStateWithMessage (audioStateRecovering, "Reconnecting audio device...");
    EXPECT_THAT (s.notices, ElementsAre ("Audio device lost"));
    // The device start ends the outage, which hides the notice once and leaves banner_hidden as
    // the last event.
    w.handleDeviceAboutToStart();
    EXPECT_EQ (s.dismissed, 1);
    const auto events = s.events();
    EXPECT_EQ (std::count (events.begin(), events.end(), "audio.recovery.banner_shown"), 1);
    EXPECT_EQ (events.back(), "audio.recovery.banner_hidden");
}

TEST (TarveloAudioDeviceSelectorTest, AnOperatorPickCallsThePickCallbackOnceHoweverOftenItIsLaidOut)
{
    FakeDeviceRig rig ({ deviceTraits ("A", 8), deviceTraits ("B", 8) });
    rig.open ("A");
    TarveloAudioDeviceSelector selector (rig.manager());
    int picks = 0;
    selector.pickCallback = [&] { ++picks; };
    // Each new width lays the selector out again. If every layout added its own hook, one pick
    // would be counted several times.
    for (int width : { 500, 600, 700 })
        selector.setSize (width, 400);

    auto* box = TarveloAudioDeviceSelector::findDeviceComboBox (selector);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE ((bool) box->getProperties()[TarveloAudioDeviceSelector::hookProperty]);
    // With sendNotificationSync the listeners run before setText returns, so the count and the
    // open device can be checked at once.
    box->setText ("B", juce::sendNotificationSync);
    EXPECT_EQ (picks, 1);
    EXPECT_EQ (rig.deviceName(), "B");   // JUCE applied the pick before the callback ran

    // A box whose label is neither "Output:" nor "Device:" is not the device box.
    juce::Component panel;
    juce::ComboBox other;
    juce::Label label ({}, "Speakers:");
    panel.addAndMakeVisible (other);
    label.attachToComponent (&other, true);
    // The panel does hold a combo box, but the search goes by the attached label and returns null
    // rather than settling for any box.
    EXPECT_EQ (TarveloAudioDeviceSelector::findDeviceComboBox (panel), nullptr);
}

} // namespace
} // namespace tarvelo

// The device a start opens from a saved state, on a manager with a type
// that has one device and a type that lists none. A type chosen in the
// selector that lists no device saves no device name; a start from it must
// not stay silent. A type that lists devices with no name saved is the
// operator's "none" and stays so.
TEST (AudioEngineStartTest, ASavedTypeThatListsNoDeviceOpensTheDefaultDevice)
{
    struct Case
    {
        const char* savedType;
        const char* savedName;
        const char* opened;   // "" when no device opens
    };
    // The saved name makes no difference for the type without devices: empty or "Gone", Desk
    // opens. For the type that lists Desk, the empty name is respected and nothing opens.
    const Case cases[] = {
        { "Empty", "", "Desk" },
        { "Empty", "Gone", "Desk" },
        { "Fake", "Desk", "Desk" },
        { "Fake", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.savedType) + " / " + c.savedName);
        FakeDeviceRig rig ({ deviceTraits ("Desk", 8) });
        // The second type must be on the manager before initialise() runs, or the saved type
        // "Empty" could not be found there.
        rig.manager().addAudioDeviceType (std::make_unique<FakeDeviceType> (std::vector<FakeAudioDevice::Traits> {}, "Empty"));
        juce::String failure;
        rig.engine->onDeviceOpenFailed = [&] (const juce::String& e) { failure = e; };
        rig.engine->initialise (savedDeviceState (c.savedType, c.savedName).get());
        rig.settle();
        EXPECT_EQ (rig.deviceName(), juce::String (c.opened));
        // No case may report a failed open, not even the last one, where opening no device is the
        // expected result.
        EXPECT_TRUE (failure.isEmpty()) << failure;
    }
}
