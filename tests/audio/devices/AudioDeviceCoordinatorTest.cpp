// The coordinator's verdict on a device: which buses fit, the state and its
// texts, the footer line, the preferred-device check and the events.
#include "DeviceTestSupport.h"

#include "audio/devices/AudioDeviceProfiles.h"
#include "audio/devices/AudioDeviceStatus.h"
#include "audio/engine/BusRouting.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using testing::HasSubstr;
using testing::StartsWith;

struct CapabilityCase
{
    // Also serves as the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char* what;
    int outputs;
    std::uint32_t state;
    // Bit n stands for bus n: Master is bit 0, Headphones bit 1, and the Matrix buses follow. So
    // 62 (0b111110) leaves only Master, and 48 (0b110000) mutes Matrix 3 and Matrix 4.
    std::uint32_t mask;
    // matrixMuted is true as soon as some Matrix buses are muted: with 8 outputs it is set
    // although Matrix 1 and 2 still fit. With no outputs both flags are true while the mask is 0,
    // so the mask alone does not reveal that case.
    bool headphonesMuted, matrixMuted;
    const char* message;   // the user message
    const char* footer;    // the footer line begins so
};

class CoordinatorOnFakeDevice : public testing::TestWithParam<CapabilityCase>
{
};

TEST_P (CoordinatorOnFakeDevice, DecidesStateMaskAndFooterFromTheOutputCount)
{
    const auto& k = GetParam();
    FakeDeviceRig rig ({ deviceTraits ("Desk", k.outputs) });
    rig.open ("Desk");
    AudioDeviceCoordinator coordinator (AudioDeviceCoordinator::EndpointPlatform {});
    AudioEventLog log;
    coordinator.setEventLog (&log);
    std::vector<AudioDeviceStatus> heard;
    coordinator.addStatusListener ([&] (const AudioDeviceStatus& s) { heard.push_back (s); });

    // Called directly in place of the device's own callback, so the verdict can be read right
    // afterwards without running a message loop.
    coordinator.onDeviceAboutToStart (rig.manager(), rig.engine->busRouting);

    const auto s = coordinator.getStatus();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (s.state, k.state) << audioDeviceStateName (s.state);
    EXPECT_EQ (s.eventCode, 1u);
    EXPECT_EQ (s.backendName, "Fake");
    EXPECT_EQ (s.deviceName, "Desk");
    EXPECT_EQ (s.deviceIdentifier, "Desk");
    EXPECT_EQ (s.outputChannels, k.outputs);
    EXPECT_EQ (rig.engine->busRouting.muted(), k.mask);
    EXPECT_EQ (s.headphonesMuted, k.headphonesMuted);
    EXPECT_EQ (s.matrixMuted, k.matrixMuted);
    EXPECT_EQ (s.safeStereoActive, k.state == audioStateSafeStereo);
    EXPECT_EQ (s.userMessage, k.message);
    EXPECT_THAT (formatAudioStatusLine (s).toStdString(), StartsWith (k.footer));
    // The mask is written in hexadecimal, so 62 reads mask=0x3e and 48 reads mask=0x30.
    EXPECT_EQ (s.technicalDetail, "device=Desk sr=48000 bs=256 outs=" + juce::String (k.outputs) + " mask=0x"
                                      + juce::String::toHexString ((int) k.mask));
    // Unknown -> the new state, recorded once with only the code's words as its text.
    const auto events = log.snapshot();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].eventType, "audio.device.state_changed");
    EXPECT_EQ (events[0].userMessage, "device state changed");
    EXPECT_EQ (events[0].technical, "Unknown -> " + audioDeviceStateName (k.state) + " " + s.technicalDetail);
    EXPECT_EQ (events[0].recoveryState, audioDeviceStateName (k.state));
}

