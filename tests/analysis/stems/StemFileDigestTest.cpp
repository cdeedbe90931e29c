/*
 * Checks the file digest against the system's sha256sum tool and against known digests, with and
 * without a cancel callback. It then checks that a cancel, a missing file and a folder each give
 * an empty string, and that the canceled flag tells the first from the second.
 */
#include "analysis/stems/StemFileDigest.h"
#include "platform/Sha256.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{
namespace
{

juce::String sha256sumOf (const juce::File& file)
{
    const auto result = runCommand ({ "sha256sum", file.getFullPathName().toStdString() }, false);
    EXPECT_EQ (result.exitCode, 0);
    // The tool prints the digest, a blank and the file name; only the part before the first blank
    // is kept.
    return juce::String (result.output).upToFirstOccurrenceOf (" ", false, false);
}

TEST (StemFileDigestTest, DigestEqualsSha256sumForEmptyAndMultiBlockFiles)
{
    TempDir dir;
    const auto empty = dir.file ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    const auto big = dir.file ("big.bin");
    // 3 MiB plus 12,345 bytes, 3,158,073 in all, so the length is no round multiple of a block.
    juce::MemoryBlock bytes ((size_t) (3 << 20) + 12345);
    juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (big.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_EQ (computeFileSha256 (empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const auto& file : { empty, big })
    {
        // Starts as true to show that the call itself clears the flag.
        bool canceled = true;
        const auto withCancel = computeFileSha256 (file, [] { return false; }, canceled);
        EXPECT_FALSE (canceled);
        EXPECT_EQ (withCancel, sha256sumOf (file));
        EXPECT_EQ (computeFileSha256 (file), withCancel);
    }
    EXPECT_EQ (sha256OfBytes ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST (StemFileDigestTest, CancelStopsTheReadAndGivesNoDigest)
{
    TempDir dir;
    const auto big = dir.file ("big.bin");
    juce::MemoryBlock bytes ((size_t) 8 << 20);
    ASSERT_TRUE (big.replaceWithData (bytes.getData(), bytes.getSize()));

    int polls = 0;
    bool canceled = false;
    EXPECT_TRUE (computeFileSha256 (big, [&] { return ++polls >= 2; }, canceled).isEmpty());
    EXPECT_TRUE (canceled);
    EXPECT_LE (polls, 3); // stopped at the first block, not after all eight

    canceled = false;
    EXPECT_TRUE (computeFileSha256 (big, [] { return true; }, canceled).isEmpty());
    EXPECT_TRUE (canceled);

    // A missing file also gives no digest, but it must not be reported as a cancel.
    canceled = true;
    EXPECT_TRUE (computeFileSha256 (dir.file ("missing.bin"), [] { return false; }, canceled).isEmpty());
    EXPECT_FALSE (canceled);
    EXPECT_TRUE (computeFileSha256 (dir.path()).isEmpty());
}

} // namespace
} // namespace tarvelo::test
