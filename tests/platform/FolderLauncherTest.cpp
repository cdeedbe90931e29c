// The file manager launcher with a stub "xdg-open" first on PATH: the folder
// arrives as exactly one argument, whatever shell syntax its name holds,
// and the child does not stay behind as a zombie.
#include "platform/FolderLauncher.h"

#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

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

class ScopedPath
{
public:
    explicit ScopedPath (const juce::String& front)
    {
        if (const char* p = std::getenv ("PATH"))
            old = p;
        setenv ("PATH", (front + ":" + old).toRawUTF8(), 1);
    }
    ~ScopedPath() { setenv ("PATH", old.toRawUTF8(), 1); }

private:
    juce::String old;
};
} // namespace

TEST (FolderLauncherTest, TheFolderIsTheOneArgumentOfXdgOpenAndTheChildIsReaped)
{
    test::TempDir dir;
    const auto bin = dir.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = dir.file ("args.txt");
    const auto stub = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \""
                                       + record.getFullPathName() + ".tmp\"\nmv \"" + record.getFullPathName()
                                       + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (stub.setExecutePermission (true));
    ScopedPath path (bin.getFullPathName());

    const auto folder = dir.file ("bad media; $(touch pwned) 'x' \"y\"");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (platform::revealFolderInFileManager (folder));
    ASSERT_TRUE (test::waitUntil ([&] { return record.existsAsFile(); }));
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2) << record.loadFileAsString();
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], folder.getFullPathName());
    EXPECT_FALSE (dir.file ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_TRUE (test::waitUntil ([] { return zombieChildren() == 0; }));

    // Not a folder, or no such program: nothing starts.
    EXPECT_FALSE (platform::revealFolderInFileManager (dir.file ("missing")));
    EXPECT_FALSE (platform::launchWithSinglePathArgument ("tarvelo-no-such-program", folder.getFullPathName()));
}
