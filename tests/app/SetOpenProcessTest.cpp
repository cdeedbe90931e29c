// Opening Sets from the Sets list in the real program under Xvfb, driven by X
// events as the operator's mouse would: the title bar names the Set that
// opened; after two of a Set's six Banks are deleted, the Set opened again
// in the four-panel layout shows four different Banks, one in each panel
// (each Bank's first pad has a colour of its own, read off the screen).
// A listed Set whose file, or whose whole folder, was moved away, or whose
// file is damaged, is refused by a box that names the file, leaves nothing
// made or changed on disk and keeps the Set that was open. Return on a
// question answers its Cancel button, not Delete, as soon as the question
// shows and after a click on its text.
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
#include "support/GuiSession.h"
#include "support/JackServer.h"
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

// Overwrites the page that holds `set`'s cue pads' table, inside the file,
// with garbage, as a failing disk leaves one; false when it could not.
bool damagePadsPage (const juce::File& set)
{
    const auto rootPage = querySqlite (set, "SELECT rootpage FROM sqlite_schema WHERE name = 'carts';").getIntValue();
    const auto pageSize = (size_t) querySqlite (set, "PRAGMA page_size;").getIntValue();
    juce::MemoryBlock bytes;
    if (rootPage < 2 || pageSize == 0 || ! set.loadFileAsData (bytes) || bytes.getSize() < (size_t) rootPage * pageSize)
        return false;
    for (size_t k = 0; k < pageSize; ++k)
        bytes[(size_t) (rootPage - 1) * pageSize + k] = (char) (0xA5 ^ (k & 0xff));
    return set.replaceWithData (bytes.getData(), bytes.getSize());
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

// Rows 1 to 3 of the Sets list, each clicked in turn with "Alpha Show" open:
// a Set whose file was moved away, one whose whole folder was moved away and
// one whose file is damaged. Each is refused by a box that says why and
// names the file; the missing ones get no file and no folder made at their
// path, the damaged one stays byte for byte as it was, and Alpha stays open.
TEST (SetOpenProcessTest, ListedSetsMovedAwayOrDamagedAreRefusedByNameAndTheOpenSetStays)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureGuiSession());
    ProgramUnderTest app;
    JackServer server;
    ASSERT_TRUE (app.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());

    enum class Fault
    {
        fileMovedAway,
        folderMovedAway,
        damaged
    };
    struct Case
    {
        Fault fault;
        juce::String name, reason;
        bool switchBegins; // a missing file is refused before anything is locked or closed
    };
    const std::vector<Case> cases {
        { Fault::fileMovedAway, "Bravo Moved File", "the file does not exist.", false },
        { Fault::folderMovedAway, "Charlie Moved Folder", "the file does not exist.", false },
        { Fault::damaged, "Delta Damaged", "the file is damaged (cut short or corrupted). Nothing in it was changed.",
          true },
    };

    // Listed in this order, after Alpha: row 1 is the first case.
    TempDir elsewhere;
    const auto alpha = writeListedSet ("Alpha Show");
    ASSERT_TRUE (alpha.existsAsFile());
    std::vector<juce::File> files;
    std::vector<juce::MemoryBlock> bytesBefore (cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto set = c.fault == Fault::folderMovedAway
                             ? writeListedSetAt (elsewhere.file ("Show Drive/" + c.name + ".tarvelo"), c.name)
                             : writeListedSet (c.name);
        ASSERT_TRUE (set.existsAsFile());
        switch (c.fault)
        {
            case Fault::fileMovedAway:
                ASSERT_TRUE (set.moveFileTo (elsewhere.file (set.getFileName())));
                break;
            case Fault::folderMovedAway:
                ASSERT_TRUE (set.getParentDirectory().moveFileTo (elsewhere.file ("Show Drive (unmounted)")));
                break;
            case Fault::damaged:
                ASSERT_TRUE (damagePadsPage (set));
                ASSERT_TRUE (set.loadFileAsData (bytesBefore[i]));
                break;
        }
        files.push_back (set);
    }

    ASSERT_TRUE (app.startOnSet (alpha).has_value());
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    const auto window = ProgramUnderTest::boundsOf (*main);
    std::string why;
    ASSERT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
        << why << app.log();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& set = files[i];
        SCOPED_TRACE (c.name);
        const auto switchesBefore = occurrences (app.log(), "[set-switch] deferred gen=");

        ASSERT_TRUE (app.click (setListRowOnScreen (window, (int) i + 1)));
        const auto said = "Could not open the set file:\n" + c.reason + "\n\n" + set.getFullPathName();
        const auto logged = "[message-box] Tarvelo: " + said.replace ("\n", " ");
        EXPECT_TRUE (pollProgramUntil ([&] { return app.log().contains (logged); })) << app.log();
        // The box, beside the main window of the same name.
        const auto box = app.waitForWindow ([&] (const TopLevelWindow& w)
        {
            return w.name == "Tarvelo" && w.id != main->id;
        });
        ASSERT_TRUE (box.has_value()) << describeWindows (app.displayName(), app.process().pid()) << app.log();
        app.screenshot ("set-open-refused-" + juce::String ((int) i + 1) + ".png");
        const QuestionDialog refusal { CustomConfirmDialog::warning, "Tarvelo", said, { { "OK", std::nullopt } } };
        ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *box, refusal, 0)) << app.log();

        EXPECT_EQ (app.log().contains ("phase=begin file=" + set.getFullPathName()), c.switchBegins) << app.log();
        if (c.switchBegins)
        {
            // The damaged file's open failed after Alpha's store had let go:
            // Alpha is opened again.
            EXPECT_TRUE (pollProgramUntil ([&]
            {
                return app.log().contains ("[set-recover] re-home: reopening prior Set " + alpha.getFullPathName())
                       && occurrences (app.log(), "[set-switch] deferred gen=") > switchesBefore;
            })) << app.log();
        }
        EXPECT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
            << why << app.log();

        switch (c.fault)
        {
            case Fault::fileMovedAway:
                EXPECT_FALSE (set.exists());
                break;
            case Fault::folderMovedAway:
                EXPECT_FALSE (set.exists());
                EXPECT_FALSE (set.getParentDirectory().exists()) << "the folder was made again";
                break;
            case Fault::damaged:
            {
                juce::MemoryBlock after;
                EXPECT_TRUE (set.loadFileAsData (after));
                EXPECT_TRUE (after == bytesBefore[i]) << "the damaged file was changed";
                break;
            }
        }
    }

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}

