// The real program under Xvfb on a JACK dummy server of the test's own: a
// pad on a media library asset that is an MP3 cut off inside a frame near
// half its bytes (its frame walk finds no exact length; import and playback read it
// through FFmpeg at the length the library measured). Started on the Set
// after the import, as after a restart, the pad never shows the warning
// mark; the planner opens the file as playback does (no
// "[planner.fault] branch=length-invalid" line), and a click plays it.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class CutMp3PadProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "lame" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        // The planner's coverage audit says when the pad starts at once.
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" },
                                                       { settings_key::plannerStartHeadAudit, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();

        const auto wav = media.file ("tone.wav"), whole = media.file ("whole.mp3");
        ASSERT_TRUE (writeWav (wav, 44100.0, 2, 6 * 44100, sine (440.0, 44100.0, 0.5f)));
        const auto lame = runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName().toStdString(),
                                        whole.getFullPathName().toStdString() });
        ASSERT_EQ (lame.exitCode, 0) << lame.output;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        // Half the file and a little more: inside a frame (the half of this
        // file falls on a frame's start, which the walk takes as a whole file).
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2 + 200));

        juce::String asset;
        {
            MediaLibrary library;
            ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
            asset = library.importFile (cut, {});
            ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        }
        set = writeListedSet ("Cut Show", [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Cut";
            cart.filePath = cut.getFullPathName();
            cart.mediaAssetId = asset;
        });
        ASSERT_TRUE (set.existsAsFile());
    }

    // Pixels of the readiness mark's place (the top right third of the pad)
    // within `tolerance` of `colour`, on the screen now.
    int markPixelsNear (juce::Colour colour, int tolerance) const
    {
        const auto area = pad.withTrimmedLeft (pad.getWidth() / 2).withHeight (pad.getHeight() / 3);
        return countPixelsNear (screenImage (program.displayName()), colour, tolerance, area);
    }
    bool showsWarning() const { return markPixelsNear (builtInDarkTheme().accent, 40) > 12; }

    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    juce::File cut { media.file ("cut.mp3") };
    juce::File set;
    juce::Rectangle<int> pad;
};
} // namespace

TEST_F (CutMp3PadProcessTest, ACutOffMp3PadIsReadyAfterARestartAndPlays)
{
    const auto window = program.startOnSet (set);
    ASSERT_TRUE (window.has_value());
    pad = padOnScreen (*window, 0, 0, 1);
    // The planner has opened the file and holds what the pad starts from.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            if (line.startsWith ("[L5a coverage] ") && line.contains (" instant=1 "))
                return true;
        return false;
    })) << program.log();
    // Never the warning mark. (The ready dot follows the sample cache's own
    // decode of the pad, which the planner's residency, once it runs, takes
    // over: whether it comes first is a matter of timing, not of this file.)
    EXPECT_FALSE (showsWarning()) << program.log();
    program.screenshot ("cut-mp3-pad-ready.png");

    JackRecorder recorder ("cut-mp3-recorder", 1, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    EXPECT_TRUE (program.clickUntilHeard (padCentre (*window, 0, 1), recorder, (long) (deviceRate / 4))) << program.log();
    EXPECT_FALSE (program.log().contains ("[planner.fault] branch=length-invalid")) << program.log();
    EXPECT_FALSE (showsWarning());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
