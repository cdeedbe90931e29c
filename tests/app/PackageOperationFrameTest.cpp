// The package operation frame with the real package worker, import gate,
// journal and badge on the message loop: a job that throws leaves nothing
// set (busy flag, badge, journal record, auto-save), a Cancel click followed
// by a late success is a success, a package operation and a media import
// refuse each other, and which failures count as quiet cancels.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/library/ImportGate.h"
#include "app/library/StagedMediaImport.h"
#include "app/packages/PackageOperationFrame.h"
#include "app/support/AutoSaveDebouncer.h"
#include "packages/PackageOperationJournal.h"

#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The frame over real parts, with an auto-save debouncer that counts its runs.
struct FrameRig
{
    FrameRig()
    {
        // Records go into the rig's own temporary folder, so two rigs never see each other's
        // journal and recordOf finds only what this rig's frame wrote.
        journal.initialise (folder.file ("package-operations"));
        // The gate has to know the worker before anything starts: this is how it can tell that a
        // package operation is running when a media import asks to begin.
        importGate.setPackageWorker (&packageWorker);
        parent.setSize (800, 600);
        // addChildComponent adds the badge without showing it, so a visible badge later on is the
        // work of begin() or of an import run and not of this setup.
        parent.addChildComponent (badge);
    }

    // Both joins run in the body, before any member is destroyed. A job still looping could
    // otherwise reach the frame, the badge or the journal after they are gone.
    ~FrameRig()
    {
        packageWorker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
    }

    juce::File recordOf (const juce::String& id) const { return journal.recordFileFor (id); }

    TempDir folder;
    PackageOperationJournal journal;
    PackageWorker packageWorker;
    ImportGate importGate;
    juce::Component parent;
    ImportProgressBadge badge;
    // Keeps every status text in order, so a test can look for one anywhere or ask for the latest,
    // while activity below holds just the last text it was given.
    juce::StringArray statuses;
    juce::String activity;
    int autoSaves = 0;
    // The callback writes autoSaves, which is therefore declared first. The count moves only when
    // a started timer runs out.
    AutoSaveDebouncer autoSave { [this] { ++autoSaves; } };
    // Declared last because it is built from members above it: members are initialised in
    // declaration order and destroyed in reverse, so the frame goes first. Its resume callback
    // uses 20 ms to let a test see a real auto-save run soon after an operation ends.
    PackageOperationFrame frame { { packageWorker, importGate, badge, journal },
                                  { [this] (const juce::String& text) { statuses.add (text); },
                                    [this] (const juce::String& text) { activity = text; },
                                    [this] { autoSave.stopTimer(); },
                                    [this] { autoSave.startTimer (20); },
                                    {} } };
};

// Differs from importStart in more than its texts: it also sets recordDestination and
// setsOperationInProgress, which is why isOperationInProgress() is true during an export and false
// during an import.
PackageOperationStart exportStart (const juce::File& package)
{
    PackageOperationStart start;
    start.journalType = PackageOperationType::setExport;
    start.packageFile = package;
    start.packageTypeId = "tarvelo.package.set";
    start.recordDestination = true;
    start.setsOperationInProgress = true;
    start.title = "Exporting Set Package";
    start.firstStage = "Preparing...";
    start.cancelText = "Canceling Set Package export...";
    return start;
}

PackageOperationStart importStart (const juce::File& package)
{
    PackageOperationStart start;
    start.journalType = PackageOperationType::setImport;
    start.packageFile = package;
    start.packageTypeId = "tarvelo.package.set";
    start.title = "Importing Set Package";
    start.firstStage = "Reading package...";
    // After a Cancel click this text is expected in three places, the badge's detail, the activity
    // and the status list. An empty one means that no Cancel button is offered.
    start.cancelText = "Canceling import...";
    return start;
}

// The badge animates and hides on the framework's timers: a GUI session.
class PackageOperationFrameTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test touches a
    // component without the session.
    void SetUp() override { ASSERT_TRUE (ensureGuiSession()); }
};

} // namespace

