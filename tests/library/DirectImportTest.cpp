// The imports that run start to finish on the calling thread: one file, a
// flat folder, a file registered where it lies, and the batch lookup of
// sources the library already has.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Each test drives a library opened under a temporary folder and checks it from two sides: the
// value or error text a call gives back, and the rows sql() reads from media.db. SetUp opens that
// library, gathers the ids its change callback reports in `notified` and makes the sources folder,
// which tone() fills with sines. Sources lie beside the library root, not under it, so files an
// import writes can't mix with them. A test that needs rows of its own making closes the library,
// writes them and opens it again.
class DirectImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, ffmpeg and sqlite3";
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        library.setMediaChangedCallback ([this] (const juce::String& id) { notified.add (id); });
        ASSERT_TRUE (sources().createDirectory());
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }
    juce::File sources() const { return dir.file ("sources"); }
    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }

    juce::File tone (const juce::String& name, double seconds = 0.5)
    {
        const auto f = sources().getChildFile (name);
        // A name may carry folders, as "flat/Loud.WAV" does, and these must exist before sox
        // writes.
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (soxTone (f, seconds));
        return f;
    }

    // Declared before the library, so destroyed after it: the library goes first, then the folder
    // with its database.
    TempDir dir;
    MediaLibrary library;
    juce::StringArray notified;
};

TEST_F (DirectImportTest, ImportFileAnswersAKnownSourceAndFillsAMissingFolder)
{
    const auto song = tone ("Song.wav");
    const auto id = library.importFile (song, {});
    ASSERT_TRUE (id.isNotEmpty()) << library.getLastError();
    EXPECT_EQ (library.getLastError(), "");

    // The same file again: its id, a folder filled in once and never overwritten.
    EXPECT_EQ (library.importFile (song, "/first"), id);
    EXPECT_EQ (library.importFile (song, "/second"), id);
    // One row after three imports of the same path. The count and the folder come from the
    // database; the next line checks that findAssetById agrees.
    EXPECT_EQ (sql ("SELECT count(*) || ' ' || parent_folder_path FROM media_assets;"), "1 /first");
    EXPECT_EQ (library.findAssetById (id)->parentFolderPath, "/first");

    // On Linux another letter case names another file.
    const auto upper = tone ("SONG.wav");
    const auto other = library.importFile (upper, {});
    EXPECT_TRUE (other.isNotEmpty());
    EXPECT_NE (other, id);

    EXPECT_EQ (library.importFile (sources().getChildFile ("missing.wav"), {}), "");
    EXPECT_EQ (library.getLastError(), "Source file does not exist: " + sources().getChildFile ("missing.wav").getFullPathName());
    library.close();
    // Even a source the library knows gets an empty id once it is closed.
    EXPECT_EQ (library.importFile (song, {}), "");
    EXPECT_EQ (library.getLastError(), "MediaLibrary not open");
}

TEST_F (DirectImportTest, ImportFolderTakesTheAudioLyingDirectlyInIt)
{
    const auto folder = sources().getChildFile ("flat");
    tone ("flat/Loud.WAV");
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not audio"));
    ASSERT_TRUE (ffmpegConvert (tone ("book-src.wav", 1.0), folder.getChildFile ("chapter.m4b"), { "-c:a", "aac", "-f", "ipod" }));
    tone ("flat/deeper/inner.wav");

    // Loud.WAV and chapter.m4b. The text file is passed over, not counted as failed, and inner.wav
    // lies one level too deep.
    const auto counts = library.importFolder (folder);
    EXPECT_EQ (counts.added, 2);
    EXPECT_EQ (counts.alreadyPresent, 0);
    EXPECT_EQ (counts.failed, 0);
    // The comparison in the SQL yields 1 or 0, so "WAV:1" means a WAV row whose parent folder is
    // the scanned one. The inner select sorts by codec to put M4B first.
    EXPECT_EQ (sql ("SELECT group_concat(codec || ':' || (parent_folder_path = '" + folder.getFullPathName()
                    + "'), ',') FROM (SELECT * FROM media_assets ORDER BY codec);"),
               "M4B:1,WAV:1");

    const auto again = library.importFolder (folder);
    EXPECT_EQ (again.added, 0);
    EXPECT_EQ (again.alreadyPresent, 2);

    // A path that is no folder doesn't even raise `failed`; the error text is what tells the
    // caller.
    const auto notFolder = library.importFolder (folder.getChildFile ("notes.txt"));
    EXPECT_EQ (notFolder.added + notFolder.alreadyPresent + notFolder.failed, 0);
    EXPECT_EQ (library.getLastError(), "Not a directory: " + folder.getChildFile ("notes.txt").getFullPathName());
}

