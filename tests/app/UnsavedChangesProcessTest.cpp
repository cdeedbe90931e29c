// "Discard" in the real program under Xvfb: an edit the auto-save cannot
// write (another connection holds the Set file's write lock), a Set that
// another instance holds handed over by a second launch, Discard in the
// unsaved-changes question and Cancel in the lock conflict card. The Set
// stays open as its file holds it, and the next edit's auto-save writes that
// edit alone (read back with sqlite3).
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The names of the Set file's Banks, in order, as sqlite3 reads them.
juce::String bankNamesOnDisk (const juce::File& set)
{
    return querySqlite (set, "SELECT group_concat(name, '|') FROM (SELECT name FROM banks ORDER BY idx);");
}
} // namespace

TEST (UnsavedChangesProcessTest, DiscardedEditsAreNeverWrittenByALaterAutoSave)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest app;
    ASSERT_TRUE (app.prepare());
    ASSERT_TRUE (ensureGuiSession());

    // B: a Set another live instance holds.
    const auto held = app::appDataRoot().getChildFile ("elsewhere/Held Show.tarvelo");
    {
        SetModel model;
        model.displayName = "Held Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (held, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
    }
    writeLockOfAnotherLiveInstance (held);

    ASSERT_TRUE (app.start());
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[set-switch] deferred gen="); })) << app.log();
    const auto set = app::appDataRoot().getChildFile ("sets").findChildFiles (juce::File::findFiles, false, "*.tarvelo")
                         .getFirst();
    ASSERT_TRUE (set.existsAsFile()) << app.log();
    ASSERT_EQ (bankNamesOnDisk (set), "Bank 1|Bank 2|Bank 3|Bank 4");

    // Another connection holds the Set file's write lock: the auto-save of
    // the first edit fails, so the gate of the launch below asks.
    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (set));
    ASSERT_TRUE (blocker.beginImmediate());
    ASSERT_TRUE (renameBankTab (app.displayName(), *main, 0, "Thrown away")) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[status] Auto-save failed"); })) << app.log();

    // A second launch hands B over; the gate tries the auto-save once more,
    // then asks.
    ChildProcess second;
    ASSERT_TRUE (second.start ({ builtExecutable ("tarvelo").getFullPathName().toStdString(), held.getFullPathName().toStdString() },
                               { "DISPLAY=" + app.displayName() }));
    EXPECT_EQ (second.wait (programWaitMs), 0);
    const auto question = waitForWindowTitled (app.displayName(), app.process().pid(), "Unsaved changes", programWaitMs);
    ASSERT_TRUE (question.has_value()) << app.log();
    app.screenshot ("discard-unsaved-changes.png");
    const QuestionDialog unsaved { CustomConfirmDialog::warning, "Unsaved changes",
                                   "This set has unsaved changes.\n\nSave before continuing?",
                                   { { "Save", FooterButton::primary },
                                     { "Discard", FooterButton::primaryLike },
                                     { "Cancel", FooterButton::cancel } } };
    ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *question, unsaved, 1)) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[set-reload] "); })) << app.log();

    // B is held: the conflict card; Cancel keeps the Set that is open.
    const auto card = app.waitForWindow ([] (const TopLevelWindow& w)
                                         { return w.width >= 660 && w.width <= 664 && w.height >= 468 && w.height <= 472; });
    ASSERT_TRUE (card.has_value()) << app.log();
    app.screenshot ("discard-lock-conflict.png");
    ASSERT_TRUE (clickOnScreenAt (conflictCardTargets (*card).cancel));
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[status] Set load cancelled"); })) << app.log();

    // The write lock goes; one more edit, and its auto-save.
    ASSERT_TRUE (blocker.rollback());
    ASSERT_TRUE (blocker.close());
    ASSERT_TRUE (renameBankTab (app.displayName(), *main, 1, "Kept")) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return bankNamesOnDisk (set) != "Bank 1|Bank 2|Bank 3|Bank 4"; })) << app.log();
    EXPECT_EQ (bankNamesOnDisk (set), "Bank 1|Kept|Bank 3|Bank 4") << "the discarded edit was written";
    app.screenshot ("discard-after-next-edit.png");

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
    EXPECT_EQ (bankNamesOnDisk (set), "Bank 1|Kept|Bank 3|Bank 4");
}
