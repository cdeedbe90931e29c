// The media folder scan: what it finds, in which order, and where it stops.
#include "library/MediaFolderScanner.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

void touch (const juce::File& f)
{
    // The names passed in reach into folders that do not exist yet, such as "sub/d.flac", and
    // writing a file does not make its parents.
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("x");
}

juce::StringArray relativeNames (const MediaFolderScanner::Result& r, const juce::File& root)
{
    // Paths relative to the root keep the expectations free of the temporary folder's name. The
    // order of the result is kept, since the order is part of what is tested.
    juce::StringArray names;
    for (const auto& f : r.files)
        names.add (f.getRelativePathFrom (root));
    return names;
}

TEST (MediaFolderScannerTest, FindsAudioBelowAFolderSortedWithoutCase)
{
    TempDir dir;
    const auto root = dir.file ("music");
    for (const auto* name : { "c.txt", "B.mp3", "a.wav", "sub/d.flac", ".hidden/e.ogg" })
        touch (root.getChildFile (name));
    // A link back to the folder it lies in is never entered.
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);

    MediaFolderScanner scanner (50000, 50000);
    std::vector<std::pair<int, int>> progress;
    const auto r = scanner.scan (root, true, [&] (int folders, int files) { progress.emplace_back (folders, files); });
    // The files were created in another order. "a.wav" comes before "B.mp3" only when case is
    // ignored, because a plain byte order puts capitals first.
    EXPECT_EQ (relativeNames (r, root), juce::StringArray ({ ".hidden/e.ogg", "a.wav", "B.mp3", "sub/d.flac" }));
    EXPECT_EQ (r.unsupportedFiles, 1);
    // Four audio files and "c.txt" make five; the link is counted apart. The three folders are the
    // root, "sub" and ".hidden", so hidden folders are walked too.
    EXPECT_EQ (r.filesSeen, 5);
    EXPECT_EQ (r.foldersScanned, 3);
    EXPECT_EQ (r.skippedLinks, 1);
    EXPECT_FALSE (r.cancelled || r.limitReached);
    EXPECT_EQ (scanner.state.load(), MediaFolderScanner::Finished);
    // Progress is reported once per folder, and the last report already carries the final totals.
    EXPECT_EQ (progress.size(), 3u);
    EXPECT_EQ (progress.back(), std::make_pair (3, 5));

    MediaFolderScanner flat (50000, 50000);
    const auto top = flat.scan (root, false, {});
    EXPECT_EQ (relativeNames (top, root), juce::StringArray ({ "a.wav", "B.mp3" }));
    EXPECT_EQ (top.foldersScanned, 1);
    // The link lies inside "sub", which a flat scan does not enter, so it is not met.
    EXPECT_EQ (top.skippedLinks, 0);

    MediaFolderScanner missing (10, 10);
    EXPECT_TRUE (missing.scan (root.getChildFile ("nowhere"), true, {}).files.isEmpty());
}

TEST (MediaFolderScannerTest, LimitsStopTheWalkWhereTheySay)
{
    TempDir dir;
    const auto ten = dir.file ("ten");
    for (int i = 0; i < 10; ++i)
        touch (ten.getChildFile ("t" + juce::String (i) + ".wav"));
    MediaFolderScanner threeFiles (3, 50000);
    const auto r = threeFiles.scan (ten, true, {});
    EXPECT_TRUE (r.limitReached);
    EXPECT_EQ (r.filesSeen, 3);
    // What was collected before the limit is kept: three of the ten files.
    EXPECT_EQ (r.files.size(), 3);

    // One folder may be listed: the first sub-folder met ends the walk.
    const auto nested = dir.file ("nested");
    touch (nested.getChildFile ("inner/deep.wav"));
    // A limit of 0 acts like 1, because the root itself is listed either way.
    for (const int maxFolders : { 0, 1 })
    {
        MediaFolderScanner scanner (50000, maxFolders);
        const auto s = scanner.scan (nested, true, {});
        EXPECT_TRUE (s.limitReached) << maxFolders;
        EXPECT_EQ (s.foldersScanned, 1);
        EXPECT_TRUE (s.files.isEmpty());

        MediaFolderScanner plain (50000, maxFolders);
        const auto p = plain.scan (ten, true, {});
        // Reaching the folder count is not enough to report a limit. With no sub-folder waiting,
        // the same maximum lets the scan finish with its ten files.
        EXPECT_FALSE (p.limitReached);
        EXPECT_EQ (p.files.size(), 10);
    }
}

TEST (MediaFolderScannerTest, ACancelRequestStopsTheScan)
{
    TempDir dir;
    const auto root = dir.file ("many");
    for (int i = 0; i < 5; ++i)
        touch (root.getChildFile ("f" + juce::String (i) + "/a.wav"));

    MediaFolderScanner before (50000, 50000);
    // A request made before the start holds, because the scan does not clear the flag when it
    // begins.
    before.cancelRequested = true;
    const auto none = before.scan (root, true, {});
    EXPECT_TRUE (none.cancelled);
    EXPECT_EQ (none.foldersScanned, 0);
    EXPECT_EQ (before.state.load(), MediaFolderScanner::Cancelled);

    MediaFolderScanner during (50000, 50000);
    // The request comes from inside the progress callback, after the root and one sub-folder. The
    // root holds no file of its own, so one file has been found by then.
    const auto part = during.scan (root, true, [&] (int folders, int) { if (folders == 2) during.cancelRequested = true; });
    EXPECT_TRUE (part.cancelled);
    EXPECT_EQ (part.foldersScanned, 2);
    EXPECT_EQ (part.files.size(), 1);
    EXPECT_EQ (during.state.load(), MediaFolderScanner::Cancelled);
}

} // namespace
