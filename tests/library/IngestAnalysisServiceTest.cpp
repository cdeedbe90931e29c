// The ingest analysis service over a real media.db and a click track the
// library imported: Pending while the tempo job runs, Ready with the stored
// row after it, Failed for a job that produced nothing, and nothing at all
// once shut down.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include "analysis/IngestAnalysisService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Runs the BPM service against a real library whose one asset is a generated click track of known
// tempo. The tests build their service as a local, so it is destroyed before the fixture's library
// that it refers to. Rows or files that a test plants are in place before its service exists, so
// the first request already meets them.
class IngestAnalysisServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body does not run. A failed ASSERT below has
        // the same effect, so tests may rely on a valid asset and media.
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        const auto click = dir.file ("click.wav");
        // 0.01 s of tone plus 0.49 s of silence makes one beat of 0.5 s, and 60 / 0.5 gives 120
        // BPM. Repeating it 179 more times gives 180 beats, or 90 s.
        ASSERT_EQ (runCommand ({ "sox", "-n", "-r", "44100", "-c", "1", toolPath (click), "synth", "0.01", "sine",
                                 "1000", "pad", "0", "0.49", "repeat", "179" })
                       .exitCode,
                   0);
        asset = library.importFile (click, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        media = library.findExistingMediaFile (asset);
    }

    juce::String sql (const juce::String& query) const
    {
        return sqliteAnswer (dir.file ("Tarvelo").getChildFile ("media.db"), query);
    }

    // Asks until the answer is no longer Pending.
    BpmLookup settle (IngestAnalysisService& service, const juce::String& id, const juce::String& file)
    {
        // The answer outlives the lambda so that the last one polled is returned. On a timeout
        // that is still Pending, which the callers' checks then report.
        BpmLookup answer;
        waitUntil ([&] {
            answer = service.getOrScheduleBpm (id, file);
            return answer.state != BpmLookupState::Pending;
        });
        return answer;
    }

    TempDir dir;
    MediaLibrary library;
    juce::String asset, media;
};
} // namespace

TEST_F (IngestAnalysisServiceTest, TheFirstRequestQueuesOneJobAndALaterOneStoresAndAnswersReady)
{
    IngestAnalysisService service (library);
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Pending);
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Pending);
    const auto answer = settle (service, asset, media);
    // An ASSERT, because the tempo fields below are worth reading only in a Ready answer.
    ASSERT_EQ (answer.state, BpmLookupState::Ready);
    EXPECT_NEAR (answer.bpm, 120.0, 0.1);
    EXPECT_EQ (answer.beatsPerBar, 4);
    // One job ran: one READY row of version 2.
    EXPECT_EQ (sql ("SELECT status || '/' || producer_version || '/' || output_class || '/' || count(*) FROM "
                    "media_analysis WHERE producer_id = 'tarvelo.analysis.bpm';"),
               "1/2/0/1");
    // Reads the JSON with the outside tool, so the stored tempo is checked apart from the
    // service's own answer. There is no WHERE clause: the table holds just this one row.
    EXPECT_NEAR (sql ("SELECT json_extract(scalar_json,'$.bpm') FROM media_analysis;").getDoubleValue(), 120.0, 0.1);
    EXPECT_EQ (service.peekBpm (asset).state, BpmLookupState::Ready);
}

TEST_F (IngestAnalysisServiceTest, AJobThatFailsAnswersFailedOnceIdleAndIsNeverQueuedAgain)
{
    // The stored copy replaced by a file no decoder opens.
    juce::File (media).replaceWithText ("not audio");
    IngestAnalysisService service (library);
    // Still Pending, since the broken file is discovered by the job and not by the request.
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Pending);
    EXPECT_EQ (settle (service, asset, media).state, BpmLookupState::Failed);
    EXPECT_EQ (sql ("SELECT status || '/' || error FROM media_analysis;"), "2/Could not open media for BPM analysis");
    // Asking again must repeat the failure. Queueing another job would show up as Pending here or
    // as a busy scheduler below.
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Failed);
    EXPECT_TRUE (service.getScheduler().isIdle());
}

TEST_F (IngestAnalysisServiceTest, AnOlderVersionRowIsIgnoredAndAMissingFileIsUnavailable)
{
    // The planted row has version 1 and 99 BPM, while the service works with version 2. Were the
    // row accepted, the first request would answer Ready instead of Pending.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.analysis.bpm", 1, 0,
                                               R"({"bpm":99.0,"anchor_seconds":0.0,"confidence":0.5})", "", ""));
    IngestAnalysisService service (library);
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Pending);
    // 120 and not 99 shows that the track itself was analysed.
    EXPECT_NEAR (settle (service, asset, media).bpm, 120.0, 0.1);
    EXPECT_EQ (service.getOrScheduleBpm ("other", dir.file ("none.wav").getFullPathName()).state,
               BpmLookupState::Unavailable);
    EXPECT_EQ (service.getOrScheduleBpm ("", media).state, BpmLookupState::Unavailable);
}

TEST_F (IngestAnalysisServiceTest, AStoredRowThatDoesNotParseIsFailed)
{
    // Version 2 keeps this row from being passed over as outdated, so its text value for bpm
    // reaches the parser. The first request answers Failed, and the bad row is not replaced by a
    // new job.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.analysis.bpm", 2, 0, R"({"bpm":"fast"})", "", ""));
    IngestAnalysisService service (library);
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Failed);
    EXPECT_TRUE (service.getScheduler().isIdle());
}

TEST_F (IngestAnalysisServiceTest, AfterShutdownEveryRequestIsUnavailableAndNothingIsQueued)
{
    IngestAnalysisService service (library);
    service.shutdown();
    // A second shutdown must do no harm.
    service.shutdown();
    // The asset and file are both valid, so only the shutdown can explain this answer.
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).state, BpmLookupState::Unavailable);
    EXPECT_EQ (service.peekBpm (asset).state, BpmLookupState::Unavailable);
    EXPECT_TRUE (service.getScheduler().isIdle());
    EXPECT_EQ (sql ("SELECT count(*) FROM media_analysis;"), "0");
}

TEST_F (IngestAnalysisServiceTest, ARequestForThe513thAssetClearsTheCache)
{
    // 128 differs from the track's real 120, so a later 128 can only come from this row or its
    // cached copy.
    ASSERT_TRUE (library.publishAnalysisReady (asset, "tarvelo.analysis.bpm", 2, 0,
                                               R"({"bpm":128.0,"anchor_seconds":0.0,"confidence":0.5})", "", ""));
    IngestAnalysisService service (library);
    EXPECT_EQ (service.getOrScheduleBpm (asset, media).bpm, 128.0);
    // Gone from the database, still answered from the cache...
    ASSERT_TRUE (sqliteRun (dir.file ("Tarvelo").getChildFile ("media.db"), "DELETE FROM media_analysis;"));
    // These 511 new ids and the real asset make 512 entries, which the cache still holds. The
    // empty path leaves no file to analyse.
    for (int i = 1; i < 512; ++i)
        service.getOrScheduleBpm ("asset" + juce::String (i), {});
    EXPECT_EQ (service.peekBpm (asset).bpm, 128.0);
    // ...until the 513th asset empties it.
    service.getOrScheduleBpm ("asset512", {});
    // With the row deleted, an emptied cache has nothing to fall back on. Peeking matters here: a
    // scheduling request would queue the real file again.
    EXPECT_EQ (service.peekBpm (asset).state, BpmLookupState::Unavailable);
}