// Runs the same failure as an export and as an import. The exception must lead to the suppressed
// cleanup and not to the completion, and that cleanup has to undo all that begin() set up.
TEST_F (PackageOperationFrameTest, ThrowingJobLeavesNothingSet)
{
    struct Row
    {
        const char* name;
        bool isExport;
    };
    for (const auto& row : { Row { "export", true }, Row { "import", false } })
    {
        SCOPED_TRACE (row.name);
        CapturingLogger log;
        FrameRig rig;
        const auto package = rig.folder.file ("Show.tarvelopkg");
        // Arms a save that is far off, so that the check after begin() proves the timer was
        // stopped and not merely never started. The save counted at the end then comes from the 20
        // ms restart.
        rig.autoSave.startTimer (60000);

        const auto start = row.isExport ? exportStart (package) : importStart (package);
        const auto run = rig.frame.begin (start);
        ASSERT_TRUE (run.operationId.isNotEmpty());
        EXPECT_TRUE (rig.recordOf (run.operationId).existsAsFile());
        EXPECT_FALSE (rig.autoSave.isTimerRunning());
        // True for the export row and false for the import row, since only exportStart asks for
        // the flag.
        EXPECT_EQ (rig.frame.isOperationInProgress(), row.isExport);
        EXPECT_TRUE (rig.badge.isVisible());
        EXPECT_TRUE (rig.badge.getCancelButton().isVisible());
        EXPECT_TRUE (rig.frame.holdsAutoSave());
        EXPECT_EQ (rig.activity, start.firstStage);

        bool completed = false;
        const auto message = juce::String (row.isExport ? "Set package export canceled" : "Package import canceled");
        // The launch itself succeeds, because the worker is free and takes the job; the throw
        // happens later on the worker. With both callables left empty, the cleanup reports the
        // plain message and removes the record itself.
        ASSERT_TRUE (rig.frame.launch (run, start.firstStage, [] { throw std::runtime_error ("disk on fire"); },
                                       [&completed] { completed = true; },
                                       rig.frame.makePackageSuppressedCleanup ({ run.operationId, message, {}, {} }),
                                       PackageOperationFrame::exportBusyText));

        // The status text is the sign that the cleanup has reached the message loop. The checks
        // below would race with the worker if they came before it.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.statuses.contains (message); }));
        EXPECT_FALSE (completed);
        EXPECT_FALSE (rig.frame.isOperationInProgress());
        EXPECT_FALSE (rig.recordOf (run.operationId).exists());
        EXPECT_TRUE (log.contains ("PackageOperation canceled id=" + run.operationId));
        EXPECT_TRUE (rig.activity.isEmpty());
        EXPECT_FALSE (rig.badge.getCancelButton().isVisible());
        // The badge finishes (it keeps its minimum time on screen), then
        // auto-save may write again and does.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.badge.isVisible(); }));
        // The hold on auto-save lasts as long as the badge stays up, not just until the job ends,
        // so this is checked after the badge has hidden.
        EXPECT_FALSE (rig.frame.holdsAutoSave());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.autoSaves > 0; }));
        EXPECT_FALSE (rig.packageWorker.isBusy());
    }
}

