// The commit turns of a staged import run on the message thread, through the
// real StagedImportDriver with a real media library ("media.db"), the import
// gate and its worker, WAV files made by the test and a message loop: a turn
// takes no second file once its commits used up its time budget (the
// driver's clock is the test's, and each commit "takes" what the case says),
// every file still committed once in queue order; and while the files are
// staged the library's commits leave the write-ahead log's checkpoints to
// the import worker.
#include "AppTestSupport.h"

#include "app/library/StagedImportDriver.h"
#include "app/support/ImportPerformanceTrace.h"
#include "library/ImportCommitStep.h"
#include "library/MediaLibrary.h"
#include "library/StagedImport.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace library_import_turn_budget_test
{
class LibraryImportTurnBudgetTest : public ::testing::Test
{
protected:
    // What one commit turn saw and did.
    struct Turn
    {
        int commits = 0;
        int autoCheckpointPages = -1; // the library connection's setting at the turn's start
        bool stagingRunning = false;  // the queue was still open after that was read
    };

    void SetUp() override
    {
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        driver.setClock ([this] { return nowMs; });
    }

    void TearDown() override { gate.cancelJoinAndDeliver(); }

    std::vector<juce::File> tones (const juce::String& folder, int count)
    {
        std::vector<juce::File> files;
        for (int i = 0; i < count; ++i)
        {
            const auto f = dir.file ("media/" + folder + "/tone" + juce::String (i) + ".wav");
            EXPECT_TRUE (f.getParentDirectory().createDirectory());
            EXPECT_TRUE (test::writeWav (f, 44100.0, 1, 22050, test::sine (220.0 + 20.0 * i, 44100.0)));
            files.push_back (f);
        }
        return files;
    }

    int autoCheckpointPages()
    {
        return library.withConnection ([] (SQLiteDatabase& db)
        {
            auto read = db.prepare ("PRAGMA wal_autocheckpoint;");
            return read.step() ? read.columnInt (0) : -1;
        });
    }

    // A run whose turns are this fixture's, as a flows class's are: each
    // commit advances the driver's clock by `commitCostMs`.
    std::shared_ptr<StagedImportRun> launch (int total, double commitCostMs,
                                             std::function<void (std::shared_ptr<StagedImportRun>)> job)
    {
        auto run = std::make_shared<StagedImportRun>();
        run->label = "Turn test";
        run->trace = std::make_shared<ImportPerformanceTrace> ("turn-test", total);
        driver.arm (*run);
        driver.launch (run, "Importing Media", "Importing...", [run, job] { job (run); },
                       [this, total, commitCostMs] (StagedImportRun& r) { turn (r, total, commitCostMs); });
        return run;
    }

    void turn (StagedImportRun& run, int total, double commitCostMs)
    {
        if (! driver.beginTurn (run))
            return;
        Turn seen;
        seen.autoCheckpointPages = autoCheckpointPages();
        seen.stagingRunning = ! run.queue.isClosed();
        driver.commitBatch (run, [&] (int index, const StagedCommit& commit)
        {
            nowMs += commitCostMs;
            ++seen.commits;
            committed.push_back (index);
            if (commit.outcome == StagedCommit::imported)
                ++imported;
        });
        turns.push_back (seen);
        if (! driver.endTurn (run, total))
            return;
        driver.closeBadge (run);
        driver.endRun (run);
        finished = true;
    }

    // The commits of the turns that committed anything.
    std::vector<int> commitsPerTurn() const
    {
        std::vector<int> counts;
        for (const auto& t : turns)
            if (t.commits > 0)
                counts.push_back (t.commits);
        return counts;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    MediaLibrary library; // before the gate, whose worker is joined first
    ImportGate gate;
    ImportProgressBadge badge;
    juce::StringArray statuses;
    StagedImportDriver driver { { library, gate, badge }, [this] (const juce::String& text) { statuses.add (text); } };
    double nowMs = 1000.0;
    std::vector<Turn> turns;
    std::vector<int> committed;
    int imported = 0;
    bool finished = false;
};

// Eight files (the queue's capacity) all staged before the first turn, in
// an order of their own: how many each turn commits depends only on what
// the commits cost.
TEST_F (LibraryImportTurnBudgetTest, ATurnStopsOnceItsBudgetIsSpentAndEveryFileIsCommittedOnceInOrder)
{
    static_assert (StagedImportRun::queueCapacity == 8);
    ASSERT_EQ (StagedImportDriver::turnBudgetMs, 4.0);
    const struct
    {
        double commitCostMs;
        std::vector<int> commitsPerTurn;
    } cases[] = {
        { 0.0, { 2, 2, 2, 2 } },
        { 1.5, { 2, 2, 2, 2 } },
        { 3.9, { 2, 2, 2, 2 } },
        { 4.0, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { 25.0, { 1, 1, 1, 1, 1, 1, 1, 1 } },
    };
    const std::vector<int> stagingOrder { 5, 2, 7, 0, 3, 6, 1, 4 };
    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("a commit takes " + std::to_string (c.commitCostMs) + " ms");
        turns.clear();
        committed.clear();
        imported = 0;
        finished = false;
        const auto files = tones ("case" + juce::String (++caseNumber), (int) stagingOrder.size());
        auto& lib = library;
        const auto run = launch ((int) files.size(), c.commitCostMs, [&lib, files, stagingOrder] (auto r)
        {
            for (const int i : stagingOrder)
                if (! r->queue.push (i, lib.stageImport (files[(size_t) i], {}, {}), CancelToken (r->cancel)))
                    break;
            r->queue.close();
            r->step->schedule();
        });
        // No turn runs before the message loop does.
        const auto until = juce::Time::getMillisecondCounterHiRes() + test::generousMs;
        while (! run->queue.isClosed() && juce::Time::getMillisecondCounterHiRes() < until)
            juce::Thread::yield();
        ASSERT_TRUE (run->queue.isClosed());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return finished && ! gate.isBusy(); }));

        EXPECT_EQ (commitsPerTurn(), c.commitsPerTurn);
        EXPECT_EQ (committed, stagingOrder);
        EXPECT_EQ (imported, 8);
        EXPECT_EQ (run->processed, 8);
        EXPECT_TRUE (run->queue.isDrained());
    }
    EXPECT_EQ (library.getAssetCount(), std::size (cases) * stagingOrder.size());
    EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n");
}

