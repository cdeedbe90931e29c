// The real program under Xvfb on a JACK dummy server of the test's own,
// checked on the screen as the operator sees it: a Set opened while its
// pad's WAV is away in another folder shows the pad's warning mark (its
// whole-file decode failed: the file was not there); moved back, the failed
// decode is forgotten, the file decoded again, and the pad shows the ready
// mark, the warning gone.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class PadFileBackProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        // One panel.
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        ASSERT_TRUE (writeWav (tone, deviceRate, 1, (juce::int64) (5 * deviceRate), sine (440.0, deviceRate)));
        set = writeListedSet ("Away Show", [&] (SetModel& model)
        {
            auto& pad = model.getOrCreateCart (0, 0);
            pad.name = "Ident";
            pad.filePath = tone.getFullPathName();
        });
        ASSERT_TRUE (set.existsAsFile());
        ASSERT_TRUE (away.createDirectory());
    }

    // Pixels of the readiness mark's place (the top right third of the pad)
    // within `tolerance` of `colour`, on the screen now.
    int markPixelsNear (juce::Colour colour, int tolerance) const
    {
        const auto area = pad.withTrimmedLeft (pad.getWidth() / 2).withHeight (pad.getHeight() / 3);
        return countPixelsNear (screenImage (program.displayName()), colour, tolerance, area);
    }
    bool showsReady() const { return markPixelsNear (builtInDarkTheme().success, 24) > 12; }
    bool showsWarning() const { return markPixelsNear (builtInDarkTheme().accent, 40) > 12; }
    std::string marks() const
    {
        return "warning " + std::to_string (markPixelsNear (builtInDarkTheme().accent, 40)) + " px, ready "
             + std::to_string (markPixelsNear (builtInDarkTheme().success, 24)) + " px";
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File tone { scratch.file ("ident.wav") };
    juce::File away { scratch.file ("away") };
    juce::File set;
    juce::Rectangle<int> pad;
};
} // namespace

TEST_F (PadFileBackProcessTest, APadWhoseFileWasAwayAtItsDecodeLosesTheWarningMarkWhenTheFileIsBack)
{
    const auto parked = away.getChildFile (tone.getFileName());
    ASSERT_TRUE (tone.moveFileTo (parked));
    ASSERT_TRUE (program.prepareOnJack (server));
    const auto window = program.startOnSet (set);
    ASSERT_TRUE (window.has_value());
    pad = padOnScreen (*window, 0, 0, 1);

    ASSERT_TRUE (pollProgramUntil ([&] { return showsWarning() && ! showsReady(); })) << marks() << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[pad-file] missing cartId="); })) << program.log();
    program.screenshot ("pad-file-back-away.png");

    // Back where the Set says: the decode that failed while it was away is
    // forgotten then and there (not at some later re-plan of the preloads,
    // such as a rise in memory pressure brings), and the pad shows the
    // ready mark, the warning gone.
    ASSERT_TRUE (parked.moveFileTo (tone));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[pad-file] back cartId="); })) << program.log();
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            if (line.startsWith ("[preload] file back, failed decode forgotten cartId=") && line.endsWith (" path=" + tone.getFullPathName()))
                return true;
        return false;
    })) << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return showsReady() && ! showsWarning(); })) << marks() << "\n" << program.log();
    program.screenshot ("pad-file-back-returned.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
