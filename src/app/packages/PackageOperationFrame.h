#pragma once

#include "library/CancelToken.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageWorker.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

class ImportGate;
class PackageOperationLock;

// What starting a package operation opens: the journal record (unless
// `journalType` is unset), the busy flag for the exports, the progress badge
// with its stage text and, with a cancel text, its Cancel.
struct PackageOperationStart
{
    std::optional<PackageOperationType> journalType; // none: no journal record
    juce::File packageFile;
    juce::String packageTypeId;        // "tarvelo.package.set", ...
    bool recordDestination = false;    // exports: the package file is the destination, stage "staging"
    bool setsOperationInProgress = false; // exports (Set, Bank, Bank Collection)
    juce::String title;
    juce::String firstStage;           // also the worker's label
    double initialFraction = 0.03;     // 0 starts the bar as a spinner
    juce::String cancelText;           // empty: no Cancel
};

// One running operation's shared values, kept by its job and completion.
struct PackageOperationRun
{
    juce::String operationId; // the journal record's id, empty without one
    CancelToken cancel;       // the operation's own flag (a later start installs another)
    SharedProgress progress = std::make_shared<std::atomic<double>> (0.0);
    // With a record: the operation's "Tarvelo-PackageOp-" lock, entered before
    // the record was written, so that no moment exists at which another
    // instance's start-up sweep could take the live record for a crashed
    // one. Held until released or until the last copy of the run goes.
    std::shared_ptr<PackageOperationLock> lock;
};

// How an operation ended, as its completion tells it: success is tested
// first, so a success that arrives after a Cancel click is still a success.
enum class PackageOperationOutcome
{
    succeeded,
    canceled,
    failed
};

// What the suppressed cleanup does when the worker drops an operation's
// completion (a throwing job, shutdown, a failed post).
struct PackageSuppressedCleanupRequest
{
    juce::String operationId;              // may be empty (no journal record)
    juce::String message;                  // the status shown
    std::function<void()> cleanupAction;   // may be empty; runs on the dropping thread
    std::function<juce::String()> detailProvider; // may be empty; when set it owns the journal record
};

// The frame every package, Bank, Bank Collection and backup operation runs
// in: one operation at a time on the package worker, and never while a media
// import runs on the import worker (the two share the progress badge); the
// badge and the status bar's activity text; a Cancel good for one click that
// raises the operation's cancel flag; the busy flag that holds auto-save off
// while an export runs; the journal record's ending; and the suppressed
// cleanup that leaves nothing set when a completion is dropped.
//
// The main component owns one and lends it the package worker, the import
// gate, the badge and the journal. Message thread, except the suppressed
// cleanup (any thread) and the cancel request given to the worker.
class PackageOperationFrame final
{
public:
    static constexpr const char* exportBusyText = "Another package operation is already running.";
    static constexpr const char* importBusyText = "A package operation is already running.";

    struct Services
    {
        PackageWorker& packageWorker;
        ImportGate& importGate;
        ImportProgressBadge& badge;
        PackageOperationJournal& journal;
    };

    struct Callbacks
    {
        // Required: a status line that is also remembered.
        std::function<void (const juce::String&)> showStatusMessage;
        // Optional: the status bar's activity text.
        std::function<void (const juce::String&)> setActivityText;
        // Optional: stops the auto-save debouncer (an operation starts) and
        // lets it run again (an operation ended).
        std::function<void()> stopAutoSave;
        std::function<void()> resumeAutoSave;
        // Optional: destroys the Set Settings window, when open.
        std::function<void()> closeSetSettingsWindow;
    };

    PackageOperationFrame (Services services, Callbacks callbacks);
    ~PackageOperationFrame();

    // Start sequence, step 1: when the package worker or the import gate
    // is busy, shows `busyText` (exportBusyText or importBusyText; the
    // gate's re-analysis text while a re-analysis run holds the badge) and
    // returns true; nothing else changes.
    bool refuseIfBusy (const juce::String& busyText);
    bool isBusy() const;

