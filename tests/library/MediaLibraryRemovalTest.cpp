// Set usage, the three removals, tombstones, and the orphan purge with its
// guards: staged imports, fresh folders of another instance, folders outside
// the library's naming rule, and paths that would lead out of the uploads
// folder.
#include "LibraryTestSupport.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The ids are "media_" and twelve hex digits, the form the purge test below relies on: a folder
// there with a suffix that is not hex is left alone.
constexpr const char* assetA = "media_00000000000a";
constexpr const char* assetB = "media_00000000000b";

// The database lives under "Tarvelo" and the managed copies under the sibling "Uploads", both
// inside one temporary directory. The helpers write rows and folders separately, so a test can put
// database and disk out of step on purpose, and can place a file just outside the uploads folder
// to see that it survives.
class MediaLibraryRemovalTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }
    juce::File uploads() const { return dir.file ("Uploads"); }

    // A library on its own uploads folder holding the rows of `sql`.
    void openWith (MediaLibrary& library, const juce::String& sql)
    {
        // Both libraries get the override before they open, so neither works on the default
        // uploads folder.
        library.setUploadsDirectoryOverride (uploads());
        {
            // The maker only creates the tables. It is closed again before sqlite3 writes, and the
            // library under test opens last so that it loads the new rows.
            MediaLibrary maker;
            maker.setUploadsDirectoryOverride (uploads());
            ASSERT_TRUE (maker.open (root())) << maker.getLastError();
            ASSERT_TRUE (maker.close());
        }
        if (sql.isNotEmpty())
        {
            // A failing ASSERT leaves openWith only. The calling test is marked as failed but runs
            // on with a library that was not opened.
            ASSERT_TRUE (sqliteRun (db(), sql));
        }
        ASSERT_TRUE (library.open (root())) << library.getLastError();
    }

    // An asset row imported in January 2020, with its folder and one file.
    juce::String assetSql (const juce::String& id, const juce::String& parent = {})
    {
        // The folder 2020/01 matches the year and month of date_imported in the row below.
        // Changing one without the other would leave the row without its files.
        const auto folder = uploads().getChildFile ("2020/01").getChildFile (id);
        // The folder is made as soon as the string is built, even if the SQL is never run. Callers
        // pass this as an argument to openWith, so the folders exist before any library opens.
        folder.createDirectory();
        folder.getChildFile ("original.wav").replaceWithText ("x");
        return "INSERT INTO media_assets (id, title, original_source_path, duration_ms, sample_rate, channels,"
               " date_imported, parent_folder_path, source_path_key) VALUES ('"
               + id + "', 'T', '/src/" + id + ".wav', 1000, 44100, 2, '2020-01-15T10:00:00.000Z', '" + parent
               + "', '/src/" + id + ".wav');";
    }

    // The slot is the position in the list and counts on over empty ids: A, "" and B get slots 0,
    // 1 and 2. Each entry goes to the same bank, so an id listed twice stands for two pads of one
    // bank.
    static std::vector<MediaLibrary::SetMediaUsageEntry> uses (std::initializer_list<const char*> ids)
    {
        std::vector<MediaLibrary::SetMediaUsageEntry> rows;
        int slot = 0;
        for (const auto* id : ids)
            rows.push_back ({ id, "bank_1", "Bank One", slot++ });
        return rows;
    }

    // Reduces the tombstones to their ids, in the order the library gives them, so that a test can
    // compare them with a plain list.
    static juce::StringArray purgeableIds (MediaLibrary& library)
    {
        juce::StringArray ids;
        for (const auto& t : library.getPurgeableTombstones())
            ids.add (t.assetId);
        return ids;
    }

    // Backdates a folder and everything in it by two hours.
    static void makeOld (const juce::File& folder)
    {
        // Call this after the last file is written, because creating an entry sets the folder's
        // own time back to now. Two hours is enough for the purge: it deletes the backdated orphan
        // and spares the folder that was just made.
        const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2.0);
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (old);
        folder.setLastModificationTime (old);
    }

    TempDir dir;
};

