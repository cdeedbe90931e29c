#include "platform/WorkerPool.h"
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using tarvelo::platform::WorkerPool;
using tarvelo::platform::WorkerPoolJob;

namespace
{

// What the jobs of one test did, shared with the jobs themselves.
struct PoolJobLedger
{
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    int deleted = 0;
    int sawExit = 0;

    void bump (int& field)
    {
        {
            const std::lock_guard hold (lock);
            ++field;
        }
        changed.notify_all();
    }
    int read (const int& field)
    {
        const std::lock_guard hold (lock);
        return field;
    }
    // Waits for a condition, never for a time.
    template <typename Predicate>
    void waitFor (Predicate predicate)
    {
        std::unique_lock hold (lock);
        changed.wait (hold, predicate);
    }
};

// A job that works through a fixed amount of hashing, ignoring the stop
// request: on a loaded machine it outlives any fixed stop time. With
// `startsAtStop` its work begins only once the stop was asked for, so it is
// surely still running then.
class StubbornPoolJob final : public WorkerPoolJob
{
public:
    StubbornPoolJob (PoolJobLedger& l, int rounds, bool startsAtStop = false)
        : WorkerPoolJob ("stubborn"), ledger (l), workRounds (rounds), waitsForStop (startsAtStop)
    {
    }
    ~StubbornPoolJob() override { ledger.bump (ledger.deleted); }

    void runJob() override
    {
        ledger.bump (ledger.started);
        while (waitsForStop && ! shouldExit())
            std::this_thread::yield();
        juce::uint64 hash = 1469598103934665603ull;
        for (int i = 0; i < workRounds; ++i)
            hash = (hash ^ (juce::uint64) i) * 1099511628211ull;
        sink.store (hash);
        if (shouldExit())
            ledger.bump (ledger.sawExit);
        ledger.bump (ledger.finished);
    }

    static inline std::atomic<juce::uint64> sink { 0 };

private:
    PoolJobLedger& ledger;
    const int workRounds;
    const bool waitsForStop;
};

// A job that runs until it is asked to stop.
class StoppablePoolJob final : public WorkerPoolJob
{
public:
    explicit StoppablePoolJob (PoolJobLedger& l) : WorkerPoolJob ("stoppable"), ledger (l) {}
    ~StoppablePoolJob() override { ledger.bump (ledger.deleted); }

    void runJob() override
    {
        ledger.bump (ledger.started);
        while (! shouldExit())
            std::this_thread::yield();
        ledger.bump (ledger.sawExit);
        ledger.bump (ledger.finished);
    }

private:
    PoolJobLedger& ledger;
};

} // namespace

TEST (WorkerPoolTest, DestroyedWhileJobsRunWaitsForThemAndDropsTheQueued)
{
    PoolJobLedger ledger;
    {
        WorkerPool pool ({ "pool test", 2, true });
        // A fifth of a second of work on an idle core, far more on a loaded one.
        pool.addJob (std::make_unique<StubbornPoolJob> (ledger, 60'000'000, true));
        pool.addJob (std::make_unique<StoppablePoolJob> (ledger));
        for (int i = 0; i < 6; ++i)
            pool.addJob (std::make_unique<StubbornPoolJob> (ledger, 1));
        ledger.waitFor ([&] { return ledger.started == 2; });
    }
    EXPECT_EQ (ledger.read (ledger.started), 2) << "a queued job ran after the pool was told to go";
    EXPECT_EQ (ledger.read (ledger.finished), 2) << "a running job was not waited for";
    EXPECT_EQ (ledger.read (ledger.deleted), 8) << "every job, run or dropped, is deleted";
    EXPECT_EQ (ledger.read (ledger.sawExit), 2) << "running jobs are asked to stop";
}

TEST (WorkerPoolTest, RemovalsDropQueuedJobsAndTheWaitingOneStopsRunningJobs)
{
    PoolJobLedger ledger;
    WorkerPool pool ({ "pool test", 1, false });
    pool.addJob (std::make_unique<StoppablePoolJob> (ledger));
    pool.addJob (std::make_unique<StubbornPoolJob> (ledger, 1));
    pool.addJob (std::make_unique<StubbornPoolJob> (ledger, 1));
    ledger.waitFor ([&] { return ledger.started == 1; });

    pool.removeQueuedJobs();
    EXPECT_EQ (ledger.read (ledger.deleted), 2);
    EXPECT_EQ (pool.getNumJobs(), 1) << "the running job goes on";
    EXPECT_EQ (ledger.read (ledger.finished), 0);

    pool.removeAllJobsAndWait();
    EXPECT_EQ (ledger.read (ledger.finished), 1);
    EXPECT_EQ (ledger.read (ledger.deleted), 3);
    EXPECT_EQ (pool.getNumJobs(), 0);

    // The pool keeps working after a removal.
    pool.addJob (std::make_unique<StubbornPoolJob> (ledger, 1));
    ledger.waitFor ([&] { return ledger.finished == 2 && ledger.deleted == 4; });
    EXPECT_EQ (ledger.read (ledger.started), 2);
}

TEST (WorkerPoolTest, AJobDeletedByARemovalMayQueueAgain)
{
    // A preload job gives its memory back when it is deleted, which admits a
    // held job into the same pool: no removal may hold the pool's lock then.
    struct RequeueOnDelete final : WorkerPoolJob
    {
        RequeueOnDelete (WorkerPool& p, PoolJobLedger& l) : WorkerPoolJob ("requeue"), pool (p), ledger (l) {}
        ~RequeueOnDelete() override { pool.addJob ([this_ledger = &ledger] { this_ledger->bump (this_ledger->finished); }); }
        void runJob() override {}
        WorkerPool& pool;
        PoolJobLedger& ledger;
    };

    PoolJobLedger ledger;
    WorkerPool pool ({ "pool test", 1, false });
    pool.addJob (std::make_unique<StoppablePoolJob> (ledger));
    ledger.waitFor ([&] { return ledger.started == 1; });
    pool.addJob (std::make_unique<RequeueOnDelete> (pool, ledger));
    pool.removeAllJobsAndWait(); // deletes the queued job, whose destructor queues another
    ledger.waitFor ([&] { return ledger.finished == 2; });
}

TEST (WorkerPoolTest, BackgroundThreadsRunAtTheBackgroundNiceValue)
{
    const int ownNice = tarvelo::platform::currentThreadNiceValue();
    for (const bool background : { false, true })
    {
        std::atomic<int> seen { -100 };
        PoolJobLedger ledger;
        {
            WorkerPool pool ({ "pool test", 1, background });
            pool.addJob ([&]
            {
                seen.store (tarvelo::platform::currentThreadNiceValue());
                ledger.bump (ledger.finished);
            });
            ledger.waitFor ([&] { return ledger.finished == 1; });
        }
        EXPECT_EQ (seen.load(), background ? std::max (ownNice, tarvelo::platform::backgroundNiceValue) : ownNice)
            << "background " << background;
    }
}
