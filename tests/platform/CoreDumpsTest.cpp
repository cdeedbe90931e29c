// An earlier crash's core dump kept apart from the next one, in a real
// folder with real files standing in for dumps (sparse ones for the large:
// the test writes nothing large).
#include "platform/CoreDumps.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using tarvelo::platform::CoreDumpBounds;
using tarvelo::platform::keepEarlierCoreDumpApart;
using tarvelo::test::TempDir;

namespace
{
// Stands in for a dump whose text shows later which file it became: the tests read the content
// back after the rename to tell an old dump from the latest one.
juce::File writeDumpAt (const juce::File& file, const juce::String& content, juce::Time modified)
{
    // These are EXPECT checks because gtest's ASSERT macros need a function that returns void, so
    // a failure here is reported but the test carries on.
    EXPECT_TRUE (file.replaceWithText (content));
    // The time is set after the content, since writing would move it to now; the expected names
    // are built from this time.
    EXPECT_TRUE (file.setLastModificationTime (modified));
    return file;
}

// A dump of `bytes` that takes no room: a hole the length of the file.
juce::File writeSparseDumpAt (const juce::File& file, std::int64_t bytes, juce::Time modified)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE (fd, 0);
    // Growing an empty file this way gives it the full reported length without allocating data
    // blocks, so a 5 GiB dump can be tested on a small disk.
    EXPECT_EQ (::ftruncate (fd, (off_t) bytes), 0);
    ::close (fd);
    // Set last for the same reason as above: the change of length also updates the modification
    // time.
    EXPECT_TRUE (file.setLastModificationTime (modified));
    return file;
}

// Lists the folder unfiltered, so a stray leftover fails the comparison too. Folder order is
// unspecified, hence the case-sensitive sort, which callers must apply to their expected names as
// well.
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
    // JUCE counts months from 0, so 11 is December and the expected name carries 20261229-105212.
    // The time is local, both here and when formatted.
    const juce::Time crashed (2026, 11, 29, 10, 52, 12);
    struct Case
    {
        const char* name;
        const char* pattern;
        bool usesPid;
        const char* expectedAside; // empty: the dump stays where it is
    };
    // The kernel's pattern file reads back with a line end, so "core\n" must count as "core". In
    // the last four cases the next crash would not overwrite this "core", either because names
    // differ by process or because dumps go elsewhere, so it is left alone.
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
        // A fresh folder for each case: the first two expect the same name, and a dump kept from
        // the first would force a number onto the second.
        TempDir dir;
        const auto dump = writeDumpAt (dir.file ("core"), "dump one", crashed);
        const auto renamed = keepEarlierCoreDumpApart (dir.path(), c.pattern, c.usesPid, 10);
        if (juce::String (c.expectedAside).isEmpty())
        {
            EXPECT_TRUE (renamed.isEmpty());
            EXPECT_EQ (dumpFolderNames (dir.path()), juce::StringArray ({ "core" }));
            continue;
        }
        // The returned list holds the new file name without its folder.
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
        // One value gives both the name and the modification time, so the two agree on age: i = 3
        // makes core.20261229-100300.
        const auto when = base + juce::RelativeTime::minutes (i);
        writeDumpAt (dir.file ("core." + when.formatted ("%Y%m%d-%H%M%S")), "old " + juce::String (i), when);
    }
    // The newest crash happened in the same second as the newest kept one.
    const auto newest = base + juce::RelativeTime::minutes (10);
    writeDumpAt (dir.file ("core"), "latest", newest);

    // Twelve dumps compete for ten places. "core" is from 10:10:00, and that name is taken by "old
    // 10", so it becomes core.20261229-101000-2 and the existing file is not overwritten. The
    // dumps of 10:00 and 10:01 then go.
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