TEST_F (DirectImportTest, RegisteringInPlaceWritesRowsAndNeverTouchesTheFile)
{
    const auto extracted = tone ("extracted/original.wav", 1.0);
    const auto hash = sha256Of (extracted);

    EXPECT_EQ (library.registerExistingFile (extracted, "", {}), "");
    EXPECT_EQ (library.getLastError(), "originalSourcePath is required for registerExistingFile");
    EXPECT_EQ (library.registerExistingFile (sources().getChildFile ("gone.wav"), "/x.wav", {}), "");
    EXPECT_EQ (library.getLastError(), "Local file does not exist: " + sources().getChildFile ("gone.wav").getFullPathName());

    // With the last two arguments empty, name and title come from the source path, not from the
    // local file: Intro.wav and Intro, though the file on disk is original.wav. The key turns the
    // backslashes into slashes.
    const auto id = library.registerExistingFile (extracted, "C:\\Show\\Jingles\\Intro.wav", "/show", "", "");
    ASSERT_TRUE (id.isNotEmpty()) << library.getLastError();
    EXPECT_EQ (sql ("SELECT title || '|' || original_filename || '|' || source_path_key || '|' || codec FROM media_assets;"),
               "Intro|Intro.wav|C:/Show/Jingles/Intro.wav|WAV");
    // The original_copy row points at the file where it lies, and source_reference keeps the
    // backslashes that the key replaced.
    EXPECT_EQ (sql ("SELECT group_concat(variant_type || '=' || file_path, ',') FROM (SELECT * FROM media_variants ORDER "
                    "BY variant_type);"),
               "original_copy=" + extracted.getFullPathName() + ",source_reference=C:\\Show\\Jingles\\Intro.wav");
    EXPECT_EQ (sql ("SELECT count(*) FROM media_waveforms;"), "3");
    EXPECT_TRUE (library.isCueMetaReady (id));
    // One id in all: the two refused calls above notified nobody.
    EXPECT_EQ (notified, juce::StringArray (id));
    EXPECT_EQ (library.getAssets().back().id, id);
    EXPECT_EQ (sha256Of (extracted), hash);
    EXPECT_FALSE (library.getUploadsDirectory().getChildFile (juce::String (juce::Time::getCurrentTime().getYear())).exists());

    // The same source, either slash: the same asset.
    EXPECT_EQ (library.registerExistingFile (extracted, "C:/Show/Jingles/Intro.wav", {}), id);

    const auto broken = sources().getChildFile ("broken.wav");
    ASSERT_TRUE (brokenWav (broken));
    // A given name and title don't help a file that can't be analysed: it is refused but left on
    // disk, and the one row counted below is still Intro's.
    EXPECT_EQ (library.registerExistingFile (broken, "/pkg/broken.wav", {}, "Broken Take.wav", "Take"), "");
    EXPECT_EQ (library.getLastError(), "analysis failed (import rejected)");
    EXPECT_TRUE (broken.existsAsFile());
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "1");
}

