// The re-analysis coordinator with latch-driven fakes: decodes on its
// workers, publishes in bounded pumps, drops what a cancel left queued and
// keeps an earlier run's results out of a later one.
#include "analysis/MediaReanalysisCoordinator.h"

#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Decodes block until released; every call is recorded.
class DecodeLatch final
{
public:
    // Records the start under the lock, then waits. The wait gives the lock up, so other workers
    // can record their own start and the test can release them meanwhile. The 100 payload bytes
    // and 7 microseconds are fixed so that tests can work out sums from them.
    ReanalysisDecode decode (const juce::File& file)
    {
        std::unique_lock<std::mutex> held (lock);
        started.push_back (file.getFileName());
        changed.notify_all();
        // Released names stay in the set and open stays true, so a release that comes before its
        // decode starts is not lost.
        changed.wait (held, [&] { return open || released.count (file.getFileName()) != 0; });
        ReanalysisDecode d;
        d.status = file.getFileName().startsWith ("deferred") ? 1 : 0;
        d.overviewPayload.setSize (100);
        d.decodePassUs = 7;
        return d;
    }
    void release (const juce::String& name)
    {
        const std::lock_guard<std::mutex> held (lock);
        released.insert (name);
        changed.notify_all();
    }
    void releaseAll()
    {
        const std::lock_guard<std::mutex> held (lock);
        open = true;
        changed.notify_all();
    }
    // Counts decodes that have begun, including those still blocked; finished ones are read from
    // the coordinator's decodeCount.
    int startedCount()
    {
        const std::lock_guard<std::mutex> held (lock);
        return (int) started.size();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<juce::String> started;
    std::set<juce::String> released;
    bool open = false;
};

class MediaReanalysisCoordinatorTest : public ::testing::Test
{
protected:
    // Files a.wav, b.wav ... for the ids, existing unless named "missing".
    MediaReanalysisCoordinator::Callbacks callbacksFor (juce::StringArray ids)
    {
        for (const auto& id : ids)
            if (id.isNotEmpty() && ! id.startsWith ("missing"))
                dir.file (id + ".wav").replaceWithText ("x");
        // The callbacks hold the fixture's this pointer. Each test keeps its coordinator in the
        // test body, so it is destroyed before the fixture members that its workers use.
        MediaReanalysisCoordinator::Callbacks c;
        c.enumerateAssets = [this, ids] { return ids; };
        c.resolveFile = [this] (const juce::String& id) { return dir.file (id + ".wav"); };
        // The stop function is dropped here, so a decode behind the latch ends only on a release.
        // A test that leaves one blocked would also block the coordinator's destruction.
        c.decode = [this] (const juce::File& f, const std::function<bool()>&) { return latch.decode (f); };
        // The id is recorded before the delay and the verdict, so a rejected id still appears in
        // published. Neither list has a lock; they rely on publish and invalidate being called on
        // the thread that pumps.
        c.publish = [this] (const juce::String& id, const RecomputedAnalysis&) {
            published.add (id);
            if (publishDelayMs > 0)
                juce::Thread::sleep (publishDelayMs);
            return ! id.startsWith ("reject");
        };
        c.invalidate = [this] (const juce::String& id) { invalidated.add (id); };
        return c;
    }

    // A failed assertion here returns from this helper only; the calling test goes on to its own
    // checks.
    void pumpUntilFinished (MediaReanalysisCoordinator& c)
    {
        ASSERT_TRUE (waitUntil ([&] {
            c.pump();
            return ! c.isRunning();
        }));
    }

    TempDir dir;
    DecodeLatch latch;
    juce::StringArray published, invalidated;
    int publishDelayMs = 0;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
};
} // namespace

TEST_F (MediaReanalysisCoordinatorTest, AnEmptyLibraryFinishesAtOnceAndEmptyIdsAreNotCounted)
{
    // An in-flight limit of 0 lets the coordinator choose one, which for two workers is 4.
    MediaReanalysisCoordinator c (callbacksFor ({ "", "" }), 0, 2, {});
    EXPECT_EQ (c.getWorkerCount(), 2);
    EXPECT_EQ (c.getMaxInFlight(), 4);
    // With nothing to do, the start itself ends the run without a pump, and progress reads 1.0
    // although the total is 0.
    ASSERT_TRUE (c.start (cancel));
    EXPECT_FALSE (c.isRunning());
    EXPECT_TRUE (c.getCounts().finished);
    EXPECT_EQ (c.getCounts().total, 0);
    EXPECT_EQ (c.getProgress(), 1.0);
}

