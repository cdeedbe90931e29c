// The real program under Xvfb on a JACK dummy server of the test's own,
// started on a saved Set whose file another connection (this test's) holds
// the write lock of: a Bank renamed inline is auto-saved, the save fails and
// is tried again while the hold lasts, with one status line for the run of
// failures naming the Set file; once the hold goes, a later attempt writes
// the edit and says so. The program is then killed (SIGKILL, no save at
// quit), and sqlite3 finds the edit in the Set file.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SQLiteDatabase.h"
#include "settings/SettingsKeys.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class AutoSaveRetryProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        setFile = writeListedSet ("Retry Show");
        ASSERT_TRUE (setFile.existsAsFile());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    // The names of the Set file's Banks, in order, as sqlite3 reads them.
    juce::String bankNamesOnDisk() const
    {
        return querySqlite (setFile, "SELECT group_concat(name, '|') FROM (SELECT name FROM banks ORDER BY idx);");
    }

    // The program's auto-saves that failed so far, as its message-thread
    // diagnostics log (one span per attempt) records them.
    int failedSaveAttempts() const
    {
        int count = 0;
        for (const auto& log : app::appDataRoot().getChildFile ("logs").findChildFiles (juce::File::findFiles, false,
                                                                                        "mt-diagnostics-*.log"))
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            for (const auto& line : lines)
                if (line.contains ("name=db.set_save ") && line.contains ("result=failed"))
                    ++count;
        }
        return count;
    }

    // The program's status lines so far that start with `prefix`.
    int statusLinesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray lines;
        lines.addLines (program.log());
        return (int) std::count_if (lines.begin(), lines.end(),
                                    [&] (const juce::String& line) { return line.contains ("[status] " + prefix); });
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    juce::File setFile;
};

} // namespace

TEST_F (AutoSaveRetryProcessTest, AFailedAutoSaveIsTriedAgainAndWritesTheEditOnceTheFileIsFree)
{
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    ASSERT_EQ (bankNamesOnDisk(), "Bank 1|Bank 2|Bank 3|Bank 4");

    // This test's connection holds the Set file's write lock: the program's
    // writes wait out their time and fail with "database is locked".
    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (setFile));
    ASSERT_TRUE (blocker.beginImmediate());
    ASSERT_TRUE (renameBankTab (program.displayName(), *main, 0, "Kept")) << program.log();

    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Auto-save failed: "); })) << program.log();
    // The program's own timer tries again while the hold lasts; that attempt
    // fails too and says nothing more on the status line.
    ASSERT_TRUE (pollProgramUntil ([&] { return failedSaveAttempts() >= 2; }))
        << "the failed auto-save was not tried again\n" << program.log();
    program.screenshot ("auto-save-retry-failing.png");
    EXPECT_EQ (bankNamesOnDisk(), "Bank 1|Bank 2|Bank 3|Bank 4");

    // The hold goes; the next attempt writes the edit.
    ASSERT_TRUE (blocker.rollback());
    ASSERT_TRUE (blocker.close());
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[status] Auto-saved Retry Show (Auto-save succeeded after the earlier failure)");
    })) << program.log();
    program.screenshot ("auto-save-retry-succeeded.png");
    const auto log = program.log();
    EXPECT_TRUE (log.contains ("[status] Auto-save failed: database is locked (" + setFile.getFullPathName() + ")")) << log;
    EXPECT_EQ (statusLinesStartingWith ("Auto-save failed"), 1) << log;
    EXPECT_TRUE (log.contains ("[save] auto-save of " + setFile.getFullPathName() + " succeeded after ")) << log;

    // No save at quit: what the file holds is what the retry wrote.
    ASSERT_TRUE (program.process().signal (SIGKILL));
    EXPECT_EQ (program.process().wait (programWaitMs), 128 + SIGKILL);
    EXPECT_EQ (querySqlite (setFile, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ (bankNamesOnDisk(), "Kept|Bank 2|Bank 3|Bank 4");
}
