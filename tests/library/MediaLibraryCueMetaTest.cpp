// Waveform rows and cue metadata: the readiness rule, the READY contract
// and the recomputed waveform sets.
#include "LibraryTestSupport.h"

#include "audio/decode/ExactAudioLength.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The three assets differ in length: 10000, 300 and 200 ms. Only the first has a stored variant,
// whose path is the one that exact lengths are looked up by later.
class MediaLibraryCueMetaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        {
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (root())) << maker.getLastError();
            ASSERT_TRUE (maker.close());
        }
        ASSERT_TRUE (sqliteRun (db(), assetInsertSql ("media_0000000000a1", "/a.wav", 2, -14.0, -1.0, 10000)
                                          + assetInsertSql ("media_0000000000a2", "/b.wav", 2, -14.0, -1.0, 300)
                                          + assetInsertSql ("media_0000000000a3", "/c.wav", 2, -14.0, -1.0, 200)
                                          + "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) "
                                            "VALUES ('var_000000000001', 'media_0000000000a1', 'original_copy', "
                                            "'/store/a.wav');"));
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        library.setMediaChangedCallback ([this] (const juce::String& id) { notified.add (id); });
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // A READY row that agrees with asset a1 (10000 ms, 48 kHz stereo, -14 LUFS).
    MediaLibrary::CueMetaRow readyRowOfA1() const
    {
        // The facts agree with each other: 480000 frames at 48000 Hz are 10000 ms. The trims leave
        // 100 ms off the front and 50 ms off the end.
        MediaLibrary::CueMetaRow row;
        row.mediaKey = "asset:media_0000000000a1";
        row.assetId = "media_0000000000a1";
        row.srcFrames = 480000;
        row.srcRate = 48000.0;
        row.channels = 2;
        row.lufs = -14.0;
        row.autoTrimStart = 100;
        row.autoTrimEnd = 9950;
        return row;
    }

    // The fill value tells payloads of equal size apart.
    static juce::MemoryBlock bytes (size_t count, int fill = 1)
    {
        juce::MemoryBlock block (count);
        block.fillWith ((juce::uint8) fill);
        return block;
    }

    // The sizes are those of a single bin: 4 bytes for the low peaks and 14 for each of the other
    // two. The last payload, the thumb, stays empty.
    MediaLibrary::CueMetaBlobs someBlobs() const { return { bytes (4), bytes (14), bytes (14), {} }; }

    TempDir dir;
    MediaLibrary library;
    juce::StringArray notified;
};

// A row that passes every rule, at the shortest length the cases below accept. Each case spoils it
// in one respect, so a refusal can be put down to that change alone.
MediaLibrary::CueMetaCheck consistentRow()
{
    MediaLibrary::CueMetaCheck row;
    row.rowAssetId = "media_x";
    row.srcFrames = 12000; // 250 ms at 48 kHz
    row.srcRate = 48000.0;
    row.channels = 2;
    row.lufs = -14.0;
    row.autoTrimStart = 0;
    row.autoTrimEnd = -1;
    row.status = 1;
    row.metaVersion = 2;
    row.seekSafe = true;
    row.peaksLoBytes = row.peaksHiBytes = row.miniBytes = 28;
    row.assetDurationMs = 250;
    row.assetSampleRate = 48000;
    row.assetChannels = 2;
    row.assetLufsDb = -14.0;
    return row;
}
} // namespace

