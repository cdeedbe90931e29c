// The waveform provider over a real media.db and files the library
// imported: stored peaks are served, missing, outdated and stale ones are
// rebuilt once on the backfill thread and stored on the next request, and a
// re-analysis's fresh rows survive its invalidate.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include "analysis/WaveformPayload.h"
#include "analysis/WaveformProvider.h"
#include "library/MediaLibraryLookup.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class WaveformProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        asset = importTone ("tone.wav", 3.0);
        media = juce::File (library.findExistingMediaFile (asset));
    }

    juce::String importTone (const juce::String& name, double seconds, int rate = 44100, int channels = 2)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (soxTone (file, seconds, rate, channels));
        const auto id = library.importFile (file, {});
        EXPECT_TRUE (id.isNotEmpty()) << library.getLastError();
        return id;
    }

    std::unique_ptr<WaveformProvider> makeProvider()
    {
        return std::make_unique<WaveformProvider> (library, [this] (const juce::String& id) {
            return resolvePlayableMediaFile (library, id);
        });
    }

    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }
    juce::File db() const { return dir.file ("Tarvelo").getChildFile ("media.db"); }
    juce::String rowsOf (const juce::String& id) const
    {
        return sql ("SELECT count(*) || '/' || ifnull(min(format_version), '') || '/' || count(DISTINCT fingerprint) FROM "
                    "media_waveforms WHERE media_asset_id = '"
                    + id + "';");
    }

    // Asks until the waveform comes back (the backfill ran and was stored).
    WaveformData settle (WaveformProvider& provider, const juce::String& id, int resolution)
    {
        WaveformData data;
        waitUntil ([&] {
            data = provider.getWaveform (id, resolution);
            return data.valid;
        });
        return data;
    }

    TempDir dir;
    MediaLibrary library;
    juce::String asset;
    juce::File media;
};
} // namespace

TEST_F (WaveformProviderTest, AFreshImportIsServedAtOnceWithoutABackfill)
{
    auto provider = makeProvider();
    for (int resolution = 0; resolution < 3; ++resolution)
    {
        const auto data = provider->getWaveform (asset, resolution);
        ASSERT_TRUE (data.valid) << resolution;
        EXPECT_EQ (data.formatVersion, 3);
        EXPECT_EQ (data.resolution, resolution);
        EXPECT_FALSE (data.bins.empty());
    }
    EXPECT_EQ (provider->getBackfillQueue().getFinishedCount(), 0);
    EXPECT_FALSE (provider->getWaveform ("", 0).valid);
}

TEST_F (WaveformProviderTest, MissingRowsAreRebuiltOnceStoredByTheWorkerAndServedOnTheNextRequest)
{
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM media_waveforms;"));
    auto provider = makeProvider();
    EXPECT_FALSE (provider->getWaveform (asset, 2).valid);
    for (int i = 0; i < 10; ++i)
        provider->getWaveform (asset, i % 3);
    ASSERT_TRUE (provider->getBackfillQueue().waitUntilIdle (60000));
    EXPECT_EQ (provider->getBackfillQueue().getFinishedCount(), 1);
    // Stored by the backfill worker, never on the message thread.
    EXPECT_EQ (rowsOf (asset), "3/3/1");
    const auto data = provider->getWaveform (asset, 2);
    ASSERT_TRUE (data.valid);
    EXPECT_EQ (rowsOf (asset), "3/3/1");
    EXPECT_EQ (sql ("SELECT fingerprint FROM media_waveforms LIMIT 1;"), makeWaveformFingerprint (media, 3000));
    EXPECT_EQ (data.durationMs, 3000);
}

TEST_F (WaveformProviderTest, AChangedFileOrAnOlderFormatIsNeverServedAndIsRebuilt)
{
    auto provider = makeProvider();
    ASSERT_TRUE (provider->getWaveform (asset, 0).valid);
    // Cached, then the file changes on disk: stale.
    media.setLastModificationTime (media.getLastModificationTime() + juce::RelativeTime::seconds (10));
    EXPECT_FALSE (provider->getWaveform (asset, 0).valid);
    ASSERT_TRUE (settle (*provider, asset, 0).valid);
    EXPECT_EQ (sql ("SELECT fingerprint FROM media_waveforms WHERE resolution = 'overview';"),
               makeWaveformFingerprint (media, 3000));

    // A row of format 2 is never served.
    const auto other = importTone ("other.wav", 1.0);
    ASSERT_TRUE (sqliteRun (db(), "UPDATE media_waveforms SET format_version = 2 WHERE media_asset_id = '" + other
                                      + "';"));
    EXPECT_FALSE (provider->getWaveform (other, 1).valid);
    ASSERT_TRUE (settle (*provider, other, 1).valid);
    EXPECT_EQ (rowsOf (other), "3/3/1");
}

