// The package worker with a real message loop: one job at a time, its
// completion delivered once or the job abandoned once, stage texts in order
// and never to a cancelled job, and a thread that carries its name.
#include "packages/PackageWorker.h"

#include "support/GuiSession.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>

using namespace tarvelo;
using tarvelo::test::runMessageLoopFor;
using tarvelo::test::runMessageLoopUntil;

namespace
{
// Calls seen from one job. The counters are atomic so they can be raised and read on different
// threads. The callbacks hold this object by reference, so it must outlive the worker.
struct Counts
{
    std::atomic<int> stages { 0 }, completions { 0 }, cancels { 0 }, abandons { 0 };
    juce::StringArray stageTexts; // message thread
};

class PackageWorkerTest : public ::testing::Test
{
protected:
    // A job that waits until released (or cancelled through its hook).
    bool startBlockingJob (PackageWorker& worker, Counts& counts, const juce::String& label = "Working...")
    {
        // Passes on whether the worker took the job, so tests can also use this for a start that
        // must be refused.
        return worker.start (
            label, [&counts] (const juce::String& text) { ++counts.stages; counts.stageTexts.add (text); },
            [this]
            {
                // Watching cancelled as well lets cancelAndJoin end a job that is never released.
                while (! release && ! cancelled)
                    juce::Thread::sleep (1);
                // Marks the end of the job's own work, not the delivery of its completion.
                returned = true;
            },
            [&counts] { ++counts.completions; }, [this, &counts] { ++counts.cancels; cancelled = true; },
            [&counts] { ++counts.abandons; });
    }

    // Sets up the JUCE message system that the loop helpers need, for as long as the fixture
    // lives.
    juce::ScopedJuceInitialiser_GUI gui;
    // Shared by all jobs of one test and never reset by the helper.
    std::atomic<bool> release { false }, cancelled { false }, returned { false };
};

TEST_F (PackageWorkerTest, ASecondStartIsRefusedUntilTheFirstCompletionRanAndCallsNothing)
{
    PackageWorker worker;
    Counts first, second;
    ASSERT_TRUE (startBlockingJob (worker, first));
    // The label itself is the first stage text, delivered inside start().
    EXPECT_EQ (first.stageTexts, juce::StringArray ({ "Working..." })); // at once, before the thread runs
    EXPECT_TRUE (worker.isBusy());
    EXPECT_FALSE (startBlockingJob (worker, second));

    release = true;
    // The job returned, but its completion is not delivered yet: still busy.
    ASSERT_TRUE (test::waitUntil ([&] { return returned.load(); }));
    // Gives the thread time to finish and post. The worker must stay busy anyway, because the
    // completion needs the message loop.
    juce::Thread::sleep (50);
    EXPECT_TRUE (worker.isBusy());
    EXPECT_FALSE (startBlockingJob (worker, second));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first.completions == 1; }));
    EXPECT_FALSE (worker.isBusy());
    EXPECT_EQ (second.stages + second.completions + second.cancels + second.abandons, 0);
    EXPECT_EQ (first.abandons, 0);

    // The next job runs on the same worker.
    release = false;
    // Cleared along with release; otherwise the second job would start with the first one's flags.
    returned = false;
    ASSERT_TRUE (startBlockingJob (worker, second));
    release = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return second.completions == 1; }));
}

TEST_F (PackageWorkerTest, StageTextsArriveInOrderAndNoneAfterCancelAndJoin)
{
    PackageWorker worker;
    juce::StringArray seen;
    std::atomic<bool> firstBatchPosted { false };
    ASSERT_TRUE (worker.start (
        "Start", [&] (const juce::String& text) { seen.add (text); },
        [&]
        {
            for (int i = 1; i <= 5; ++i)
                worker.setStage ("Step " + juce::String (i));
            // Set after the fifth text, so the test cancels only when all of them have been handed
            // over.
            firstBatchPosted = true;
            while (! cancelled)
                juce::Thread::sleep (1);
            // Reached only after the cancel hook has run, so this text must not arrive.
            worker.setStage ("Too late");
        },
        {}, [this] { cancelled = true; }, {}));
    ASSERT_TRUE (test::waitUntil ([&] { return firstBatchPosted.load(); }));
    // Six texts: the label and five steps.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return seen.size() == 6; }));
    EXPECT_EQ (seen, juce::StringArray ({ "Start", "Step 1", "Step 2", "Step 3", "Step 4", "Step 5" }));
    EXPECT_TRUE (worker.cancelAndJoin (-1));
    // Runs the loop so that a text wrongly left in the queue would show up.
    runMessageLoopFor (100);
    EXPECT_EQ (seen.size(), 6);
}