// More files than the queue holds, staged by the driver's own job: while
// they are staged, no commit turn finds the library's connection set to
// checkpoint the log (a checkpoint there holds the message thread for tens
// of milliseconds), yet "media.db" grows, so the worker did checkpoint; the
// library's own setting is back once the job is done.
TEST_F (LibraryImportTurnBudgetTest, WhileFilesAreStagedTheLogIsCheckpointedOnTheImportWorker)
{
    const int ownSetting = autoCheckpointPages();
    ASSERT_GT (ownSetting, 0);
    const auto database = library.getDatabaseFile();
    const auto sizeBefore = database.getSize();

    const auto files = tones ("many", 20);
    std::vector<ImportStageWorkItem> items;
    for (const auto& f : files)
        items.push_back ({ f, {} });
    auto& lib = library;
    auto& worker = gate.worker;
    launch ((int) items.size(), 0.0, [&lib, &worker, items] (auto r)
    {
        StagedImportDriver::stageInto (lib, worker, *r, items,
                                       [] (int done, int total) { return (double) done / (double) std::max (1, total); });
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return finished && ! gate.isBusy(); }));

    std::vector<int> everyIndex (items.size());
    std::iota (everyIndex.begin(), everyIndex.end(), 0);
    auto sorted = committed;
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (sorted, everyIndex) << "every file committed once";
    EXPECT_EQ (imported, 20);
    EXPECT_EQ (library.getAssetCount(), items.size());

    int whileStaging = 0;
    for (const auto& t : turns)
    {
        if (! t.stagingRunning)
            continue;
        ++whileStaging;
        EXPECT_EQ (t.autoCheckpointPages, 0) << "a commit turn while staging ran could checkpoint the log";
    }
    EXPECT_GT (whileStaging, 0) << "twenty files do not fit the queue, so some turns ran while staging did";
    EXPECT_GT (database.getSize(), sizeBefore) << "the log was never checkpointed into the database";
    EXPECT_EQ (autoCheckpointPages(), ownSetting);
    EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n");
}
} // namespace library_import_turn_budget_test