TEST_F (MediaLibraryRemovalTest, ATombstoneBecomesPurgeableOnlyWhenNoSetAndNoDeckRowNamesIt)
{
    // Two holders keep a tombstone from being purged, Set usage and deck rows. The test releases
    // them one at a time and looks at the purgeable list after each step.
    MediaLibrary library;
    openWith (library, assetSql (assetA) + assetSql (assetB)
                           + "INSERT INTO deck_queue (id, position, media_asset_id) VALUES (1, 0, '" + assetA + "');");

    // set_1 uses A in slots 0 and 2 and B in slot 1, and set_2 uses A once. That makes three usage
    // rows for A but only two Sets.
    ASSERT_TRUE (library.replaceSetMediaUsage ("set_1", "Show", "/sets/Show.tarvelo", uses ({ assetA, assetB, assetA })));
    ASSERT_TRUE (library.replaceSetMediaUsage ("set_2", "Rehearsal", "/sets/R.tarvelo", uses ({ assetA })));
    const auto sets = library.getSetsUsingAsset (assetA);
    ASSERT_EQ (sets.size(), 2u);
    // Rehearsal comes first although it was written second.
    EXPECT_EQ (sets[0].setName, "Rehearsal");
    // A sits in two slots of the same bank, and the bank is named once.
    EXPECT_EQ (sets[1].bankNames, juce::StringArray ({ "Bank One" }));

    // This removal takes the asset out of the list and leaves a tombstone. The folder and the
    // usage rows stay, as the checks below show.
    ASSERT_TRUE (library.removeAssetWithTombstone (assetA)) << library.getLastError();
    ASSERT_TRUE (library.removeAssetWithTombstone (assetB)) << library.getLastError();
    EXPECT_TRUE (library.hasTombstone (assetA));
    EXPECT_FALSE (library.findAssetById (assetA).has_value());
    EXPECT_TRUE (uploads().getChildFile ("2020/01").getChildFile (assetA).isDirectory());
    EXPECT_EQ (library.getMediaUsageRows (assetA).size(), 3u); // the Sets keep pointing at it
    // The asset is no longer listed, so a second removal is an error and not a quiet success.
    EXPECT_FALSE (library.removeAssetWithTombstone (assetA));
    EXPECT_EQ (library.getLastError(), juce::String ("Asset not found: ") + assetA);

    // Nothing can be purged yet: A is held by both Sets and the deck row, B by set_1.
    EXPECT_TRUE (purgeableIds (library).isEmpty());
    // The call replaces the rows of set_1 as a whole, so leaving B out of the new list releases
    // it.
    ASSERT_TRUE (library.replaceSetMediaUsage ("set_1", "Show", "/sets/Show.tarvelo", uses ({ assetA })));
    EXPECT_EQ (purgeableIds (library), juce::StringArray ({ assetB }));
    // With both Sets cleared, the deck row alone still holds A.
    ASSERT_TRUE (library.clearSetMediaUsage ("set_1"));
    ASSERT_TRUE (library.clearSetMediaUsage ("set_2"));
    EXPECT_EQ (purgeableIds (library), juce::StringArray ({ assetB }));
    // The row is deleted by sqlite3 while the library stays open. The next answer reflects it, so
    // the purgeable list is read from the database and not from memory.
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM deck_queue;"));
    EXPECT_EQ (purgeableIds (library).size(), 2);
    EXPECT_TRUE (library.deleteTombstone (assetA));
    EXPECT_EQ (library.getTombstonedAssetIds(), juce::StringArray ({ assetB }));
}

TEST_F (MediaLibraryRemovalTest, AUsageRewriteWithAFailingRowKeepsTheOldRowsAndAnswersFalse)
{
    MediaLibrary library;
    // The trigger makes one chosen insert fail, which lets the test stop a rewrite after its first
    // row has gone in.
    openWith (library, assetSql (assetA)
                           + "CREATE TRIGGER refuse_bad BEFORE INSERT ON set_media_usage WHEN NEW.media_asset_id = 'bad'"
                             " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");

    auto withEmpty = uses ({ assetA, "", assetB });
    // The row with the empty id is dropped without failing the call, and B keeps slot 2 instead of
    // moving up to 1.
    ASSERT_TRUE (library.replaceSetMediaUsage ("set_1", "Show", "/sets/Show.tarvelo", withEmpty));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(media_asset_id || ':' || slot, ',') FROM set_media_usage;"),
               juce::String (assetA) + ":0," + assetB + ":2");

    // A is inserted before "bad" is refused. The count of 2 below shows that the old rows were
    // neither deleted nor mixed with the new one, so delete and inserts stand or fall together.
    EXPECT_FALSE (library.replaceSetMediaUsage ("set_1", "Show", "/sets/Show.tarvelo", uses ({ assetA, "bad" })));
    EXPECT_TRUE (library.getLastError().startsWith ("Set media usage insert failed: ")) << library.getLastError();
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM set_media_usage WHERE stable_set_id = 'set_1';"), "2");
    // An empty Set id is refused, even with rows that are otherwise valid.
    EXPECT_FALSE (library.replaceSetMediaUsage ("", "Show", "/sets/Show.tarvelo", uses ({ assetA })));
}

