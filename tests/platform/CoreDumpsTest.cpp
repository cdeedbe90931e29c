// An earlier crash's core dump kept apart from the next one, in a real
// folder with real files standing in for dumps.
#include "platform/CoreDumps.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using tarvelo::platform::keepEarlierCoreDumpApart;
using tarvelo::test::TempDir;

namespace
{
juce::File writeDumpAt (const juce::File& file, const juce::String& content, juce::Time modified)
{
    EXPECT_TRUE (file.replaceWithText (content));
    EXPECT_TRUE (file.setLastModificationTime (modified));
    return file;
}

juce::StringArray dumpFolderNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (CoreDumpsTest, APlainPatternsDumpIsRenamedAsideWithItsTimeAndOthersAreLeft)
{
    const juce::Time crashed (2026, 11, 29, 10, 52, 12);
    struct Case
    {
        const char* name;
        const char* pattern;
        bool usesPid;
        const char* expectedAside; // empty: the dump stays where it is
    };
    const Case cases[] = {
        { "one plain name", "core", false, "core.20261229-105212" },
        { "one plain name with a line end", "core\n", false, "core.20261229-105212" },
        { "fields make every name apart", "core.%p", false, "" },
        { "core_uses_pid makes every name apart", "core", true, "" },
        { "a pipe to a collector", "|/usr/lib/systemd/systemd-coredump %P", false, "" },
        { "an absolute path elsewhere", "/var/crash/core", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        const auto dump = writeDumpAt (dir.file ("core"), "dump one", crashed);
        const auto renamed = keepEarlierCoreDumpApart (dir.path(), c.pattern, c.usesPid, 10);
        if (juce::String (c.expectedAside).isEmpty())
        {
            EXPECT_TRUE (renamed.isEmpty());
            EXPECT_EQ (dumpFolderNames (dir.path()), juce::StringArray ({ "core" }));
            continue;
        }
        EXPECT_EQ (renamed, juce::StringArray ({ c.expectedAside }));
        EXPECT_FALSE (dump.exists());
        EXPECT_EQ (dir.file (c.expectedAside).loadFileAsString(), "dump one");
    }
}

TEST (CoreDumpsTest, ASecondDumpOfTheSameSecondGetsANumberAndOnlyTheNewestTenStay)
{
    TempDir dir;
    const juce::Time base (2026, 11, 29, 10, 0, 0);
    // Eleven dumps kept apart by earlier starts, a minute apart.
    for (int i = 0; i < 11; ++i)
    {
        const auto when = base + juce::RelativeTime::minutes (i);
        writeDumpAt (dir.file ("core." + when.formatted ("%Y%m%d-%H%M%S")), "old " + juce::String (i), when);
    }
    // The newest crash happened in the same second as the newest kept one.
    const auto newest = base + juce::RelativeTime::minutes (10);
    writeDumpAt (dir.file ("core"), "latest", newest);

    const auto renamed = keepEarlierCoreDumpApart (dir.path(), "core", false, 10);

    ASSERT_EQ (renamed, juce::StringArray ({ "core.20261229-101000-2" }));
    EXPECT_EQ (dir.file ("core.20261229-101000-2").loadFileAsString(), "latest");
    EXPECT_EQ (dir.file ("core.20261229-101000").loadFileAsString(), "old 10");
    const auto left = dumpFolderNames (dir.path());
    EXPECT_EQ (left.size(), 10) << left.joinIntoString (" ");
    // The two oldest went; nothing else was touched.
    EXPECT_FALSE (left.contains ("core.20261229-100000"));
    EXPECT_FALSE (left.contains ("core.20261229-100100"));
    EXPECT_TRUE (left.contains ("core.20261229-100200"));
    EXPECT_FALSE (left.contains ("core"));
}
