// The real program under Xvfb on a JACK dummy server of the test's own,
// driven as the operator does, checked on the screen: a Set left while its
// pad still sounds keeps the playing mark in the Sets list until the pad is
// stopped; a pad's WAV deleted under the open Set turns the pad's ready mark
// into the warning mark within a few heartbeat seconds (a press still plays
// what is in memory), and the ready mark comes back with the file.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// How many pixels of the readiness mark's place (the top right of `pad`)
// lie within `tolerance` of `colour`.
int markPixels (const std::string& display, juce::Rectangle<int> pad, juce::Colour colour, int tolerance)
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> screen;
    if (! screenPixels (display, width, height, screen))
        return 0;
    const auto area = pad.withTrimmedLeft (pad.getWidth() / 2).withHeight (pad.getHeight() / 3);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const juce::Colour p (screen[(size_t) (y * width + x)] | 0xff000000u);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

// The presses the program launched so far.
int triggersLogged (const juce::String& log)
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (log))
        count += line.startsWith ("[L6a trigger]") ? 1 : 0;
    return count;
}
} // namespace

class PadLiveStatusProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        // One panel; each press logs its "[L6a trigger]" line.
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" },
                                                       { settings_key::plannerTriggerLatencyProbe, "1" } }));
    }

    // The program asked to quit, as the session ends it; it exits cleanly.
    void quit()
    {
        app.process().signal (SIGTERM);
        EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
    }

    // A Set in the Sets list with one pad, slot 0, playing `file`.
    static juce::File setWithPad (const juce::String& name, const juce::File& file)
    {
        return writeListedSet (name, [&] (SetModel& model)
        {
            auto& pad = model.getOrCreateCart (0, 0);
            pad.name = "Long";
            pad.filePath = file.getFullPathName();
        });
    }

    ProgramUnderTest app;
    JackServer server;
    TempDir scratch;
};

TEST_F (PadLiveStatusProcessTest, TheSetLeftWhileItsPadSoundsIsMarkedInTheSetsListUntilThePadStops)
{
    const auto tone = scratch.file ("long.wav");
    ASSERT_TRUE (writeWav (tone, deviceRate, 1, (juce::int64) (60 * deviceRate), sine (440.0, deviceRate)));
    // Alpha first, then Bravo: the Sets list shows them in that order.
    const auto alpha = setWithPad ("Alpha Show", tone);
    const auto bravo = writeListedSet ("Bravo Show");
    ASSERT_TRUE (alpha.existsAsFile() && bravo.existsAsFile());
    ASSERT_TRUE (app.prepareOnJack (server));
    const auto window = app.startOnSet (alpha);
    ASSERT_TRUE (window.has_value());
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[preload] full installed"); })) << app.log();
    const auto& display = app.displayName();
    EXPECT_EQ (setListRowLook (display, *window, 0).playingMarkInk, 0) << "nothing plays yet";

    // The pad plays, and Bravo opens from the Sets list.
    ASSERT_TRUE (app.click (padCentre (*window, 0, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return triggersLogged (app.log()) == 1; })) << app.log();
    ASSERT_TRUE (app.click (setListRowOnScreen (*window, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[set-switch] deferred gen=2"); })) << app.log();

    // Alpha's row carries the playing mark, the open Bravo's none.
    ASSERT_TRUE (pollProgramUntil ([&] { return setListRowLook (display, *window, 0).playingMarkInk > 20; }))
        << setListRowLook (display, *window, 0).playingMarkInk << "\n" << app.log();
    // Bravo's row painted as the open one, without the mark (its paint may
    // come a frame after Alpha's).
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        const auto bravoRow = setListRowLook (display, *window, 1);
        return bravoRow.open && bravoRow.playingMarkInk == 0;
    })) << setListRowLook (display, *window, 1).playingMarkInk << "\n" << app.log();
    app.screenshot ("pad-live-status-set-still-sounding.png");

    // Space stops every cue pad: the mark goes with Alpha's last voice.
    ASSERT_TRUE (app.xdotool ({ "key", "space" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return setListRowLook (display, *window, 0).playingMarkInk == 0; }))
        << setListRowLook (display, *window, 0).playingMarkInk << "\n" << app.log();
    app.screenshot ("pad-live-status-set-stopped.png");
    quit();
}

TEST_F (PadLiveStatusProcessTest, APadWhoseFileIsDeletedUnderTheOpenSetIsMarkedUntilTheFileIsBack)
{
    const auto tone = scratch.file ("ident.wav");
    ASSERT_TRUE (writeWav (tone, deviceRate, 1, (juce::int64) (5 * deviceRate), sine (440.0, deviceRate)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tone.loadFileAsData (bytes));
    const auto show = setWithPad ("Ident Show", tone);
    ASSERT_TRUE (show.existsAsFile());
    ASSERT_TRUE (app.prepareOnJack (server));
    const auto window = app.startOnSet (show);
    ASSERT_TRUE (window.has_value());
    const auto& display = app.displayName();
    const auto pad = padOnScreen (*window, 0, 0, 1);
    const auto& theme = builtInDarkTheme();
    const auto ready = [&] { return markPixels (display, pad, theme.success, 24) > 12; };
    const auto warning = [&] { return markPixels (display, pad, theme.accent, 40) > 12; };

    // The whole file in memory: the ready mark.
    ASSERT_TRUE (pollProgramUntil ([&] { return ready() && ! warning(); })) << app.log();
    app.screenshot ("pad-live-status-file-ready.png");

    // The file deleted from outside: the pad is marked, its ready mark gone.
    ASSERT_TRUE (tone.deleteFile());
    ASSERT_TRUE (pollProgramUntil ([&] { return warning() && ! ready(); }))
        << markPixels (display, pad, theme.accent, 40) << " " << markPixels (display, pad, theme.success, 24) << "\n"
        << app.log();
    EXPECT_TRUE (app.log().contains ("[pad-file] missing cartId=")) << app.log();
    app.screenshot ("pad-live-status-file-missing.png");

    // A press still plays the copy in memory.
    ASSERT_TRUE (app.click (pad.getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return triggersLogged (app.log()) == 1; })) << app.log();
    EXPECT_FALSE (app.log().contains ("did not play")) << app.log();

    // The file back: the ready mark again.
    ASSERT_TRUE (tone.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ready() && ! warning(); })) << app.log();
    EXPECT_TRUE (app.log().contains ("[pad-file] back cartId=")) << app.log();
    app.screenshot ("pad-live-status-file-back.png");
    quit();
}