// The outcome has to follow what the work achieved and not the state of the cancel flag, or a
// finished package would be reported as canceled.
TEST_F (PackageOperationFrameTest, CancelClickThenLateSuccessIsSuccess)
{
    FrameRig rig;
    const auto start = exportStart (rig.folder.file ("Show.tarvelopkg"));
    const auto run = rig.frame.begin (start);

    // Keeps the job on the worker until the click has been handled, which fixes the order: cancel
    // first, success after. It is atomic because the test sets it while the worker reads it.
    std::atomic<bool> release { false };
    std::atomic<bool> succeeded { false };
    std::optional<PackageOperationOutcome> outcome;
    ASSERT_TRUE (rig.frame.launch (
        run, start.firstStage,
        [&, cancel = run.cancel]
        {
            while (! release.load())
                juce::Thread::sleep (2);
            // The cancel came too late to stop the work: it succeeded.
            EXPECT_TRUE (cancel.isCancelled());
            succeeded = true;
        },
        [&] { outcome = rig.frame.closeOperation (run, succeeded.load(), {}); },
        rig.frame.makePackageSuppressedCleanup ({ run.operationId, "Set package export canceled", {}, {} }),
        PackageOperationFrame::exportBusyText));

    ASSERT_TRUE (rig.badge.getCancelButton().isVisible());
    // triggerClick only posts the click, so the handler runs once messages are pumped; testing the
    // token straight away would find it unset.
    rig.badge.getCancelButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return run.cancel.isCancelled(); }));
    // The run's token and the frame's current one share a flag, as does the copy captured by the
    // job, so one click is seen through all three.
    EXPECT_TRUE (rig.frame.currentCancelToken().isCancelled());
    // One click: the button is gone and the handler removed.
    EXPECT_FALSE (rig.badge.getCancelButton().isVisible());
    EXPECT_EQ (rig.badge.detail, start.cancelText);
    EXPECT_EQ (rig.activity, start.cancelText);
    EXPECT_EQ (rig.statuses.strings.getLast(), start.cancelText);

    // Released only after the cancel texts were checked, because closing the operation may replace
    // them.
    release = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return outcome.has_value(); }));
    // closeOperation was given true although the token is cancelled, and success wins.
    EXPECT_EQ (*outcome, PackageOperationOutcome::succeeded);
    EXPECT_FALSE (rig.frame.isOperationInProgress());
    EXPECT_FALSE (rig.recordOf (run.operationId).exists());

    // A later start installs a fresh flag; the finished run keeps its own.
    const auto next = rig.frame.installFreshCancelFlag();
    EXPECT_FALSE (next.isCancelled());
    EXPECT_TRUE (run.cancel.isCancelled());
}

TEST_F (PackageOperationFrameTest, PackageOperationsAndMediaImportsRefuseEachOther)
{
    FrameRig rig;
    // The log is shared with the recorder, so the test can read what a box would have said without
    // a real dialog waiting for an answer.
    auto boxLog = std::make_shared<RecordingMessageBoxes::Log>();
    RecordingMessageBoxes boxes (boxLog);

    // On an idle frame the question must have no side effect: it returns false and adds no status.
    for (const auto* busyText : { PackageOperationFrame::exportBusyText, PackageOperationFrame::importBusyText })
        EXPECT_FALSE (rig.frame.refuseIfBusy (busyText));
    EXPECT_TRUE (rig.statuses.isEmpty());

    // A package operation runs: both refusals, and the media imports wait.
    std::atomic<bool> release { false };
    const auto start = exportStart (rig.folder.file ("Show.tarvelopkg"));
    const auto run = rig.frame.begin (start);
    bool completed = false;
    ASSERT_TRUE (rig.frame.launch (run, start.firstStage, [&] { while (! release.load()) juce::Thread::sleep (2); },
                                   [&] { rig.frame.closeOperation (run, true, {}); completed = true; },
                                   rig.frame.makePackageSuppressedCleanup ({ run.operationId, "canceled", {}, {} }),
                                   PackageOperationFrame::exportBusyText));
    // The caller chooses the text. For example, asking with importBusyText while an export runs
    // adds importBusyText to the statuses and returns true.
    for (const auto* busyText : { PackageOperationFrame::exportBusyText, PackageOperationFrame::importBusyText })
    {
        EXPECT_TRUE (rig.frame.refuseIfBusy (busyText));
        EXPECT_EQ (rig.statuses.strings.getLast(), juce::String (busyText));
    }
    EXPECT_TRUE (rig.importGate.denyImportIfBusy (ImportBusySource::library, 1, boxes));
    // Has to be fatal, since back() on an empty list is undefined.
    ASSERT_FALSE (boxLog->shown.empty());
    EXPECT_EQ (boxLog->shown.back().message, "A package operation is already running.");
    // The running operation is unaffected by the refusals.
    EXPECT_TRUE (rig.recordOf (run.operationId).existsAsFile());
    EXPECT_TRUE (rig.frame.isOperationInProgress());
    release = true;
    // The package operation must be over before the import begins, or the refusals in the second
    // half could still come from it and prove nothing about imports.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return completed; }));

    // A media import runs on the import worker: no package operation starts.
    std::atomic<bool> releaseImport { false };
    rig.importGate.beginRun();
    bool importCompleted = false;
    ASSERT_TRUE (rig.importGate.startRunJob (
        rig.badge, "Importing...", {}, [&] { while (! releaseImport.load()) juce::Thread::sleep (2); },
        [&] { importCompleted = true; }));
    // Drops the texts of the first half, so that each match below can only come from a new
    // refusal.
    rig.statuses.clear();
    for (const auto* busyText : { PackageOperationFrame::exportBusyText, PackageOperationFrame::importBusyText })
    {
        EXPECT_TRUE (rig.frame.refuseIfBusy (busyText));
        EXPECT_EQ (rig.statuses.strings.getLast(), juce::String (busyText));
    }
    releaseImport = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return importCompleted; }));
    // The frame is asked again only after both the job's completion and the run's delivery, when
    // nothing of the import is left to refuse for.
    rig.importGate.getDelivery()->deliver();
    EXPECT_FALSE (rig.frame.refuseIfBusy (PackageOperationFrame::importBusyText));
}

