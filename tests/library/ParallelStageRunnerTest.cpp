// The parallel stage runner: order of hand-over, bounded memory, cancel and
// callback failures, the compact fill, and its worker threads.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"
#include "StageRunnerFakes.h"

#include "library/ParallelStageRunner.h"
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// A zero leaves that limit to the runner. With four workers the test further down then expects at
// most 4 jobs queued and counts on 8 results held.
ParallelStageOptions workers (int n, int queued = 0, int held = 0)
{
    ParallelStageOptions o;
    o.maxWorkers = n;
    o.maxQueued = queued;
    o.maxCompletedHeld = held;
    return o;
}

// The table fits the smallest of the job count, the cores less one, and four, but at least one: 3
// cores give 2 workers, and 1 or 0 cores still give 1. An explicit maximum replaces the four, and
// a sequential run or no jobs gives 0.
TEST (ParallelStageRunnerTest, WorkerCountFollowsCoresJobsAndOptions)
{
    struct Case
    {
        int jobs, cores, maxWorkers;
        bool sequential;
        int expected;
    };
    for (const auto& c : { Case { 10, 8, 0, false, 4 }, Case { 3, 8, 0, false, 3 }, Case { 10, 1, 0, false, 1 },
                           Case { 10, 2, 0, false, 1 }, Case { 10, 3, 0, false, 2 }, Case { 10, 0, 0, false, 1 },
                           Case { 10, 8, 6, false, 6 }, Case { 2, 8, 6, false, 2 }, Case { 10, 8, 0, true, 0 },
                           Case { 0, 8, 0, false, 0 } })
    {
        ParallelStageOptions o;
        o.maxWorkers = c.maxWorkers;
        o.sequential = c.sequential;
        EXPECT_EQ (parallelStageWorkerCount (c.jobs, o, c.cores), c.expected)
            << c.jobs << " jobs, " << c.cores << " cores, maxWorkers " << c.maxWorkers;
    }
}

// No jobs, no stage function and no accept function each end the run before any callback. The five
// jobs in the last two cases show that the missing function is the reason.
TEST (ParallelStageRunnerTest, NothingToDoCallsNothing)
{
    int calls = 0;
    const auto stage = [&] (int) { ++calls; return StagedImport {}; };
    const auto accept = [&] (int, StagedImport&&) { ++calls; };
    const CancelToken cancel;
    for (const auto& stats : { runParallelStageJobs (0, cancel, {}, stage, accept, {}),
                               runParallelStageJobs (5, cancel, {}, {}, accept, {}),
                               runParallelStageJobs (5, cancel, {}, stage, {}, {}) })
    {
        EXPECT_EQ (stats.stageCalls, 0);
        EXPECT_EQ (stats.emitted, 0);
        EXPECT_FALSE (stats.cancelled);
    }
    EXPECT_EQ (calls, 0);
}

TEST (ParallelStageRunnerTest, SingleWorkerRunsOnTheCallingThread)
{
    ParallelStageOptions sequential;
    sequential.sequential = true;
    // Three ways to a run without threads: a single job with default options, a limit of one
    // worker, and the sequential option.
    for (const auto& [jobs, options] : std::vector<std::pair<int, ParallelStageOptions>> {
             { 1, {} }, { 5, workers (1) }, { 5, sequential } })
    {
        const auto caller = std::this_thread::get_id();
        // Written from the stage function without a lock, which is fine only as long as the stages
        // do run on the calling thread, the very thing checked.
        bool elsewhere = false;
        std::vector<int> accepted;
        const auto stats = runParallelStageJobs (
            jobs, CancelToken(), options, [&] (int) { elsewhere = elsewhere || std::this_thread::get_id() != caller; return StagedImport {}; },
            [&] (int i, StagedImport&&) { accepted.push_back (i); }, {});
        EXPECT_FALSE (elsewhere);
        EXPECT_EQ (stats.maxActive, 1);
        EXPECT_EQ (stats.emitted, jobs);
        EXPECT_EQ ((int) accepted.size(), jobs);
    }
}

