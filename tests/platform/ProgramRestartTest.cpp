// The restart after a scheduled backup restore, with a real second and
// third process: the helper restarts itself as the program does and ends;
// the process it started must carry the wait options with the old
// process's id, lead a session of its own, have /dev/null as its standard
// streams and no other descriptor, keep the environment, and outlive the
// process that started it.
#include "platform/ProgramRestart.h"

#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Splits each line at its first '=', so a value may hold further ones. Lines without one are
// skipped, a repeated key keeps its last value, and a file that cannot be read gives an empty map.
std::map<juce::String, juce::String> readRecord (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (const auto& line : lines)
        if (line.containsChar ('='))
            values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return values;
}

} // namespace

TEST (ProgramRestartTest, TheOptionsCarryTheOldProcessAndTheWaitInMilliseconds)
{
    struct Case
    {
        std::int64_t pid;
        int seconds;
        juce::StringArray expected;
    };
    // Seconds become milliseconds (20 gives 20000), and a wait of 0 is raised to 1000. Without a
    // positive pid there is nothing to wait for, so no options are made at all.
    const std::vector<Case> cases {
        { 812, 20, { "--tarvelo-wait-old-pid", "812", "--tarvelo-wait-timeout-ms", "20000" } },
        { 812, 0, { "--tarvelo-wait-old-pid", "812", "--tarvelo-wait-timeout-ms", "1000" } },
        { 0, 20, {} },
        { -4, 20, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::makeRestartArguments (c.pid, c.seconds), c.expected) << c.pid << " " << c.seconds;
}

TEST (ProgramRestartTest, ARestartNeedsAnExecutableALauncherAndACallback)
{
    int launches = 0, called = 0;
    // Takes the place of a real start: it counts its calls and checks that the pid passes through
    // unchanged and that the wait is 20000 ms.
    const platform::RestartLauncher launcher = [&] (const juce::File&, std::int64_t pid, int waitMs)
    {
        ++launches;
        EXPECT_EQ (pid, 77);
        EXPECT_EQ (waitMs, 20000);
        return true;
    };
    const auto onLaunched = [&] { ++called; };
    // An existing file is all that is needed, as the launchers in this test never run it.
    const juce::File shell ("/bin/sh");
    EXPECT_FALSE (platform::restartExecutableWith ({}, 77, launcher, onLaunched));
    EXPECT_FALSE (platform::restartExecutableWith (juce::File ("/nowhere/tarvelo"), 77, launcher, onLaunched));
    EXPECT_FALSE (platform::restartExecutableWith (shell, 77, {}, onLaunched));
    EXPECT_FALSE (platform::restartExecutableWith (shell, 77, launcher, {}));
    EXPECT_EQ (launches, 0);
    // A launcher that reports failure makes the restart fail and leaves the callback uncalled.
    EXPECT_FALSE (platform::restartExecutableWith (shell, 77, [] (const juce::File&, std::int64_t, int) { return false; }, onLaunched));
    EXPECT_EQ (called, 0);
    EXPECT_TRUE (platform::restartExecutableWith (shell, 77, launcher, onLaunched));
    EXPECT_EQ (launches, 1);
    EXPECT_EQ (called, 1);
    EXPECT_FALSE (platform::spawnDetachedProcess (juce::File ("/nowhere/tarvelo"), {}));
}

TEST (ProgramRestartTest, TheRestartedProcessIsDetachedAndOutlivesTheOldOne)
{
    const auto helper = builtExecutable ("tarvelo_restart_helper");
    ASSERT_TRUE (helper.existsAsFile());
    TempDir dir;
    const auto record = dir.file ("restarted.txt");
    ::setenv ("TARVELO_RESTART_RECORD", record.getFullPathName().toRawUTF8(), 1);
    ::setenv ("TARVELO_RESTART_MARK", "kept", 1);
    // The helper inherits both variables, and the process it starts gets them from there. They are
    // removed again before the assert below, which could leave the test early and hand them on to
    // later tests.
    const auto launch = runCommand ({ helper.getFullPathName().toStdString(), "launch" });
    ::unsetenv ("TARVELO_RESTART_RECORD");
    ::unsetenv ("TARVELO_RESTART_MARK");
    ASSERT_EQ (launch.exitCode, 0) << launch.output;
    // The record comes from a process that is not the test's own child, so it cannot be reaped
    // here; the file's appearance is the signal.
    ASSERT_TRUE (waitUntil ([&] { return record.existsAsFile(); }, 30000));

    auto values = readRecord (record);
    juce::StringArray argv;
    argv.addTokens (values["argv"], "|", "");
    // The program's own path plus two options with a value each; the indexed checks below rely on
    // this count.
    ASSERT_EQ (argv.size(), 5) << values["argv"];
    EXPECT_EQ (juce::File (argv[0]).getFileName(), "tarvelo_restart_helper");
    EXPECT_EQ (argv[1], "--tarvelo-wait-old-pid");
    EXPECT_GT (argv[2].getIntValue(), 0);
    EXPECT_EQ (argv[3], "--tarvelo-wait-timeout-ms");
    EXPECT_EQ (argv[4], "20000");
    // A session's id is the pid of its leader, so equality shows that the process leads its own.
    EXPECT_EQ (values["sid"], values["pid"]);
    // argv[2] is the old process's id; once that process has ended, the new one is given another
    // parent.
    EXPECT_NE (values["ppid"], argv[2]);
    EXPECT_EQ (values["wait"], "ended");
    for (const auto* stream : { "fd0", "fd1", "fd2" })
        EXPECT_EQ (values[stream], "/dev/null") << stream;
    EXPECT_EQ (values["fds"], "0,1,2");
    EXPECT_EQ (values["mark"], "kept");
}
