// The ingest analysis scheduler over a real media.db: jobs run on its own
// thread, rows are filed only when the owner publishes (or, given a store,
// by the scheduler's thread before it goes idle), under the descriptor's
// version and class, and a stop or a changed file never lets a READY
// result through.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include "analysis/IngestAnalysisScheduler.h"
#include "analysis/NoOpAnalysisProducer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Waits in produce until released (or cancelled), then answers READY under
// a descriptor whose class differs from what the result reports.
class LatchProducer final : public IngestAnalysisProducer
{
public:
    IngestAnalysisProducerDescriptor descriptor() const override { return { "tarvelo.test.latch", 7, 0, "Latch" }; }
    IngestAnalysisResult produce (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel) override
    {
        ++started;
        while (! released.load() && ! ingestCancelRequested (shouldCancel))
            juce::Thread::sleep (1);
        sawCancel = ingestCancelRequested (shouldCancel);
        auto r = IngestAnalysisResult::readyScalar ("{\"asset\":\"" + request.mediaAssetId + "\"}");
        r.outputClass = 1;
        return r;
    }

    std::atomic<int> started { 0 };
    std::atomic<bool> released { false }, sawCancel { false };
};

class IngestAnalysisSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        const auto tone = dir.file ("tone.wav");
        ASSERT_TRUE (soxTone (tone, 1.0));
        asset = library.importFile (tone, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        media = library.findExistingMediaFile (asset);
        ASSERT_TRUE (media.isNotEmpty());
        registry.registerProducer (latch);
        registry.registerProducer (std::make_shared<NoOpAnalysisProducer>());
        registry.registerDescriptor ({ "tarvelo.reserved", 1, 0, "Reserved" });
    }

    juce::String sql (const juce::String& query) const
    {
        return sqliteAnswer (dir.file ("Tarvelo").getChildFile ("media.db"), query);
    }
    juce::String rowsOf (const juce::String& producer) const
    {
        return sql ("SELECT status || ',' || producer_version || ',' || output_class || ',' || scalar_json || ',' || "
                    "error FROM media_analysis WHERE producer_id = '"
                    + producer + "';");
    }

    TempDir dir;
    MediaLibrary library;
    juce::String asset, media;
    IngestAnalysisProducerRegistry registry;
    std::shared_ptr<LatchProducer> latch = std::make_shared<LatchProducer>();
};
} // namespace

TEST_F (IngestAnalysisSchedulerTest, RefusedJobsDoNotStartTheThreadAndAnEmptyPublishWritesNothing)
{
    IngestAnalysisScheduler scheduler (registry);
    EXPECT_FALSE (scheduler.enqueue ({ asset, media }, "tarvelo.reserved"));
    EXPECT_FALSE (scheduler.enqueue ({ asset, media }, "tarvelo.unknown"));
    EXPECT_FALSE (scheduler.enqueue ({ "", media }, "tarvelo.analysis.noop"));
    EXPECT_FALSE (scheduler.enqueue ({ asset, media }, ""));
    EXPECT_TRUE (scheduler.isIdle());
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_analysis;"), "0");
    EXPECT_EQ (sqliteAnswer (dir.file ("Tarvelo").getChildFile ("media.db"),
                             "SELECT count(*) FROM media_analysis_regions;"),
               "0");
}

TEST_F (IngestAnalysisSchedulerTest, ReadyRowsAreFiledOnPublishUnderTheDescriptorsVersionAndClass)
{
    IngestAnalysisScheduler scheduler (registry);
    latch->released = true;
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch"));
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch")); // not deduplicated
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    EXPECT_EQ (latch->started.load(), 2);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_analysis;"), "0"); // nothing before the owner publishes
    EXPECT_EQ (scheduler.publishCompleted (library), 2);
    // The second publication replaced the first; class 0 as described, not 1 as reported.
    EXPECT_EQ (rowsOf ("tarvelo.test.latch"), "1,7,0,{\"asset\":\"" + asset + "\"},");
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
}

// Given the store, the scheduler's thread files each result itself, so its
// owner never writes (nor waits for) the database: once idle, every result
// is stored, and the owner has nothing left to publish.
TEST_F (IngestAnalysisSchedulerTest, GivenAStoreItsThreadFilesEachResultBeforeItGoesIdle)
{
    IngestAnalysisScheduler scheduler (registry, &library);
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch"));
    ASSERT_TRUE (waitUntil ([&] { return latch->started.load() == 1; }));
    EXPECT_FALSE (scheduler.isIdle());
    latch->released = true;
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    EXPECT_EQ (rowsOf ("tarvelo.test.latch"), "1,7,0,{\"asset\":\"" + asset + "\"},");
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
}

TEST_F (IngestAnalysisSchedulerTest, AMissingFileStillRunsButItsReadyResultFailsTheInputCheck)
{
    IngestAnalysisScheduler scheduler (registry);
    ASSERT_TRUE (scheduler.enqueue ({ asset, dir.file ("gone.wav").getFullPathName() }, "tarvelo.analysis.noop"));
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
    EXPECT_EQ (rowsOf ("tarvelo.analysis.noop"), "2,1,0,,analysis input no longer matches scheduled media asset");
}

TEST_F (IngestAnalysisSchedulerTest, TouchingTheFileAfterQueueingTurnsReadyIntoFailed)
{
    IngestAnalysisScheduler scheduler (registry);
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch"));
    ASSERT_TRUE (waitUntil ([&] { return latch->started.load() == 1; }));
    const juce::File file (media);
    file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5));
    latch->released = true;
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
    EXPECT_EQ (rowsOf ("tarvelo.test.latch"), "2,7,0,,analysis input no longer matches scheduled media asset");
}

TEST_F (IngestAnalysisSchedulerTest, StopWhileAProducerRunsCancelsItAndNothingIsStoredAsReady)
{
    IngestAnalysisScheduler scheduler (registry);
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch"));
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.analysis.noop"));
    ASSERT_TRUE (waitUntil ([&] { return latch->started.load() == 1; }));
    scheduler.stop (3000);
    EXPECT_TRUE (latch->sawCancel.load());
    EXPECT_TRUE (scheduler.isIdle());
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
    EXPECT_EQ (rowsOf ("tarvelo.test.latch"), "3,7,0,,canceled before READY publication");
    EXPECT_EQ (rowsOf ("tarvelo.analysis.noop"), ""); // dropped with the queue

    // A READY result of a job queued before a stop is filed as CANCELED;
    // an accepted job after the stop starts the thread again.
    latch->released = true;
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.analysis.noop"));
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    EXPECT_EQ (scheduler.publishCompleted (library), 1);
    EXPECT_EQ (rowsOf ("tarvelo.analysis.noop"),
               "1,1,0,{\"producer\":\"tarvelo.analysis.noop\",\"status\":\"noop-ready\"},");
}

TEST_F (IngestAnalysisSchedulerTest, AReadyResultOfAJobQueuedBeforeAStopIsFiledAsCanceled)
{
    IngestAnalysisScheduler scheduler (registry);
    latch->released = true;
    ASSERT_TRUE (scheduler.enqueue ({ asset, media }, "tarvelo.test.latch"));
    ASSERT_TRUE (waitUntil ([&] { return scheduler.isIdle(); }));
    scheduler.stop (3000);
    EXPECT_EQ (scheduler.publishCompleted (library), 0);
    EXPECT_EQ (rowsOf ("tarvelo.test.latch"), "3,7,0,,canceled before READY publication");
}
