// The loudness repair pass of every open, on rows written with plain SQL,
// with the real loudness-fault journal read back through jq.
#include "LibraryTestSupport.h"

#include "runtime/LoudnessFaultJournal.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The fixture hands each test a closed media.db without assets, made by a throwaway library, so
// the test can write rows through sqlite3 and then watch how the next open treats them. The
// journal is a fixture member reached through a global instance pointer, so SetUp and TearDown
// must install and clear it as a pair.
class MediaLibraryLoudnessRepairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip ends SetUp here and the test body does not run, but GoogleTest still calls
        // TearDown.
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        // The journal is installed before the maker's open. The exact journal contents expected
        // later therefore also show that opening a new file records nothing.
        journal.open (journalFile);
        LoudnessFaultJournal::setInstance (&journal);
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (root())) << maker.getLastError();
        ASSERT_TRUE (maker.close());
    }

    // The instance pointer refers to a fixture member, so it must be cleared before the fixture is
    // destroyed. Clearing it twice, or after a skipped SetUp, does no harm.
    void TearDown() override { LoudnessFaultJournal::setInstance (nullptr); }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // dir must stay declared first, because the initializer of journalFile calls dir.file().
    // Destruction runs in reverse, so the journal goes before its directory.
    TempDir dir;
    juce::File journalFile { dir.file ("loudness-faults.jsonl") };
    LoudnessFaultJournal journal;
};

// The key is joined into the SQL unescaped, so it must hold no single quote. media_asset_id is
// written empty, which leaves the "asset:" key as the row's only tie to an asset.
juce::String cueMetaSql (const juce::String& key, int status, int channels, double lufs)
{
    return "INSERT INTO cue_meta (media_key, status, media_asset_id, channels, lufs, meta_version) VALUES ('" + key + "', "
           + juce::String (status) + ", '', " + juce::String (channels) + ", " + juce::String (lufs) + ", 2);";
}
} // namespace

TEST_F (MediaLibraryLoudnessRepairTest, ImplausibleFiguresAreClearedDemotedAndJournalled)
{
    // The figures sit around the limits: with two channels 20.0 stays and 20.5 goes, with one
    // channel 17.0 goes, and with an unknown count of 0 even 35.0 stays. peak30 has a plausible
    // loudness but a peak of 30.0.
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("stereo20", "/a.wav", 2, 20.0, -1.0)
                                      + assetInsertSql ("stereo205", "/b.wav", 2, 20.5, 5.0)
                                      + assetInsertSql ("mono17", "/c.wav", 1, 17.0, 3.0)
                                      + assetInsertSql ("unknown35", "/d.wav", 0, 35.0, 3.0)
                                      + assetInsertSql ("peak30", "/e.wav", 2, -14.0, 30.0)
                                      + assetInsertSql ("unset", "/f.wav", 2, -200.0, 99.0)
                                      + cueMetaSql ("asset:peak30", 1, 2, -14.0)
                                      + cueMetaSql ("asset:stereo20", 1, 2, 25.0)
                                      + cueMetaSql ("file:/g.wav|size:1|mtime:2", 0, 2, 25.0)
                                      + cueMetaSql ("asset:failed", 2, 2, 25.0)));

    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();

    // The inner ORDER BY feeds group_concat in id order. A cleared row gets -200.0 and a peak of
    // 0.0, except peak30, which keeps its peak of 30.0 and gets reason 1. "unset" is already at
    // -200.0 and is left alone, peak of 99.0 included.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(id || ' ' || lufs_db || ' ' || true_peak_db || ' ' || "
                                   "loudness_unverified_reason, '; ') FROM (SELECT * FROM media_assets ORDER BY id);"),
               "mono17 -200.0 0.0 0; peak30 -200.0 30.0 1; stereo20 20.0 -1.0 0; stereo205 -200.0 0.0 0; "
               "unknown35 35.0 3.0 0; unset -200.0 99.0 0");
    // Only a row of status 1 is demoted: stereo20 goes from 1 to 0 and keeps its 25.0, while the
    // rows of status 0 and 2 with the same 25.0 do not change. peak30 keeps status 1, but its
    // plausible -14.0 is cleared along with the asset's figure.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(media_key || ' ' || status || ' ' || lufs, '; ') FROM (SELECT * "
                                   "FROM cue_meta ORDER BY media_key);"),
               "asset:failed 2 25.0; asset:peak30 1 -200.0; asset:stereo20 0 25.0; file:/g.wav|size:1|mtime:2 0 25.0");
    // The list loaded after the repair shows the cleared figures.
    EXPECT_FLOAT_EQ (library.findAssetById ("peak30")->lufsDb, -200.0f);
    EXPECT_FLOAT_EQ (library.findAssetById ("peak30")->truePeakDb, 30.0f);

    // There is one record per table, and the ids come in the order the rows were inserted, not
    // sorted. The cleared cue_meta figure of peak30 is not counted in either record.
    EXPECT_EQ (jqAnswer (journalFile, "[.owner, .store, .action, .count, .sample_ids]"),
               "[\"persisted-repair\",\"media_assets\",\"persisted-cleared\",3,[\"stereo205\",\"mono17\",\"peak30\"]]\n"
               "[\"persisted-repair\",\"cue_meta\",\"cue-meta-demoted\",1,[\"asset:stereo20\"]]");

    // A second open finds nothing more to repair and records nothing.
    ASSERT_TRUE (library.close());
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    // jq prints one count per record, so a further record would add a third line.
    EXPECT_EQ (jqAnswer (journalFile, ".count"), "3\n1");
}

TEST_F (MediaLibraryLoudnessRepairTest, TwelveRepairsMakeOneRecordWithEightSamples)
{
    juce::String sql;
    // Padding to two digits makes id order and insertion order the same, so the first eight are
    // loud00 to loud07 by either.
    for (int i = 0; i < 12; ++i)
        sql << assetInsertSql ("loud" + juce::String (i).paddedLeft ('0', 2), "/loud" + juce::String (i) + ".wav", 2, 30.0);
    ASSERT_TRUE (sqliteRun (db(), sql));

    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    EXPECT_EQ (jqAnswer (journalFile, "[.store, .count, .sample_ids]"),
               "[\"media_assets\",12,[\"loud00\",\"loud01\",\"loud02\",\"loud03\",\"loud04\",\"loud05\",\"loud06\","
               "\"loud07\"]]");
    // The cap of eight applies to the samples in the record only: the four rows beyond it are
    // repaired too.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_assets WHERE lufs_db = -200.0;"), "12");
}

TEST_F (MediaLibraryLoudnessRepairTest, WithoutAJournalTheRepairStillHappens)
{
    LoudnessFaultJournal::setInstance (nullptr);
    ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("loud", "/loud.wav", 2, 21.0)));
    MediaLibrary library;
    ASSERT_TRUE (library.open (root())) << library.getLastError();
    EXPECT_EQ (sqliteAnswer (db(), "SELECT lufs_db FROM media_assets;"), "-200.0");
    // SetUp did open the journal on this path, so the missing file also shows that opening a
    // journal does not create it.
    EXPECT_FALSE (journalFile.exists());
}
