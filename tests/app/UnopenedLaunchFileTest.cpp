// A launch file named at start-up or by a later launch that cannot be
// opened is still passed over, but the first such name is told with why.
#include "app/shell/StartupArguments.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo::app;
using tarvelo::test::TempDir;

TEST (UnopenedLaunchFileTest, TheFirstLaunchNameThatCannotBeOpenedIsToldWithItsReason)
{
    TempDir dir;
    const auto show = dir.file ("Show.tarvelo");
    ASSERT_TRUE (show.create());
    ASSERT_TRUE (dir.file ("x.tarvelo").createDirectory());
    // The file the call is made on is the link's target and the argument is the link. The target
    // gone.tarvelo is not created, so Dangling.tarvelopkg leads nowhere.
    ASSERT_TRUE (dir.file ("gone.tarvelo").createSymbolicLink (dir.file ("Dangling.tarvelopkg"), true));
    // A link to a regular file: a path that goes on below it fails for want of a folder, not
    // because a name is missing.
    ASSERT_TRUE (show.createSymbolicLink (dir.file ("notafolder"), true));
    ASSERT_TRUE (dir.file ("loop.tarvelo").createSymbolicLink (dir.file ("loop.tarvelo"), true));
    // 300 + 8 characters in one path component, above the 255 bytes that Linux file systems
    // commonly allow, so the lookup fails on length whether or not the file exists.
    const auto longName = dir.path().getFullPathName() + "/" + juce::String::repeatedString ("n", 300) + ".tarvelo";
    const auto missing = dir.file ("missing/show.tarvelo").getFullPathName();
    const auto folder = dir.file ("x.tarvelo").getFullPathName();

    // An empty told means there is nothing to report, and a default File means no launch file was
    // found, so rows that expect none can leave found out. Tokens such as --some-option have no
    // launch extension and must not turn up in the message.
    const struct
    {
        const char* name;
        juce::StringArray tokens;
        juce::String told;
        juce::File found = {};
    } rows[] = {
        { "a missing Set", { missing }, "Could not open " + missing + ": no such file" },
        { "a folder named like a Set", { "--some-option", folder }, "Could not open " + folder + ": it is a folder" },
        { "a package name too long", { longName }, "Could not open " + longName + ": the path is too long" },
        { "a link that leads nowhere", { dir.file ("Dangling.tarvelopkg").getFullPathName() },
          "Could not open " + dir.file ("Dangling.tarvelopkg").getFullPathName() + ": it is a link that leads nowhere" },
        { "a file where a folder should be", { dir.file ("notafolder/b.tarvelobankpkg").getFullPathName() },
          "Could not open " + dir.file ("notafolder/b.tarvelobankpkg").getFullPathName()
              + ": a part of the path is not a folder" },
        { "a link to itself", { dir.file ("loop.tarvelo").getFullPathName() },
          "Could not open " + dir.file ("loop.tarvelo").getFullPathName() + ": its links lead round in a loop" },
        { "the first of two, quoted", { "\"" + missing + "\"", folder }, "Could not open " + missing + ": no such file" },
        { "upper-case extension", { dir.file ("GONE.TARVELOSET").getFullPathName() },
          "Could not open " + dir.file ("GONE.TARVELOSET").getFullPathName() + ": no such file" },
        // Nothing to tell: a launch file was found, or no name had a
        // launch extension.
        { "a real Set after a missing one", { missing, show.getFullPathName() }, {}, show },
        { "other files only", { dir.file ("gone.wav").getFullPathName(), "--flag" }, {} },
        { "no arguments", {}, {} },
    };
    for (const auto& row : rows)
    {
        // The rows share the two checks below, so the trace is what names the row that failed.
        SCOPED_TRACE (row.name);
        EXPECT_EQ (describeUnopenedLaunchFile (row.tokens), row.told);
        // Passing over such names is kept.
        EXPECT_EQ (findLaunchFileInArguments (row.tokens), row.found);
    }
}

TEST (UnopenedLaunchFileTest, AForwardedLineNamesTheFileFromTheLaunchingFolder)
{
    TempDir launching, running;
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The later launch makes its relative names absolute, also those it
    // cannot open; the running instance reads them in a folder of its own.
    const auto forwardFrom = [&] (const juce::StringArray& arguments)
    {
        // The line is made in one folder and read in another. A name left relative would be
        // resolved against running, and the message would then show that folder's path.
        EXPECT_TRUE (launching.path().setAsCurrentWorkingDirectory());
        const auto line = makeForwardedCommandLine (arguments);
        EXPECT_TRUE (running.path().setAsCurrentWorkingDirectory());
        return describeUnopenedLaunchFile (splitForwardedCommandLine (line));
    };
    EXPECT_EQ (forwardFrom ({ "--flag", "My Show.tarvelo" }),
               "Could not open " + launching.file ("My Show.tarvelo").getFullPathName() + ": no such file");
    // The folder exists under launching alone, so the changed reason shows that the running side
    // looks there and not in its own working directory.
    ASSERT_TRUE (launching.file ("My Show.tarvelo").createDirectory());
    EXPECT_EQ (forwardFrom ({ "My Show.tarvelo" }),
               "Could not open " + launching.file ("My Show.tarvelo").getFullPathName() + ": it is a folder");
    previous.setAsCurrentWorkingDirectory();
}
