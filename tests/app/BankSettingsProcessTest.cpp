// The real program under Xvfb on a JACK dummy server, started on a
// five-Bank Set whose first Bank is 4 x 6 with a pad that has its own Phone
// route and piano mode: the Bank tab's "Bank Settings..." opens the dialog,
// "8 x 9 (72)" reflows the panel at once, Cancel leaves the Set file as it
// was; reopened, a key learnt by a real F5 press and Save store the key and
// keep the grid and the pad's own settings.
#include "AppTestSupport.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "settings/views/PanelSettingsDialog.h"
#include "ui/cartwall/BankTabsLayout.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The centre of the first Bank tab on the screen.
juce::Point<int> firstBankTabOnScreen (juce::Rectangle<int> mainWindow, int count)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    std::vector<BankTabSource> sources;
    for (int i = 0; i < count; ++i)
        sources.push_back ({ "Bank " + juce::String (i + 1), -1 });
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = count;
    const auto area = layoutMainWindow (input).bankTabs;
    return mainWindow.getPosition() + area.getPosition() + layoutBankTabs (sources, area.getWidth()).tabs[0].getCentre();
}

// Where the dialog draws what the test clicks, relative to its window, laid
// out here as the program lays it out.
struct BankDialogSpots
{
    juce::Point<int> gridTab, triggersTab, largestPreset, learnKey, save, cancel;
};

BankDialogSpots bankDialogSpots()
{
    const juce::ScopedJuceInitialiser_GUI gui;
    PanelSettingsDialog dialog ({}, {}, {});
    const auto tab = [] (int index) { return juce::Point<int> (PanelSettingsDialog::tabColumnWidth / 2, index * 34 + 17); };
    const auto centreIn = [&dialog] (juce::Component& c) { return dialog.getLocalArea (&c, c.getLocalBounds()).getCentre(); };
    dialog.showPage (2);
    const auto preset = centreIn (dialog.getGridPage().getPresetButton (3));
    dialog.showPage (4);
    const auto learn = centreIn (dialog.getTriggersPage().getKeyTile().getLearnButton());
    return { tab (2), tab (4), preset, learn, centreIn (dialog.getSaveButton()), centreIn (dialog.getCancelButton()) };
}

class BankSettingsProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));

        const auto media = app::appDataRoot().getChildFile ("media-fixtures").getChildFile ("tone.wav");
        ASSERT_TRUE (media.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeWav (media, 48000.0, 2, 48000, sine (440.0, 48000.0, 0.25f)));

        SetModel model;
        model.resetToNewSet();
        model.displayName = "Bank Dialog Show";
        model.addBank();
        auto& pad = model.getOrCreateCart (0, 0);
        pad.name = "Own Route";
        pad.filePath = media.getFullPathName();
        pad.routingMode = 1;
        pad.outputBus = 1;
        pad.playback.playModeState = InheritState::override;
        pad.playback.playModeOverride = CartPlayMode::piano;
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        store.close();

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    std::optional<TopLevelWindow> bankDialog()
    {
        return program.findWindow ([] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Bank Settings"); });
    }

    bool openBankDialogFromTab (juce::Point<int> tab)
    {
        return chooseFromBankTabMenu (program.displayName(), program.process().pid(), tab, "Bank Settings...")
               && program.waitForWindow ([] (const TopLevelWindow& w)
                                         { return juce::String (w.name).startsWith ("Bank Settings"); })
                      .has_value();
    }

    bool clickInDialog (juce::Point<int> spot)
    {
        const auto window = bankDialog();
        return window.has_value() && program.click (ProgramUnderTest::boundsOf (*window).getPosition() + spot);
    }

    // The footer's buttons sit at the bottom right of the window, whatever
    // height the window was given.
    bool clickInDialogFooter (juce::Point<int> spot)
    {
        const auto window = bankDialog();
        if (! window.has_value())
            return false;
        const auto bounds = ProgramUnderTest::boundsOf (*window);
        const juce::Point<int> fromBottomRight (PanelSettingsDialog::dialogWidth - spot.x,
                                                PanelSettingsDialog::dialogHeight - spot.y);
        return program.click (bounds.getBottomRight() - fromBottomRight);
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Bank Dialog Show.tarvelo") };
};

} // namespace

TEST_F (BankSettingsProcessTest, GridPreviewCancelledLeavesTheFileAndAKeyAloneKeepsThePadsOwnSettings)
{
    const auto spots = bankDialogSpots();
    const auto window = program.startOnSet (setFile);
    ASSERT_TRUE (window.has_value());
    const auto tab = firstBankTabOnScreen (*window, 5);

    const auto before = querySqlite (setFile, ".dump");
    ASSERT_FALSE (before.startsWith ("<error>")) << before;
    ASSERT_TRUE (openBankDialogFromTab (tab)) << program.log();
    ASSERT_TRUE (clickInDialog (spots.gridTab));
    juce::MemoryBlock gridPage;
    ASSERT_TRUE (program.screenshot ("bank-settings-grid-page.png").loadFileAsData (gridPage));
    ASSERT_TRUE (clickInDialog (spots.largestPreset));
    // The panel behind reflows to 72 pads at once; nothing is stored yet.
    ASSERT_TRUE (pollProgramUntil ([&] {
        juce::MemoryBlock now;
        return program.screenshot ("bank-settings-grid-preview.png").loadFileAsData (now) && now != gridPage;
    }));
    ASSERT_TRUE (clickInDialogFooter (spots.cancel));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! bankDialog().has_value(); })) << program.log();
    program.screenshot ("bank-settings-cancelled.png");
    EXPECT_EQ (querySqlite (setFile, ".dump"), before);

    ASSERT_TRUE (openBankDialogFromTab (tab)) << program.log();
    ASSERT_TRUE (clickInDialog (spots.triggersTab));
    ASSERT_TRUE (clickInDialog (spots.learnKey));
    ASSERT_TRUE (program.xdotool ({ "key", "F5" }));
    program.screenshot ("bank-settings-key-learnt.png");
    ASSERT_TRUE (clickInDialogFooter (spots.save));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! bankDialog().has_value(); })) << program.log();

    const auto expectedBank = juce::String (juce::KeyPress::F5Key) + "|4|6";
    ASSERT_TRUE (pollProgramUntil ([&] {
        return querySqlite (setFile, "SELECT keyboard_key || '|' || grid_rows || '|' || grid_cols FROM banks WHERE idx = 0;")
               == expectedBank;
    })) << querySqlite (setFile, "SELECT * FROM banks WHERE idx = 0;") << program.log();
    EXPECT_EQ (querySqlite (setFile, "SELECT routing_mode || '|' || output_bus || '|' || cart_play_mode_state || '|' "
                                     "|| cart_play_mode_override FROM carts WHERE slot = 0;"),
               "1|1|override|piano");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