TEST (CueMetaReadinessTest, EachRuleDecidesReadiness)
{
    using Change = std::function<void (MediaLibrary::CueMetaCheck&)>;
    // D is the length worked out from the frames: 12192 / 48000 gives 254 ms and 12240 gives 255.
    // Against an asset of 250 ms, a gap of 4 ms passes and one of 5 ms does not. A trim end of -1
    // stands for none; otherwise it must lie after the start and may equal D but not pass it.
    const struct
    {
        const char* name;
        // Where a rule concerns a value that row and asset share, the change sets both, or the
        // mismatch would refuse the row first. So 65 channels go into both, and the rate of 7999
        // Hz comes with 2000 frames, still about 250 ms.
        Change change;
        // Loudness of -200 means not measured. It passes only when row and asset both say so and
        // the row gives reason 1; if the asset has a measured value, the row is out of step and
        // not ready.
        bool ready;
    } cases[] = {
        { "consistent at 250 ms", [] (auto&) {}, true },
        { "249 ms", [] (auto& r) { r.assetDurationMs = 249; r.srcFrames = 11952; }, false },
        { "250 ms against D 254", [] (auto& r) { r.srcFrames = 12192; }, true },
        { "250 ms against D 255", [] (auto& r) { r.srcFrames = 12240; }, false },
        { "trim end -2", [] (auto& r) { r.autoTrimEnd = -2; }, false },
        { "trim end at D", [] (auto& r) { r.autoTrimEnd = 250; }, true },
        { "trim end past D", [] (auto& r) { r.autoTrimEnd = 251; }, false },
        { "trim end not after the start", [] (auto& r) { r.autoTrimStart = 100; r.autoTrimEnd = 100; }, false },
        { "trim start at D", [] (auto& r) { r.autoTrimStart = 250; }, false },
        { "negative trim start", [] (auto& r) { r.autoTrimStart = -1; }, false },
        { "unverified loudness without the true-peak reason", [] (auto& r) { r.lufs = r.assetLufsDb = -200.0; }, false },
        { "unverified loudness for the true-peak reason",
          [] (auto& r) { r.lufs = r.assetLufsDb = -200.0; r.loudnessUnverifiedReason = 1; }, true },
        { "row unverified, asset measured", [] (auto& r) { r.lufs = -200.0; r.loudnessUnverifiedReason = 1; }, false },
        { "loudness apart by 0.02", [] (auto& r) { r.assetLufsDb = -14.02; }, false },
        { "loudness apart by 0.005", [] (auto& r) { r.assetLufsDb = -14.005; }, true },
        { "65 channels", [] (auto& r) { r.channels = r.assetChannels = 65; }, false },
        { "no channels", [] (auto& r) { r.channels = r.assetChannels = 0; }, false },
        { "channels differ", [] (auto& r) { r.assetChannels = 1; }, false },
        { "rate off by 0.002", [] (auto& r) { r.srcRate = 48000.002; }, false },
        { "rate below 8000", [] (auto& r) { r.srcRate = 7999.0; r.assetSampleRate = 7999; r.srcFrames = 2000; r.assetDurationMs = 250; }, false },
        { "pending", [] (auto& r) { r.status = 0; }, false },
        { "older layout", [] (auto& r) { r.metaVersion = 1; }, false },
        { "not seek safe", [] (auto& r) { r.seekSafe = false; }, false },
        { "no detail payload", [] (auto& r) { r.miniBytes = 0; }, false },
        { "another asset's row", [] (auto& r) { r.rowAssetId = "media_y"; }, false },
    };
    for (const auto& c : cases)
    {
        // Every case starts from a new row, so no change carries over into the next.
        auto row = consistentRow();
        c.change (row);
        EXPECT_EQ (MediaLibrary::validateCueMetaRow ("media_x", row), c.ready) << c.name;
    }
    // An empty asset id is refused even for a row that is otherwise in order.
    EXPECT_FALSE (MediaLibrary::validateCueMetaRow ("", consistentRow()));
}

