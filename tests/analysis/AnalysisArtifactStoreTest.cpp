/*
 * Exercises the artifact store on real temporary folders: publishing, refusals, the limits of the
 * staging folder, eviction and the check of stored paths. stageWithFiles fills a staging folder,
 * publishStagedArtifact turns it into a generation, and the tests then compare both the returned
 * result and what is on disk. Every test makes its own TempDir, so no store is shared between
 * them. The eviction test calls symlink and so needs a POSIX system.
 */
#include "analysis/AnalysisArtifactStore.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvelo::test
{
namespace
{

const juce::String producer = "tarvelo.analysis.stems";

// Makes a staging folder holding zero-filled files of the given sizes. It uses EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns one.
juce::File stageWithFiles (const AnalysisArtifactStore& store, const juce::String& asset,
                           std::initializer_list<std::pair<const char*, int>> files)
{
    juce::String error;
    const auto staging = store.createStagingDirectory (asset, producer, 1, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    for (const auto& [name, bytes] : files)
    {
        juce::MemoryBlock block ((size_t) bytes, true);
        const auto file = staging.getChildFile (name);
        // An empty file has to go through create(), as replaceWithData with no bytes deletes the
        // file instead of writing it.
        EXPECT_TRUE (bytes == 0 ? file.create().wasOk() : file.replaceWithData (block.getData(), block.getSize()));
    }
    return staging;
}

TEST (AnalysisArtifactStoreTest, PublishesAGenerationWithTheEightLineManifest)
{
    TempDir dir;
    AnalysisArtifactStore store (dir.file ("store").getFullPathName());
    // The id holds a slash, a space, a two-byte letter and a quote. Each becomes one underscore in
    // the folder name, giving "as_set___1": replacement goes by character, not by byte. The
    // manifest keeps the real id.
    const auto asset = juce::String::fromUTF8 ("as/set \xc3\xa9\"1");
    const auto staging = stageWithFiles (store, asset, { { "vocals.wav", 100 }, { "other.wav", 20 } });
    EXPECT_EQ (staging.getParentDirectory(), dir.file ("store/.tmp"));
    EXPECT_TRUE (staging.getFileName().startsWith ("as_set___1-tarvelo_analysis_stems-v1-"));

    // The budget of 1 << 20 bytes is far above the 120 bytes staged, so eviction plays no part
    // here. The empty function at the end means no cancelling.
    const auto result = store.publishStagedArtifact (asset, producer, 1, staging, { "vocals.wav", "other.wav" },
                                                     1 << 20, {});
    ASSERT_TRUE (result.published) << result.error;
    const juce::File generation (result.path);
    EXPECT_EQ (generation.getParentDirectory(), dir.file ("store/as_set___1/tarvelo_analysis_stems/v1/generations"));
    EXPECT_TRUE (generation.getFileName().startsWith ("gen-"));
    EXPECT_EQ (generation.getFileName().length(), 4 + 32);
    // Publishing uses the staging folder up; nothing stays behind under .tmp.
    EXPECT_FALSE (staging.exists());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (generation.getChildFile (artifactManifestFileName).loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (text,
               "{\r\n"
               "  \"schema\": \"tarvelo.analysis.artifact.v1\",\r\n"
               "  \"media_asset_id\": \"as/set \\u00e9\\\"1\",\r\n"
               "  \"producer\": \"tarvelo.analysis.stems\",\r\n"
               "  \"version\": 1,\r\n"
               "  \"required_files\": [\"vocals.wav\", \"other.wav\"],\r\n"
               "  \"files\": [{ \"name\": \"vocals.wav\", \"bytes\": 100 }, { \"name\": \"other.wav\", \"bytes\": 20 }]\r\n"
               "}\r\n");
    // The reported size counts the manifest too: 100 + 20 bytes of audio files plus the manifest's
    // own length.
    EXPECT_EQ (result.bytes, 120 + (juce::int64) bytes.getSize());
    EXPECT_TRUE (validateArtifactDirectory (generation, asset, producer, 1));
    // The folder is intact, yet it must not pass for another version or another asset.
    EXPECT_FALSE (validateArtifactDirectory (generation, asset, producer, 2));
    EXPECT_FALSE (validateArtifactDirectory (generation, "other", producer, 1));
    EXPECT_TRUE (validateArtifactPath (result.path, asset, producer, 1, true));

    // A second publication of the same asset is a second generation.
    const auto again = store.publishStagedArtifact (asset, producer, 1, stageWithFiles (store, asset, { { "a.wav", 5 } }),
                                                    { "a.wav" }, 1 << 20, {});
    ASSERT_TRUE (again.published);
    // The earlier generation stays on disk beside the new one, so a path handed out before remains
    // usable.
    EXPECT_NE (again.path, result.path);
    EXPECT_TRUE (generation.isDirectory());
    // An empty asset id still needs a folder name of its own, which is "empty".
    EXPECT_EQ (store.artifactDirectory ("", producer, 1), dir.file ("store/empty/tarvelo_analysis_stems/v1"));
}

TEST (AnalysisArtifactStoreTest, FailedPublicationsDiscardTheStagingFolder)
{
    TempDir dir;
    AnalysisArtifactStore store (dir.file ("store").getFullPathName());
    struct Case
    {
        juce::StringArray required;
        std::function<bool()> cancel;
        juce::String error;
    };
    // Counts the calls of the last case's cancel function. The first call answers no and the
    // second yes, so that publication passes the first cancel check and stops at the later one.
    int polls = 0;
    // A file of zero bytes is reported as missing, just like one that is not there. Names that
    // would lead out of the folder get an error of their own.
    const std::vector<Case> cases {
        { { "empty.wav" }, {}, "missing required artifact file: empty.wav" },
        { { "gone.wav" }, {}, "missing required artifact file: gone.wav" },
        { { "../x.wav" }, {}, "unsafe artifact file name: ../x.wav" },
        { { ".." }, {}, "unsafe artifact file name: .." },
        { {}, {}, "no required artifact files" },
        { { "full.wav" }, [] { return true; }, "canceled before artifact publish" },
        { { "full.wav" }, [&] { return ++polls >= 2; }, "canceled before artifact replacement" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        // Both files are staged anew for each case, because every failure removes the folder.
        const auto staging = stageWithFiles (store, "a", { { "empty.wav", 0 }, { "full.wav", 10 } });
        const auto result = store.publishStagedArtifact ("a", producer, 1, staging, c.required, 1 << 20, c.cancel);
        EXPECT_FALSE (result.published);
        EXPECT_EQ (result.error, c.error);
        EXPECT_FALSE (staging.exists());
    }
    // Not even an empty asset folder may be left by the seven failures.
    EXPECT_FALSE (dir.file ("store/a").exists());
}

TEST (AnalysisArtifactStoreTest, OnlyFoldersInsideTheStagingFolderAreManaged)
{
    TempDir dir;
    AnalysisArtifactStore store (dir.file ("store").getFullPathName());
    juce::String error;
    // Lets the store create its .tmp folder itself, so the folders below are judged against a real
    // staging area.
    ASSERT_TRUE (store.createStagingDirectory ("a", producer, 1, error).isDirectory());

    // The same folder names under another letter case are other folders on
    // Linux; "." and ".." must not lead out of the staging folder.
    const auto outsides = { dir.file ("store/.tmp"), dir.file ("Store/.tmp/x"), dir.file ("store/.TMP/x"),
                            dir.file ("store/x"), dir.file ("elsewhere") };
    // The staging folder itself is on the list as well: only folders within it may be published or
    // discarded.
    for (const auto& folder : outsides)
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());
        // The file serves as a valid required file, so that the location is the only reason to
        // refuse, and as proof that the refused folder was not emptied.
        folder.getChildFile ("keep.txt").replaceWithText ("x");
        EXPECT_FALSE (store.isManagedStagingDirectory (folder));
        EXPECT_FALSE (store.discardStagingDirectory (folder));
        const auto result = store.publishStagedArtifact ("a", producer, 1, folder, { "keep.txt" }, 1 << 20, {});
        EXPECT_EQ (result.error, "artifact staging directory is outside the managed store");
        EXPECT_TRUE (folder.getChildFile ("keep.txt").existsAsFile());
    }
    // The path starts with the staging folder's name but leads to store/x, so comparing the
    // beginning of the text would not be enough.
    const juce::File dotted (dir.file ("store/.tmp").getFullPathName() + "/../x");
    EXPECT_FALSE (store.isManagedStagingDirectory (dotted));
    // Without a root there is nowhere to stage: the caller gets an invalid File and the reason in
    // error.
    EXPECT_EQ (AnalysisArtifactStore ("").createStagingDirectory ("a", producer, 1, error), juce::File());
    EXPECT_EQ (error, "missing artifact root");
}

TEST (AnalysisArtifactStoreTest, EvictionKeepsTheNewGenerationAndNeverLeavesTheRoot)
{
    TempDir dir;
    AnalysisArtifactStore store (dir.file ("store").getFullPathName());
    std::vector<juce::File> older;
    for (int i = 0; i < 3; ++i)
    {
        const auto result = store.publishStagedArtifact (
            "asset" + juce::String (i), producer, 1,
            stageWithFiles (store, "asset" + juce::String (i), { { "s.wav", 1000 } }), { "s.wav" }, 1 << 30, {});
        ASSERT_TRUE (result.published);
        older.push_back (juce::File (result.path));
        // Age is taken from the manifest's modification time, so setting it back makes asset0
        // three hours old, asset1 two and asset2 one, without waiting.
        juce::File (result.path).getChildFile (artifactManifestFileName)
            .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (3 - i));
    }
    // An outside folder with a manifest, reached through a link under the
    // root, and a link cycle: neither is counted, found or deleted.
    const auto outside = dir.file ("outside");
    ASSERT_TRUE (outside.createDirectory());
    juce::MemoryBlock big ((size_t) 50000, true);
    ASSERT_TRUE (outside.getChildFile ("big.bin").replaceWithData (big.getData(), big.getSize()));
    outside.getChildFile (artifactManifestFileName).replaceWithText ("{}");
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), dir.file ("store/outside-link").getFullPathName().toRawUTF8()), 0);
    // This link leads from inside an asset back to the store's root; a scan that followed it would
    // go round in circles.
    ASSERT_EQ (symlink (dir.file ("store").getFullPathName().toRawUTF8(), dir.file ("store/asset0/cycle").getFullPathName().toRawUTF8()), 0);

    const auto before = store.evictOldGenerations (1 << 30, {});
    // The three artifacts hold 3000 bytes plus small manifests. Following the outside link would
    // add 50000 and break the limit.
    EXPECT_LT (before.bytesBefore, 10000);
    EXPECT_EQ (before.evictedCount, 0);

    // A budget below the new generation alone evicts all the others.
    const auto result = store.publishStagedArtifact ("new", producer, 1, stageWithFiles (store, "new", { { "s.wav", 4000 } }),
                                                     { "s.wav" }, 100, {});
    ASSERT_TRUE (result.published) << result.error;
    // The new artifact of 4000 bytes is itself over the budget of 100 but is kept; only the three
    // older ones go.
    EXPECT_EQ (result.evictedCount, 3);
    // At least 3000, as the manifests of the evicted artifacts count too.
    EXPECT_GE (result.evictedBytes, 3000);
    for (const auto& gone : older)
        EXPECT_FALSE (gone.exists());
    EXPECT_TRUE (outside.getChildFile ("big.bin").existsAsFile());
    EXPECT_TRUE (outside.getChildFile (artifactManifestFileName).existsAsFile());
    EXPECT_TRUE (juce::File (result.path).isDirectory());

    // Oldest first: with room for one old artifact beside the new one, the
    // oldest goes.
    const auto a = store.publishStagedArtifact ("a", producer, 1, stageWithFiles (store, "a", { { "s.wav", 1000 } }), { "s.wav" }, 1 << 30, {});
    juce::File (a.path).getChildFile (artifactManifestFileName).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    const auto b = store.publishStagedArtifact ("b", producer, 1, stageWithFiles (store, "b", { { "s.wav", 1000 } }), { "s.wav" }, 1 << 30, {});
    // The files come to 4000 + 1000 + 1000 bytes and the manifests push the total over 6000.
    // Dropping "a" brings it below, so "b" stays. The second argument names the generation that
    // must be kept.
    const auto stats = store.evictOldGenerations (6000, juce::File (result.path));
    EXPECT_EQ (stats.evictedCount, 1);
    EXPECT_FALSE (juce::File (a.path).exists());
    EXPECT_TRUE (juce::File (b.path).exists());
    EXPECT_EQ (stats.bytesAfter, stats.bytesBefore - stats.evictedBytes);
    // Two artifacts are still on disk, yet the total is reported as 0: a budget of 0 makes the
    // store count nothing.
    EXPECT_EQ (store.evictOldGenerations (0, {}).bytesBefore, 0);
}