// A relinked file's registration is stopped when the program closes: the
// measuring asks the cancel at every block, and nothing is registered. Once
// asked and answered true at any of its questions, nothing is written.
TEST_F (DirectImportTest, ACancelledRegistrationRegistersNothing)
{
    const auto relinked = tone ("relinked/take.wav", 4.0);
    int questions = 0;
    {
        // A trial run counts the questions one full registration asks. It has a library of its own
        // because the tested one must stay empty for the counts at the end.
        MediaLibrary counting;
        ASSERT_TRUE (counting.open (dir.file ("Counting"))) << counting.getLastError();
        ASSERT_TRUE (counting.registerExistingFile (relinked, relinked.getFullPathName(), {}, {}, {},
                                                    [&] { ++questions; return false; })
                         .isNotEmpty());
    }
    ASSERT_GT (questions, 2) << "the measuring asks the cancel as it goes";
    // Each pass cancels one question later. With stopAt at 3 the callback answers false, false,
    // true and stays true from there, so every point from the first question to the last is tried.
    for (int stopAt = 1; stopAt <= questions; ++stopAt)
    {
        int asked = 0;
        EXPECT_EQ (library.registerExistingFile (relinked, relinked.getFullPathName(), {}, {}, {},
                                                 [&] { return ++asked >= stopAt; }),
                   "")
            << stopAt;
        EXPECT_EQ (library.getLastError(), MediaLibrary::importCanceledText);
    }
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
    EXPECT_EQ (library.getAssetCount(), 0u);
    EXPECT_TRUE (relinked.existsAsFile());
}

TEST_F (DirectImportTest, LookupBySourceKeysSplitsLongListsAndKeepsAssetOrder)
{
    ASSERT_TRUE (library.close());
    // The ids go in as c3, a1, b2, so the a1, b2, c3 expected later is not the order of insertion.
    // The last argument is the length in milliseconds: 249 and 250 sit on either side of the cue
    // limit.
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("media_0000000000c3", "/c.wav", 2, -14.0, -1.0, 250)
                                      + assetInsertSql ("media_0000000000a1", "/a.wav", 2, -14.0, -1.0, 249)
                                      + assetInsertSql ("media_0000000000b2", "/b.wav", 2, -14.0, -1.0, 5000)
                                      + "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, "
                                        "created_at) VALUES ('var_1', 'media_0000000000b2', 'source_reference', '/b.wav', "
                                        "'2026-01-01T00:00:00.000Z'), ('var_2', 'media_0000000000b2', 'original_copy', "
                                        "'/store/b.wav', '2026-01-02T00:00:00.000Z');"));
    ASSERT_TRUE (library.open (root()));

    std::vector<MediaLibrary::SourceKeyMatch> found;
    // An empty key list asks for all assets, not for none.
    ASSERT_TRUE (library.lookupAssetsBySourcePathKeys ({}, found));
    ASSERT_EQ (found.size(), 3u);

    // 40000 keys, more than one statement may bind; the known ones spread
    // over both parts, one of them twice.
    juce::StringArray keys;
    for (int i = 0; i < 40000; ++i)
        keys.add ("/none/" + juce::String (i) + ".wav");
    // set() replaces an entry, so the list keeps its 40000 keys. /a.wav stands at 100 and again at
    // 39000 and must still come back once.
    keys.set (5, "/c.wav");
    keys.set (20000, "/b.wav");
    keys.set (39000, "/a.wav");
    keys.set (100, "/a.wav");
    // `found` still holds the three matches of the call before; three here, not six, shows that
    // its contents are replaced.
    ASSERT_TRUE (library.lookupAssetsBySourcePathKeys (keys, found));
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].assetId, "media_0000000000a1");
    EXPECT_FALSE (found[0].cueReady); // 249 ms, no cue metadata
    EXPECT_EQ (found[1].assetId, "media_0000000000b2");
    ASSERT_EQ (found[1].variants.size(), 2u);
    EXPECT_EQ (found[1].variants[0].filePath, "/store/b.wav"); // newest first
    EXPECT_EQ (found[2].assetId, "media_0000000000c3");
    EXPECT_TRUE (found[2].cueReady); // 250 ms
    EXPECT_EQ (found[2].sourcePathKey, "/c.wav");

    // No match is still a success with an empty result; the closed library below answers false
    // instead.
    ASSERT_TRUE (library.lookupAssetsBySourcePathKeys (juce::StringArray ("/nothing.wav"), found));
    EXPECT_TRUE (found.empty());
    library.close();
    EXPECT_FALSE (library.lookupAssetsBySourcePathKeys ({}, found));
}

} // namespace