TEST_F (MediaLibraryCueMetaTest, AReadyRowIsTheContractUntilItFails)
{
    // Without a row: old assets count as ready when long enough.
    EXPECT_TRUE (library.isCueMetaReady ("media_0000000000a2"));
    EXPECT_FALSE (library.isCueMetaReady ("media_0000000000a3"));
    EXPECT_FALSE (library.isCueMetaReady (""));

    // The last argument asks for the callback; a publish with false is used where the notification
    // is not wanted.
    ASSERT_TRUE (library.publishCueMeta (readyRowOfA1(), someBlobs(), true));
    EXPECT_EQ (notified, juce::StringArray ("media_0000000000a1")) << "a notifying publish calls back at once";
    EXPECT_TRUE (library.isCueMetaReady ("media_0000000000a1"));
    // The empty thumb is stored as NULL and not as a blob of no bytes.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT status, meta_version, typeof(thumb), length(peaks_hi) FROM cue_meta;"), "1|2|null|14");

    MediaLibrary::CueAssignmentFacts facts;
    ASSERT_TRUE (library.readReadyCueMeta ("media_0000000000a1", facts));
    EXPECT_EQ (facts.trimStartMs, 100);
    EXPECT_EQ (facts.trimEndMs, 9950);
    EXPECT_EQ (facts.durationMs, 10000);
    EXPECT_EQ (facts.leadingTrimMs, 100);
    // The trailing trim is counted from the end: 10000 - 9950 = 50 ms.
    EXPECT_EQ (facts.trailingTrimMs, 50);

    MediaLibrary::CueMetaBlobs peaks;
    ASSERT_TRUE (library.readCueMetaPeaks ("asset:media_0000000000a1", peaks));
    EXPECT_EQ (peaks.peaksHi.getSize(), 14u);
    EXPECT_TRUE (peaks.thumb.isEmpty());

    // An existing row keeps its status when a pending one is ensured.
    ASSERT_TRUE (library.ensurePendingCueMeta ("asset:media_0000000000a1", "media_0000000000a1"));
    EXPECT_TRUE (library.isCueMetaReady ("media_0000000000a1"));
    EXPECT_FALSE (library.ensurePendingCueMeta ("", "media_0000000000a1"));

    // Called with the key alone, this takes the row out of the ready state.
    ASSERT_TRUE (library.setCueMetaStatus ("asset:media_0000000000a1"));
    // At 10000 ms the asset would count as ready if it had no row at all. Once a row exists its
    // state decides, and the length no longer helps.
    EXPECT_FALSE (library.isCueMetaReady ("media_0000000000a1"));
    EXPECT_FALSE (library.readReadyCueMeta ("media_0000000000a1", facts));
    // The struct held 9950 from the read before. A refused read resets it, so old trims are not
    // taken for current ones.
    EXPECT_EQ (facts.trimEndMs, -1) << "the facts start over";
    EXPECT_FALSE (library.readCueMetaPeaks ("asset:media_0000000000a1", peaks));
}

TEST_F (MediaLibraryCueMetaTest, AWaveformSetReplacesItsRowsAndRepublishesAReadyContractAfterCommit)
{
    ASSERT_TRUE (library.publishCueMeta (readyRowOfA1(), someBlobs(), false));
    // The publish's own effects are cleared away here, so the single callback expected below comes
    // from the waveform set.
    library.flushPendingExactLengths();
    notified.clear();

    // Three different fills make swapped payloads visible. The sizes are 28672, 2048 and 21000
    // bytes, the lengths that turn up again in peaks_hi, peaks_lo and mini.
    const auto overview = bytes (2048 * 14, 2), seeker = bytes (512 * 4, 3), detail = bytes (1500 * 14, 4);
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a1", "fp-1", 48000, 10000, overview, seeker, detail));
    // Replacing the waveforms of a ready asset counts as a change of the media, and it is
    // announced once for the whole set.
    EXPECT_EQ (notified, juce::StringArray ("media_0000000000a1"));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(resolution || ' ' || bin_count || ' ' || format_version || ' ' || "
                                   "channels || ' ' || fingerprint, '; ') FROM (SELECT * FROM media_waveforms ORDER BY "
                                   "resolution);"),
               "detail 1500 3 1 fp-1; overview 2048 3 1 fp-1; seeker 512 3 1 fp-1");
    // The cue_meta payloads are the new ones; the stored frames and trims stay.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT status, length(peaks_hi), length(peaks_lo), length(mini), src_frames, "
                                   "auto_trim_start, auto_trim_end FROM cue_meta;"),
               "1|28672|2048|21000|480000|100|9950");
    // The exact length is filed under the path of the stored variant, not under the asset's own
    // "/a.wav".
    EXPECT_EQ (lookupKnownExactLength ("/store/a.wav", 48000.0), 480000);

    MediaLibrary::WaveformRow row;
    ASSERT_TRUE (library.readWaveform ("media_0000000000a1", MediaLibrary::seekerResolution, row));
    // The bin count follows from the payload: 2048 bytes at 4 bytes a bin are 512 bins.
    EXPECT_EQ (row.binCount, 512);
    EXPECT_EQ (row.payload, seeker);
    EXPECT_TRUE (row.fingerprint == "fp-1");

    // A second set replaces the rows, with new ids.
    const auto idsBefore = sqliteAnswer (db(), "SELECT group_concat(id) FROM media_waveforms;");
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a1", "fp-2", 48000, 10000, overview, seeker, detail));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*), min(fingerprint) FROM media_waveforms;"), "3|fp-2");
    EXPECT_NE (sqliteAnswer (db(), "SELECT group_concat(id) FROM media_waveforms;"), idsBefore);

    EXPECT_TRUE (library.deleteWaveforms ("media_0000000000a1"));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_waveforms;"), "0");
}

