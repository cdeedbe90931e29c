// The message-thread commit step of an import run: posted at most once at a
// time, run only while the run's gate is armed, and the run's end decided by
// one read of "closed and empty" however the producer races the turns.
#include "StageRunnerFakes.h"

#include "library/BoundedStagedImportQueue.h"
#include "library/ImportCommitStep.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Holds posted messages until the test runs them, as a message loop would.
struct HeldMessages
{
    std::vector<std::function<void()>> messages;
    bool refuse = false;

    ImportCommitStep::Poster poster()
    {
        return [this] (std::function<void()> message)
        {
            if (refuse)
                return false;
            messages.push_back (std::move (message));
            return true;
        };
    }
    void runAll()
    {
        auto now = std::exchange (messages, {});
        for (auto& m : now)
            m();
    }
};

TEST (ImportCommitStepTest, ManySchedulesPostOneStepAndWorkArrivingDuringTheStepPostsOneMore)
{
    HeldMessages loop;
    auto gate = std::make_shared<ImportDeliveryState>();
    int runs = 0;
    std::shared_ptr<ImportCommitStep> step;
    step = std::make_shared<ImportCommitStep> (gate, [&]
    {
        ++runs;
        EXPECT_FALSE (step->isPosted()); // cleared before the body runs
        if (runs == 1)
            for (int i = 0; i < 5; ++i)
                step->schedule(); // items pushed while the step runs
    }, loop.poster());

    EXPECT_TRUE (step->schedule());
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (step->schedule());
    ASSERT_EQ (loop.messages.size(), 1u);

    loop.runAll();
    EXPECT_EQ (runs, 1);
    ASSERT_EQ (loop.messages.size(), 1u); // one more step, not five
    loop.runAll();
    EXPECT_EQ (runs, 2);
    EXPECT_TRUE (loop.messages.empty());
}

TEST (ImportCommitStepTest, AFailedPostClearsTheFlagAndDeliversTheRun)
{
    HeldMessages loop;
    loop.refuse = true;
    auto gate = std::make_shared<ImportDeliveryState>();
    int completions = 0;
    gate->setCompletion ([&] { ++completions; });
    auto step = std::make_shared<ImportCommitStep> (gate, [] {}, loop.poster());

    EXPECT_FALSE (step->schedule());
    EXPECT_FALSE (step->isPosted());
    EXPECT_EQ (completions, 1);
    EXPECT_FALSE (gate->isArmed());
    loop.refuse = false;
    EXPECT_FALSE (step->schedule()); // the run is over: nothing more is posted
    EXPECT_TRUE (loop.messages.empty());
}

TEST (ImportCommitStepTest, AStepPostedBeforeTeardownOrTheRunsEndDoesNothing)
{
    HeldMessages loop;
    int runs = 0;
    {
        auto gate = std::make_shared<ImportDeliveryState>();
        auto step = std::make_shared<ImportCommitStep> (gate, [&] { ++runs; }, loop.poster());
        ASSERT_TRUE (step->schedule());
    } // the flow and its step go while the message waits
    loop.runAll();
    EXPECT_EQ (runs, 0);

    auto gate = std::make_shared<ImportDeliveryState>();
    auto step = std::make_shared<ImportCommitStep> (gate, [&] { ++runs; }, loop.poster());
    ASSERT_TRUE (step->schedule());
    gate->abandon(); // the last turn ended the run meanwhile
    loop.runAll();
    EXPECT_EQ (runs, 0);
}

TEST (ImportCommitStepTest, AStepThatThrowsDeliversTheRun)
{
    HeldMessages loop;
    auto gate = std::make_shared<ImportDeliveryState>();
    bool delivered = false;
    gate->setCompletion ([&] { delivered = true; });
    auto step = std::make_shared<ImportCommitStep> (gate, [] { throw std::runtime_error ("commit failed"); },
                                                    loop.poster());
    ASSERT_TRUE (step->schedule());
    loop.runAll();
    EXPECT_TRUE (delivered);
    EXPECT_FALSE (gate->isArmed());
}

// A producer pushing and closing while commit turns run on another thread
// (standing in for the message thread): every item is committed exactly
// once and the run ends only after the last one, however the two race.
TEST (ImportCommitStepTest, EveryItemIsCommittedWhenTheProducerClosesDuringATurn)
{
    for (int round = 0; round < 200; ++round)
    {
        FakeStagedFiles files;
        const int items = 1 + round % 13;
        BoundedStagedImportQueue queue (8);
        auto gate = std::make_shared<ImportDeliveryState>();

        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> messages;
        const auto post = [&] (std::function<void()> m)
        {
            {
                const std::lock_guard hold (lock);
                messages.push_back (std::move (m));
            }
            wake.notify_one();
            return true;
        };

        int committed = 0, summaries = 0;
        std::shared_ptr<ImportCommitStep> step;
        step = std::make_shared<ImportCommitStep> (gate, [&]
        {
            for (auto& item : queue.popBatch (2))
            {
                item.staged.discard(); // placed: its copy is no longer the queue's
                ++committed;
            }
            if (queue.isDrained())
            {
                ++summaries;
                gate->abandon();
            }
            else if (! queue.isEmpty())
            {
                step->schedule(); // more than one turn's worth waits
            }
        }, post);

        std::thread consumer ([&]
        {
            while (gate->isArmed())
            {
                std::function<void()> next;
                {
                    std::unique_lock hold (lock);
                    wake.wait_for (hold, std::chrono::milliseconds (5), [&] { return ! messages.empty(); });
                    if (messages.empty())
                        continue;
                    next = std::move (messages.front());
                    messages.pop_front();
                }
                next();
            }
        });
        const CancelToken cancel;
        for (int i = 0; i < items; ++i)
        {
            ASSERT_TRUE (queue.push (i, files.make (i), cancel));
            step->schedule();
        }
        queue.close();
        step->schedule();
        consumer.join();

        EXPECT_EQ (committed, items) << "round " << round;
        EXPECT_EQ (summaries, 1) << "round " << round;
        EXPECT_TRUE (files.remaining (items).empty()) << "round " << round;
    }
}

TEST (BoundedStagedImportQueueTest, DrainedOnlyWhenClosedAndEmpty)
{
    FakeStagedFiles files;
    BoundedStagedImportQueue queue (8);
    EXPECT_FALSE (queue.isDrained());
    ASSERT_TRUE (queue.push (0, files.make (0), CancelToken()));
    queue.close();
    EXPECT_FALSE (queue.isDrained());
    queue.popBatch (1);
    EXPECT_TRUE (queue.isDrained());
}

} // namespace