TEST_F (MediaLibraryRemovalTest, TheHardDeleteTakesUsageAndFilesButAFolderRemovalLeavesUsage)
{
    MediaLibrary library;
    openWith (library, assetSql (assetA, "/Music/Live") + assetSql (assetB, "/Music/Live")
                           + assetSql ("media_00000000000c", "/Music/Other"));
    ASSERT_TRUE (library.replaceSetMediaUsage ("set_1", "Show", "/s.tarvelo", uses ({ assetA, assetB })));

    // With true the copy on disk goes as well. Unlike the tombstone removal, this also deletes the
    // usage rows.
    ASSERT_TRUE (library.deleteAsset (assetA, true)) << library.getLastError();
    EXPECT_FALSE (uploads().getChildFile ("2020/01").getChildFile (assetA).exists());
    EXPECT_TRUE (library.getMediaUsageRows (assetA).empty());

    // The folder is matched with its case, so "/music/live" finds nothing.
    EXPECT_EQ (library.removeAssetsUnderFolder ("/music/live", true).removed, 0);
    // A is already gone, so only B is left under this folder. The asset under "/Music/Other" is
    // the one still counted at the end.
    const auto removal = library.removeAssetsUnderFolder ("/Music/Live", true);
    EXPECT_EQ (removal.removed, 1);
    EXPECT_EQ (removal.notRemoved, 0);
    EXPECT_FALSE (uploads().getChildFile ("2020/01").getChildFile (assetB).exists());
    // The usage row of B outlives its asset here, whereas deleteAsset took the usage of A with it.
    EXPECT_EQ (library.getMediaUsageRows (assetB).size(), 1u);
    EXPECT_EQ (library.getAssetCount(), 1u);
}

// The roll-back of an import: each listed asset goes with its copy, once;
// empty and unknown ids are skipped, and what is not listed stays.
TEST_F (MediaLibraryRemovalTest, DeletingByIdTakesOnlyListedAssetsWithTheirFiles)
{
    MediaLibrary library;
    // openWith is not needed, because this test writes no rows by hand: the imports create rows,
    // ids and folders.
    library.setUploadsDirectoryOverride (uploads());
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    juce::StringArray ids;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        const auto source = dir.file (name);
        ASSERT_TRUE (writeWav (source, 44100.0, 1, 22050, sine (440.0, 44100.0)));
        ids.add (library.importFile (source, {}));
        ASSERT_TRUE (ids.strings.getLast().isNotEmpty()) << library.getLastError();
    }
    // Both paths are asked for before the deletion, since the library cannot look up the file of
    // an asset it no longer lists.
    const auto keptFile = juce::File (library.findExistingMediaFile (ids[2]));
    const auto goneFolder = juce::File (library.findExistingMediaFile (ids[0])).getParentDirectory();
    ASSERT_TRUE (goneFolder.isDirectory());

    // Five entries give 2: ids[0] and ids[1] count once each, while the empty id, the unknown id
    // and the repeated ids[0] add nothing.
    EXPECT_EQ (library.deleteAssetsById ({ ids[0], "", "media_0000000000ff", ids[1], ids[0] }), 2);
    EXPECT_EQ (library.getAssetCount(), 1u);
    EXPECT_FALSE (goneFolder.exists());
    EXPECT_TRUE (keptFile.existsAsFile());
    EXPECT_EQ (sqliteAnswer (db(), "SELECT id FROM media_assets;"), ids[2]);
    EXPECT_EQ (library.deleteAssetsById ({}), 0);
}