// Twelve outputs hold the engine's whole default routing, eight lose the last two Matrix buses and
// two leave only Master. Zero outputs count as a failure rather than as a muted setup, which is
// why that message names the device and not the buses.
INSTANTIATE_TEST_SUITE_P (
    Outputs, CoordinatorOnFakeDevice,
    testing::Values (
        CapabilityCase { "stereo", 2, audioStateSafeStereo, 62, true, true,
                         "Audio device exposes only stereo output. Headphones and Matrix buses are muted until a "
                         "multi-channel device is selected.",
                         "Audio: SAFE STEREO | Desk | Master only | Headphones/Matrix muted" },
        CapabilityCase { "eight", 8, audioStateWarning, 48, false, true,
                         "Some output buses don't fit the device's channel count and are muted: Matrix 3, Matrix 4.",
                         "Audio: WARN | Fake | Desk | 48k | 256 | 8 outs" },
        CapabilityCase { "twelve", 12, audioStateRunning, 0, false, false, "OK",
                         "Audio: OK | Fake | Desk | 48k | 256 | 12 outs" },
        CapabilityCase { "none", 0, audioStateFailed, 0, true, true, "No output channels available on Desk.",
                         "Audio: NO OUTPUT | No output channels available on Desk. | Open Audio Settings" }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (OutputCapabilityTest, ABusWithoutChannelsOrWithANegativeStartNeverFits)
{
    BusRouting routing;
    // The arguments after the bus are its first channel and its channel count: Headphones gets no
    // channels, and Matrix 1 below starts at -2. Trying 64 outputs as well shows that a larger
    // device does not make such a bus fit.
    routing.setBus (headphonesBus, 2, 0, true);
    routing.setBus (matrix1Bus, -2, 2, true);
    for (int outputs : { 8, 64 })
    {
        const auto c = describeOutputCapability (routing, outputs);
        EXPECT_TRUE (c.masterFits);
        EXPECT_FALSE (c.headphonesFits);
        EXPECT_FALSE (c.matrix1Fits);
        EXPECT_TRUE (c.matrix2Fits);
        // Only bits 1 and 2 are compared, and the message only in part, because with 8 outputs
        // other buses may be muted too.
        EXPECT_EQ (c.mutedBusMask & 0b110u, 0b110u) << outputs;
        EXPECT_THAT (c.message.toStdString(), HasSubstr ("muted: Headphones, Matrix 1"));
    }
    const auto none = describeOutputCapability (routing, 0);
    EXPECT_FALSE (none.masterFits);
    EXPECT_EQ (none.message, "No output channels available.");
    // The mask stays empty even though Master does not fit, so masterFits or the message has to be
    // read to notice a device without outputs.
    EXPECT_EQ (none.mutedBusMask, 0u);
}

TEST (AudioStatusLineTest, FooterTextForEachState)
{
    // Filled by hand, so the formatting is tested without a device. An empty user message falls
    // back to the device name or a fixed text, depending on the state, and a number that is no
    // known state gives "--".
    AudioDeviceStatus s;
    s.backendName = "JACK";
    s.deviceName = "system";
    // The footer shows whole kilohertz, so 44,100 Hz reads 44k.
    s.sampleRate = 44100.0;
    s.blockSize = 128;
    s.outputChannels = 8;
    const struct
    {
        std::uint32_t state;
        const char* message;
        const char* line;
    } cases[] = {
        { audioStateRunning, "", "Audio: OK | JACK | system | 44k | 128 | 8 outs" },
        { audioStateDeviceLost, "", "Audio: NO OUTPUT | system disconnected | recovering..." },
        { audioStateRecovering, "Reconnecting audio device...", "Audio: RECOVERING | Reconnecting audio device..." },
        { audioStateRecovering, "", "Audio: RECOVERING | system" },
        { audioStateSuspended, "Audio device closed.", "Audio: SUSPENDED | Audio device closed." },
        { audioStateFailed, "", "Audio: NO OUTPUT | Audio backend failed | Open Audio Settings" },
        { 0, "", "Audio: --" },
        { 42, "", "Audio: --" },
    };
    for (const auto& k : cases)
    {
        s.state = k.state;
        s.userMessage = k.message;
        EXPECT_EQ (formatAudioStatusLine (s), k.line);
    }
    s.deviceName.clear();
    s.state = audioStateDeviceLost;
    EXPECT_EQ (formatAudioStatusLine (s), "Audio: NO OUTPUT | Device missing | recovering...");
    EXPECT_EQ (audioDeviceStateName (8), "Unknown");
}

TEST (AudioDeviceCoordinatorTest, PreferredDeviceElsewhereNamesItAndOnlyTheFirstPreferredCounts)
{
    FakeDeviceRig rig ({ deviceTraits ("Desk", 12) });
    rig.open ("Desk");
    ProfileFile settings;
    AudioDeviceProfile studio, other;
    studio.profileId = "p-1";
    studio.backendName = "Fake";
    studio.deviceName = "Studio";
    studio.preferredForStartup = true;
    other = studio;
    other.profileId = "p-2";
    other.deviceName = "Desk";   // also marked, but second in the list
    // The order of this list decides the result. Both profiles are marked as preferred, but only
    // the first is compared with the open device; if the second counted too, Desk would be a
    // preferred device and nothing would be missing.
    settings.file->setValue (AudioDeviceProfileStore::settingsKey, profilesToJson ({ studio, other }));
    AudioDeviceProfileStore store (settings.file.get(), settings.writer());
    store.load();
    AudioDeviceCoordinator coordinator (AudioDeviceCoordinator::EndpointPlatform {});
    coordinator.setProfileStore (&store);

    coordinator.onDeviceAboutToStart (rig.manager(), rig.engine->busRouting);

    const auto s = coordinator.getStatus();
    // A missing preferred device does not lower the state. It shows in the flags, in a sentence
    // put before the normal "OK" and in suffixes to the footer and the technical detail.
    EXPECT_EQ (s.state, audioStateRunning);
    EXPECT_TRUE (s.preferredDeviceMissing);
    EXPECT_TRUE (s.usingFallbackDevice);
    EXPECT_EQ (s.preferredDeviceName, "Studio");
    EXPECT_EQ (s.fallbackDeviceName, "Desk");
    EXPECT_EQ (s.userMessage, "Preferred device \"Studio\" is not connected. Tarvelo switched to \"Desk\". OK");
    EXPECT_EQ (formatAudioStatusLine (s), "Audio: OK | Fake | Desk | 48k | 256 | 12 outs | preferred \"Studio\" missing");
    EXPECT_THAT (s.technicalDetail.toStdString(), testing::EndsWith (" preferred_missing=Studio"));
    // The good start refreshed the device's own profile.
    EXPECT_TRUE (s.knownGoodAvailable);
    EXPECT_EQ (s.lastSuccessfulOpen, "Desk @ 48k / 256 samples");
    // Stops the test on a null result, which the next line would dereference.
    ASSERT_NE (store.findByDevice ("Fake", "Desk"), nullptr);
    EXPECT_TRUE (store.findByDevice ("Fake", "Desk")->wasLastOpenSuccessful);
}

TEST (AudioDeviceCoordinatorTest, ReevaluatingAnUnchangedDeviceNotifiesAgainWithoutAStateEvent)
{
    FakeDeviceRig rig ({ deviceTraits ("Desk", 8) });
    rig.open ("Desk");
    AudioDeviceCoordinator coordinator (AudioDeviceCoordinator::EndpointPlatform {});
    AudioEventLog log;
    coordinator.setEventLog (&log);
    int notified = 0;
    coordinator.addStatusListener ([&] (const AudioDeviceStatus&) { ++notified; });
    // Has to exist before the starts, whose log lines are counted below.
    CapturingLogger lines;

    coordinator.onDeviceAboutToStart (rig.manager(), rig.engine->busRouting);
    // The second start reaches the same state, so it calls the listener and writes the log line
    // again but adds no event; the event log records changes of state only.
    coordinator.onDeviceAboutToStart (rig.manager(), rig.engine->busRouting);

    EXPECT_EQ (notified, 2);
    EXPECT_EQ (log.snapshot().size(), 1u);
    const auto all = lines.textLines();
    EXPECT_EQ (std::count_if (all.begin(), all.end(), [] (const std::string& l)
    {
        // rfind with position 0 is a prefix test. State 2 is the warning that a device with 8
        // outputs gets.
        return l.rfind ("AudioDeviceCoordinator: state=2 event=1 device=Desk", 0) == 0;
    }), 2);

    // A stop clears the sample rate but keeps the device name. The change is recorded as critical,
    // although the state is Suspended and not Failed.
    coordinator.onDeviceStopped();
    auto s = coordinator.getStatus();
    EXPECT_EQ (s.state, audioStateSuspended);
    EXPECT_EQ (s.eventCode, 2u);
    EXPECT_EQ (s.sampleRate, 0.0);
    EXPECT_EQ (s.deviceName, "Desk");
    EXPECT_EQ (s.userMessage, "Audio device closed.");
    EXPECT_EQ (log.snapshot().back().severity, audioSeverityCritical);

    // An empty reason gives the general message and an empty technical detail, so nothing is left
    // over from the device that was open before.
    coordinator.onDeviceOpenFailed ({});
    s = coordinator.getStatus();
    EXPECT_EQ (s.state, audioStateFailed);
    EXPECT_EQ (s.eventCode, 10u);
    EXPECT_EQ (s.userMessage, "No output: audio device could not be opened.");
    EXPECT_EQ (s.technicalDetail, "");

    // An engine error is only recorded, with the given text as its technical part. The state stays
    // Failed from the step before.
    coordinator.onDeviceError ("xrun storm");
    const auto last = log.snapshot().back();
    EXPECT_EQ (last.eventType, "audio.engine.device_error");
    EXPECT_EQ (last.category, audioEventError);
    EXPECT_EQ (last.severity, audioSeverityError);
    EXPECT_EQ (last.userMessage, "engine device error");
    EXPECT_EQ (last.technical, "xrun storm");
    EXPECT_EQ (coordinator.getStatus().state, audioStateFailed);
}

} // namespace
} // namespace tarvelo