// Here begin() has already written a record and shown the badge when launch() finds the worker
// taken, so launch() has to take both the record and the activity text back itself.
TEST_F (PackageOperationFrameTest, WorkerRefusalEndsWhatBeganAndEmptyCancelTextShowsNoCancel)
{
    // Declared before the rig, so that it outlives the rig's worker: that
    // job may start only after the test body has ended.
    std::atomic<bool> release { false };
    FrameRig rig;
    // The worker holds another job's undelivered completion.
    ASSERT_TRUE (rig.packageWorker.start ("other", {}, [&] { while (! release.load()) juce::Thread::sleep (2); }, {}, {},
                                          {}));
    auto start = importStart (rig.folder.file ("Show.tarvelopkg"));
    start.cancelText.clear();
    const auto run = rig.frame.begin (start);
    EXPECT_TRUE (rig.badge.isVisible());
    EXPECT_FALSE (rig.badge.getCancelButton().isVisible());

    // Gets an empty cleanup, so the record's removal checked below can only be the work of
    // launch().
    EXPECT_FALSE (rig.frame.launch (run, start.firstStage, [] {}, [] {}, {}, PackageOperationFrame::importBusyText));
    EXPECT_EQ (rig.statuses.strings.getLast(), PackageOperationFrame::importBusyText);
    EXPECT_FALSE (rig.recordOf (run.operationId).exists());
    EXPECT_TRUE (rig.activity.isEmpty());
    // The other job loops until this is set, and the join in the rig's destructor could otherwise
    // wait for it without end.
    release = true;
}