// The "Delete bank" question for Bank 6 of six, asked with Ctrl+Alt+click
// on its tab: Return closes it as Cancel does, both as soon as it shows (its
// Cancel has the keyboard) and after a click on its text. Bank 1 is then
// deleted with the mouse on "Delete": once the file has lost Bank 1 it still
// holds Bank 6, so Return had deleted nothing.
TEST (SetOpenProcessTest, ReturnOnAQuestionAnswersCancelWithOrWithoutAClickOnItsText)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureGuiSession());
    ProgramUnderTest app;
    JackServer server;
    ASSERT_TRUE (app.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    // More than the four Banks a Set keeps: a deleted Bank goes, it is not
    // made empty again under its name.
    const auto set = writeListedSet ("Echo Show", [] (SetModel& model)
    {
        while (model.banks.size() < 6)
            ASSERT_GE (model.addBank(), 0);
    });
    ASSERT_TRUE (set.existsAsFile());
    const auto bankNames = [&]
    {
        return querySqlite (set, "SELECT group_concat(name, ',') FROM (SELECT name FROM banks ORDER BY idx);");
    };
    ASSERT_EQ (bankNames(), juce::String ("Bank 1,Bank 2,Bank 3,Bank 4,Bank 5,Bank 6"));

    ASSERT_TRUE (app.startOnSet (set).has_value());
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    const auto window = ProgramUnderTest::boundsOf (*main);
    juce::Point<int> origin;
    const auto tabs = bankTabsOnScreen (window, 6, origin);
    ASSERT_EQ ((int) tabs.tabs.size(), 6);
    const auto deleteQuestion = [] (int bank)
    {
        return QuestionDialog { CustomConfirmDialog::warning, "Delete bank",
                                BankTabsComponent::deleteMessage ("Bank " + juce::String (bank), 6),
                                { { "Delete", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
    };

    for (const bool clickOnTheText : { false, true })
    {
        const auto way = clickOnTheText ? "after a click on its text" : "without a click";
        ASSERT_TRUE (app.click (origin + tabs.tabs[5].getCentre(), "ctrl+alt")) << way;
        const auto question = waitForWindowTitled (app.displayName(), app.process().pid(), "Delete bank");
        ASSERT_TRUE (question.has_value()) << way << app.log();
        if (clickOnTheText)
        {
            // Its text, where the program draws it: the same question laid out here.
            const auto asked = deleteQuestion (6);
            CustomConfirmDialog twin (asked.icon, asked.title, asked.message, asked.buttons, {});
            twin.setSize (question->width, question->height);
            const auto text = twin.getMessageArea();
            ASSERT_FALSE (text.isEmpty());
            ASSERT_TRUE (app.click ({ question->x + text.getX() + 6, question->y + text.getY() + 6 }));
        }
        ASSERT_TRUE (pollProgramUntil ([&] { return focusedTopLevelWindow (app.displayName()) == question->id; }))
            << way << ": focus on " << focusedTopLevelWindow (app.displayName()) << ", the question is " << question->id;
        app.screenshot (clickOnTheText ? "delete-bank-text-clicked.png" : "delete-bank-asked.png");
        ASSERT_TRUE (app.xdotool ({ "key", "Return" })) << way;
        const auto questionShown = [&]
        {
            return app.findWindow ([&] (const TopLevelWindow& w) { return w.id == question->id; }).has_value();
        };
        ASSERT_TRUE (pollProgramUntil ([&] { return ! questionShown(); })) << way << app.log();
        // Not deleted now; a deletion reaches the file a little later, which
        // the deletion of Bank 1 below makes sure to wait for.
        EXPECT_EQ (querySqlite (set, "SELECT count(*) FROM banks;"), juce::String ("6")) << way;
    }

    ASSERT_TRUE (app.click (origin + tabs.tabs[0].getCentre(), "ctrl+alt"));
    const auto second = waitForWindowTitled (app.displayName(), app.process().pid(), "Delete bank");
    ASSERT_TRUE (second.has_value()) << app.log();
    ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *second, deleteQuestion (1), 0)) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return bankNames().startsWith ("Bank 2,"); })) << bankNames() << app.log();
    EXPECT_EQ (bankNames(), juce::String ("Bank 2,Bank 3,Bank 4,Bank 5,Bank 6"));

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}
