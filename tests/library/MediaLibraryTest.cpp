// The media library object: opening and its failures, the asset list and
// its lookups, keys, folders and identifiers, variant lookups, exact-length
// bookkeeping and the statement helpers.
#include "LibraryTestSupport.h"
#include "library/AssetCacheAppendGuard.h"
#include "library/PendingExactLengthRollback.h"

#include "audio/decode/ExactAudioLength.h"
#include "library/MediaTimestamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The tests here mostly fill a database from outside and then look at what a library object makes
// of it. db() names the same file for both sides.
class MediaLibraryTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // A current file holding the rows of `sql`, opened by `library`.
    void openWith (MediaLibrary& library, const juce::String& sql)
    {
        {
            // A first library makes the tables and closes again, so the rows go into a file nobody
            // holds. `library` then meets them in its own open(), which is what loads the asset
            // list and the known exact lengths.
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (root())) << maker.getLastError();
            ASSERT_TRUE (maker.close());
        }
        if (sql.isNotEmpty())
        {
            // A failed ASSERT leaves only this helper, not the test that called it; the test then
            // goes on with a library that is not open.
            ASSERT_TRUE (sqliteRun (db(), sql));
        }
        ASSERT_TRUE (library.open (root())) << library.getLastError();
    }

    TempDir dir;
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<juce::String> idsOf (const std::vector<MediaLibrary::Asset>& assets)
{
    std::vector<juce::String> ids;
    for (const auto& a : assets)
        ids.push_back (a.id);
    return ids;
}

// The values are pasted in unescaped, so none may hold a single quote. The closing semicolon lets
// several of these be joined into one script.
juce::String variantSql (const juce::String& id, const juce::String& assetId, const juce::String& type,
                         const juce::String& path)
{
    return "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES ('" + id + "', '" + assetId
           + "', '" + type + "', '" + path + "');";
}
} // namespace

TEST_F (MediaLibraryTest, FirstStartMakesTheFoldersAVersion15FileAndAnEmptyList)
{
    ASSERT_FALSE (root().exists());
    MediaLibrary library;
    LibraryChangeCounter changes;
    // The listener joins before open(), so the count of 1 below covers the whole of it: making
    // folders, tables and the list is announced once, not step by step.
    library.addChangeListener (&changes);

    ASSERT_TRUE (library.open (root())) << library.getLastError();
    EXPECT_TRUE (library.isOpen());
    EXPECT_TRUE (root().getChildFile ("uploads/media").isDirectory());
    EXPECT_EQ (library.getUploadsDirectory(), root().getChildFile ("uploads/media"));
    EXPECT_EQ (library.getDatabaseFile(), db());
    EXPECT_EQ (schemaStamp (db()), "15");
    EXPECT_TRUE (library.getAssets().empty());
    EXPECT_EQ (library.getLastError(), "");

    deliverLibraryMessages();
    EXPECT_EQ (changes.count, 1);
    library.removeChangeListener (&changes);
}