// Forces the completion order to be the exact reverse of the index order and checks that the
// results are still handed over as 0, 1, 2, 3. All four jobs must be running at once, so fewer
// than four workers would leave job 0 waiting.
TEST (ParallelStageRunnerTest, ReverseCompletionIsAcceptedInOrderOnNamedLowPriorityWorkers)
{
    // Four jobs on four workers; job i may return only after every later
    // job did, so they complete 3, 2, 1, 0.
    constexpr int jobs = 4;
    CountLatch finished;
    std::mutex namesMutex;
    std::set<std::string> names, osNames;
    std::vector<int> niceValues;
    std::vector<int> accepted, returned;
    std::vector<int> progress;

    const auto stats = runParallelStageJobs (
        jobs, CancelToken(), workers (4, 4),
        [&] (int i)
        {
            // Job 3 waits for no arrival, job 2 for one, job 0 for three.
            finished.waitFor (jobs - 1 - i);
            {
                const std::lock_guard hold (namesMutex);
                returned.push_back (i);
                // Two names are recorded: the one JUCE keeps in full, and the one the system
                // shows. Linux allows 15 characters there, which "import stage 1" fits and the
                // full name does not.
                names.insert (juce::Thread::getCurrentThread()->getThreadName().toStdString());
                char os[32] = {};
                pthread_getname_np (pthread_self(), os, sizeof os);
                osNames.insert (os);
                niceValues.push_back (platform::currentThreadNiceValue());
            }
            // Arrives after its entry in the list was made. The other way round, the next job
            // could be released and record itself first.
            finished.arrive();
            StagedImport s;
            s.assetId = juce::String (i);
            return s;
        },
        [&] (int i, StagedImport&& s)
        {
            EXPECT_EQ (s.assetId, juce::String (i));
            accepted.push_back (i);
        },
        [&] (int emitted, int total)
        {
            EXPECT_EQ (total, jobs);
            progress.push_back (emitted);
        });

    EXPECT_EQ (returned, (std::vector<int> { 3, 2, 1, 0 }));
    EXPECT_EQ (accepted, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (progress, (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ (stats.stageCalls, 4);
    EXPECT_EQ (stats.emitted, 4);
    EXPECT_EQ (stats.maxActive, 4);
    // A stage that returned first may still store its result after an
    // earlier one was taken: at most the three later jobs are held ahead.
    EXPECT_LE (stats.orderedHeld, 3);
    EXPECT_LE (stats.maxCompletedHeld, 3);
    EXPECT_GE (stats.maxOrderedHoldMs, 0.0);
    EXPECT_FALSE (stats.cancelled);
    EXPECT_EQ (names, (std::set<std::string> { "Tarvelo import stage 1", "Tarvelo import stage 2",
                                               "Tarvelo import stage 3", "Tarvelo import stage 4" }));
    EXPECT_EQ (osNames, (std::set<std::string> { "import stage 1", "import stage 2", "import stage 3", "import stage 4" }));
    // A higher nice value means a lower priority, so each worker must be at the background value
    // or above it.
    for (const int nice : niceValues)
        EXPECT_GE (nice, platform::backgroundNiceValue);
}

// Handed on as completed, a long first job holds back nothing: job 0 may
// return only once every other job was accepted, which a run in index order
// could never do (there it gives up after a minute and the order shows it).
TEST (ParallelStageRunnerTest, AsCompletedAcceptsEachResultWhenItsJobEndsWhateverItsIndex)
{
    // With two workers, one is taken up by job 0 for the whole run and the other has to get
    // through the remaining seven alone.
    for (const int w : { 2, 4 })
    {
        SCOPED_TRACE (testing::Message() << w << " workers");
        constexpr int jobs = 8;
        auto options = workers (w);
        options.handOver = StageHandOver::asCompleted;
        CountLatch othersAccepted;
        bool longJobWaitedItsTurn = false;
        std::vector<int> accepted, progress;
        const auto stats = runParallelStageJobs (
            jobs, CancelToken(), options,
            [&] (int i)
            {
                // The wait is limited to 60000 ms and its result is kept, so a wrong order ends in
                // a failed check instead of a hang.
                if (i == 0)
                    longJobWaitedItsTurn = othersAccepted.waitFor (jobs - 1, 60000);
                StagedImport s;
                s.assetId = juce::String (i);
                return s;
            },
            [&] (int i, StagedImport&& s)
            {
                EXPECT_EQ (s.assetId, juce::String (i));
                accepted.push_back (i);
                // Job 0 does not count itself: seven arrivals are what it waits for.
                if (i != 0)
                    othersAccepted.arrive();
            },
            [&] (int emitted, int) { progress.push_back (emitted); });

        EXPECT_TRUE (longJobWaitedItsTurn);
        ASSERT_EQ ((int) accepted.size(), jobs);
        EXPECT_EQ (accepted.back(), 0) << "the long job's result came last";
        // The order among the seven short jobs is left open, so a sorted copy is compared, which
        // still shows that each index came once.
        auto sorted = accepted;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (sorted, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        EXPECT_EQ (progress, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
        EXPECT_EQ (stats.emitted, jobs);
        // Nothing is ever held for an earlier index in this mode, so both figures must be exactly
        // zero, not merely small.
        EXPECT_EQ (stats.orderedHeld, 0);
        EXPECT_EQ (stats.maxCompletedHeld, 0);
        EXPECT_LE (stats.maxActive, w);
        EXPECT_FALSE (stats.cancelled);
    }
}

// Handed on as completed, a cancel keeps exactly what was accepted: every
// other staged copy is removed, none twice.
TEST (ParallelStageRunnerTest, AsCompletedCancelDiscardsEveryCopyNotAccepted)
{
    FakeStagedFiles files;
    CancelToken cancel;
    // Completion order decides which four are accepted, so the indexes are noted and compared with
    // the files that remain.
    std::set<int> kept;
    std::vector<StagedImport> keptImports;
    auto options = workers (3);
    options.handOver = StageHandOver::asCompleted;
    const auto stats = runParallelStageJobs (
        20, cancel, options, [&] (int i) { return files.make (i); },
        [&] (int i, StagedImport&& s)
        {
            kept.insert (i);
            keptImports.push_back (std::move (s));
            // Cancelled from inside the fourth accept: that result is already kept, and no fifth
            // may follow, even if other workers have finished one.
            if (kept.size() == 4)
                cancel.cancel();
        },
        {});
    EXPECT_TRUE (stats.cancelled);
    EXPECT_EQ (stats.emitted, 4);
    EXPECT_EQ (files.remaining (20), kept);
    // The number staged varies with timing, but the difference does not: if 7 were staged, 3
    // copies must be gone.
    EXPECT_EQ (stats.discarded, stats.stageCalls - 4);
}

// Checks the bounds on memory twice: once with a first job that blocks until the others have run
// ahead, and once over 300 jobs with irregular timing.
TEST (ParallelStageRunnerTest, ResultsHeldAheadStayWithinTheLimits)
{
    // Job 0 waits until the other worker has staged as many jobs as may be
    // held ahead of it; the others return at once. Then random short stages
    // over many jobs.
    {
        CountLatch completed;
        std::vector<int> accepted;
        const int w = 2, h = 3;
        const auto stats = runParallelStageJobs (
            12, CancelToken(), workers (w, 2, h),
            [&] (int i)
            {
                if (i == 0)
                    completed.waitFor (h);
                else
                    completed.arrive();
                return StagedImport {};
            },
            [&] (int i, StagedImport&&) { accepted.push_back (i); }, {});
        EXPECT_EQ (stats.emitted, 12);
        EXPECT_EQ ((int) accepted.size(), 12);
        EXPECT_TRUE (std::is_sorted (accepted.begin(), accepted.end()));
        // Two results held plus one from each of the two workers makes 4: a job already running
        // when the limit is near still has to store its result.
        EXPECT_LE (stats.maxCompletedHeld, h - 1 + w);
        EXPECT_LE (stats.maxQueued, 2);
    }
    {
        const int w = 4;
        // The seed is fixed, so the sequence of pauses of 0 to 2 ms repeats, although which job
        // gets which pause depends on the threads. The generator is shared and needs the lock.
        juce::Random random (3);
        std::mutex randomMutex;
        int expectedNext = 0;
        bool inOrder = true;
        const auto stats = runParallelStageJobs (
            300, CancelToken(), workers (w),
            [&] (int)
            {
                int pause = 0;
                {
                    const std::lock_guard hold (randomMutex);
                    pause = random.nextInt (3);
                }
                // Sleeps after the lock is released. Under it, the stages would run one after
                // another and the limits would not be tried.
                juce::Thread::sleep (pause);
                return StagedImport {};
            },
            [&] (int i, StagedImport&&) { inOrder = inOrder && i == expectedNext++; }, {});
        EXPECT_TRUE (inOrder);
        EXPECT_EQ (stats.emitted, 300);
        const int h = 2 * w, q = w;
        EXPECT_LE (stats.maxCompletedHeld, h - 1 + w);
        EXPECT_LE (stats.maxActive, w);
        EXPECT_LE (stats.maxQueued, q);
        // With w = 4, h = 8 and q = 4 no more than 16 of the 300 jobs may be in hand at once.
        EXPECT_LE (stats.maxOutstanding, q + w + h);
    }
}

TEST (ParallelStageRunnerTest, CancelDiscardsEveryCopyNotAccepted)
{
    FakeStagedFiles files;
    CancelToken cancel;
    std::vector<StagedImport> kept;
    const auto stats = runParallelStageJobs (
        20, cancel, workers (3),
        [&] (int i) { return files.make (i); },
        [&] (int i, StagedImport&& s)
        {
            kept.push_back (std::move (s));
            // Results come in index order here, so a cancel at index 3 leaves exactly 0 to 3, and
            // the set of remaining files can be written down beforehand.
            if (i == 3)
                cancel.cancel();
        },
        {});
    EXPECT_TRUE (stats.cancelled);
    EXPECT_EQ (stats.emitted, 4);
    EXPECT_EQ ((int) kept.size(), 4);
    EXPECT_EQ (files.remaining (20), (std::set<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (stats.discarded, stats.stageCalls - 4);
}

TEST (ParallelStageRunnerTest, AThrowingAcceptStopsTheRunAndDiscardsTheRest)
{
    FakeStagedFiles files;
    std::vector<StagedImport> kept;
    StageAcceptFunction accept = [&] (int i, StagedImport&& s)
    {
        // Throws before the result is moved from, so copy 5 still belongs to the runner, which has
        // to discard it with the later ones.
        if (i == 5)
            throw std::runtime_error ("accept failed");
        kept.push_back (std::move (s));
    };
    // The same failure is tried with worker threads and on the calling thread, where the exception
    // takes another way out.
    for (const auto& options : { workers (3), workers (1) })
    {
        kept.clear();
        ParallelStageStats stats;
        // The exception must end inside the runner. The caller learns of it from callbackFailed,
        // which is kept apart from a cancel.
        EXPECT_NO_THROW (stats = runParallelStageJobs (10, CancelToken(), options, [&] (int i) { return files.make (i); },
                                                       accept, {}));
        EXPECT_TRUE (stats.callbackFailed);
        EXPECT_EQ (stats.emitted, 5);
        EXPECT_FALSE (stats.cancelled);
        EXPECT_EQ (files.remaining (10), (std::set<int> { 0, 1, 2, 3, 4 }));
        // Removes the first run's five copies, so that the files found after the second run are
        // its own.
        for (auto& s : kept)
            s.discard();
    }
}

// A stage that throws does not end the run. Its place in the order is filled by a default result
// with ok false, so the accept function still gets six calls.
TEST (ParallelStageRunnerTest, AThrowingStageGivesAnEmptyResultInItsTurn)
{
    std::vector<bool> oks;
    const auto stats = runParallelStageJobs (
        6, CancelToken(), workers (3),
        [] (int i)
        {
            if (i == 2)
                throw std::runtime_error ("stage failed");
            StagedImport s;
            s.ok = true;
            return s;
        },
        [&] (int, StagedImport&& s) { oks.push_back (s.ok); }, {});
    EXPECT_EQ (oks, (std::vector<bool> { true, true, false, true, true, true }));
    EXPECT_FALSE (stats.callbackFailed);
}

// Ten candidates for three places: 0, 1 and 2 are staged first, 0 is turned down, and its place
// goes to 3. That makes four stages, and 4 to 9 are never touched.
TEST (ParallelStageRunnerTest, CompactFillStagesOnlyForFreeSlots)
{
    FakeStagedFiles files;
    std::vector<int> staged, committed;
    std::vector<std::tuple<int, int, int>> progress;
    std::mutex stagedMutex;
    const auto stats = runParallelCompactFillStageJobs (
        10, 3, CancelToken(), workers (3),
        [&] (int k)
        {
            const std::lock_guard hold (stagedMutex);
            staged.push_back (k);
            return files.make (k);
        },
        [] (int k, const StagedImport&) { return k != 0; },
        [&] (int k, StagedImport&&) { committed.push_back (k); },
        [&] (int accepted, int examined, int total) { progress.emplace_back (accepted, examined, total); });

    EXPECT_EQ (stats.accepted, 3);
    EXPECT_EQ (stats.rejected, 1);
    EXPECT_EQ (stats.examined, 4);
    EXPECT_EQ (stats.unexamined, 6);
    EXPECT_EQ (stats.stageCalls, 4);
    EXPECT_FALSE (stats.cancelled);
    // The stages run on several threads and may be noted in any order, unlike the commits, which
    // are compared as they came.
    std::sort (staged.begin(), staged.end());
    EXPECT_EQ (staged, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (committed, (std::vector<int> { 1, 2, 3 }));
    // The rejected candidate's copy is gone too, not only kept out of the commits.
    EXPECT_EQ (files.remaining (10), (std::set<int> { 1, 2, 3 }));
    // Progress is reported for a rejected candidate as well: the first entry has one examined and
    // none accepted.
    EXPECT_EQ (progress, (std::vector<std::tuple<int, int, int>> { { 0, 1, 10 }, { 1, 2, 10 }, { 2, 3, 10 }, { 3, 4, 10 } }));

    // With no free place nothing is staged, and all ten count as unexamined.
    const auto none = runParallelCompactFillStageJobs (10, 0, CancelToken(), {}, [&] (int k) { return files.make (k); },
                                                       [] (int, const StagedImport&) { return true; },
                                                       [] (int, StagedImport&&) {}, {});
    EXPECT_EQ (none.stageCalls, 0);
    EXPECT_EQ (none.unexamined, 10);
}

// Replaces the fake files with real ones and a real library. Without the tools the tests are
// skipped, not failed.
class ParallelStagingOfFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox and sqlite3";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
    }

    TempDir dir;
    MediaLibrary library;
};

TEST_F (ParallelStagingOfFilesTest, RealFilesStageInParallelAndCommitInInputOrder)
{
    juce::Array<juce::File> sources;
    for (int i = 0; i < 6; ++i)
    {
        const auto f = dir.file ("src/tone" + juce::String (i) + ".wav");
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        // Each tone differs in length and pitch, from 0.5 s at 200 Hz to 1.75 s at 700 Hz, so the
        // files differ in content and the later ones take longer to read.
        ASSERT_TRUE (soxTone (f, 0.5 + 0.25 * i, 44100, 2, 200.0 + 100.0 * i));
        sources.add (f);
    }
    juce::StringArray committed;
    const auto stats = runParallelStageJobs (
        sources.size(), CancelToken(), workers (3),
        [&] (int i) { return library.stageImport (sources[i], {}, {}); },
        [&] (int i, StagedImport&& s)
        {
            EXPECT_EQ (s.originalSourcePath, sources[i].getFullPathName());
            committed.add (library.commitStagedImport (s));
        },
        {});
    EXPECT_EQ (stats.emitted, 6);
    // Stops the test on a wrong count, because the loop below indexes both lists up to 5.
    ASSERT_EQ (committed.size(), 6);
    const auto assets = library.getAssets();
    ASSERT_EQ (assets.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        // The library lists the assets in the order of their commits, so this holds only if the
        // hand-over kept the order of the sources.
        EXPECT_EQ (assets[(size_t) i].id, committed[i]);
        EXPECT_EQ (assets[(size_t) i].originalSourcePath, sources[i].getFullPathName());
        EXPECT_TRUE (library.isCueMetaReady (committed[i]));
    }
}

} // namespace
