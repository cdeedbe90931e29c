// The real program under Xvfb on a JACK dummy server of the test's own: the
// Sets list's gear opens the Set Settings dialog of a Set that is not open;
// Piano and the Phone route chosen and saved land in that Set's own file
// (checked with sqlite3: intact, current schema, the defaults and route
// keys stored, no history row written for it).
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsListComponent.h"
#include "sets/SetsRegistry.h"
#include "settings/SettingsKeys.h"
#include "settings/views/SetSettingsView.h"

#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A Set file in the sets folder, registered in the Sets list.
juce::Rectangle<int> setListOnScreen (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    return layoutMainWindow (input).setListSidebar + mainWindow.getPosition();
}

class SetSettingsProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        // Listed first: registered first, and first by name.
        closedSet = writeListedSet ("Alpha Show");
        openSet = writeListedSet ("Zulu Show");
        ASSERT_TRUE (closedSet.existsAsFile() && openSet.existsAsFile());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    juce::File closedSet, openSet;
};

} // namespace

TEST_F (SetSettingsProcessTest, GearOfAClosedSetSavesPianoAndPhoneIntoItsFile)
{
    const auto historyBefore = querySqlite (closedSet, "SELECT count(*) FROM set_history_logs;");
    ASSERT_TRUE (program.start ({ openSet.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    // The first row's gear, at the right end of the list.
    const auto list = setListOnScreen (ProgramUnderTest::boundsOf (*main));
    const juce::Point<int> gear (list.getRight() - 18,
                                 list.getY() + 31 + SetsListComponent::topInset + SetsListComponent::rowHeight / 2);
    const auto isDialog = [] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Set Settings"); };
    std::optional<TopLevelWindow> dialog;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if ((dialog = program.findWindow (isDialog)))
            return true;
        program.click (gear); // opening it again only brings it forward
        return false;
    })) << program.log();
    EXPECT_TRUE (juce::String (dialog->name).endsWith (" Alpha Show")) << dialog->name;
    const juce::Point<int> origin (dialog->x, dialog->y);
    const auto tab = [&] (int row) { return origin + juce::Point<int> (85, row * SetSettingsView::TabList::rowHeight + 17); };

    // The Cue Pads tab, clicked until its accent bar shows that the dialog
    // takes input.
    const auto cuePadsBar = origin + juce::Point<int> (1, 34 + 17);
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (screenPixel (program.displayName(), cuePadsBar.x, cuePadsBar.y) == 0xffe23b3b)
            return true;
        program.click (tab (1));
        return false;
    })) << program.log();
    // Piano: the second card of the first row (cards 168 wide, 6 apart).
    ASSERT_TRUE (program.click (origin + juce::Point<int> (170 + 16 + 168 + 6 + 84, 16 + 24 + 2 + 42 + 4 + 18 + 6 + 32)));
    program.screenshot ("set-settings-cue-pads.png");

    // Audio: Phone joins Master, then Master leaves: Phone alone.
    ASSERT_TRUE (program.click (tab (2)));
    const int cardsY = 16 + 24 + 10 + 18 + 6 + 32;
    ASSERT_TRUE (program.click (origin + juce::Point<int> (170 + 16 + 255 + 8 + 127, cardsY)));
    ASSERT_TRUE (program.click (origin + juce::Point<int> (170 + 16 + 127, cardsY)));
    program.screenshot ("set-settings-audio.png");

    // Save, at the right end of the footer.
    ASSERT_TRUE (program.click (origin + juce::Point<int> (720 - 16 - 48, 480 - 52 + 10 + 16)));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("set_settings_dialog.routing_defaults_saved_inactive")
               && ! program.findWindow (isDialog).has_value();
    })) << program.log();
    EXPECT_TRUE (program.log().contains ("set_settings_dialog.cue_pad_defaults_saved_inactive")) << program.log();

    EXPECT_EQ (querySqlite (closedSet, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ (querySqlite (closedSet, "PRAGMA user_version;"), "19");
    EXPECT_EQ (querySqlite (closedSet, "SELECT default_cart_play_mode || ',' || default_cart_behavior || ',' || "
                                       "default_cart_concurrency FROM set_settings;"),
               "piano,normal,single");
    EXPECT_EQ (querySqlite (closedSet, "SELECT key || '=' || value FROM set_settings_kv WHERE key IN "
                                       "('routing.default_output_bus', 'routing.default_cue_to_headphones') ORDER BY key;"),
               "routing.default_cue_to_headphones=0\nrouting.default_output_bus=1");
    EXPECT_EQ (querySqlite (closedSet, "SELECT count(*) FROM set_history_logs;"), historyBefore);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
