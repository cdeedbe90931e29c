// A whole planner host over real files: a 10 s cue is loaded in full and a
// 200 s cue gets a head and an armed stream, each sample equal to ffmpeg's,
// the stream continuing exactly where the head ends.
#include "planner/PlannerMediaKeys.h"
#include "planner/PlannerMetaBackend.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "SlotReading.h"
#include "support/WaitUntil.h"

#include <thread>

namespace tarvelo::test
{
namespace
{

// The steps run in the order they depend on each other: metadata rows, registration, tier lists,
// start, then a wait for both slots. Both cues enter the same tier, so it is their length that
// makes one a full buffer and the other a head with a stream.
TEST (RealPlannerHostTest, FullBufferHeadAndStreamMatchTheFiles)
{
    if (! haveHostFixtureTools())
        GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
    TempDir dir;
    const auto shortFile = dir.file ("short.wav"), longFile = dir.file ("long.wav");
    ASSERT_TRUE (soxSweep (shortFile, 48000, 2, 10.0));
    ASSERT_TRUE (soxSweep (longFile, 48000, 2, 200.0));
    const auto db = dir.file ("media.db");
    ASSERT_TRUE (runSqlite (db, cueMetaTableSql()));
    // The frame counts agree with the generated files: 10 s at 48000 Hz is 480000 frames, 200 s is
    // 9600000.
    ASSERT_TRUE (runSqlite (db, "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate, channels,"
                                " meta_version) VALUES ('asset:short', 1, 'short', 480000, 48000, 2, 2),"
                                " ('asset:long', 1, 'long', 9600000, 48000, 2, 2);"));

    PlannerMetaBackend backend (db);
    ShadowPlannerOptions options;
    // The options hold a bare pointer to the backend, which is declared before the bundle and so
    // is destroyed after it.
    options.metaSource = &backend;
    PlannerConfig config; // 48 kHz stereo, 3 s heads, a 120 s full-load window
    auto bundle = makeShadowPlannerHost (options, config);
    auto* host = bundle->host();
    ASSERT_NE (host, nullptr);

    struct Cue
    {
        juce::String assetId;
        juce::File file;
        std::int64_t frames;
        std::uint64_t mediaId = 0, cueId = 0;
        std::int32_t slot = -1;
    };
    Cue cues[] = { { "short", shortFile, 480000 }, { "long", longFile, 9600000 } };
    std::vector<std::uint64_t> fullTier;
    int slotNumber = 0;
    for (auto& cue : cues)
    {
        // Each id feeds the next step: the media id goes into the cue, then both go to the
        // topology and to the planner, which answers with the slot index used for the reads below.
        // The running number keeps the two cue keys apart.
        const auto key = makeAssetMediaKey (cue.assetId);
        cue.mediaId = bundle->registerMediaFile (key, cue.file);
        ASSERT_TRUE (bundle->ensureDecodeFacts (key));
        cue.cueId = host->mediaRegistry().upsertCue (cueKeyHash (makeCueKey ("set", "bank", slotNumber++)), cue.mediaId);
        host->topologyProvider().storeCue ({ cue.cueId, cue.mediaId, 0, cue.frames, 48000.0, 0 });
        cue.slot = host->planner().upsertCue ({ cue.cueId, cue.mediaId, 0, 0, 0 });
        ASSERT_GE (cue.slot, 0);
        fullTier.push_back (cue.cueId);
    }
    host->topologyProvider().setTierLists (fullTier, {}, {}, {});
    bundle->start();
    host->planner().postCommand ({ PlannerCommand::topologyReplaced });

    auto& planner = host->planner();
    ASSERT_TRUE (waitUntil ([&] {
        return planner.cueStateAt (cues[0].slot) == (std::uint8_t) PlannerSlotState::FullReady
               && planner.cueStateAt (cues[1].slot) == (std::uint8_t) PlannerSlotState::StreamArmed;
    })) << (int) planner.cueStateAt (cues[0].slot) << " " << (int) planner.cueStateAt (cues[1].slot);

    // The short cue, whole.
    {
        const auto oracle = oracleSamples (shortFile, 2);
        ASSERT_EQ (oracle.size(), 480000u * 2);
        auto reading = pinWhenReadable (planner, cues[0].slot, cues[0].cueId);
        ASSERT_TRUE (reading);
        ASSERT_NE (reading.full, nullptr);
        // std::equal below takes its length from the oracle alone and would read past the end of a
        // shorter buffer, so a wrong frame count has to end the test here.
        ASSERT_EQ (reading.full->validFrames, 480000);
        EXPECT_EQ (reading.full->sampleRate, 48000.0);
        EXPECT_TRUE (std::equal (oracle.begin(), oracle.end(), reading.full->data));
        refuseCueSlotReading (reading);
    }

    // The long cue: its head, then its stream from the head's end on.
    const auto oracle = oracleSamples (longFile, 2);
    ASSERT_EQ (oracle.size(), 9600000u * 2);
    auto reading = pinWhenReadable (planner, cues[1].slot, cues[1].cueId);
    ASSERT_TRUE (reading);
    ASSERT_NE (reading.head, nullptr);
    const auto headFrames = reading.head->validFrames;
    // 3 s at 48000 Hz; the stream's first frame is therefore expected to be frame 144000 of the
    // file.
    EXPECT_EQ (headFrames, 144000);
    EXPECT_TRUE (std::equal (oracle.begin(), oracle.begin() + headFrames * 2, reading.head->data));
    auto* stream = host->streamArmer().slotOf (reading.stream);
    ASSERT_NE (stream, nullptr);

    std::vector<float> buffer (4096 * 2);
    std::int64_t position = headFrames;
    std::int64_t firstMismatch = -1;
    // A finished stream can still have frames waiting in its ring, so the loop goes on until the
    // ring is empty too.
    while (! (host::isStreamFinished (stream) && host::streamFill (*stream) == 0))
    {
        const auto n = host::readStreamFrames (stream, buffer.data(), 4096);
        // Checked before the comparison, which would otherwise run past the oracle: at position
        // 9598000 a read of 4096 frames would end at 9602096.
        if (position + n > 9600000)
        {
            ADD_FAILURE() << "the stream runs past the file's end";
            break;
        }
        // Only the first bad block is kept, by its starting frame, so the real difference lies at
        // most 4095 frames further on.
        if (firstMismatch < 0
            && ! std::equal (buffer.begin(), buffer.begin() + n * 2, oracle.begin() + position * 2))
            firstMismatch = position;
        position += n;
        // Nothing was ready yet; yielding lets the refill catch up.
        if (n == 0)
            std::this_thread::yield();
    }
    EXPECT_EQ (firstMismatch, -1);
    EXPECT_EQ (position, 9600000);
    EXPECT_EQ (host->streamArmer().counters().decodeFailures, 0u);
    refuseCueSlotReading (reading);
    bundle->stop();
}

} // namespace
} // namespace tarvelo::test
