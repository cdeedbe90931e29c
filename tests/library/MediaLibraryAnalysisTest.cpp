// Analysis producer rows (one row per asset and producer, read back only for
// the producer's version) and re-analysis: the decode with its statuses and
// timings, and what writing its result back changes.
#include "ImportFixtures.h"
#include "analysis/AnalysisArtifactStore.h"
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr const char* asset = "media_0000000000a1";

class MediaLibraryAnalysisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets a half-prepared
        // library.
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        // The asset is written by plain SQL, past the library's own methods, so reloadAssets has
        // to follow before the library's list of assets knows it.
        ASSERT_TRUE (library.withConnection ([] (SQLiteDatabase& db) {
            return db.exec (juce::String ("INSERT INTO media_assets (id, title, date_imported, lufs_db, true_peak_db) "
                                          "VALUES ('")
                            + asset + "', 'T', '2020-01-15T10:00:00.000Z', -17.5, -3.0);");
        }));
        ASSERT_TRUE (library.reloadAssets());
        library.setMediaChangedCallback ([this] (const juce::String& id) { notified.add (id); });
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::String sql (const juce::String& query) const { return sqliteAnswer (root().getChildFile ("media.db"), query); }

    // Members are destroyed in reverse order, so the library goes before the folder that holds its
    // database.
    TempDir dir;
    MediaLibrary library;
    juce::StringArray notified;
};

TEST_F (MediaLibraryAnalysisTest, APublishReplacesEveryEarlierRowOfTheProducerAndReadsAreVersionGated)
{
    MediaLibrary::AnalysisRowRead read;
    // A regions producer that failed lands in media_analysis with its class.
    ASSERT_TRUE (library.publishAnalysisFailed (asset, "tarvelo.regions", 1, 1, "no beats"));
    // The fourth argument of the publish is the output class and the third the version: status 2
    // is the failure, 1 the regions class.
    EXPECT_EQ (sql ("SELECT status || ',' || output_class || ',' || error FROM media_analysis;"), "2,1,no beats");
    EXPECT_FALSE (library.readReadyAnalysisRegions (asset, "tarvelo.regions", 1, read));

    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.regions", 1, 1, "{}", "[1,2]", "/ignored"));
    // The ready publish removes the failed row from media_analysis and puts its own into
    // media_analysis_regions, so one producer does not leave rows in two tables. For this class
    // the artifact path is dropped.
    EXPECT_EQ (sql ("SELECT (SELECT count(*) FROM media_analysis) || ',' || (SELECT count(*) FROM media_analysis_regions)"
                    " || ',' || (SELECT count(*) FROM media_artifacts);"),
               "0,1,0");
    // The regions read returns the regions text "[1,2]", not the "{}" passed beside it.
    ASSERT_TRUE (library.readReadyAnalysisRegions (asset, "tarvelo.regions", 1, read));
    EXPECT_EQ (read.payload, "[1,2]");
    EXPECT_FALSE (library.readReadyAnalysisRegions (asset, "tarvelo.regions", 2, read));
    // The struct still held "[1,2]" from the read before, so a refused read must clear it, or a
    // caller would take the old payload for an answer.
    EXPECT_TRUE (read.payload.isEmpty());

    // An empty scalar reads as absent; a canceled one as nothing.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.tempo", 1, 0, "", "", ""));
    EXPECT_FALSE (library.readReadyScalarAnalysis (asset, "tarvelo.tempo", 1, read));
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.tempo", 1, 0, "{\"bpm\":120}", "", ""));
    EXPECT_TRUE (library.readReadyScalarAnalysis (asset, "tarvelo.tempo", 1, read));
    ASSERT_TRUE (library.publishAnalysisCanceled (asset, "tarvelo.tempo", 1, 0, "stopped"));
    // The cancel took the place of the ready row, so the tempo stored just before can no longer be
    // read.
    EXPECT_FALSE (library.readReadyScalarAnalysis (asset, "tarvelo.tempo", 1, read));

    // An artifact is a non-empty file or a published folder whose manifest
    // names this asset, producer and version; the stems are always a folder.
    const auto file = dir.file ("stems.bin");
    file.replaceWithText ("data");
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.stems.a", 3, 2, "", "", file.getFullPathName()));
    EXPECT_TRUE (library.readReadyArtifact (asset, "tarvelo.stems.a", 3, read));
    // The publish succeeds even for a folder without a manifest. The check is made when the row is
    // read, which is why the refusal shows up only in the next line.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.stems.a", 3, 2, "", "", dir.path().getFullPathName()));
    EXPECT_FALSE (library.readReadyArtifact (asset, "tarvelo.stems.a", 3, read));
    AnalysisArtifactStore store (dir.file ("artifacts").getFullPathName());
    juce::String stageError;
    // The store's order is staging folder, files, publish. Only the path that the publish returns
    // is recorded in the library, not the staging folder.
    const auto staging = store.createStagingDirectory (asset, "tarvelo.analysis.stems", 1, stageError);
    staging.getChildFile ("vocals.wav").replaceWithText ("RIFF");
    const auto published = store.publishStagedArtifact (asset, "tarvelo.analysis.stems", 1, staging, { "vocals.wav" }, 1 << 20, {});
    ASSERT_TRUE (published.published) << published.error;
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.analysis.stems", 1, 2, "", "", published.path));
    EXPECT_TRUE (library.readReadyArtifact (asset, "tarvelo.analysis.stems", 1, read));
    EXPECT_EQ (read.payload, published.path);
    // This is the same file that was accepted for "tarvelo.stems.a"; for this producer a plain
    // file is refused, whatever it holds.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.analysis.stems", 1, 2, "", "", file.getFullPathName()));
    EXPECT_FALSE (library.readReadyArtifact (asset, "tarvelo.analysis.stems", 1, read));

    // Refused at once, touching nothing.
    EXPECT_FALSE (library.publishAnalysisReady (asset, "tarvelo.tempo", 0, 0, "{}", "", ""));
    EXPECT_FALSE (library.publishAnalysisReady ("", "tarvelo.tempo", 1, 0, "{}", "", ""));
    EXPECT_FALSE (library.readReadyScalarAnalysis (asset, "", 1, read));
}

