/*
 * Checks that a file is replaced as a whole or not at all: the new content goes to a temporary
 * file that is then renamed over the target. The tests compare the target's bytes and the names
 * left in its folder after success, after reported errors and after a write cut short. The
 * cut-short cases run in a forked child, whose wait status tells how the write ended.
 */
#include "platform/AtomicFileWrite.h"
#include "platform/AtomicRename.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tarvelo::platform::writeBytesAtomically;
using tarvelo::platform::writeFileAtomically;
using tarvelo::test::TempDir;

namespace
{
std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString().toStdString();
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Hidden files included: that is where temporary files would hide.
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Directory order is not fixed, so sorting makes the list comparable.
    names.sort (false);
    return names;
}

// Runs a write of `size` bytes over `target` in a child process whose file
// size limit is `limit` bytes. With SIGXFSZ ignored the write gets EFBIG and
// must report failure; otherwise the kernel kills the child mid-write, the
// way a crash would. Returns the child's wait status.
int writeInChildUnderSizeLimit (const juce::File& target, std::size_t size, rlim_t limit, bool ignoreSignal)
{
    // The size limit and the ignored signal are set after the fork and so stay in the child; in
    // the test process they would affect every later test.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (ignoreSignal)
            ::signal (SIGXFSZ, SIG_IGN);
        rlimit rl { limit, limit };
        ::setrlimit (RLIMIT_FSIZE, &rl);
        // Filled with 'n' while the old files hold 'o', so even a partial overwrite would show in
        // the comparison.
        const std::string body (size, 'n');
        juce::String error;
        // Exit code 0 means the write succeeded, 10 that it failed with the expected text, 11 that
        // it failed with another. _exit leaves without running the exit handlers and stream
        // flushes copied from the test process.
        const bool ok = writeBytesAtomically (target, body.data(), body.size(), error);
        ::_exit (ok ? 0 : (error == "could not write file body" ? 10 : 11));
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    // This is the raw status: callers test it with WIFEXITED or WIFSIGNALED before taking a code
    // or signal from it.
    return status;
}
} // namespace

TEST (AtomicFileWriteTest, TextIsWrittenAsUtf8WithCrLfLineEnds)
{
    TempDir dir;
    const auto target = dir.file ("history.txt");
    // A line end that is already CR LF must not gain a second CR: "a\r\nb\n" grows from five bytes
    // to six, for its last line only. The accented letter stays two bytes.
    const struct { const char* text; const char* bytes; } cases[] = {
        { "a\nb", "a\r\nb" },
        { "a\r\nb\n", "a\r\nb\r\n" },
        { "\n\n", "\r\n\r\n" },
        { "no line end", "no line end" },
        { "", "" },
        { "caf\xc3\xa9\n", "caf\xc3\xa9\r\n" },
    };
    // Every round writes the same target, so the first creates it and the rest replace it; the
    // empty text must also clear what the round before left.
    for (auto& c : cases)
    {
        juce::String error;
        ASSERT_TRUE (writeFileAtomically (target, juce::String::fromUTF8 (c.text), error)) << error;
        EXPECT_EQ (bytesOf (target), std::string (c.bytes)) << c.text;
        EXPECT_TRUE (error.isEmpty());
    }
    // Only the target remains: no temporary files beside it.
    EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("history.txt"));
}

TEST (AtomicFileWriteTest, ReplacingKeepsThePermissionsOfTheOldFile)
{
    TempDir dir;
    const auto target = dir.file ("settings.json");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ::chmod (target.getFullPathName().toRawUTF8(), 0600);

    juce::String error;
    ASSERT_TRUE (writeBytesAtomically (target, "new", 3, error)) << error;
    struct stat info {};
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (bytesOf (target), "new");
}

TEST (AtomicFileWriteTest, FailuresReportWhyAndLeaveNothingBehind)
{
    TempDir dir;
    juce::String error;

    // The parent folder is not created on demand, so the system's own error text is expected.
    EXPECT_FALSE (writeFileAtomically (dir.file ("missing/folder/file.txt"), "x", error));
    EXPECT_TRUE (error.containsIgnoreCase ("no such file")) << error;

    // A folder where the file should be: the rename over it fails.
    const auto blocked = dir.file ("blocked.txt");
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (writeFileAtomically (blocked, "x", error));
    EXPECT_EQ (error, "could not rename temp to destination");
    // The folder in the way survives and the temporary file is gone after the failed rename.
    EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("blocked.txt"));
}

TEST (AtomicFileWriteTest, AWriteThatFailsHalfwayLeavesTheOldFileIntact)
{
    TempDir dir;
    const auto target = dir.file ("show.tarvelo");
    const std::string original (4096, 'o');
    ASSERT_TRUE (target.replaceWithData (original.data(), original.size()));

    // The disk "fills" after 8 KiB of a 64 KiB write.
    const int status = writeInChildUnderSizeLimit (target, 65536, 8192, true);
    // An exit code can be read only from a child that exited by itself, so this check comes first.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 10) << "the write must fail with its own error text";
    EXPECT_EQ (bytesOf (target), original);
    EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.tarvelo")) << "the temporary file is removed";
}

TEST (AtomicFileWriteTest, AProcessKilledMidWriteLeavesTheOldFileIntact)
{
    TempDir dir;
    const auto target = dir.file ("show.tarvelo");
    const std::string original (4096, 'o');
    ASSERT_TRUE (target.replaceWithData (original.data(), original.size()));

    // With the signal left at its default the child dies inside the write and cannot tidy up, so
    // this test compares only the target's bytes and not the folder's names.
    const int status = writeInChildUnderSizeLimit (target, 65536, 8192, false);
    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), SIGXFSZ);
    EXPECT_EQ (bytesOf (target), original);
}

TEST (AtomicRenameTest, AFolderIsFlushedWhenItExists)
{
    TempDir dir;
    EXPECT_TRUE (tarvelo::platform::syncFolderToDisk (dir.path()));
    // A folder that cannot be opened must be reported as false, not passed over.
    EXPECT_FALSE (tarvelo::platform::syncFolderToDisk (dir.file ("missing")));
}