TEST (AnalysisArtifactStoreTest, StoredPathsAreCheckedByKind)
{
    TempDir dir;
    const auto plain = dir.file ("plain.bin");
    plain.replaceWithText ("x");
    const auto empty = dir.file ("empty.bin");
    ASSERT_TRUE (empty.create().wasOk());
    // The last argument says which kind is expected: false accepts a file that is not empty, true
    // a folder with a matching manifest.
    EXPECT_TRUE (validateArtifactPath (plain.getFullPathName(), "a", producer, 1, false));
    EXPECT_FALSE (validateArtifactPath (plain.getFullPathName(), "a", producer, 1, true));
    EXPECT_FALSE (validateArtifactPath (empty.getFullPathName(), "a", producer, 1, false));
    EXPECT_FALSE (validateArtifactPath ("", "a", producer, 1, false));
    // Relative paths are refused, since their meaning would depend on the working directory.
    EXPECT_FALSE (validateArtifactPath ("relative/path", "a", producer, 1, false));
    EXPECT_FALSE (validateArtifactPath (dir.file ("missing").getFullPathName(), "a", producer, 1, false));
    // The folder exists but holds no manifest, so being a folder is not enough.
    EXPECT_FALSE (validateArtifactPath (dir.path().getFullPathName(), "a", producer, 1, true));
}

} // namespace
} // namespace tarvelo::test
