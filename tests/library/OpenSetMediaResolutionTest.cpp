// The resolver over the real library (kind beats order, files that are gone
// or folders), the missing-media count, and the media resolution of an
// opened Set: plan, stage and commit with real files.
#include "LibraryTestSupport.h"
#include "library/MediaLibraryLookup.h"
#include "library/OpenSetMediaResolution.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Each test starts with an empty library and builds its own assets, mostly by SQL, so that it can
// set up states an import would not produce, such as rows for files that are gone.
class OpenSetMediaResolutionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
    }

    // Runs on the library's own connection. The ASSERT leaves only this helper, so the calling
    // test goes on after a failure, which is already recorded.
    void exec (const juce::String& sql)
    {
        ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db) { return db.exec (sql); })) << sql;
    }

    // Variants are inserted in the order given, which lets a test put the less preferred kind
    // first.
    void addAsset (const juce::String& id, std::initializer_list<std::pair<const char*, juce::String>> variants)
    {
        exec ("INSERT INTO media_assets (id, title, date_imported, sample_rate, duration_ms, source_path_key) VALUES ('"
              + id + "', 'T', '2020-01-15T10:00:00.000Z', 44100, 1000, '/keys/" + id + "');");
        // Numbers the variants within an asset to keep their ids apart: the first of
        // media_0000000000a1 becomes var_media_0000000000a10, the second ends in a11.
        int n = 0;
        for (const auto& [type, path] : variants)
            exec ("INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES ('var_" + id
                  + juce::String (n++) + "', '" + id + "', '" + type + "', '" + path + "');");
        // The SQL above goes past the library's cached asset list, so the new asset can't be
        // looked up until the list is read again.
        ASSERT_TRUE (library.reloadAssets());
    }

    // Makes a file that exists but holds no audio, which will do wherever only its presence or its
    // name counts.
    juce::File file (const juce::String& relative)
    {
        auto f = dir.file (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
        return f;
    }

    TempDir dir;
    MediaLibrary library;
};

TEST_F (OpenSetMediaResolutionTest, TheResolverPrefersTheKindAndNeedsAnExistingRegularFile)
{
    const auto copy = file ("copy.wav").getFullPathName();
    const auto source = file ("source.wav").getFullPathName();
    // A directory with an audio file's name: its path exists, so a check for existence alone would
    // take it as playable.
    const auto folder = dir.file ("folder.wav");
    folder.createDirectory();
    // The source comes first and both files exist, yet the copy is expected, so kind decides and
    // not the order of the rows.
    addAsset ("media_0000000000a1", { { "source_reference", source }, { "original_copy", copy } });
    // The preferred copy is gone here, so the resolver has to go on to the source instead of
    // giving up.
    addAsset ("media_0000000000a2", { { "original_copy", dir.file ("gone.wav").getFullPathName() },
                                      { "source_reference", source } });
    // Nothing playable is left: a folder, a thumbnail whose file does exist but whose kind does
    // not count, and an empty path.
    addAsset ("media_0000000000a3", { { "original_copy", folder.getFullPathName() }, { "thumbnail", copy },
                                      { "source_reference", "" } });

    MediaLibraryLookup lookup (library);
    const PlaybackMediaResolver resolver (lookup);
    // The failures are told apart: an asset without a usable variant, an id the library does not
    // know, and no id at all.
    const struct
    {
        const char* id;
        bool ok;
        juce::String path;
        const char* kind;
        const char* reason;
    } cases[] = {
        { "media_0000000000a1", true, copy, "original_copy", "none" },
        { "media_0000000000a2", true, source, "source_reference", "none" },
        { "media_0000000000a3", false, {}, "none", "no_playable_variant" },
        { "media_0000000000ff", false, {}, "none", "unknown_asset" },
        { "", false, {}, "none", "empty_asset_id" },
    };
    for (const auto& c : cases)
    {
        const auto r = resolver.resolve (c.id);
        EXPECT_EQ (r.ok, c.ok) << c.id;
        EXPECT_EQ (r.path, c.path) << c.id;
        EXPECT_EQ (PlaybackMediaResolver::variantKindName (r.kind), c.kind) << c.id;
        EXPECT_EQ (PlaybackMediaResolver::failureReasonName (r.reason), c.reason) << c.id;
    }
    // Numbers outside the enumerations give "none" rather than a read past a table of names.
    EXPECT_EQ (PlaybackMediaResolver::variantKindName (7), "none");
    EXPECT_EQ (PlaybackMediaResolver::failureReasonName (-1), "none");
}