TEST_F (MediaReanalysisCoordinatorTest, EveryMissingFileIsSkippedWithoutADecode)
{
    MediaReanalysisCoordinator c (callbacksFor ({ "missing1", "", "missing2", "missing3" }), 0, 2, {});
    ASSERT_TRUE (c.start (cancel));
    pumpUntilFinished (c);
    EXPECT_EQ (c.getCounts().total, 3);
    EXPECT_EQ (c.getCounts().skippedMissing, 3);
    EXPECT_EQ (c.getProgress(), 1.0);
    EXPECT_EQ (latch.startedCount(), 0);
    // Each non-empty id is resolved once; the empty one is neither counted nor resolved.
    EXPECT_EQ (c.getStats().resolveCount, 3);
}

TEST_F (MediaReanalysisCoordinatorTest, ARunPublishesEveryDecodeCountsEachOutcomeAndRefusesASecondStart)
{
    // Four of the five ids reach a decode: a and b are analyzed, deferred comes back with status
    // 1, and reject is refused by publish and counts as failed. The fifth has no file and is
    // skipped, so 2 + 1 + 1 + 1 gives the total of 5.
    MediaReanalysisCoordinator c (callbacksFor ({ "a", "b", "deferred", "reject", "missing" }), 2, 2, {});
    ASSERT_TRUE (c.start (cancel));
    // The refused start carries a flag that is already true. Had it replaced the first one, the
    // run would end as cancelled, which the counts below rule out.
    EXPECT_FALSE (c.start (std::make_shared<std::atomic<bool>> (true)));
    EXPECT_TRUE (c.isRunning());
    EXPECT_LE (c.getStats().peakInFlight, 2);
    latch.releaseAll();
    pumpUntilFinished (c);
    const auto counts = c.getCounts();
    EXPECT_EQ (counts.total, 5);
    EXPECT_EQ (counts.analyzed, 2);
    EXPECT_EQ (counts.deferred, 1);
    EXPECT_EQ (counts.failed, 1);
    EXPECT_EQ (counts.skippedMissing, 1);
    EXPECT_FALSE (counts.cancelled);
    EXPECT_TRUE (counts.finished);
    // Two workers may finish in either order, so both lists are sorted before they are compared.
    published.sort (false);
    invalidated.sort (false);
    // A deferred decode never gets to publish. A rejected one does, but only an accepted publish
    // is followed by an invalidate.
    EXPECT_EQ (published.joinIntoString (","), "a,b,reject");
    EXPECT_EQ (invalidated.joinIntoString (","), "a,b");
    const auto stats = c.getStats();
    EXPECT_EQ (stats.drains, 4);
    EXPECT_EQ (stats.feeds, 4);
    EXPECT_EQ (stats.decodeCount, 4);
    // Four decodes of 7 microseconds each.
    EXPECT_EQ (stats.decodePassMicros, 28);
    EXPECT_EQ (stats.perFileMicros.size(), 4u);
    EXPECT_LE (stats.peakInFlight, 2);
    EXPECT_EQ (stats.workers, 2);
}

TEST_F (MediaReanalysisCoordinatorTest, ACancelDropsQueuedItemsAndStillPublishesThoseBeingDecoded)
{
    // The start feeds four at once: no pump time budget stops it early on a
    // slow machine.
    MediaReanalysisCoordinator::Budgets untimed;
    untimed.pumpTimeBudgetMicros = std::numeric_limits<std::int64_t>::max();
    // With a limit of 4 and one worker, "a" is being decoded, "b", "c" and "d" wait in the queue,
    // and "e" and "f" are not handed out yet.
    MediaReanalysisCoordinator c (callbacksFor ({ "a", "b", "c", "d", "e", "f" }), 4, 1, untimed);
    ASSERT_TRUE (c.start (cancel));
    // The worker must hold "a" before the cancel; otherwise all four could still be queued and the
    // count of dropped items would differ.
    ASSERT_TRUE (waitUntil ([&] { return latch.startedCount() == 1; }));
    cancel->store (true);
    // Setting the flag does not empty the queue by itself; the next pump sees it and drops the
    // three waiting items.
    c.pump();
    EXPECT_EQ (c.getStats().droppedOnCancel, 3);
    EXPECT_TRUE (c.isRunning()); // the decode of "a" is still out
    latch.releaseAll();
    pumpUntilFinished (c);
    const auto counts = c.getCounts();
    EXPECT_TRUE (counts.cancelled);
    // The total keeps all six ids, although only one was analyzed.
    EXPECT_EQ (counts.total, 6);
    EXPECT_EQ (counts.analyzed, 1);
    EXPECT_EQ (published.joinIntoString (","), "a");
}