// A folder removal whose DELETE fails for some rows (a trigger refuses
// them, as a constraint or a damaged page would) deletes the copies of the
// rows that went only, and reports the rest.
TEST_F (MediaLibraryRemovalTest, AFolderRemovalKeepsTheCopyOfEveryRowItCouldNotDelete)
{
    // Each row is one run with its own trigger. refusedWhen is SQL pasted after WHEN, so "1"
    // refuses every delete and "0" refuses none.
    struct Row
    {
        const char* refusedWhen; // the trigger's condition
        bool withCopies;
        int removed, notRemoved;
        bool aKept, bKept;
    };
    // In the first row A is refused and B goes with its copy. The second has the same refusal but
    // leaves copies alone, so both folders stay although B is no longer listed.
    const Row rows[] = {
        { "OLD.id = 'media_00000000000a'", true, 1, 1, true, false },
        { "OLD.id = 'media_00000000000a'", false, 1, 1, true, true },
        { "1", true, 0, 2, true, true },
        { "0", true, 2, 0, false, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.refusedWhen) + (row.withCopies ? " copies deleted" : " copies kept"));
        // The runs share one fixture, so uploads and database are both wiped. A trigger or folder
        // left from the run before would change the counts.
        uploads().deleteRecursively();
        root().deleteRecursively();
        {
            // The inner scope closes the library before sqlite3 reads the file below and before
            // the next run deletes it.
            MediaLibrary library;
            openWith (library, assetSql (assetA, "/Music/Live") + assetSql (assetB, "/Music/Live")
                                   + "CREATE TRIGGER refuse_delete BEFORE DELETE ON media_assets WHEN "
                                   + row.refusedWhen + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
            const auto removal = library.removeAssetsUnderFolder ("/Music/Live", row.withCopies);
            EXPECT_EQ (removal.removed, row.removed);
            EXPECT_EQ (removal.notRemoved, row.notRemoved);
            // A partly failed removal is visible both in the counts and in the last error, which
            // carries the trigger's own text.
            if (row.notRemoved > 0)
            {
                EXPECT_TRUE (library.getLastError().contains ("refused by test")) << library.getLastError();
            }
            // A survives under each condition but "0". The literal is wrapped in a juce::String
            // because comparing two char pointers would compare addresses, not text.
            EXPECT_EQ (library.findAssetById (assetA).has_value(), row.refusedWhen != juce::String ("0"));
            EXPECT_TRUE (library.close());
        }
        const auto copyOf = [&] (const char* id) { return uploads().getChildFile ("2020/01").getChildFile (id); };
        EXPECT_EQ (copyOf (assetA).isDirectory(), row.aKept);
        EXPECT_EQ (copyOf (assetB).isDirectory(), row.bKept);
        // Every row still listed keeps its copy.
        const auto listed = juce::StringArray::fromTokens (sqliteAnswer (db(), "SELECT group_concat(id, ' ') FROM media_assets;"),
                                                           false);
        // When both rows are gone the answer is empty and the loop has nothing to check. The ids
        // hold no blanks, so splitting on them is exact.
        for (const auto& id : listed)
            EXPECT_TRUE (copyOf (id.toRawUTF8()).isDirectory()) << id;
    }
}