TEST_F (MediaLibraryAnalysisTest, TheDecodeSkipsAWavWhoseDataChunkDoesNotHoldWholeFramesAndFailsAMissingFile)
{
    const auto wav = dir.file ("odd.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100, sine (440.0, 44100.0)));
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    auto* b = static_cast<std::uint8_t*> (bytes.getData());
    // The search starts behind the 12 bytes of the RIFF header and moves byte by byte. The bound
    // keeps the four-byte id and the four-byte size that follows it inside the block.
    for (size_t i = 12; i + 8 < bytes.getSize(); ++i)
        if (std::memcmp (b + i, "data", 4) == 0)
        {
            std::uint32_t size = 0;
            // The size is copied out and back with memcpy because its position need not be aligned
            // for a 32-bit access.
            std::memcpy (&size, b + i + 4, 4);
            size += 2; // half a stereo frame more than the file holds whole frames of
            std::memcpy (b + i + 4, &size, 4);
            break;
        }
    // The file gets the two bytes that the raised size promises, so the data chunk is odd but not
    // cut short.
    bytes.append ("\0\0", 2);
    // The RIFF size counts what follows its own first eight bytes, so it has to be taken after the
    // append. The append may also move the block, hence the fresh getData below instead of the
    // earlier pointer.
    std::uint32_t riff = (std::uint32_t) bytes.getSize() - 8;
    std::memcpy (static_cast<std::uint8_t*> (bytes.getData()) + 4, &riff, 4);
    ASSERT_TRUE (wav.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto skipped = MediaLibrary::decodeForReanalysis (wav);
    // Status 1 is a skip: the file was opened once, but the results keep their "not measured"
    // values of -200 loudness, trim end -1 and duration 0.
    EXPECT_EQ (skipped.status, 1);
    EXPECT_EQ (skipped.readerOpens, 1);
    EXPECT_EQ (skipped.lufs, -200.0f);
    EXPECT_EQ (skipped.autoTrimEndMs, -1);
    EXPECT_EQ (skipped.durationMs, 0);

    const auto failed = MediaLibrary::decodeForReanalysis (dir.file ("missing.wav"));
    // A file that is not there is a failure, status 2, and not a skip, so callers can tell the two
    // apart.
    EXPECT_EQ (failed.status, 2);
}

TEST_F (MediaLibraryAnalysisTest, ReanalysisOfATenMinuteFileRewritesWaveformsAndLoudnessButKeepsAReadyCueRow)
{
    const auto wav = dir.file ("long.wav");
    ASSERT_TRUE (soxTone (wav, 600.0, 44100, 2));
    // The two bytes 0102 are a payload no decode of this file would leave behind by chance, so the
    // check further down can tell whether the row's peaks were touched.
    ASSERT_TRUE (library.withConnection ([] (SQLiteDatabase& db) {
        return db.exec (juce::String ("INSERT INTO cue_meta (media_key, status, media_asset_id, peaks_hi, meta_version) "
                                      "VALUES ('asset:")
                        + asset + "', 1, '" + asset + "', x'0102', 2);");
    }));

    const auto decoded = MediaLibrary::decodeForReanalysis (wav);
    ASSERT_EQ (decoded.status, 0);
    // 600 seconds at 44100 Hz are 26,460,000 frames, or 600000 ms.
    EXPECT_EQ (decoded.frames, 600LL * 44100);
    EXPECT_EQ (decoded.durationMs, 600000);
    // One pass over the file yields the waveforms and the loudness together. The trim stays
    // unmeasured at this length, and the flag says so.
    EXPECT_EQ (decoded.fullFileReads, 1);
    EXPECT_GT (decoded.decodePassUs, 0);
    EXPECT_TRUE (decoded.loudnessVerified);
    EXPECT_FALSE (decoded.autoTrimMeasured);

    ASSERT_TRUE (library.applyRecomputedAnalysis (asset, MediaLibrary::RecomputedAnalysis::from (decoded)));
    EXPECT_EQ (sql ("SELECT count(*) FROM media_waveforms WHERE media_asset_id = '" + juce::String (asset) + "';"), "3");
    EXPECT_NEAR (sql ("SELECT lufs_db FROM media_assets;").getDoubleValue(), decoded.lufs, 0.01);
    // The asset started at -17.5 in both places. No reload lies in between, so the write has to
    // reach the library's own copy as well as the database.
    EXPECT_NEAR (library.findAssetById (asset)->lufsDb, decoded.lufs, 0.01);
    // The ready cue row keeps its status and peaks although new waveforms were stored; only its
    // loudness follows the asset, as the next line checks.
    EXPECT_EQ (sql ("SELECT status || ',' || hex(peaks_hi) FROM cue_meta;"), "1,0102");
    EXPECT_NEAR (sql ("SELECT lufs FROM cue_meta;").getDoubleValue(), decoded.lufs, 0.01);
    // Re-analysis of an asset with a ready cue row does not call the media-changed callback.
    EXPECT_TRUE (notified.isEmpty());

    // Neither verified nor refused for its peak: the stored loudness stays.
    auto unverified = MediaLibrary::RecomputedAnalysis::from (decoded);
    unverified.loudnessVerified = false;
    // The value -30 would show at once if it were written in spite of the cleared flag. The call
    // still succeeds, since only the loudness is held back.
    unverified.lufs = -30.0f;
    ASSERT_TRUE (library.applyRecomputedAnalysis (asset, unverified));
    EXPECT_NEAR (sql ("SELECT lufs_db FROM media_assets;").getDoubleValue(), decoded.lufs, 0.01);
    EXPECT_FALSE (library.applyRecomputedAnalysis ("media_000000000000", unverified));
}

} // namespace