// Each failed open names its step, keeps the file it could not use and the
// reason (SQLite's own for a "media.db" that is no database, read before the
// refused connection closed), leaves the library closed and the file as it
// was.
TEST_F (MediaLibraryTest, OpenFailuresNameTheirStepAndLeaveTheLibraryClosed)
{
    const auto blocker = dir.file ("blocker.txt");
    const juce::String notADatabase ("this is not a database, only some text in its place");
    // One row for each step that can fail. `error` is the whole message for the user, while
    // `failedFile` and `reason` are the parts getOpenFailure() must keep apart.
    const struct
    {
        const char* name;
        std::function<void()> prepare;
        juce::File root, uploadsOverride;
        juce::String error;
        juce::File failedFile;
        juce::String reason;
    } cases[] = {
        { "root is a file", [&] { blocker.replaceWithText ("x"); }, blocker, {},
          "Could not create " + blocker.getFullPathName(), blocker, "the folder could not be created" },
        { "uploads is a file", [&] { root().createDirectory(); blocker.replaceWithText ("x"); }, root(), blocker,
          "Could not create " + blocker.getFullPathName(), blocker, "the folder could not be created" },
        { "media.db is a folder", [&] { db().createDirectory(); }, root(), {},
          "Could not open " + db().getFullPathName() + ": database not open", db(), "database not open" },
        { "media.db is text", [&] { root().createDirectory(); db().replaceWithText (notADatabase); }, root(), {},
          "Could not open " + db().getFullPathName() + ": file is not a database", db(), "file is not a database" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one folder, so it is wiped between them. That is why `prepare` is a
        // function run after the wipe and not work done while the table is built.
        dir.path().deleteRecursively();
        dir.path().createDirectory();
        c.prepare();
        // Stays empty in all cases but the last, since a missing file and a folder both fail
        // existsAsFile(). The checks at the end of the loop therefore run only for the text file.
        const auto textBefore = db().existsAsFile() ? db().loadFileAsString() : juce::String();
        MediaLibrary library;
        EXPECT_FALSE (library.getOpenFailure().happened());
        // Three cases pass an empty File. That counts as no override and is no failure in itself:
        // the two "media.db" cases still get as far as the database.
        library.setUploadsDirectoryOverride (c.uploadsOverride);
        EXPECT_FALSE (library.open (c.root));
        EXPECT_EQ (library.getLastError(), c.error);
        EXPECT_FALSE (library.isOpen());
        EXPECT_TRUE (library.getOpenFailure().happened());
        EXPECT_EQ (library.getOpenFailure().file, c.failedFile);
        EXPECT_EQ (library.getOpenFailure().reason, c.reason);
        // Calls on a closed library must come back empty or false. They may change the last error,
        // which is why the reason is kept apart from it and checked again after them.
        EXPECT_TRUE (library.getVariants ("media_000000000001").empty());
        EXPECT_FALSE (library.reloadAssets());
        // Later calls on the closed library keep why its open failed.
        EXPECT_EQ (library.getOpenFailure().reason, c.reason);
        if (textBefore.isNotEmpty())
        {
            EXPECT_EQ (db().loadFileAsString(), textBefore) << "the refused file was changed";
            // A side file would mean that SQLite had begun to work on a file it was meant to
            // refuse.
            EXPECT_FALSE (db().getSiblingFile ("media.db-wal").exists());
        }
    }
}

// An open that succeeds forgets why an earlier one failed.
TEST_F (MediaLibraryTest, AnOpenThatSucceedsClearsTheEarlierFailure)
{
    root().createDirectory();
    ASSERT_TRUE (db().replaceWithText ("not a database"));
    MediaLibrary library;
    ASSERT_FALSE (library.open (root()));
    ASSERT_EQ (library.getOpenFailure().reason, "file is not a database");
    // With the text file gone the same object can make a new database, so the second open()
    // differs from the first only in what lies on disk.
    ASSERT_TRUE (db().deleteFile());
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    EXPECT_FALSE (library.getOpenFailure().happened());
    EXPECT_TRUE (library.close());
    // Closing is no failure and must not bring one back.
    EXPECT_FALSE (library.getOpenFailure().happened());
}

TEST_F (MediaLibraryTest, AStepErrorPartWayThroughTheAssetsFailsTheOpenAndClosesIt)
{
    // A title computed from text that is not JSON makes the scan fail at
    // the second row; the first must not be taken for the whole list.
    root().createDirectory();
    // The stamp is that of a current file. `title` is VIRTUAL, so it is worked out at each read,
    // and the change of its formula below takes hold for rows already stored. '"fine"' is valid
    // JSON and '{broken' is not; the dates put the good row first, so the scan fails only after it
    // has one asset in hand.
    ASSERT_TRUE (sqliteRun (db(), "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                  "INSERT INTO meta VALUES ('schema_version', '15');"
                                  "CREATE TABLE media_assets (id TEXT PRIMARY KEY, raw_title TEXT NOT NULL DEFAULT '',"
                                  " title TEXT GENERATED ALWAYS AS (raw_title) VIRTUAL,"
                                  " original_filename TEXT NOT NULL DEFAULT '', original_source_path TEXT NOT NULL DEFAULT '',"
                                  " duration_ms INTEGER NOT NULL DEFAULT 0, sample_rate INTEGER NOT NULL DEFAULT 0,"
                                  " channels INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT '',"
                                  " lufs_db REAL NOT NULL DEFAULT -200.0, true_peak_db REAL NOT NULL DEFAULT 0.0,"
                                  " loudness_unverified_reason INTEGER NOT NULL DEFAULT 0, date_imported TEXT NOT NULL DEFAULT '',"
                                  " parent_folder_path TEXT NOT NULL DEFAULT '', source_path_key TEXT NOT NULL DEFAULT '');"
                                  "INSERT INTO media_assets (id, raw_title, source_path_key, date_imported) VALUES"
                                  " ('media_000000000001', '\"fine\"', '/a.wav', '2020-01-01T00:00:00.000Z'),"
                                  " ('media_000000000002', '{broken', '/b.wav', '2021-01-01T00:00:00.000Z');"));
    // Written as plain text, read through json() from now on.
    ASSERT_TRUE (sqliteRun (db(), "PRAGMA writable_schema = ON;"
                                  "UPDATE sqlite_master SET sql = replace(sql, 'AS (raw_title)', 'AS (json(raw_title))')"
                                  " WHERE name = 'media_assets';"));
    MediaLibrary library;
    EXPECT_FALSE (library.open (root()));
    EXPECT_EQ (library.getLastError(), "Select assets failed: malformed JSON");
    EXPECT_FALSE (library.isOpen());
    // The good row had been read by then. Keeping it would pass off a part of the library as the
    // whole.
    EXPECT_TRUE (library.getAssets().empty());
    EXPECT_FALSE (library.findAssetById ("media_000000000001").has_value());
}

TEST_F (MediaLibraryTest, TheAssetListLoadsInImportOrderAndLookupsMatchExactly)
{
    MediaLibrary library;
    openWith (library, assetInsertSql ("media_0000000000b2", "C:\\Music\\Track.WAV", 2, -14.25, -1.5, 4000,
                                       "2026-03-01T10:00:00.000Z")
                           + assetInsertSql ("media_0000000000a1", "/music/late.wav", 1, -200.0, 0.0, 3000,
                                             "2026-03-02T10:00:00.000+01:00")
                           + assetInsertSql ("media_0000000000a0", "/music/Late.wav", 2, -200.0, 0.0, 3000,
                                             "2026-03-02T10:00:00.000+01:00"));

    // b2 is the oldest. The other two have the same import time, so the id decides: a0 comes
    // before a1 although it was inserted after it.
    EXPECT_EQ (idsOf (library.getAssets()),
               (std::vector<juce::String> { "media_0000000000b2", "media_0000000000a0", "media_0000000000a1" }));

    const auto track = library.findAssetById ("media_0000000000b2");
    ASSERT_TRUE (track.has_value());
    EXPECT_EQ (track->originalSourcePath, "C:\\Music\\Track.WAV");
    // The key turns backslashes into slashes and leaves the case alone, while originalSourcePath
    // keeps the text as imported.
    EXPECT_EQ (track->sourcePathKey, "C:/Music/Track.WAV");
    EXPECT_EQ (track->durationMs, 4000);
    EXPECT_EQ (track->channels, 2);
    EXPECT_FLOAT_EQ (track->lufsDb, -14.25f);
    EXPECT_FLOAT_EQ (track->truePeakDb, -1.5f);
    // juce::Time counts months from 0, so 2 is March; the closing `false` reads the time as UTC,
    // to match the Z in the row.
    EXPECT_EQ (track->dateImported, juce::Time (2026, 2, 1, 10, 0, 0, 0, false).toMilliseconds());

    // This lookup takes the path as the user has it, the next one the finished key; both must
    // reach the same asset.
    EXPECT_EQ (library.findAssetBySourcePath ("C:\\Music\\Track.WAV")->id, "media_0000000000b2");
    EXPECT_EQ (library.findAssetBySourcePathKey ("C:/Music/Track.WAV")->id, "media_0000000000b2");
    // Two assets whose paths differ only in the case of one letter must stay two, so nothing may
    // fold case on the way to the key.
    EXPECT_EQ (library.findAssetBySourcePathKey ("/music/Late.wav")->id, "media_0000000000a0");
    EXPECT_EQ (library.findAssetBySourcePathKey ("/music/late.wav")->id, "media_0000000000a1");
    // Each text is tried both as an id and as a key. They are near misses in case, and the empty
    // text, which must match no asset.
    for (const auto* miss : { "c:/music/track.wav", "media_0000000000B2", "", "/music/LATE.wav" })
    {
        EXPECT_FALSE (library.findAssetById (miss).has_value()) << miss;
        EXPECT_FALSE (library.findAssetBySourcePathKey (miss).has_value()) << miss;
    }

    // A commit's append, undone by its guard unless dismissed.
    MediaLibrary::Asset fresh;
    // This asset exists only in memory. No row is written, so the appends below test the list
    // alone.
    fresh.id = "media_0000000000f0";
    fresh.sourcePathKey = "/new.wav";
    {
        // The guard has to stand before the append, so that leaving the scope takes the list back
        // to the state before it.
        AssetCacheAppendGuard guard (library);
        library.appendCachedAsset (fresh);
        EXPECT_TRUE (library.findAssetBySourcePathKey ("/new.wav").has_value());
    }
    EXPECT_FALSE (library.findAssetById ("media_0000000000f0").has_value());
    // The three loaded assets are still there: the guard took off the appended one and no more.
    EXPECT_EQ (library.getAssetCount(), 3u);
    {
        AssetCacheAppendGuard guard (library);
        library.appendCachedAsset (fresh);
        // Dismissing is the mark of success; without it the end of the scope would undo the append
        // as above.
        guard.dismiss();
    }
    EXPECT_EQ (library.findAssetById ("media_0000000000f0")->sourcePathKey, "/new.wav");

    // Closing empties the list.
    ASSERT_TRUE (library.close());
    EXPECT_FALSE (library.isOpen());
    EXPECT_TRUE (library.getAssets().empty());
    EXPECT_FALSE (library.findAssetById ("media_0000000000b2").has_value());
}

TEST_F (MediaLibraryTest, KeysFoldersAndIdentifiersHaveTheirForms)
{
    EXPECT_EQ (MediaLibrary::makeSourcePathKey ("C:\\Music\\Track.WAV"), "C:/Music/Track.WAV");
    EXPECT_EQ (MediaLibrary::makeSourcePathKey ("/home/Ann/Jingle.wav"), "/home/Ann/Jingle.wav");

    MediaLibrary library;
    ASSERT_TRUE (library.open (root()));
    // Month 2 is March, hence the folder "03". Noon in the middle of a month gives the same month
    // in every time zone, so the test does not depend on the machine's.
    EXPECT_EQ (library.assetDirectoryFor ("media_0123456789ab", juce::Time (2026, 2, 15, 12, 0)),
               root().getChildFile ("uploads/media/2026/03/media_0123456789ab"));

    const std::regex twelve ("(media|var|libf|dpl)_[0-9a-f]{12}");
    // Waveform ids may have fewer than twelve digits, so code that reads them must not count on a
    // fixed length.
    const std::regex waveform ("wf_[0-9a-f]{1,12}");
    std::set<juce::String> seen;
    // 200 rounds of four ids must give 800 different ones. Waveform ids are checked for their form
    // only and are not put into `seen`.
    for (int i = 0; i < 200; ++i)
    {
        for (const auto& id : { MediaLibrary::newAssetId(), MediaLibrary::newVariantId(),
                                MediaLibrary::newLibraryFolderId(), MediaLibrary::newSavedPlaylistId() })
        {
            EXPECT_TRUE (std::regex_match (id.toStdString(), twelve)) << id;
            EXPECT_TRUE (seen.insert (id).second) << id;
        }
        const auto wf = MediaLibrary::newWaveformId();
        EXPECT_TRUE (std::regex_match (wf.toStdString(), waveform)) << wf;
    }
    // The pattern above accepts any of the four prefixes from any of the four functions, so the
    // prefixes of these two are checked on their own.
    EXPECT_TRUE (MediaLibrary::newAssetId().startsWith ("media_"));
    EXPECT_TRUE (MediaLibrary::newVariantId().startsWith ("var_"));

    // Each refused name is wrong in one point: capitals, 11 digits, 13 digits, a word, a "g",
    // another prefix, a capital M. A loose match here would claim folders that are not the
    // library's.
    const std::pair<const char*, bool> folderNames[] = {
        { "media_0123456789ab", true }, { "media_0123456789AB", false }, { "media_0123456789a", false },
        { "media_0123456789abc", false }, { "media_old", false }, { "media_0123456789ag", false },
        { "var_0123456789ab", false }, { "Media_0123456789ab", false },
    };
    for (const auto& [name, managed] : folderNames)
        EXPECT_EQ (isManagedAssetFolderName (name), managed) << name;

    // These codes start at 0, while SQLite's own start at 1 with SQLITE_INTEGER. A raw SQLite code
    // would be named one off: its 2 is a real but reads "text" here, and its 5, null, reads
    // "invalid".
    for (const auto& [type, name] : std::vector<std::pair<int, const char*>> {
             { 0, "integer" }, { 1, "real" }, { 2, "text" }, { 3, "blob" }, { 4, "null" }, { 5, "invalid" }, { -1, "invalid" } })
        EXPECT_EQ (sqliteColumnTypeName (type), name);
}

TEST_F (MediaLibraryTest, TimestampsAreLocalTimeWithMillisecondsAndTheirOffset)
{
    const char* previous = std::getenv ("TZ");
    // Copied because setenv() may overwrite the text `previous` points to. Afterwards the pointer
    // serves only to tell whether TZ was set at all.
    const std::string saved = previous != nullptr ? previous : "";
    const juce::Time instant (juce::int64 (1767262445123)); // 2026-01-01T10:14:05.123Z
    // The same instant in four zones. UTC is written as Z and not +00:00; the half-hour zones show
    // that minutes count too: 10:14 less 3:30 is 06:44, and 10:14 plus 5:30 is 15:44.
    const std::pair<const char*, const char*> zones[] = {
        { "UTC", "2026-01-01T10:14:05.123Z" },
        { "Europe/Berlin", "2026-01-01T11:14:05.123+01:00" },
        { "America/St_Johns", "2026-01-01T06:44:05.123-03:30" },
        { "Asia/Kolkata", "2026-01-01T15:44:05.123+05:30" },
    };
    for (const auto& [zone, text] : zones)
    {
        ::setenv ("TZ", zone, 1);
        ::tzset();
        // EXPECT and not ASSERT, because a failure must not leave the test before TZ is put back.
        EXPECT_EQ (mediaTimestampText (instant), text) << zone;
        EXPECT_EQ (parseMediaTimestamp (text), instant.toMilliseconds()) << zone;
    }
    // The zone belongs to the whole process, so later tests would otherwise run in the last one of
    // the table. A TZ that was not set is removed again, not left empty.
    if (previous != nullptr)
        ::setenv ("TZ", saved.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
    // Text without a date gives 0, the same number as the start of 1970 in UTC, so callers cannot
    // tell the two apart.
    EXPECT_EQ (parseMediaTimestamp (""), 0);
}

TEST_F (MediaLibraryTest, VariantLookupsPreferTheCopyAndNeedARealFile)
{
    // Only paths so far. The files are made one after another below, so each check sees one more
    // of them on disk.
    const auto copy = dir.file ("uploads-copy.wav");
    const auto source = dir.file ("source.wav");
    const auto folder = dir.file ("a-folder.wav");
    MediaLibrary library;
    openWith (library, assetInsertSql ("media_0000000000a1", source.getFullPathName())
                           + variantSql ("var_000000000001", "media_0000000000a1", "original_copy", copy.getFullPathName())
                           + variantSql ("var_000000000002", "media_0000000000a1", "source_reference", source.getFullPathName())
                           + assetInsertSql ("media_0000000000a2", "/elsewhere/b.wav")
                           + variantSql ("var_000000000003", "media_0000000000a2", "original_copy", folder.getFullPathName())
                           + variantSql ("var_000000000004", "media_0000000000a2", "optimized_playback", source.getFullPathName()));

    // The rows are there but the files are not: a path in the database is not enough.
    EXPECT_EQ (library.findExistingMediaFile ("media_0000000000a1"), "") << "neither file exists";
    source.replaceWithText ("s");
    EXPECT_EQ (library.findExistingMediaFile ("media_0000000000a1"), source.getFullPathName());
    copy.replaceWithText ("c");
    // Both files exist now, and the library's own copy wins over the source it was made from.
    EXPECT_EQ (library.findExistingMediaFile ("media_0000000000a1"), copy.getFullPathName());
    folder.createDirectory();
    // The playback variant of this asset points to source.wav, which does exist by now, so it is
    // its type that rules it out.
    EXPECT_EQ (library.findExistingMediaFile ("media_0000000000a2"), "") << "a folder is no file; playback copies never count";
    EXPECT_EQ (library.findExistingMediaFile (""), "");

    EXPECT_EQ (library.findAssetIdByVariantPath (copy.getFullPathName()), "media_0000000000a1");
    EXPECT_EQ (library.findAssetIdByVariantPath (copy.getFullPathName().toUpperCase()), "");

    juce::StringArray paths;
    EXPECT_TRUE (library.getVariantPaths ("media_0000000000a1", paths));
    // The asset's own source path comes first, then its variants in order. The source appears
    // twice because the reference variant names the same file; the list is not cleared of
    // duplicates.
    EXPECT_EQ (paths.joinIntoString ("|"),
               source.getFullPathName() + "|" + copy.getFullPathName() + "|" + source.getFullPathName());
    EXPECT_FALSE (library.getVariantPaths ("", paths));
    // `paths` was full from the call before. A failed call empties it, so old paths cannot be
    // taken for an answer.
    EXPECT_TRUE (paths.isEmpty());

    const auto variants = library.getVariants ("media_0000000000a2");
    // ASSERT, because the index 1 below needs two entries.
    ASSERT_EQ (variants.size(), 2u);
    EXPECT_EQ (variants[1].variantType, "optimized_playback");
    EXPECT_EQ (variants[1].mediaAssetId, "media_0000000000a2");
}

TEST_F (MediaLibraryTest, ExactLengthsFollowReadyCueMetadataAndPendingCommits)
{
    // Never made on disk: the lengths are looked up by the text of the path, so no audio is
    // needed.
    const juce::String copy = "/store/2026/03/media_0000000000a1/a.wav";
    MediaLibrary library;
    openWith (library, assetInsertSql ("media_0000000000a1", "/src/a.wav")
                           + variantSql ("var_000000000001", "media_0000000000a1", "original_copy", copy)
                           + assetInsertSql ("media_0000000000a2", "/src/b.wav")
                           + "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate, channels, "
                             "lufs, meta_version) VALUES ('asset:media_0000000000a1', 1, 'media_0000000000a1', 96000, "
                             "48000, 2, -14, 2), ('asset:media_0000000000a2', 0, 'media_0000000000a2', 48000, 48000, 2, "
                             "-14, 2);");

    // The open seeded the table from the ready row only.
    EXPECT_EQ (lookupKnownExactLength ("/src/a.wav", 48000.0), 96000);
    // One row makes the length known under each path of the asset, both its source and its copy.
    EXPECT_EQ (lookupKnownExactLength (copy, 48000.0), 96000);
    // The row for b has a length but status 0, so it is not ready and is left out; 0 is the answer
    // for an unknown length.
    EXPECT_EQ (lookupKnownExactLength ("/src/b.wav", 48000.0), 0);

    // 47000 differs from the 48000 in the row, so a match can come only from this call.
    library.rememberExactLengthForAsset ("media_0000000000a2", 47000, 48000.0);
    EXPECT_EQ (lookupKnownExactLength ("/src/b.wav", 48000.0), 47000);
    // Forgetting must reach every path of the asset, or a stale length would live on under the
    // copy.
    library.forgetExactLengthsForAsset ("media_0000000000a1");
    EXPECT_EQ (lookupKnownExactLength ("/src/a.wav", 48000.0), 0);
    EXPECT_EQ (lookupKnownExactLength (copy, 48000.0), 0);

    // A commit's pending lengths are cut back unless it dismissed its guard.
    const MediaLibrary::CueMetaRow row { "asset:media_0000000000a1", "media_0000000000a1", 90000, 48000.0, 2, -14.0 };
    {
        // The guard stands before the publish so that leaving the scope cuts off only what was
        // added after it.
        PendingExactLengthRollback guard (library);
        ASSERT_TRUE (library.publishCueMeta (row, {}, false));
        // One entry is pending although the asset has two paths.
        EXPECT_EQ (library.pendingExactLengthCount(), 1u);
    }
    EXPECT_EQ (library.pendingExactLengthCount(), 0u);
    {
        PendingExactLengthRollback guard (library);
        ASSERT_TRUE (library.publishCueMeta (row, {}, false));
        guard.dismiss();
    }
    // Pending lengths reach the lookup table through this flush. The table had nothing for the
    // copy since the forget above, so the 90000 below comes from publishing and not from the 96000
    // of the opening.
    library.flushPendingExactLengths();
    EXPECT_EQ (library.pendingExactLengthCount(), 0u);
    EXPECT_EQ (lookupKnownExactLength (copy, 48000.0), 90000);

    // Closing empties the process-wide table.
    ASSERT_TRUE (library.close());
    // The table outlives any one library object, so lengths left in it would answer for the next
    // library opened in the process.
    EXPECT_EQ (lookupKnownExactLength (copy, 48000.0), 0);
    library.rememberExactLengthForAsset ("media_0000000000a1", 1000, 48000.0);
    EXPECT_EQ (lookupKnownExactLength ("/src/a.wav", 48000.0), 0) << "a closed library remembers nothing";
}

TEST_F (MediaLibraryTest, BindHelpersAndTheChangeCountReportWhatHappened)
{
    MediaLibrary library;
    // Three rows, so that the change count below has a number to reach.
    openWith (library, assetInsertSql ("media_0000000000a1", "/a.wav") + assetInsertSql ("media_0000000000a2", "/b.wav")
                           + assetInsertSql ("media_0000000000a3", "/c.wav"));
    // The parameter `db` hides the fixture's db() inside the lambda: here it is the library's open
    // connection, not the file.
    library.withConnection ([&] (SQLiteDatabase& db)
    {
        // The statement has a single parameter, so index 1 is the only valid one and 2 and 3 must
        // fail.
        auto probe = db.prepare ("SELECT ?1");
        EXPECT_TRUE (library.bindTextChecked (probe, 1, "x", "Probe"));
        EXPECT_FALSE (library.bindTextChecked (probe, 2, "x", "Probe"));
        // The message is made of the caller's label, the index and SQLite's own text, which says
        // "column" even for a parameter.
        EXPECT_EQ (library.getLastError(), "Probe bind ?2 failed: column index out of range");
        EXPECT_FALSE (library.bindIntChecked (probe, 3, 7, "Count"));
        EXPECT_EQ (library.getLastError(), "Count bind ?3 failed: column index out of range");

        EXPECT_TRUE (db.exec ("UPDATE media_assets SET codec = 'flac';"));
        // An UPDATE counts each row it matches. The count belongs to the latest write on the
        // connection, so it has to be read before the next one.
        EXPECT_EQ (library.lastChangeCount(), 3);
        EXPECT_TRUE (db.exec ("UPDATE media_assets SET codec = 'mp3' WHERE id = 'none';"));
        // An UPDATE that matches no row still succeeds, so only the count tells a caller that
        // nothing was changed.
        EXPECT_EQ (library.lastChangeCount(), 0);
    });
}
