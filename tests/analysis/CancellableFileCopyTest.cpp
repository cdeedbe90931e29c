#include "analysis/CancellableFileCopy.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvelo::test
{
namespace
{

juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (42);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

TEST (CancellableFileCopyTest, CopiesEveryByteAndEmptyFiles)
{
    TempDir dir;
    for (const size_t size : { (size_t) 0, (size_t) 262144, (size_t) 1000003 })
    {
        SCOPED_TRACE (size);
        const auto source = dir.file ("source-" + juce::String ((int) size) + ".bin");
        const auto copy = dir.file ("new/folder/copy-" + juce::String ((int) size) + ".bin");
        const auto bytes = randomBytes (size);
        // replaceWithData deletes the file for no bytes.
        ASSERT_TRUE (size == 0 ? source.create().wasOk() : source.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (copy.getParentDirectory().createDirectory());
        ASSERT_TRUE (copyFileWithCancel (source, copy, {}));
        juce::MemoryBlock copied;
        ASSERT_TRUE (copy.loadFileAsData (copied));
        EXPECT_EQ (copied, bytes);
    }
}

TEST (CancellableFileCopyTest, CancelAndFailuresAnswerFalse)
{
    TempDir dir;
    const auto source = dir.file ("source.bin");
    const auto bytes = randomBytes (1048576 + 17);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

    // Asked before the files are opened: nothing is made.
    EXPECT_FALSE (copyFileWithCancel (source, dir.file ("never.bin"), [] { return true; }));
    EXPECT_FALSE (dir.file ("never.bin").exists());

    // Asked before every 256 KiB block: the copy stops part-way.
    int asked = 0;
    const auto partial = dir.file ("partial.bin");
    EXPECT_FALSE (copyFileWithCancel (source, partial, [&asked] { return ++asked > 3; }));
    EXPECT_EQ (asked, 4);
    EXPECT_EQ (partial.getSize(), 2 * 262144);

    // Asked once more at the end, after the last block.
    int lastAsk = 0;
    EXPECT_FALSE (copyFileWithCancel (source, dir.file ("late.bin"), [&lastAsk] { return ++lastAsk == 8; }));

    EXPECT_FALSE (copyFileWithCancel (dir.file ("missing.bin"), dir.file ("out.bin"), {}));
    // An endless device behind a link is refused before anything is made.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (dir.file ("zero.wav"), false));
    EXPECT_FALSE (copyFileWithCancel (dir.file ("zero.wav"), dir.file ("zero.copy"), {}));
    EXPECT_FALSE (dir.file ("zero.copy").exists());

    // A named pipe whose writer never comes: the copy waits for it, asking
    // about a cancel as it waits, and a cancel ends it.
    const auto pipe = dir.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    int waits = 0;
    EXPECT_FALSE (copyFileWithCancel (pipe, dir.file ("pipe.copy"), [&waits] { return ++waits > 5; }));
    EXPECT_EQ (waits, 6);

    // A folder where the copy should go cannot be written.
    ASSERT_TRUE (dir.file ("taken").createDirectory());
    EXPECT_FALSE (copyFileWithCancel (source, dir.file ("taken"), {}));
}

} // namespace
} // namespace tarvelo::test
