// Opening Sets from the Sets list in the real program under Xvfb, driven by X
// events as the operator's mouse would: the title bar names the Set that
// opened; after two of a Set's six Banks are deleted, the Set opened again
// in the four-panel layout shows four different Banks, one in each panel
// (each Bank's first pad has a colour of its own, read off the screen).
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/BankTabsComponent.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The first pad's colour in each of the six Banks of the Set the test opens.
constexpr juce::uint32 firstPadColours[] = { 0xffd02020, 0xff20b020, 0xff2040d0, 0xffd0c020, 0xffc020c0, 0xff20c0c0 };

// The Bank (from 0) whose first pad shows in `panel` of four, told by its
// colour on the screen; -1 when no Bank's colour is there.
int bankShownInPanel (const std::string& display, juce::Rectangle<int> mainWindow, int panel)
{
    const auto pad = padOnScreen (mainWindow, panel, 0, 4);
    // Left of the pad's middle, clear of its border and of any text.
    const auto shown = juce::Colour (screenPixel (display, pad.getX() + 8, pad.getCentreY()));
    for (int bank = 0; bank < (int) std::size (firstPadColours); ++bank)
    {
        // The program paints a pad that is neither pressed nor playing a
        // little brighter than its colour.
        const auto painted = juce::Colour (firstPadColours[bank]).brighter (0.08f);
        if (std::abs (painted.getRed() - shown.getRed()) <= 8 && std::abs (painted.getGreen() - shown.getGreen()) <= 8
            && std::abs (painted.getBlue() - shown.getBlue()) <= 8)
            return bank;
    }
    return -1;
}

// The Banks the four panels show, as "1 2 3 4" (Bank numbers from 1, "?"
// for a panel showing none of them).
juce::String banksInPanels (const std::string& display, juce::Rectangle<int> mainWindow)
{
    juce::StringArray shown;
    for (int panel = 0; panel < 4; ++panel)
    {
        const auto bank = bankShownInPanel (display, mainWindow, panel);
        shown.add (bank < 0 ? juce::String ("?") : juce::String (bank + 1));
    }
    return shown.joinIntoString (" ");
}

// Four Banks, each shown once.
bool fourDifferentBanks (const juce::String& shown)
{
    const auto banks = juce::StringArray::fromTokens (shown, " ", {});
    const std::set<juce::String> distinct (banks.begin(), banks.end());
    return banks.size() == 4 && ! banks.contains ("?") && distinct.size() == 4;
}
} // namespace

TEST (SetOpenProcessTest, TitleBarNamesTheOpenedSetAndPanelsShowFourBanksAfterTwoWereDeleted)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest app;
    ASSERT_TRUE (app.prepare());
    app::appDataRoot().deleteRecursively();
    isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();

    // Alpha first, then Bravo: the Sets list shows them in that order. A pad
    // shows its colour once it has a file.
    TempDir scratch;
    const auto tone = scratch.file ("tone.wav");
    ASSERT_TRUE (writeWav (tone, 48000, 1, 4800, sine (440, 48000)));
    const auto alpha = writeListedSet ("Alpha Show");
    ASSERT_TRUE (alpha.existsAsFile());
    const auto bravo = writeListedSet ("Bravo Show", [&] (SetModel& model)
    {
        while (model.banks.size() < 6)
            ASSERT_GE (model.addBank(), 0);
        for (int bank = 0; bank < 6; ++bank)
        {
            auto& pad = model.getOrCreateCart (bank, 0);
            pad.colour = firstPadColours[bank];
            pad.filePath = tone.getFullPathName();
        }
    });
    ASSERT_TRUE (bravo.existsAsFile());
    {
        // Bravo was last left showing its Banks 3 to 6, Bank 6 active.
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (bravo, SQLiteSetStore::OpenMode::ReadWrite));
        for (int panel = 0; panel < 4; ++panel)
            ASSERT_TRUE (store.setMeta ("session.panel_" + juce::String (panel) + "_bank", juce::String (panel + 2)));
        ASSERT_TRUE (store.setMeta ("session.active_bank", "5"));
        ASSERT_TRUE (store.close());
    }
    storeSettings ({ { settings_key::cartWallLayout, "4" } });

    ASSERT_TRUE (app.start ({ alpha.getFullPathName().toStdString() }));
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    const auto window = ProgramUnderTest::boundsOf (*main);
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[set-switch] deferred gen="); })) << app.log();
    std::string why;
    ASSERT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
        << why << app.log();

    // Bravo's row in the Sets list: the title bar names Bravo.
    ASSERT_TRUE (app.click (setListRowOnScreen (window, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("phase=begin file=" + bravo.getFullPathName()); }))
        << app.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Bravo Show", &why); }))
        << why << app.log();
    app.screenshot ("set-open-bravo.png");
    EXPECT_TRUE (pollProgramUntil ([&] { return banksInPanels (app.displayName(), window) == "3 4 5 6"; }))
        << banksInPanels (app.displayName(), window);

    // Banks 6 and 5 deleted with Ctrl+Alt+click on their tabs and "Delete".
    for (const int count : { 6, 5 })
    {
        juce::Point<int> origin;
        const auto tabs = bankTabsOnScreen (window, count, origin);
        ASSERT_EQ ((int) tabs.tabs.size(), count);
        ASSERT_TRUE (app.click (origin + tabs.tabs.back().getCentre(), "ctrl+alt"));
        const auto question = waitForWindowTitled (app.displayName(), app.process().pid(), "Delete bank");
        ASSERT_TRUE (question.has_value()) << app.log();
        const QuestionDialog deleteBank { CustomConfirmDialog::warning, "Delete bank",
                                          BankTabsComponent::deleteMessage ("Bank " + juce::String (count), count),
                                          { { "Delete", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
        ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *question, deleteBank, 0)) << app.log();
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            return querySqlite (bravo, "SELECT count(*) FROM banks;") == juce::String (count - 1);
        })) << querySqlite (bravo, "SELECT count(*) FROM banks;") << app.log();
    }
    EXPECT_TRUE (pollProgramUntil ([&] { return fourDifferentBanks (banksInPanels (app.displayName(), window)); }))
        << banksInPanels (app.displayName(), window);

    // Alpha, then Bravo again from the list: four panels, four Banks.
    ASSERT_TRUE (app.click (setListRowOnScreen (window, 0)));
    ASSERT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
        << why << app.log();
    ASSERT_TRUE (app.click (setListRowOnScreen (window, 1)));
    ASSERT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Bravo Show", &why); }))
        << why << app.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return fourDifferentBanks (banksInPanels (app.displayName(), window)); }))
        << banksInPanels (app.displayName(), window);
    app.screenshot ("set-open-bravo-again.png");

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}