TEST_F (PackageWorkerTest, CancelAndJoinDuringALongJobAbandonsItOnceWithoutACompletion)
{
    PackageWorker worker;
    Counts counts;
    ASSERT_TRUE (startBlockingJob (worker, counts));
    EXPECT_TRUE (worker.cancelAndJoin (-1));
    EXPECT_EQ (counts.cancels, 1);
    // Already 1 before the loop runs again: the abandon call does not wait for a message.
    EXPECT_EQ (counts.abandons, 1);
    runMessageLoopFor (100);
    EXPECT_EQ (counts.completions, 0);
    EXPECT_EQ (counts.abandons, 1);
    EXPECT_FALSE (worker.isBusy());
}

TEST_F (PackageWorkerTest, DestroyingTheWorkerWithADeliveryQueuedAbandonsTheJobOnce)
{
    // Declared outside the block because the worker's destructor still calls into it.
    Counts counts;
    {
        PackageWorker worker;
        // Released beforehand, so the job returns at once.
        release = true;
        ASSERT_TRUE (startBlockingJob (worker, counts));
        // The job returns and its delivery is posted, not yet run.
        ASSERT_TRUE (test::waitUntil ([&] { return returned.load(); }));
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (counts.abandons, 1);
    // The queued delivery now gets its chance to run; it must neither complete the job nor abandon
    // it again.
    runMessageLoopFor (100);
    EXPECT_EQ (counts.completions, 0);
    EXPECT_EQ (counts.abandons, 1);
}

TEST_F (PackageWorkerTest, AThrowingCompletionOrJobIsAbandonedOnceAndTheWorkerTakesTheNextJob)
{
    PackageWorker worker;
    std::atomic<int> abandons { 0 };
    ASSERT_TRUE (worker.start ("", {}, [] {}, [] { throw std::runtime_error ("completion"); }, {}, [&] { ++abandons; }));
    // Waits for both conditions, since the next start is refused while the worker is busy.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return abandons == 1 && ! worker.isBusy(); }));

    ASSERT_TRUE (worker.start ("", {}, [] { throw std::runtime_error ("job"); }, {}, {}, [&] { ++abandons; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return abandons == 2 && ! worker.isBusy(); }));

    std::atomic<bool> completed { false };
    ASSERT_TRUE (worker.start ("", {}, [] {}, [&] { completed = true; }, {}, [&] { ++abandons; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return completed.load(); }));
    // Still 2: the good job completed and added no abandon call.
    EXPECT_EQ (abandons, 2);
}

// Linux keeps at most 15 characters of a thread name. The full name has 21, while "PackageWorker"
// has 13 and fits.
TEST_F (PackageWorkerTest, TheThreadCarriesItsNameAndAShortOsName)
{
    PackageWorker worker;
    EXPECT_EQ (worker.getThreadName(), "Tarvelo-PackageWorker");
    juce::String osName;
    std::atomic<bool> done { false };
    ASSERT_TRUE (worker.start ("", {}, [&]
    {
        // PR_GET_NAME reads the calling thread's name, so it has to run inside the job. It writes
        // up to 16 bytes, which the buffer holds.
        char name[32] = {};
        ::prctl (PR_GET_NAME, name, 0, 0, 0);
        osName = name;
    }, [&] { done = true; }, {}, {}));
    // The completion follows the job, so osName is written by the time done is seen.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done.load(); }));
    EXPECT_EQ (osName, "PackageWorker");
}

} // namespace
