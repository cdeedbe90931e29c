// Two instances of the real program under Xvfb on one JACK dummy server,
// sharing one application-data folder with several instances allowed and
// linked as "stop others" in the group "Main Show", each started with its
// own Set on the command line. B plays a pad; then A starts one, and B falls
// silent: A's start went as a stop command into B's inbox, B's heartbeat
// took it and faded its pads out ("remote_stop.applied" in the coordination
// journal), and B's output ports, recorded here, go quiet while A plays on.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/RuntimeSessionStore.h"
#include "settings/SettingsKeys.h"

#include "runtime/RuntimeTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class LinkedPlaybackProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() },
                         { settings_key::cartWallLayout, "1" },
                         { settings_key::allowMultipleInstances, "1" } });
        // The active profile both instances start with: stop others in "Main Show".
        const auto profiles = app::appDataRoot().getChildFile ("instance_profiles");
        ASSERT_TRUE (profiles.createDirectory());
        auto profile = makeDefaultInstanceProfile();
        profile.coordinationAction = CoordinationAction::stopOthers;
        profile.coordinationGroup = "Main Show";
        ASSERT_TRUE (saveInstanceProfile (profiles, profile));

        writeShow (setA, "Show A", scratch.file ("a.wav"), 440.0);
        writeShow (setB, "Show B", scratch.file ("b.wav"), 660.0);
    }

    // A Set whose first pad plays a 60 s tone.
    void writeShow (const juce::File& setFile, const juce::String& name, const juce::File& tone, double hz)
    {
        ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (60 * deviceRate), sine (hz, deviceRate, 0.5f)));
        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = name;
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = name + " bed";
        cart.filePath = tone.getFullPathName();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    bool startB()
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString(),
                                        setB.getFullPathName().toStdString() };
        return programB.start (argv, { "DISPLAY=" + program.displayName(),
                                       "TARVELO_TEST_STDERR=" + stderrB.getFullPathName().toStdString() });
    }

    std::optional<TopLevelWindow> mainWindowOf (int pid)
    {
        for (const auto& w : listTopLevelWindows (program.displayName(), pid))
            if (w.viewable && w.name == "Tarvelo" && w.width == ProgramUnderTest::mainWidth
                && w.height == ProgramUnderTest::mainHeight)
                return w;
        return std::nullopt;
    }

    // Both windows lie at the same place (there is no window manager):
    // the one clicked is raised first.
    bool clickFirstPad (int pid)
    {
        const auto window = mainWindowOf (pid);
        return window.has_value() && program.xdotool ({ "windowraise", std::to_string (window->id) })
            && program.click (padCentre (ProgramUnderTest::boundsOf (*window), 0, 1));
    }

    // Whether a session file says this Set is open.
    static bool sessionShowsOpen (const juce::File& setFile) { return instanceIdWith (setFile).isNotEmpty(); }

    juce::String journal() const
    {
        return textWithoutZeroBytes (app::appDataRoot().getChildFile ("coordination.log"));
    }

    // The id of the instance whose session has this Set open.
    static juce::String instanceIdWith (const juce::File& setFile)
    {
        for (const auto& f : app::appDataRoot().getChildFile ("instances").findChildFiles (juce::File::findFiles, false,
                                                                                            "*.session.json"))
            if (const auto record = parseSessionFile (f); record.openSetPath == setFile.getFullPathName())
                return record.instanceId;
        return {};
    }

    // Journal records of this kind whose data has key = value.
    int countRecords (const juce::String& kind, const char* key, const juce::String& value) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (journal()))
        {
            const auto record = juce::JSON::parse (line);
            if (record["kind"].toString() == kind && record["data"][key].toString() == value)
                ++n;
        }
        return n;
    }

    juce::String logs() const { return program.log() + "\n--- B ---\n" + stderrB.loadFileAsString() + "\n" + journal(); }

    ProgramUnderTest program; // A
    JackServer server;
    TempDir scratch;
    ChildProcess programB;
    juce::File stderrB { scratch.file ("stderr-b.txt") };
    juce::File setA { app::appDataRoot().getChildFile ("sets").getChildFile ("Show A.tarvelo") };
    juce::File setB { app::appDataRoot().getChildFile ("sets").getChildFile ("Show B.tarvelo") };
};
} // namespace

TEST_F (LinkedPlaybackProcessTest, AStartInOneInstanceSilencesThePeerOfItsGroup)
{
    ASSERT_TRUE (program.start ({ setA.getFullPathName().toStdString() }));
    ASSERT_TRUE (program.waitForMainWindow().has_value()) << logs();
    ASSERT_TRUE (pollProgramUntil ([&] { return sessionShowsOpen (setA); }, programWaitMs)) << logs();
    ASSERT_TRUE (startB());
    ASSERT_TRUE (pollProgramUntil ([&] { return mainWindowOf (programB.pid()).has_value() && sessionShowsOpen (setB); },
                            programWaitMs))
        << logs();
    // A is instance 1, B instance 2 (the JACK clients carry the numbers).
    JackRecorder recorder ("linked-recorder", 2, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (pollProgramUntil ([&] {
        return ! recorder.findOutputPorts ("Tarvelo-1:out_").empty() && ! recorder.findOutputPorts ("Tarvelo-2:out_").empty();
    }, programWaitMs)) << logs();
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-2:out_1", 0));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-1:out_1", 1));
    recorder.startRecording();

    // B plays.
    ASSERT_TRUE (clickFirstPad (programB.pid()));
    ASSERT_TRUE (pollProgramUntil ([&] {
        const auto b = recorder.channel (0);
        return b.size() > 4800 && peakOf (b, b.size() - 4800, b.size()) > 0.3;
    }, programWaitMs)) << logs();
    ASSERT_TRUE (pollProgramUntil ([&] { return journal().contains ("playback.started_local"); })) << logs();

    // A starts: B stops.
    ASSERT_TRUE (clickFirstPad (program.process().pid()));
    const auto idA = instanceIdWith (setA);
    ASSERT_TRUE (pollProgramUntil ([&] { return countRecords ("remote_stop.applied", "source_instance_id", idA) > 0; },
                            programWaitMs))
        << logs();
    program.screenshot ("linked-playback-a-started.png");
    ASSERT_TRUE (pollProgramUntil ([&] {
        const auto b = recorder.channel (0);
        const auto a = recorder.channel (1);
        return b.size() > 4800 && peakOf (b, b.size() - 4800, b.size()) < 0.01
            && peakOf (a, a.size() - 4800, a.size()) > 0.3;
    }, programWaitMs)) << logs();
    recorder.stopRecording();

    // The journal tells the story: A's start was sent to B once and applied
    // there once. A's own inbox got B's earlier stop: applied with nothing to
    // stop when A drained it before its press, refused as stale after it
    // (A was pressed right after B sounded, and plays on either way).
    EXPECT_EQ (countRecords ("remote_stop.sent", "target_instance_id", instanceIdWith (setB)), 1) << journal();
    EXPECT_EQ (countRecords ("remote_stop.applied", "source_instance_id", instanceIdWith (setA)), 1) << journal();

    for (auto* child : { &programB, &program.process() })
    {
        child->signal (SIGTERM);
        EXPECT_EQ (child->wait (generousMs), 0) << logs();
    }
}
