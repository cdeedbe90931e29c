// Reading a file from outside within a bound: only regular files, opened
// without blocking, never more than one byte past the limit.
#include "platform/BoundedFileRead.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvelo;
using platform::BoundedFileReadStatus;

TEST (BoundedFileReadTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    test::TempDir dir;
    const auto write = [&] (const char* name, std::size_t size)
    {
        const std::string bytes (size, 'x');
        EXPECT_TRUE (dir.file (name).create()); // replaceWithData deletes the file for no bytes
        if (size > 0)
            EXPECT_TRUE (dir.file (name).replaceWithData (bytes.data(), bytes.size()));
        return dir.file (name);
    };
    ASSERT_EQ (::mkfifo (dir.file ("pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (dir.file ("folder").createDirectory());

    const struct
    {
        juce::File file;
        BoundedFileReadStatus status;
        std::size_t bytes;
    } cases[] = {
        { write ("at-limit", 100), BoundedFileReadStatus::ok, 100 },
        { write ("empty", 0), BoundedFileReadStatus::ok, 0 },
        { write ("one-more", 101), BoundedFileReadStatus::tooLarge, 0 },
        { dir.file ("missing"), BoundedFileReadStatus::notRegularFile, 0 },
        { dir.file ("folder"), BoundedFileReadStatus::notRegularFile, 0 },
        // No writer holds the FIFO: a blocking open would wait for ever.
        { dir.file ("pipe"), BoundedFileReadStatus::notRegularFile, 0 },
        { juce::File ("/dev/zero"), BoundedFileReadStatus::notRegularFile, 0 },
    };
    for (const auto& c : cases)
    {
        std::string bytes = "left over";
        EXPECT_EQ (platform::readRegularFileBounded (c.file, 100, bytes), c.status) << c.file.getFullPathName();
        EXPECT_EQ (bytes.size(), c.bytes) << c.file.getFullPathName();
    }
}

TEST (BoundedFileReadTest, AFileThatHoldsMoreThanItsSizeSaysStopsOneBytePastTheLimit)
{
    // A /proc file reports size 0 and then reads as much as it holds, like a
    // file that grows while it is read.
    const juce::File maps ("/proc/self/maps");
    std::string bytes;
    EXPECT_EQ (platform::readRegularFileBounded (maps, 10, bytes), BoundedFileReadStatus::tooLarge);
    EXPECT_TRUE (bytes.empty());
    EXPECT_EQ (platform::readRegularFileBounded (maps, 1 << 20, bytes), BoundedFileReadStatus::ok);
    EXPECT_GT (bytes.size(), 10u);
}
