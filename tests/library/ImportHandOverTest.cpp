// The hand-over of staged imports to the message thread, the one-shot
// completion gate and the blended progress.
#include "StageRunnerFakes.h"

#include "library/BoundedStagedImportQueue.h"
#include "library/ImportDeliveryState.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Checks the queue, the gate that ends a run and the progress formula without a library or real
// audio. In the blocking tests a second thread pushes while the test pops or cancels, so a held
// push shows as a flag that stays false. FakeStagedFiles tells through remaining() which staged
// copies still exist, and so who has deleted what. The gate test adds a different amount per
// completion to one counter, so the sum names those that ran.
TEST (BoundedStagedImportQueueTest, AFullQueueHoldsTheProducerUntilAPop)
{
    FakeStagedFiles files;
    BoundedStagedImportQueue queue (8);
    const CancelToken cancel;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (queue.push (i, files.make (i), cancel));

    std::atomic<bool> pushed { false }, result { false };
    std::thread producer ([&]
                          {
                              // The result is stored before the flag, so whoever sees `pushed`
                              // true reads a settled result.
                              result = queue.push (8, files.make (8), cancel);
                              pushed = true;
                          });
    // It waits while the queue is full: a pop of two lets it in.
    juce::Thread::sleep (30);
    EXPECT_FALSE (pushed.load());
    const auto first = queue.popBatch (2);
    ASSERT_TRUE (waitUntil ([&] { return pushed.load(); }));
    producer.join();
    EXPECT_TRUE (result.load());
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[0].index, 0);
    EXPECT_EQ (first[1].index, 1);
    EXPECT_EQ (queue.peakDepth(), 8);

    // Asking for more than there is gives what is there, without waiting: 8 - 2 + 1 = 7.
    const auto rest = queue.popBatch (100);
    ASSERT_EQ (rest.size(), 7u);
    EXPECT_EQ (rest.back().index, 8);
    EXPECT_EQ (rest.back().staged.assetId, "job8");
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_FALSE (queue.isClosed());
    queue.close();
    EXPECT_TRUE (queue.isClosed());
}

TEST (BoundedStagedImportQueueTest, ABlockedPushGivesUpOnCancelAndItsCopyIsGone)
{
    FakeStagedFiles files;
    BoundedStagedImportQueue queue (1);
    const CancelToken cancel;
    ASSERT_TRUE (queue.push (0, files.make (0), cancel));

    std::atomic<bool> done { false }, result { true };
    std::thread producer ([&]
                          {
                              result = queue.push (1, files.make (1), cancel);
                              done = true;
                          });
    // make(1) runs as an argument of push, so its copy existing means the producer has got as far
    // as that call.
    ASSERT_TRUE (waitUntil ([&] { return files.remaining (2).count (1) == 1; }));
    cancel.cancel(); // nobody is woken: the producer notices on its own
    ASSERT_TRUE (waitUntil ([&] { return done.load(); }));
    producer.join();
    EXPECT_FALSE (result.load());
    EXPECT_EQ (files.remaining (2), std::set<int> { 0 });

    // Draining deletes what was queued, and refuses every later push.
    EXPECT_EQ (queue.cancelAndDrain(), 1);
    EXPECT_TRUE (files.remaining (2).empty());
    EXPECT_EQ (queue.cancelAndDrain(), 0);
    // A fresh token, not cancelled: the refusal comes from the drained queue, and the refused copy
    // is deleted as well.
    EXPECT_FALSE (queue.push (2, files.make (2), CancelToken()));
    EXPECT_TRUE (files.remaining (3).empty());
}

