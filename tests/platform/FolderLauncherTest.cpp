// The file manager launcher with a stub "xdg-open" first on PATH: the folder
// arrives as exactly one argument, whatever shell syntax its name holds,
// and the child does not stay behind as a zombie.
#include "platform/FolderLauncher.h"

#include "support/RecordingXdgOpen.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

using namespace tarvelo;

namespace
{
// Children of this process that have ended and not been reaped.
int zombieChildren()
{
    int zombies = 0;
    const auto self = juce::String ((int) getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", "");
        if (fields.size() > 1 && fields[1] == self && fields[0] == "Z")
            ++zombies;
    }
    return zombies;
}

} // namespace

TEST (FolderLauncherTest, TheFolderIsTheOneArgumentOfXdgOpenAndTheChildIsReaped)
{
    test::TempDir dir;
    test::RecordingXdgOpen opener (dir.path());
    ASSERT_TRUE (opener.isInstalled());
    test::ScopedSearchPath path (opener.binFolder().getFullPathName());

    const auto folder = dir.file ("bad media; $(touch pwned) 'x' \"y\"");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (platform::revealFolderInFileManager (folder));
    ASSERT_TRUE (test::waitUntil ([&] { return opener.hasRun(); }));
    const auto lines = opener.recordedLines();
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], folder.getFullPathName());
    EXPECT_FALSE (dir.file ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_TRUE (test::waitUntil ([] { return zombieChildren() == 0; }));

    // Not a folder, or no such program: nothing starts.
    EXPECT_FALSE (platform::revealFolderInFileManager (dir.file ("missing")));
    EXPECT_FALSE (platform::launchWithSinglePathArgument ("tarvelo-no-such-program", folder.getFullPathName()));
}

// Whether a file manager answered is told by the opener's exit status: a
// failure (no program for folders) calls the caller back once, from the
// reaping thread; a success does not.
TEST (FolderLauncherTest, AnOpenerThatFailsIsReportedAsNoAnswer)
{
    test::TempDir dir;
    const auto folder = dir.file ("show");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& [status, answered] : { std::pair { 0, true }, std::pair { 3, false } })
    {
        const auto bin = dir.file ("bin" + juce::String (status));
        ASSERT_TRUE (bin.createDirectory());
        const auto opener = bin.getChildFile ("xdg-open");
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\ntouch \"$1/ran\"\nexit " + juce::String (status) + "\n",
                                             false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
        test::ScopedSearchPath path (bin.getFullPathName());

        folder.getChildFile ("ran").deleteFile();
        std::atomic<int> noAnswers { 0 };
        ASSERT_TRUE (platform::revealFolderInFileManager (folder, [&noAnswers] { ++noAnswers; }));
        ASSERT_TRUE (test::waitUntil ([&] { return folder.getChildFile ("ran").existsAsFile(); })) << status;
        if (answered)
        {
            EXPECT_TRUE (test::waitUntil ([] { return zombieChildren() == 0; }));
            EXPECT_EQ (noAnswers.load(), 0) << status;
        }
        else
        {
            EXPECT_TRUE (test::waitUntil ([&] { return noAnswers.load() == 1; })) << status;
        }
    }
    // Nothing started: no call either, the caller is told by the result.
    std::atomic<int> noAnswers { 0 };
    EXPECT_FALSE (platform::revealFolderInFileManager (dir.file ("missing"), [&noAnswers] { ++noAnswers; }));
    EXPECT_EQ (noAnswers.load(), 0);
}
