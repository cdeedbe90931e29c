// The real program under Xvfb on a JACK dummy server of the test's own,
// started on one of two listed Sets, as the operator drives it: the other
// Set is deleted from its Set Settings (the Sets list's gear, "Delete Set"),
// then the open Set is saved as the deleted one's name and "Replace" is
// answered, so that file now holds a live Set of another id. "Restore Set"
// in Recently Deleted Sets (the File menu) is then refused with the file
// named, and nothing is written: the live Set's file keeps its identity and
// history (no set.restored row, read with sqlite3), the deleted Set's row
// stays deleted and the live one stays listed.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"

#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "sets/SaveSetAsDialog.h"
#include "sets/SetsListComponent.h"
#include "sets/views/RecentlyDeletedSetsComponent.h"
#include "settings/SettingsKeys.h"
#include "settings/views/SetSettingsView.h"
#include "ui/theme/Theme.h"

#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The Sets list of the main window at `mainWindow`, on the screen.
juce::Rectangle<int> setsSidebarOnScreen (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    return layoutMainWindow (input).setListSidebar + mainWindow.getPosition();
}

// Where the Recently Deleted Sets window (`window`, its X window exactly its
// content) shows its first row and its "Restore Set" button, laid out here
// with the program's own view at the window's size.
struct RecentlyDeletedTargets
{
    juce::Point<int> firstRow, restore;
};

RecentlyDeletedTargets recentlyDeletedTargets (const TopLevelWindow& window)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    RecentlyDeletedSetsComponent view;
    view.setSize (window.width, window.height);
    const juce::Point<int> origin (window.x, window.y);
    auto& list = view.getList();
    const auto row = list.getRowPosition (0, true) + list.getPosition();
    return { origin + juce::Point<int> (row.getX() + 60, row.getCentreY()),
             origin + view.getRestoreButton().getBounds().getCentre() };
}

// The Save Set As window's name box (`window` is exactly its content), on the
// screen, laid out here with the program's own dialog.
juce::Rectangle<int> saveAsNameBoxOnScreen (const TopLevelWindow& window)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SaveSetAsDialog dialog ("Name", {}, nullptr, [] (const SaveSetAsDialog::Result&) {});
    dialog.setSize (window.width, window.height);
    return dialog.getNameEditor().getBounds() + juce::Point<int> (window.x, window.y);
}

class SetRestoreProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        // Listed first: registered first, and first by name.
        deletedSet = writeListedSet ("Alpha Show");
        openSet = writeListedSet ("Zulu Show");
        ASSERT_TRUE (deletedSet.existsAsFile() && openSet.existsAsFile());
        juce::String fingerprint, name;
        ASSERT_TRUE (SQLiteSetStore::readSetIdentity (deletedSet, deletedId, fingerprint, name));
        ASSERT_TRUE (deletedId.isNotEmpty());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    // The sets registry's rows, "<stable id>|<deleted>|<display name>" per
    // line in the order of their ids, as sqlite3 reads them.
    juce::String registryRows() const
    {
        return querySqlite (app::appDataRoot().getChildFile ("sets.db"),
                            "SELECT stable_set_id || '|' || (deleted_at IS NOT NULL) || '|' || display_name"
                            " FROM sets ORDER BY stable_set_id;");
    }

    juce::String registryRow (const juce::String& stableId) const
    {
        return querySqlite (app::appDataRoot().getChildFile ("sets.db"),
                            "SELECT (deleted_at IS NOT NULL) || '|' || display_name FROM sets"
                            " WHERE stable_set_id = '" + stableId + "';");
    }

    juce::String historyOf (const juce::File& set) const
    {
        return querySqlite (set, "SELECT count(*) || ':' || coalesce(group_concat(event_type), '')"
                                 " FROM (SELECT event_type FROM set_history_logs ORDER BY rowid);");
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    juce::File deletedSet, openSet;
    juce::String deletedId;
};

} // namespace