TEST (BoundedStagedImportQueueTest, CapacityAndBatchSizes)
{
    for (const int asked : { 0, -5, 1 })
        EXPECT_EQ (BoundedStagedImportQueue (asked).getCapacity(), 1);

    BoundedStagedImportQueue queue (8);
    const CancelToken cancel;
    for (int i = 0; i < 3; ++i)
        queue.push (i, {}, cancel);
    EXPECT_TRUE (queue.popBatch (0).empty());
    EXPECT_TRUE (queue.popBatch (-1).empty());
    const auto all = queue.popBatch (5);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[2].index, 2);

    // Draining an empty queue shuts it too: the push is refused though both places are free.
    BoundedStagedImportQueue fresh (2);
    EXPECT_EQ (fresh.cancelAndDrain(), 0);
    EXPECT_FALSE (fresh.push (0, {}, cancel));
}

TEST (ImportDeliveryStateTest, TheCompletionRunsAtMostOnce)
{
    int runs = 0;
    {
        ImportDeliveryState gate;
        gate.setCompletion ([&] { ++runs; });
        EXPECT_TRUE (gate.deliver());
        EXPECT_FALSE (gate.deliver());
        EXPECT_EQ (runs, 1);
        // Stored after the end: it runs at once.
        gate.setCompletion ([&] { runs += 10; });
        EXPECT_EQ (runs, 11);
    }
    {
        // Abandoning ends the run without its completion, so the sum stays at 11 and a later step
        // is not run.
        ImportDeliveryState gate;
        gate.setCompletion ([&] { runs += 100; });
        EXPECT_TRUE (gate.abandon());
        EXPECT_FALSE (gate.deliver());
        EXPECT_EQ (runs, 11);
        EXPECT_FALSE (gate.runIfArmed ([&] { runs += 1000; }));
        EXPECT_EQ (runs, 11);
    }
    {
        ImportDeliveryState gate;
        gate.setCompletion ([&] { runs += 5; });
        EXPECT_TRUE (gate.runIfArmed ([] {}));
        // The gate catches what a step throws, ends the run and delivers it: 11 + 5 = 16. The step
        // before it returned normally and left the gate armed.
        EXPECT_FALSE (gate.runIfArmed ([] { throw std::runtime_error ("step failed"); }));
        EXPECT_EQ (runs, 16);
        EXPECT_FALSE (gate.isArmed());
    }
}

TEST (ImportDeliveryStateTest, OneOfManyRacingFinishesWins)
{
    for (int round = 0; round < 20; ++round)
    {
        auto gate = std::make_shared<ImportDeliveryState>();
        std::atomic<int> runs { 0 }, winners { 0 };
        gate->setCompletion ([&] { ++runs; });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&, t] { winners += gate->finish (t % 2 == 0) ? 1 : 0; });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (winners.load(), 1);
        // Zero is allowed: two of the four threads pass false, and a win by one of them need not
        // run the completion.
        EXPECT_LE (runs.load(), 1);
    }
}

TEST (ImportProgressTest, BlendedProgressNeverGoesBack)
{
    struct Case
    {
        double previous, stage;
        int done, total;
        double expected;
    };
    // The figures fit 0.8 * stage + 0.2 * done / total, each part held to 0..1 and the sum never
    // below `previous`: stage 0.5 with 1 of 4 gives 0.4 + 0.05 = 0.45. A total of 0 counts as all
    // done. Stage 0.5 with 1 of 2 gives only 0.5, so the earlier 0.9 stands.
    for (const auto& c : { Case { 0.5, 1.0, 0, 0, 1.0 }, Case { 0.9, 0.5, 1, 2, 0.9 }, Case { -1.0, -1.0, 3, 2, 0.2 },
                           Case { 0.0, 0.5, 1, 4, 0.45 }, Case { 2.0, 0.0, 0, 1, 1.0 } })
        EXPECT_DOUBLE_EQ (blendImportProgress (c.previous, c.stage, c.done, c.total), c.expected);

    FakeStagedFiles files;
    auto staged = files.make (0);
    discardStagedImportIfAny (&staged);
    discardStagedImportIfAny (nullptr);
    EXPECT_TRUE (files.remaining (1).empty());
    EXPECT_FALSE (staged.ok);
}

} // namespace