TEST_F (MediaReanalysisCoordinatorTest, APumpThatFindsManyResultsDrainsOneAndStopsOnItsBudget)
{
    juce::StringArray ids;
    for (int i = 0; i < 20; ++i)
        ids.add ("f" + juce::String (i));
    MediaReanalysisCoordinator c (callbacksFor (ids), 20, 2, {});
    ASSERT_TRUE (c.start (cancel));
    // Every item handed out while the decodes wait, then all finished.
    ASSERT_TRUE (waitUntil ([&] {
        c.pump();
        return c.getStats().feeds == 20;
    }));
    latch.releaseAll();
    // Waits without pumping, so nothing is drained and all 20 results pile up. That is what makes
    // the peak backlog exactly 20.
    ASSERT_TRUE (waitUntil ([&] { return c.getStats().decodeCount == 20; }));
    // Each publish outlasts the 20 ms budget: one drained, then the pump stops.
    publishDelayMs = 25;
    // Earlier pumps also change these counters, so the single pump is judged by the difference.
    const auto before = c.getStats();
    c.pump();
    const auto after = c.getStats();
    EXPECT_EQ (after.drains - before.drains, 1);
    EXPECT_EQ (after.drainBudgetHits - before.drainBudgetHits, 1);
    EXPECT_EQ (after.peakDoneBacklog, 20);
    // Without the delay the other 19 results drain quickly.
    publishDelayMs = 0;
    pumpUntilFinished (c);
    EXPECT_EQ (c.getCounts().analyzed, 20);
}

TEST_F (MediaReanalysisCoordinatorTest, FeedingPausesWhileFinishedPayloadsExceedTheByteBudget)
{
    MediaReanalysisCoordinator::Budgets small;
    small.doneBytesBudget = 150; // each result carries 100 bytes
    latch.releaseAll();
    MediaReanalysisCoordinator c (callbacksFor ({ "a", "b", "c", "d", "e" }), 2, 2, small);
    ASSERT_TRUE (c.start (cancel));
    // Two finished results hold 200 bytes, over the budget of 150, so feeding has to wait until a
    // pump drains some. The final count shows that this pause does not stall the run: all five
    // files still get through.
    ASSERT_TRUE (waitUntil ([&] { return c.getStats().decodeCount == 2; }));
    pumpUntilFinished (c);
    EXPECT_EQ (c.getCounts().analyzed, 5);
}

// Closing destroys the coordinator while its workers decode: each decode is
// told to stop, and the destructor returns once they have, not when their
// files would have ended.
TEST_F (MediaReanalysisCoordinatorTest, DestroyingItTellsTheRunningDecodesToStop)
{
    std::atomic<int> running { 0 }, stopped { 0 };
    auto callbacks = callbacksFor ({ "a", "b", "c" });
    callbacks.decode = [&] (const juce::File&, const std::function<bool()>& shouldStop)
    {
        ++running;
        // Ends only when told to; the minute is there to fail, not to wait.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (! shouldStop() && juce::Time::getMillisecondCounterHiRes() < until)
            juce::Thread::sleep (1);
        // Asks again after the loop, so a decode that ran into its time limit without being told
        // to stop is not counted as stopped.
        stopped += shouldStop() ? 1 : 0;
        return ReanalysisDecode {};
    };
    auto c = std::make_unique<MediaReanalysisCoordinator> (std::move (callbacks), 0, 2,
                                                           MediaReanalysisCoordinator::Budgets {});
    ASSERT_TRUE (c->start (cancel));
    // Both workers are busy at this point and the third item has no worker, which lets the check
    // after the reset show that it never starts.
    ASSERT_TRUE (waitUntil ([&] { return running.load() == 2; }));
    // The counters are captured by reference; they can be read plainly afterwards because the
    // workers have ended by the time this returns.
    c.reset();
    EXPECT_EQ (running.load(), 2) << "a queued item started after the stop";
    EXPECT_EQ (stopped.load(), 2);
}
