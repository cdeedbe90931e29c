// The real program under Xvfb on a JACK dummy server of the test's own,
// started on a Set file that is not there, then handed a folder named like
// a Set by a second start. It starts as ever on a Set of its own choosing,
// and tells each name on the status line once, with why it could not be
// opened.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (UnopenedLaunchFileProcessTest, ALaunchFileThatCannotBeOpenedIsNamedOnTheStatusLine)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, {}); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    TempDir scratch;
    const auto missingSet = scratch.file ("nonexistent/show.tarvelo");
    const auto folderSet = scratch.file ("x.tarvelo");
    ASSERT_TRUE (folderSet.createDirectory());

    // The program still starts, on a Set it picks itself.
    ASSERT_TRUE (program.startOnSet (missingSet).has_value()) << program.log();
    const auto missingNotice = "[status] Could not open " + missingSet.getFullPathName() + ": no such file";
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (missingNotice); })) << program.log();

    // A later start hands its arguments to the running instance and ends.
    ChildProcess second;
    ASSERT_TRUE (second.start ({ builtExecutable ("tarvelo").getFullPathName().toStdString(), "--some-option",
                                 folderSet.getFullPathName().toStdString() },
                               { "DISPLAY=" + program.displayName(), "TARVELO_FORCE_NO_GL=1" }));
    EXPECT_EQ (second.wait (programWaitMs), 0) << program.log();
    const auto folderNotice = "[status] Could not open " + folderSet.getFullPathName() + ": it is a folder";
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (folderNotice); })) << program.log();
    EXPECT_TRUE (program.process().isRunning());
    EXPECT_TRUE (folderSet.isDirectory());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    const auto log = program.log();
    EXPECT_EQ (occurrences (log, missingNotice), 1) << log;
    EXPECT_EQ (occurrences (log, folderNotice), 1) << log;
}
