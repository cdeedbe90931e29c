/*
 * Runs the process scan over a made-up proc tree in a temporary folder, then over the real /proc.
 * The made-up entries hold an exe link, a cmdline file, both or neither, and the scan's list is
 * compared in order with the pids and paths that should match. The second test looks for its own
 * process by the file name of its own executable.
 */
#include "platform/ProgramProcesses.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

void addProcess (const juce::File& root, const char* pid, const char* exeTarget, const std::string& cmdline)
{
    const auto folder = root.getChildFile (pid);
    ASSERT_TRUE (folder.createDirectory());
    if (exeTarget != nullptr)
    {
        // symlink() does not need its target to exist, so these links may dangle.
        ASSERT_EQ (::symlink (exeTarget, folder.getChildFile ("exe").getFullPathName().toRawUTF8()), 0);
    }
    if (! cmdline.empty())
    {
        ASSERT_TRUE (folder.getChildFile ("cmdline").replaceWithData (cmdline.data(), cmdline.size()));
    }
}

} // namespace

TEST (ProgramProcessesTest, ScanFindsTheProgramByItsExecutableElseItsFirstArgument)
{
    TempDir dir;
    const auto root = dir.file ("proc");
    root.createDirectory();
    // The explicit length keeps the embedded NULs that end each argument: 7 + 1 + 3 + 1 = 12.
    addProcess (root, "101", "/opt/Tarvelo/tarvelo", std::string ("tarvelo\0--x\0", 12));
    addProcess (root, "102", "/usr/bin/other", std::string ("tarvelo\0", 8)); // the link decides
    addProcess (root, "103", nullptr, std::string ("/opt/Tarvelo/tarvelo\0set.tarvelo\0", 33));
    // The kernel adds this suffix once the executable is removed; the reported name drops it, the
    // path keeps it.
    addProcess (root, "104", "/opt/old/tarvelo (deleted)", {});
    addProcess (root, "105", nullptr, {});                 // a kernel thread: nothing to read
    addProcess (root, "106", "/opt/Tarvelo/tarvelo-helper", {});
    addProcess (root, "self", "/opt/Tarvelo/tarvelo", {}); // not a pid
    // Added last but expected first: the result is ordered by pid as a number, while as text "22"
    // would follow "101".
    addProcess (root, "22", "/usr/local/bin/tarvelo", {});

    const auto scan = platform::scanProgramProcesses (root, "tarvelo");
    ASSERT_TRUE (scan.ok);
    ASSERT_EQ (scan.processes.size(), 4u);
    const std::tuple<std::int64_t, const char*> expected[] = {
        { 22, "/usr/local/bin/tarvelo" }, { 101, "/opt/Tarvelo/tarvelo" }, { 103, "" }, { 104, "/opt/old/tarvelo (deleted)" }
    };
    for (size_t i = 0; i < scan.processes.size(); ++i)
    {
        EXPECT_EQ (scan.processes[i].pid, std::get<0> (expected[i]));
        EXPECT_EQ (scan.processes[i].name, "tarvelo");
        EXPECT_EQ (scan.processes[i].path, juce::String (std::get<1> (expected[i])));
    }

    // A missing root is a failed scan, not an empty list.
    EXPECT_FALSE (platform::scanProgramProcesses (dir.file ("no-proc"), "tarvelo").ok);
}

TEST (ProgramProcessesTest, TheRealProcFindsThisProcess)
{
    const auto self = platform::runningExecutablePath();
    ASSERT_TRUE (self.isNotEmpty());
    const auto scan = platform::scanProgramProcesses (juce::File ("/proc"), juce::File (self).getFileName());
    ASSERT_TRUE (scan.ok);
    bool found = false;
    for (const auto& process : scan.processes)
        found = found || (process.pid == ::getpid() && process.path == self && process.ownerUid == (std::int64_t) ::getuid());
    EXPECT_TRUE (found);
}