// Counts pads that can't play, by way of the library where it helps: a pad whose own path is gone
// is still fine if an asset made from that path has a file.
TEST_F (OpenSetMediaResolutionTest, TheMissingMediaCountFindsPadsWithoutAPlayableFile)
{
    const auto present = file ("present.wav").getFullPathName();
    const auto twinCopy = file ("twin-copy.wav").getFullPathName();
    addAsset ("media_0000000000a1", { { "original_copy", present } });
    addAsset ("media_0000000000a2", { { "original_copy", dir.file ("gone.wav").getFullPathName() } });
    // Makes this asset the twin of pad 3: its key becomes that pad's lost path, and the statement
    // after it adds a second copy that does exist beside the one that is gone.
    exec ("UPDATE media_assets SET source_path_key = '/old/twin.wav' WHERE id = 'media_0000000000a2';");
    exec ("INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES ('var_t', "
          "'media_0000000000a2', 'original_copy', '" + twinCopy + "');");
    ASSERT_TRUE (library.reloadAssets());

    // Sized at once and never grown, so the pointers collected below stay valid.
    std::vector<Cart> carts (6);
    carts[0].filePath = present, carts[0].mediaAssetId = "media_0000000000a1"; // playable
    carts[1].filePath = "/x.wav", carts[1].mediaAssetId = "media_0000000000ff"; // unknown asset: counted
    carts[2].filePath = present;                                                // plain file that exists
    carts[3].filePath = "/old/twin.wav";                                        // gone, its library twin is not
    carts[4].filePath = "/old/lost.wav";                                        // gone: counted
    // carts[5] has no file: not counted
    std::vector<const Cart*> pointers;
    for (auto& c : carts)
        pointers.push_back (&c);
    const auto candidates = buildCueMediaCandidates (library, pointers);
    // Six pads less the one without a file. The count of 2 then comes from pads 1 and 4.
    EXPECT_EQ (candidates.entries.size(), 5u);
    EXPECT_EQ (countUnplayableCues (candidates, PlaybackMediaResolver::isPlayableFile), 2);
}