TEST_F (WaveformProviderTest, InvalidateKeepsFreshRowsAndRebuildsOnlyStaleOnes)
{
    const auto other = importTone ("other.wav", 1.0);
    auto provider = makeProvider();
    ASSERT_TRUE (provider->getWaveform (asset, 0).valid);
    ASSERT_TRUE (provider->getWaveform (other, 0).valid);
    const auto idsOf = [&] { return sql ("SELECT group_concat(id) FROM media_waveforms WHERE media_asset_id = '" + asset + "';"); };

    // A re-analysis stores fresh rows, then invalidates: they stay.
    const auto decode = MediaLibrary::decodeForReanalysis (media);
    ASSERT_EQ (decode.status, 0);
    ASSERT_TRUE (library.applyRecomputedAnalysis (asset, MediaLibrary::RecomputedAnalysis::from (decode)));
    const auto freshIds = idsOf();
    provider->invalidate (asset);
    EXPECT_EQ (rowsOf (asset), "3/3/1");
    EXPECT_EQ (idsOf(), freshIds);
    EXPECT_EQ (provider->getBackfillQueue().getFinishedCount(), 0);
    EXPECT_TRUE (provider->getWaveform (asset, 2).valid);

    // Stale rows are deleted and rebuilt; the other asset is untouched. The
    // backfill worker stores the new rows itself, so it may already have
    // done so by the time invalidate returns: the rows are told apart by
    // their ids, not by a moment without any.
    media.setLastModificationTime (media.getLastModificationTime() + juce::RelativeTime::seconds (10));
    provider->invalidate (asset);
    EXPECT_EQ (rowsOf (other), "3/3/1");
    ASSERT_TRUE (settle (*provider, asset, 1).valid);
    EXPECT_EQ (rowsOf (asset), "3/3/1");
    EXPECT_NE (idsOf(), freshIds);
}

TEST_F (WaveformProviderTest, AnAssetWithoutFilesIsServedFromItsRowsAndNeverBackfilled)
{
    auto provider = makeProvider();
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM media_variants WHERE media_asset_id = '" + asset + "';"));
    EXPECT_TRUE (provider->getWaveform (asset, 0).valid);
    EXPECT_TRUE (provider->getWaveform (asset, 2).valid);
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM media_waveforms;"));
    EXPECT_TRUE (provider->getWaveform (asset, 0).valid); // from the cache
    EXPECT_FALSE (provider->getWaveform (asset, 1).valid);
    EXPECT_EQ (provider->getBackfillQueue().getFinishedCount(), 0);
}

TEST_F (WaveformProviderTest, TheSixtyFifthResolutionEvictsTheLeastRecentlyUsed)
{
    auto provider = makeProvider();
    ASSERT_TRUE (provider->getWaveform (asset, 0).valid);
    // 22 copies of the asset's rows under ids without files: 66 more pairs.
    for (int i = 0; i < 22; ++i)
        ASSERT_TRUE (sqliteRun (db(), "INSERT INTO media_waveforms (id, media_asset_id, fingerprint, format_version, "
                                      "resolution, bin_count, channels, sample_rate, duration_ms, payload, generated_at) "
                                      "SELECT id || '_"
                                          + juce::String (i) + "', 'copy" + juce::String (i)
                                          + "', fingerprint, format_version, resolution, bin_count, channels, "
                                            "sample_rate, duration_ms, payload, generated_at FROM media_waveforms "
                                            "WHERE media_asset_id = '"
                                          + asset + "';"))
            << sql ("PRAGMA foreign_keys;");
    // Still cached: a changed row is not seen...
    ASSERT_TRUE (sqliteRun (db(), "UPDATE media_waveforms SET payload = zeroblob(14) WHERE media_asset_id = '" + asset
                                      + "' AND resolution = 'overview';"));
    EXPECT_GT (provider->getWaveform (asset, 0).bins.size(), 1u);
    for (int i = 0; i < 22; ++i)
        for (int resolution = 0; resolution < 3; ++resolution)
            ASSERT_TRUE (provider->getWaveform ("copy" + juce::String (i), resolution).valid);
    // ...until 64 others were used after it.
    EXPECT_EQ (provider->getWaveform (asset, 0).bins.size(), 1u);
}

TEST_F (WaveformProviderTest, StoppingOrDestroyingTheProviderMidBackfillReturnsWithinOneReadAndStoresNothing)
{
    // Five minutes at 8 kHz mono: a decode of 37 reads, the destroy comes
    // while the first ones run.
    const auto longAsset = importTone ("long.wav", 300.0, 8000, 1);
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM media_waveforms;"));
    auto provider = makeProvider();
    EXPECT_FALSE (provider->getWaveform (longAsset, 0).valid);
    provider.reset();
    EXPECT_EQ (rowsOf (longAsset), "0//0");
    // A shutdown stops it before the provider goes: the stop returns as
    // promptly, a request after it starts nothing that could store, and
    // nothing is stored.
    provider = makeProvider();
    EXPECT_FALSE (provider->getWaveform (longAsset, 0).valid);
    provider->stopBackfill();
    EXPECT_FALSE (provider->getWaveform (longAsset, 1).valid);
    provider.reset();
    EXPECT_EQ (rowsOf (longAsset), "0//0");
    // The next provider rebuilds it in full.
    auto next = makeProvider();
    ASSERT_TRUE (settle (*next, longAsset, 0).valid);
    EXPECT_EQ (rowsOf (longAsset), "3/3/1");
}