TEST_F (MediaLibraryCueMetaTest, AWaveformSetKeepsAPendingRowPendingAndAnEmptyPayloadWritesNothing)
{
    // The row exists but has no facts yet, so its status and its frame count are both 0.
    ASSERT_TRUE (library.ensurePendingCueMeta ("asset:media_0000000000a1", "media_0000000000a1"));
    const auto payload = bytes (14);
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a1", "fp", 48000, 10000, payload, bytes (4), payload));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT status, src_frames FROM cue_meta;"), "0|0");
    // Storing waveforms does not make a pending row ready, and without a ready row there is
    // nothing to announce.
    EXPECT_TRUE (notified.isEmpty());

    // Without any row, a pending one is made.
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a2", "fp", 48000, 300, payload, bytes (4), payload));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT status FROM cue_meta WHERE media_key = 'asset:media_0000000000a2';"), "0");

    // An empty seeker payload cannot be stored: the whole set is refused.
    const auto before = sqliteAnswer (db(), "SELECT group_concat(id) FROM media_waveforms;");
    // The empty payload is the middle one. The unchanged ids show that the valid payloads beside
    // it were not stored either, and that the earlier set was not deleted on the way.
    EXPECT_FALSE (library.storeWaveformSet ("media_0000000000a1", "fp-x", 48000, 10000, payload, {}, payload));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(id) FROM media_waveforms;"), before);
    // A refused set leaves no exact length waiting to be written.
    EXPECT_EQ (library.pendingExactLengthCount(), 0u);
    EXPECT_FALSE (library.storeWaveformSet ("", "fp", 48000, 10000, payload, payload, payload));
}

TEST_F (MediaLibraryCueMetaTest, AWaveformSetCorrectsAStoredDurationOnlyBeyond1500Ms)
{
    LibraryChangeCounter changes;
    library.addChangeListener (&changes);
    // Change messages arrive later, through the message queue. Those still waiting from SetUp are
    // delivered first and then taken out of the count.
    deliverLibraryMessages();
    changes.count = 0;
    const auto payload = bytes (14);

    // 11500 - 10000 is exactly 1500 ms, which is still tolerated, so the stored duration stays.
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a1", "fp", 48000, 11500, payload, bytes (4), payload));
    // The queue is emptied before the count is checked; otherwise a count of 0 could only mean
    // that the message had not arrived yet.
    deliverLibraryMessages();
    EXPECT_EQ (sqliteAnswer (db(), "SELECT duration_ms FROM media_assets WHERE id = 'media_0000000000a1';"), "10000");
    EXPECT_EQ (library.findAssetById ("media_0000000000a1")->durationMs, 10000);
    EXPECT_EQ (changes.count, 0);

    // One millisecond more passes the limit. The duration is corrected in the database and in the
    // library's own copy, and the listeners hear of it once.
    ASSERT_TRUE (library.storeWaveformSet ("media_0000000000a1", "fp", 48000, 11501, payload, bytes (4), payload));
    deliverLibraryMessages();
    EXPECT_EQ (sqliteAnswer (db(), "SELECT duration_ms FROM media_assets WHERE id = 'media_0000000000a1';"), "11501");
    EXPECT_EQ (library.findAssetById ("media_0000000000a1")->durationMs, 11501);
    EXPECT_EQ (changes.count, 1);
    // The counter is local to this test while the library belongs to the fixture and lives longer,
    // so it must be taken off the list before it goes out of scope.
    library.removeChangeListener (&changes);
}
