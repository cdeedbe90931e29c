// A temporary copy in the real program under Xvfb, driven by X events: a Set
// another instance holds, opened at launch, "Create Temporary Copy" chosen in
// the lock conflict card; the copy is open and named apart from its original
// in the title bar and in the Sets list. Once the other instance has let the
// Set go, the next start opens the original, never the copy.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "runtime/SetLockService.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (TemporaryCopyProcessTest, TheStartAfterATemporaryCopySessionOpensTheOriginal)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest app;
    ASSERT_TRUE (app.prepare());
    app::appDataRoot().deleteRecursively();
    isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();

    const auto held = writeListedSet ("Held Show");
    ASSERT_TRUE (held.existsAsFile());
    writeLockOfAnotherLiveInstance (held);

    // The launch meets the other instance's lock: the card; a temporary copy.
    ASSERT_TRUE (app.start ({ held.getFullPathName().toStdString() }));
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    const auto card = app.waitForWindow ([] (const TopLevelWindow& w)
                                         { return w.width >= 660 && w.width <= 664 && w.height >= 468 && w.height <= 472; });
    ASSERT_TRUE (card.has_value()) << app.log();
    ASSERT_TRUE (clickOnScreenAt (conflictCardTargets (*card).cards[2]));
    const auto confirm = waitForWindowTitled (app.displayName(), app.process().pid(), "Create Temporary Copy",
                                              programWaitMs);
    ASSERT_TRUE (confirm.has_value()) << app.log();
    app.screenshot ("temporary-copy-question.png"); // its paragraphs apart, the two names on lines of their own
    const QuestionDialog createCopy {
        CustomConfirmDialog::information, "Create Temporary Copy",
        "Create a temporary editable copy of this Set?\n\nThe original Set will remain open in:\n  Studio B\n\n"
        "This instance will edit a separate copy:\n  Held Show copy.tarvelo\n\n"
        "Saved in the same folder as the original. Edits to the copy will NOT affect the original Set.",
        { { "Create Copy", std::nullopt }, { "Cancel", std::nullopt } } };
    ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *confirm, createCopy, 0)) << app.log();
    std::string why;
    const auto copyNamed = pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Held Show (copy)", &why); });
    app.screenshot ("temporary-copy-open.png");
    ASSERT_TRUE (copyNamed) << why << app.log();
    const auto copies = held.getParentDirectory().findChildFiles (juce::File::findFiles, true, "*.tarvelo");
    EXPECT_EQ (copies.size(), 2) << "the original and its copy";

    app.process().signal (SIGTERM);
    ASSERT_EQ (app.process().wait (programWaitMs), 0) << app.log();
    EXPECT_TRUE (held.existsAsFile());
    EXPECT_EQ (firstBankNameInFile (held), "Bank 1");

    // The other instance has let the Set go; the next start opens it.
    ASSERT_TRUE (app::appDataRoot().getChildFile ("instances/locks")
                     .getChildFile (SetLockService::lockKeyForPath (held.getFullPathName()) + ".lock")
                     .deleteFile());
    ASSERT_TRUE (app.start());
    const auto again = app.waitForMainWindow();
    ASSERT_TRUE (again.has_value()) << app.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *again, "Held Show", &why); }))
        << why << app.log();
    app.screenshot ("temporary-copy-restart.png");

    // The Sets list tells the copy from its original: the copy carries a
    // name of its own, and no two of the list's rows share a name.
    EXPECT_EQ (querySqlite (held.getSiblingFile ("Held Show copy.tarvelo"), "SELECT name FROM sets;"), "Held Show (copy)");
    EXPECT_EQ (querySqlite (app::appDataRoot().getChildFile ("sets.db"),
                            "SELECT count(*) FROM (SELECT display_name FROM sets WHERE deleted_at IS NULL "
                            "GROUP BY display_name HAVING count(*) > 1);"),
               "0");

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}