    // Steps 3 and 5 to 8: the busy flag (exports), the journal record, a
    // fresh progress value and cancel flag, the auto-save debouncer stopped
    // and the progress display opened.
    PackageOperationRun begin (const PackageOperationStart& start);
    // Step 9: hands the job to the package worker with the frame's stage
    // callback and cancel request. `onDropped` is the operation's suppressed
    // cleanup. A worker that refuses ends what begin opened (journal record
    // failed "worker busy") and shows `busyText`; false then.
    bool launch (const PackageOperationRun& run, const juce::String& label, PackageWorker::Callback job,
                 PackageWorker::Callback completion, PackageWorker::Callback onDropped, const juce::String& busyText);

    // Completion step 2 and the journal's ending: clears the busy flag, ends
    // the progress display and closes the record as completed, canceled
    // (isCanceledResult) or failed with `error`. Success is tested first.
    PackageOperationOutcome closeOperation (const PackageOperationRun& run, bool succeeded, const juce::String& error);

    // The progress display.
    void beginPackageProgress (const juce::String& title, const juce::String& stageText, SharedProgress progress,
                               double initialFraction, const juce::String& cancelText);
    void setPackageStageText (const juce::String& text);
    void setPackageProgress (double fraction);
    void endPackageProgress();

    // Closes an operation as canceled: the record (unless kept for a detail
    // provider), the busy flag, the progress display, then the status
    // `message` + `detail`.
    void cancelPackageOperation (const juce::String& operationId, const juce::String& message,
                                 const juce::String& detail, bool keepJournalRecord);
    // The drop callback of one operation; safe on any thread, and harmless
    // once the frame is gone.
    std::function<void()> makePackageSuppressedCleanup (PackageSuppressedCleanupRequest request);

    // The export's busy flag, and whether auto-save must wait: the flag is
    // set or the badge shows.
    bool isOperationInProgress() const noexcept { return operationInProgress; }
    void setOperationInProgress (bool inProgress) noexcept { operationInProgress = inProgress; }
    bool holdsAutoSave() const;

    // The current operation's cancel flag (the one the badge's Cancel sets).
    CancelToken currentCancelToken() const { return cancelFlag; }
    // Installs a fresh flag holding false and returns it.
    CancelToken installFreshCancelFlag();

    void showStatus (const juce::String& text) const;

private:
    void applyStageText (const juce::String& text);

    Services services;
    Callbacks callbacks;
    bool operationInProgress = false;
    CancelToken cancelFlag;
    juce::String stageText;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PackageOperationFrame)
    JUCE_DECLARE_NON_COPYABLE (PackageOperationFrame)
};

// The operation's "Tarvelo-PackageOp-" lock, taken when it has an id (a run
// without a journal record has nothing another instance could sweep).
std::shared_ptr<PackageOperationLock> takePackageOperationLock (const juce::String& operationId);

// The start of an export's job, before any of its files exists: the journal
// record names the temporary package and the staging folder (empty: none),
// and a record that could not be written is logged as `journalFailureLog` +
// the operation id. Returns the run's lock (taken by begin, before the
// record existed), which keeps another instance's start-up sweep away from
// them while the export runs; the export releases it once its record is
// closed.
std::shared_ptr<PackageOperationLock> nameExportTemporariesAndLock (PackageOperationJournal& journal,
                                                                    const PackageOperationRun& run,
                                                                    const juce::String& token,
                                                                    const juce::File& temporaryPackage,
                                                                    const juce::File& stagingFolder,
                                                                    const juce::String& journalFailureLog);

// How an import's media extraction names each partial file in the
// operation's journal record before creating it (nothing without an id).
ImportTemporaryNaming importTemporaryNaming (PackageOperationJournal& journal, const juce::String& operationId);

// Every open dialog window whose name begins with "Bank Settings" or "Set
// Settings" leaves its modal state with result 0 (last on the desktop first).
void dismissSettingsDialogWindows();

} // namespace tarvelo