TEST_F (SetRestoreProcessTest, RestoringADeletedSetWhoseFileNowHoldsAnotherSetIsRefusedAndWritesNothing)
{
    ASSERT_TRUE (program.start ({ openSet.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const auto window = ProgramUnderTest::boundsOf (*main);
    const auto display = program.displayName();
    const int pid = program.process().pid();

    // Alpha Show (the Sets list's first row, not open) deleted from its Set
    // Settings: the gear, then "Delete Set" once the dialog shows its pages
    // (the General tab's accent bar), then "Delete" in the question.
    const auto list = setsSidebarOnScreen (window);
    const juce::Point<int> gear (list.getRight() - 18,
                                 list.getY() + 31 + SetsListComponent::topInset + SetsListComponent::rowHeight / 2);
    const auto isSettings = [] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Set Settings"); };
    std::optional<TopLevelWindow> settings;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if ((settings = program.findWindow (isSettings)))
            return true;
        program.click (gear); // opening it again only brings it forward
        return false;
    })) << program.log();
    EXPECT_TRUE (juce::String (settings->name).endsWith (" Alpha Show")) << settings->name;
    const juce::Point<int> origin (settings->x, settings->y);
    const auto accent = builtInDarkTheme().accent.getARGB() | 0xff000000u;
    const auto generalBar = origin + juce::Point<int> (1, SetSettingsView::TabList::rowHeight / 2);
    ASSERT_TRUE (pollProgramUntil ([&] { return screenPixel (display, generalBar.x, generalBar.y) == accent; }))
        << program.log();
    program.screenshot ("set-restore-settings.png");
    const juce::Point<int> deleteSetButton (16 + 70, settings->height - SetSettingsView::footerHeight + 10 + 16);
    std::optional<TopLevelWindow> question;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        // A click the dialog missed is sent again while the dialog is there.
        if (program.findWindow (isSettings))
            program.click (origin + deleteSetButton);
        return (question = waitForWindowTitled (display, pid, "Delete set?", 10000)).has_value();
    })) << program.log();
    const QuestionDialog deleteSet { CustomConfirmDialog::warning, "Delete set?",
                                     "Delete \"Alpha Show\"?\n\nThe set is marked deleted and hidden from the list. The "
                                     ".tarvelo file stays on disk and any audio files it references are left untouched. "
                                     "Use Recently Deleted to restore.",
                                     { { "Delete", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *question, deleteSet, 0)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return registryRow (deletedId) == "1|Alpha Show"; }))
        << registryRows() << program.log();
    ASSERT_EQ (SQLiteSetStore::probeSoftDeleteState (deletedSet), 1);

    // The open Set saved as "Alpha Show" in the same folder, over the
    // deleted Set's file: "Replace" in the question.
    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Save as...")) << program.log();
    const auto saveAs = program.waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Save Set As"; });
    ASSERT_TRUE (saveAs.has_value()) << program.log();
    // The name typed over the one offered, after a click in the name box
    // (the window does not give it the keys by itself), then Return: the
    // question comes. A click the window was not ready for is sent again,
    // with the keys, while the window is there.
    const auto nameBox = saveAsNameBoxOnScreen (*saveAs);
    std::optional<TopLevelWindow> replace;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (! program.findWindow ([&] (const TopLevelWindow& w) { return w.id == saveAs->id; }))
            return (replace = waitForWindowTitled (display, pid, "Replace Set File?", 20000)).has_value();
        program.click (nameBox.getCentre());
        program.xdotool ({ "key", "ctrl+a" });
        program.xdotool ({ "type", "--delay", "30", "Alpha Show" });
        program.xdotool ({ "key", "Return" });
        return (replace = waitForWindowTitled (display, pid, "Replace Set File?", 20000)).has_value();
    })) << program.log();
    const QuestionDialog replaceFile { CustomConfirmDialog::warning, "Replace Set File?",
                                       "\"Alpha Show.tarvelo\" already exists in "
                                           + deletedSet.getParentDirectory().getFullPathName()
                                           + ".\n\nReplacing it throws away the Set it holds.",
                                       { { "Replace", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
    ASSERT_TRUE (answerQuestion (display, pid, *replace, replaceFile, 0)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Saved Set \"Alpha Show\""); }))
        << program.log();

    // The file now holds a live Set of its own id; the deleted Set's row is
    // still in Recently Deleted.
    juce::String liveId, fingerprint, name;
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (deletedSet, liveId, fingerprint, name));
    ASSERT_TRUE (liveId.isNotEmpty());
    ASSERT_NE (liveId, deletedId);
    ASSERT_EQ (SQLiteSetStore::probeSoftDeleteState (deletedSet), 0);
    ASSERT_EQ (registryRow (deletedId), "1|Alpha Show");
    ASSERT_EQ (registryRow (liveId), "0|Alpha Show");
    const auto historyBefore = historyOf (deletedSet);
    const auto rowsBefore = registryRows();

    // File menu, "Recently deleted sets": the deleted Set's row selected,
    // then "Restore Set".
    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Recently deleted sets")) << program.log();
    const auto deleted = waitForWindowTitled (display, pid, "Recently Deleted Sets");
    ASSERT_TRUE (deleted.has_value()) << program.log();
    const auto targets = recentlyDeletedTargets (*deleted);
    const auto refusal = "[status] Could not restore Set: " + deletedSet.getFullPathName() + " now holds another Set";
    const auto answered = [&]
    {
        const auto log = program.log();
        return log.contains ("[status] Could not restore Set: ") || log.contains ("[status] Restored ");
    };
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        // A click a loaded machine missed is sent again.
        program.click (targets.firstRow);
        program.click (targets.restore);
        return pollProgramUntil (answered, 10000);
    })) << program.log();
    program.screenshot ("set-restore-refused.png");
    const auto log = program.log();
    EXPECT_TRUE (log.contains (refusal)) << log;
    EXPECT_FALSE (log.contains ("[status] Restored ")) << log;

    // Nothing written: the live Set's identity, mark and history, and the
    // registry's rows.
    juce::String idAfter;
    EXPECT_TRUE (SQLiteSetStore::readSetIdentity (deletedSet, idAfter, fingerprint, name));
    EXPECT_EQ (idAfter, liveId);
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (deletedSet), 0);
    EXPECT_EQ (historyOf (deletedSet), historyBefore);
    EXPECT_EQ (querySqlite (deletedSet, "SELECT count(*) FROM set_history_logs WHERE event_type = 'set.restored';"), "0");
    EXPECT_EQ (registryRows(), rowsBefore);
    EXPECT_EQ (registryRow (deletedId), "1|Alpha Show");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