// Takes one Set through the whole sequence. Eight pads give one case each for the plan, then the
// relinks are committed, then the staged imports, with one pad changed in between.
TEST_F (OpenSetMediaResolutionTest, ThePlanRelinksImportsAndFindsMissingFilesByNameInTheSearchFolders)
{
    const auto imported = dir.file ("imported.wav");
    ASSERT_TRUE (writeWav (imported, 44100.0, 2, 88200, sine (330.0, 44100.0)));
    const auto assetId = library.importFile (imported, {});
    ASSERT_TRUE (library.isCueMetaReady (assetId)) << library.getLastError();
    const auto libraryCopy = library.findExistingMediaFile (assetId);
    const auto beside = dir.file ("show");
    // Named in another case than the pad's "intro.wav", so the search has to ignore case. It is
    // real audio, two seconds at 44100 Hz, because this match is imported later.
    ASSERT_TRUE (writeWav (beside.getChildFile ("Intro.WAV"), 44100.0, 2, 88200, sine (440.0, 44100.0)));
    file ("show/twice.wav");
    file ("other/twice.wav");
    // These two names differ only in case, so the test needs a file system that tells them apart.
    // Otherwise the second would overwrite the first and leave a single match.
    file ("other/Case.wav");
    file ("other/case.WAV");
    const auto ownFile = file ("own.wav");

    SetModel model;
    // Gives a pad its path and asset id. The tests keep the pad's number rather than the
    // reference, because the plan and the commit also name pads by id.
    const auto add = [&] (int slot, const juce::String& path, const juce::String& asset) -> Cart&
    {
        auto& c = model.getOrCreateCart (0, slot);
        c.assignSource (path, asset);
        return c;
    };
    const int relinkId = add (0, "/elsewhere/copy.wav", assetId).id;
    add (1, libraryCopy, assetId);                           // already linked
    const int introId = add (2, "/gone/intro.wav", {}).id;   // one match, other case
    add (3, "/gone/twice.wav", {});                          // two folders: ambiguous
    add (4, "/gone/case.wav", {});                           // two names in one folder: ambiguous
    add (5, "/gone/nowhere.wav", {});                        // unresolved
    add (6, ownFile.getFullPathName(), {});                  // plain file that exists: fine
    const int ownAssetId = add (7, ownFile.getFullPathName(), "media_0000000000ff").id; // import its own file

    // One folder is listed twice and one does not exist. Were the repeated folder searched twice,
    // intro.wav would have two matches and count as ambiguous.
    const auto plan = planOpenSetMediaResolution (model, library, { beside, dir.file ("other"), beside, dir.file ("none") });
    ASSERT_EQ (plan.relinks.size(), 1u);
    EXPECT_EQ (plan.relinks[0].cartId, relinkId);
    EXPECT_EQ (plan.relinks[0].path, libraryCopy);
    // Jobs follow the slots: slot 2 with the file found by name, then slot 7, whose asset is
    // unknown but whose own file is there.
    ASSERT_EQ (plan.jobs.size(), 2u);
    EXPECT_EQ (plan.jobs[0].cartId, introId);
    EXPECT_EQ (plan.jobs[0].file, beside.getChildFile ("Intro.WAV"));
    // The title comes from the file that was found, not from the pad's path, hence the capital
    // letter.
    EXPECT_EQ (plan.jobs[0].title, "Intro");
    EXPECT_EQ (plan.jobs[1].cartId, ownAssetId);
    // Slots 1 and 6: a pad with an existing plain file counts as linked, although it has no asset.
    EXPECT_EQ (plan.alreadyLinked, 2);
    EXPECT_EQ (plan.ambiguous, 2);
    EXPECT_EQ (plan.unresolved, 1);

    // Relinks first, then the staged import; a pad edited meanwhile is stale.
    std::vector<StagedOpenSetMedia> none;
    // With no staged media this commit only relinks, and its result can be checked apart from the
    // imports.
    const auto relinked = commitOpenSetMediaResolution (model, library, none, plan.relinks);
    EXPECT_EQ (relinked.relinked, 1);
    EXPECT_EQ (model.findCartById (relinkId)->filePath, libraryCopy);

    std::vector<StagedOpenSetMedia> staged;
    for (const auto& job : plan.jobs)
        staged.push_back ({ job, stageOpenSetMedia (library, job, {}) });
    ASSERT_TRUE (staged[0].staged.ok);
    EXPECT_EQ (staged[0].staged.title, "Intro");
    const auto staleFolder = staged[1].staged.assetDirectory;
    // Edits the pad after its file was staged. The commit must notice that the pad no longer holds
    // what the job was planned for.
    model.findCartById (ownAssetId)->assignSource ("/edited.wav", {});
    const auto result = commitOpenSetMediaResolution (model, library, staged, {});
    EXPECT_EQ (result.imported, 1);
    EXPECT_EQ (result.stale, 1);
    // The stale pad is not among the changed ones, so a caller that refreshes by this list leaves
    // it alone.
    EXPECT_EQ (result.changedCartIds, std::vector<int> ({ introId }));
    const auto* intro = model.findCartById (introId);
    EXPECT_TRUE (intro->mediaAssetId.startsWith ("media_"));
    // The pad now plays the library's copy in the uploads folder, not the file found beside the
    // show.
    EXPECT_EQ (intro->filePath, library.findExistingMediaFile (intro->mediaAssetId));
    EXPECT_TRUE (intro->filePath.startsWith (library.getUploadsDirectory().getFullPathName()));
    EXPECT_EQ (intro->name, "Intro");
    EXPECT_FALSE (staleFolder.exists());
    // The later edit wins: the import for this pad is dropped and its path stays as edited.
    EXPECT_EQ (model.findCartById (ownAssetId)->filePath, "/edited.wav");
}

} // namespace
