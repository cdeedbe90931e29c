/*
 * Checks where crash dumps go and how configureLocalDumps prepares that folder and the core size
 * limit, including the case where the folder cannot be made. The limit test works in a forked
 * child that reports through its exit code; the parent then checks that code and the folder on
 * disk.
 */
#include "RuntimeTestSupport.h"

#include "runtime/CrashDumpRegistration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (CrashDumpRegistrationTest, TheFolderLivesInTheUsersStateFolder)
{
    ::setenv ("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ (crashDumpFolder().getFullPathName(), "/srv/state/Tarvelo/CrashDumps");
    ::setenv ("XDG_STATE_HOME", "relative/ignored", 1);
    // A relative value counts as if the variable were unset.
    EXPECT_EQ (crashDumpFolder(), juce::File ("~/.local/state/Tarvelo/CrashDumps"));
    ::unsetenv ("XDG_STATE_HOME");
    EXPECT_EQ (crashDumpFolder(), juce::File ("~/.local/state/Tarvelo/CrashDumps"));
}

TEST (CrashDumpRegistrationTest, ConfiguringCreatesTheFolderAndAllowsCoreDumps)
{
    TempDir dir;
    const auto folder = dir.file ("state/Tarvelo/CrashDumps");

    // In a child with core dumps switched off, so this process keeps its limits.
    const pid_t child = ::fork();
    // The child leaves through _exit on every path, so its copy of dir is not destroyed and the
    // folder remains for the parent to check. Code 3 means a hard limit of zero, 4 registered too
    // early, 1 a wrong status field.
    if (child == 0)
    {
        rlimit rl {};
        ::getrlimit (RLIMIT_CORE, &rl);
        if (rl.rlim_max == 0)
            ::_exit (3);
        // Starting from 0, a soft limit that later equals the hard one shows that configuring
        // raised it.
        rl.rlim_cur = 0;
        ::setrlimit (RLIMIT_CORE, &rl);
        if (readLocalDumpsStatus (folder).registered)
            ::_exit (4);
        const auto status = configureLocalDumps (folder);
        const bool ok = status.checked && status.writeAttempted && status.writeOk && status.registered
                     && status.error.isEmpty() && status.dumpFolder == folder.getFullPathName()
                     && status.coreSoftLimit == status.coreHardLimit
                     && status.corePattern == juce::File ("/proc/sys/kernel/core_pattern").loadFileAsString().trimEnd();
        ::_exit (ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 3)
        GTEST_SKIP() << "core dumps are forbidden by the hard limit here";
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_TRUE (folder.isDirectory());
}

TEST (CrashDumpRegistrationTest, AFolderThatCannotBeCreatedIsReportedAndStartUpGoesOn)
{
    TempDir dir;
    // A plain file in the middle of the path stops even root, whom permission bits would not.
    dir.file ("state").replaceWithText ("a file where the folder should be");
    const auto status = configureLocalDumps (dir.file ("state/Tarvelo/CrashDumps"));
    EXPECT_TRUE (status.writeAttempted);
    EXPECT_FALSE (status.writeOk);
    EXPECT_FALSE (status.registered);
    EXPECT_EQ (status.error, "Could not create the crash-dump folder.");
    EXPECT_TRUE (status.dumpFolder.isEmpty());
}