TEST_F (MediaLibraryRemovalTest, AnIdOrStoredFolderThatLeadsOutOfTheUploadsFolderDeletesNothing)
{
    // The folder stands beside Uploads. From Uploads/2020/01 three steps up reach the temporary
    // directory, so "../../../victim" lands exactly here.
    const auto victim = dir.file ("victim");
    victim.createDirectory();
    victim.getChildFile ("keep.txt").replaceWithText ("keep");

    MediaLibrary library;
    // An asset row of a restored backup whose id climbs out of the uploads folder.
    openWith (library, "INSERT INTO media_assets (id, title, date_imported) VALUES ('../../../victim', 'T',"
                       " '2020-01-15T10:00:00.000Z');");
    // The row is loaded with its odd id unchanged, so the protection has to act when files are
    // deleted.
    ASSERT_TRUE (library.findAssetById ("../../../victim").has_value());
    // The answer is not checked on purpose: what counts is that the file outside is still there.
    library.deleteAsset ("../../../victim", true);
    EXPECT_TRUE (victim.getChildFile ("keep.txt").existsAsFile());

    // The first path climbs three levels from the month folder, the second climbs four from an
    // asset folder, and the third names the outside folder directly.
    for (const auto& crafted : { uploads().getFullPathName() + "/2020/01/../../../victim",
                                 uploads().getFullPathName() + "/2020/01/media_00000000000a/../../../../victim",
                                 victim.getFullPathName() })
        EXPECT_FALSE (library.deleteManagedAssetFolder (juce::File (crafted))) << crafted;
    EXPECT_TRUE (victim.getChildFile ("keep.txt").existsAsFile());

    // A link named like an asset folder, pointing out: the link's target is judged.
    const auto month = uploads().getChildFile ("2020/02");
    month.createDirectory();
    // The link stands in a year and month folder and has a valid asset name, so a check of the
    // path text alone would accept it.
    ASSERT_TRUE (victim.createSymbolicLink (month.getChildFile ("media_0000000000ff"), true));
    EXPECT_FALSE (library.deleteManagedAssetFolder (month.getChildFile ("media_0000000000ff")));
    EXPECT_TRUE (victim.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (MediaLibraryRemovalTest, TheOrphanPurgeDeletesOnlyOldUnclaimedAssetFoldersOfTheLibrary)
{
    MediaLibrary library;
    // A has a row and B only a tombstone, so the two folders are claimed in different ways. The
    // tombstone's folder column is empty, so the id must be enough to spare B.
    openWith (library, assetSql (assetA) + "INSERT INTO removed_media_assets VALUES ('media_00000000000b', '', '');");
    uploads().getChildFile ("2020/01/media_00000000000b").createDirectory();

    // The file's size is given, so the bytes freed can be checked exactly.
    const auto make = [this] (const juce::String& relative, int bytes)
    {
        const auto folder = uploads().getChildFile (relative);
        folder.createDirectory();
        folder.getChildFile ("original.wav").replaceWithText (juce::String::repeatedString ("x", bytes));
        return folder;
    };
    // This is the only folder that meets each condition for deletion. Its 1000 bytes differ from
    // the 10 of the others, so a wrong deletion would also show in the sum.
    const auto orphan = make ("2020/01/media_0000000000c1", 1000);
    // Each of the next four breaks a single condition: the place, the hex suffix, the year folder,
    // and the age.
    const auto operatorOwn = make ("Artist/Album/media_0000000000c2", 10);
    const auto badName = make ("2020/01/media_notahexname", 10);
    const auto badYear = make ("20x0/01/media_0000000000c3", 10);
    const auto freshFromAnotherInstance = make ("2020/01/media_0000000000c4", 10);
    for (const auto& folder : { orphan, operatorOwn, badName, badYear })
        makeOld (folder);
    // The claimed folders are backdated too. Otherwise their age would spare them and the test
    // would say nothing about tombstones and rows.
    makeOld (uploads().getChildFile ("2020/01/media_00000000000b"));
    makeOld (uploads().getChildFile ("2020/01").getChildFile (assetA));

    // A staged import of this library, backdated: only the staging list spares it.
    const auto source = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (source, 44100.0, 1, 44100, sine (440.0, 44100.0)));
    auto staged = library.stageImport (source, {}, {});
    ASSERT_TRUE (staged.ok);
    makeOld (staged.assetDirectory);

    const auto result = library.purgeOrphanedAssetDirectories();
    EXPECT_EQ (result.foldersRemoved, 1);
    EXPECT_EQ (result.bytesFreed, 1000);
    EXPECT_FALSE (orphan.exists());
    for (const auto& kept : { operatorOwn, badName, badYear, freshFromAnotherInstance, staged.assetDirectory,
                              uploads().getChildFile ("2020/01/media_00000000000b"),
                              uploads().getChildFile ("2020/01").getChildFile (assetA) })
        EXPECT_TRUE (kept.isDirectory()) << kept.getFullPathName();
    // The size after the purge covers what is left in the uploads folder, spared folders included.
    EXPECT_EQ (result.bytesAfter, library.getUploadsSizeBytes());
    EXPECT_GT (result.bytesAfter, 0);

    // Committed, the folder belongs to an asset; discarded, it is gone.
    ASSERT_FALSE (library.commitStagedImport (staged).isEmpty()) << library.getLastError();
    EXPECT_FALSE (library.isStagingFolder (staged.assetDirectory));
    auto second = library.stageImport (source, {}, {});
    EXPECT_TRUE (library.isStagingFolder (second.assetDirectory));
    // The call is static and gets only the staged import, yet the library must stop listing the
    // folder as staging afterwards.
    MediaLibrary::discardStagedImport (second);
    EXPECT_EQ (library.purgeOrphanedAssetDirectories().foldersRemoved, 0);
    EXPECT_FALSE (library.isStagingFolder (second.assetDirectory));
}

TEST_F (MediaLibraryRemovalTest, ThePurgeRefusesWhenMediaDbCannotBeRead)
{
    MediaLibrary library;
    openWith (library, {});
    const auto orphan = uploads().getChildFile ("2020/01/media_0000000000c1");
    orphan.createDirectory();
    // Without backdating, the folder's age alone would keep it and the refusal would go untested.
    makeOld (orphan);
    // The table is dropped through the library's own connection, so the library stays open while
    // the read of tombstone ids fails. With an incomplete list of claimed ids a claimed folder
    // would look like an orphan, so nothing may be deleted.
    ASSERT_TRUE (library.withConnection ([] (SQLiteDatabase& db) { return db.exec ("DROP TABLE removed_media_assets;"); }));
    EXPECT_EQ (library.purgeOrphanedAssetDirectories().foldersRemoved, 0);
    EXPECT_TRUE (orphan.isDirectory());
    EXPECT_TRUE (library.getLastError().startsWith ("Orphan scan id read failed: "));
}

} // namespace