TEST_F (PackageOperationFrameTest, SuppressedCleanupWithDetailProviderLeavesTheRecordToIt)
{
    CapturingLogger log;
    FrameRig rig;
    const auto start = importStart (rig.folder.file ("Show.tarvelopkg"));
    const auto run = rig.frame.begin (start);
    std::atomic<int> cleanups { 0 };
    // The third item is a callable run by the cleanup, the fourth supplies text to append:
    // "Package import canceled" plus " Files kept." gives the status awaited below.
    auto cleanup = rig.frame.makePackageSuppressedCleanup (
        { run.operationId, "Package import canceled", [&] { ++cleanups; }, [] { return juce::String (" Files kept."); } });
    // The cleanup is called off the message thread. Its callable has run by the time join()
    // returns, as no message was pumped before the count is read, while the status arrives only
    // through the message loop.
    std::thread dropper (cleanup);
    dropper.join();
    EXPECT_EQ (cleanups.load(), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.statuses.contains ("Package import canceled Files kept."); }));
    // With a detail provider the record stays and no canceled line is logged, the reverse of
    // ThrowingJobLeavesNothingSet, where the provider is empty.
    EXPECT_TRUE (rig.recordOf (run.operationId).existsAsFile());
    EXPECT_FALSE (log.contains ("PackageOperation canceled id=" + run.operationId));

    // A cleanup that arrives after the frame is gone does nothing.
    std::function<void()> late;
    {
        FrameRig gone;
        const auto goneRun = gone.frame.begin (importStart (gone.folder.file ("Other.tarvelopkg")));
        late = gone.frame.makePackageSuppressedCleanup ({ goneRun.operationId, "late status", {}, {} });
    }
    late();
    // Gives anything the late cleanup might have posted the time to run while the test can still
    // notice it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (rig.statuses.contains ("late status"));
}

TEST_F (PackageOperationFrameTest, CanceledResultIsTheTokenOrACancelTextAtTheStart)
{
    struct Row
    {
        bool flag;
        const char* error;
        bool canceled;
    };
    // A set token decides alone, whatever the error says. Without it the error must begin with a
    // known cancel text, in any letter case: "ZIP write canceled" counts, while "Could not read
    // /shows/canceled-set.wav" has the word only inside a path and "copy canceled by operator"
    // does not open with a known phrase.
    const Row rows[] = {
        { true, "", true },
        { true, "disk full", true },
        { false, "", false },
        { false, "disk full", false },
        { false, "Set package export canceled", true },
        { false, "SET PACKAGE EXPORT CANCELED", true },
        { false, "Package import canceled Files kept on disk: /tmp/a.tarvelo.", true },
        { false, "Bank Collection import canceled - Set changed.", true },
        { false, "Backup import canceled", true },
        { false, "ZIP write canceled", true },
        { false, "canceled during decode", true },
        { false, "cancelled before stem analysis", true },
        { false, "Canceled Set media resolution.", true },
        { false, "Could not read /shows/canceled-set.wav", false },
        { false, "Source set file does not exist: cancelled.tarvelo", false },
        { false, "copy canceled by operator", false },
        { false, "stage cancelled", false },
    };
    for (const auto& r : rows)
    {
        // A new token for each row, so a cancel from one row cannot leak into the next.
        CancelToken token;
        if (r.flag)
            token.cancel();
        EXPECT_EQ (isCanceledResult (token, r.error), r.canceled) << r.error;
    }
}

TEST_F (PackageOperationFrameTest, PerfHelpersWriteOneLinePerPhase)
{
    CapturingLogger log;
    // Milliseconds are written with three decimals, so 1.23456 appears as 1.235 and 2.0 as 2.000.
    logPackagePerfPhase ("set_export", "mt_complete", 1.23456, "ok=1");
    logPackagePerfPhase ("set_export", "total", 2.0, "");
    EXPECT_TRUE (log.contains ("[package.perf] op=set_export phase=mt_complete ms=1.235 ok=1"));
    EXPECT_TRUE (log.contains ("[package.perf] op=set_export phase=total ms=2.000"));

    juce::String phaseSeen;
    // A value that no elapsed time can have, so a hook that is never called fails the check below.
    double msSeen = -1.0;
    // The hook takes a start time and passes on the elapsed time: a start 5 ms in the past must
    // give at least 5.0.
    invokePackagePerfHook ([&] (const juce::String& phase, double ms, const juce::String&) { phaseSeen = phase; msSeen = ms; },
                           "worker_package_write", juce::Time::getMillisecondCounterHiRes() - 5.0, "ok=1");
    EXPECT_EQ (phaseSeen, "worker_package_write");
    EXPECT_GE (msSeen, 5.0);
    // An empty hook has to be accepted silently; an exception here would fail the test.
    invokePackagePerfHook ({}, "nothing", 0.0, {});
}