TEST (CoreDumpsTest, DumpsAreKeptNewestFirstWithinTheBytesInAllAndTheFreeSpaceReserve)
{
    constexpr std::int64_t MiB = std::int64_t (1) << 20;
    constexpr std::int64_t GiB = std::int64_t (1) << 30;
    const juce::Time base (2026, 11, 29, 10, 0, 0);
    struct Dump
    {
        const char* name;
        std::int64_t bytes;
        // Minutes after 10:00, set as the file's modification time; "core" at 30 is therefore
        // expected as core.20261229-103000.
        int minute; // later is newer
    };
    struct Case
    {
        const char* name;
        // Handed to the call as the volume's free space, because sparse files would not change the
        // real figure.
        std::int64_t freeBytes;
        std::vector<Dump> dumps; // "core" is the one the last crash left
        std::vector<const char*> left;
        // Stays empty when the new "core" is itself dropped: it is deleted, not renamed, and so
        // not reported.
        std::vector<const char*> renamed;
    };
    // Dumps are weighed from newest to oldest, and one that does not fit is skipped without ending
    // the search. In the third case 3 GiB and 512 MiB fit, another 1 GiB would make 4.5 GiB and
    // goes, yet the older 10 MiB still fits and stays. In the last case the near-miss names
    // survive at 5 GiB each despite the shortage of space, while core.20261229-100000-3 has the
    // generated form and is removed.
    const Case cases[] = {
        { "all fit", 100 * GiB,
          { { "core", 1 * GiB, 30 }, { "core.20261229-102000", 1 * GiB, 20 }, { "core.20261229-101000", 1 * GiB, 10 } },
          { "core.20261229-101000", "core.20261229-102000", "core.20261229-103000" },
          { "core.20261229-103000" } },
        { "a newest dump past the bound alone is not kept; the older ones stay", 100 * GiB,
          { { "core", 5 * GiB, 30 }, { "core.20261229-102000", 1 * GiB, 20 }, { "core.20261229-101000", 1 * GiB, 10 } },
          { "core.20261229-101000", "core.20261229-102000" },
          {} },
        { "an older one past the bytes in all goes; an older one that still fits stays", 100 * GiB,
          { { "core", 3 * GiB, 30 }, { "core.20261229-102000", 512 * MiB, 20 },
            { "core.20261229-101000-2", 1 * GiB, 10 }, { "core.20261229-100000", 10 * MiB, 0 } },
          { "core.20261229-100000", "core.20261229-102000", "core.20261229-103000" },
          { "core.20261229-103000" } },
        { "none that would leave less than the reserve free", 6 * GiB,
          { { "core", 1 * GiB, 30 }, { "core.20261229-102000", 1 * GiB, 20 }, { "core.20261229-101000", 1 * GiB, 10 } },
          { "core.20261229-102000", "core.20261229-103000" },
          { "core.20261229-103000" } },
        { "a nearly full volume keeps no dump at all", 3 * GiB,
          { { "core", 10 * MiB, 30 }, { "core.20261229-102000", 10 * MiB, 20 } },
          {},
          {} },
        { "only names made here are pruned", 1 * GiB,
          { { "core", 10 * MiB, 30 }, { "core.4242", 5 * GiB, 1 }, { "core.20261229-1010", 5 * GiB, 2 },
            { "core.20261229-101000.gz", 5 * GiB, 3 }, { "core.20261229-101000-x", 5 * GiB, 4 },
            { "core.old.20261229-101000", 5 * GiB, 5 }, { "cores.20261229-101000", 5 * GiB, 6 },
            { "core.20261229-100000-3", 5 * GiB, 7 } },
          { "core.20261229-1010", "core.20261229-101000-x", "core.20261229-101000.gz", "core.4242",
            "core.old.20261229-101000", "cores.20261229-101000" },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir dir;
        for (const auto& d : c.dumps)
            writeSparseDumpAt (dir.file (d.name), d.bytes, base + juce::RelativeTime::minutes (d.minute));

        // Default bounds are used here, so changing those defaults can shift which dumps the table
        // expects to stay.
        const auto renamed = keepEarlierCoreDumpApart (dir.path(), "core", false, CoreDumpBounds {}, c.freeBytes);

        juce::StringArray left, expectedRenamed;
        for (const auto* n : c.left)
            left.add (n);
        for (const auto* n : c.renamed)
            expectedRenamed.add (n);
        // Sorted like the folder listing, so the table may name the survivors in any order; the
        // renamed list is compared as it stands.
        left.sort (false);
        EXPECT_EQ (dumpFolderNames (dir.path()), left) << dumpFolderNames (dir.path()).joinIntoString (" ");
        EXPECT_EQ (renamed, expectedRenamed) << renamed.joinIntoString (" ");
    }
}
