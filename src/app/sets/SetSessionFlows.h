#pragma once

#include "app/support/AutoSaveDebouncer.h"
#include "app/support/InstanceStatus.h"
#include "app/support/MessageBoxes.h"
#include "app/support/SetFileLossWatch.h"
#include "model/IMediaLibraryLookup.h"
#include "model/SQLiteSetStore.h"
#include "model/SetLoader.h"
#include "model/SetModel.h"
#include "model/SetShadowCheck.h"
#include "platform/FileChoosers.h"
#include "platform/WorkerPool.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/RuntimeServices.h"
#include "sets/SaveSetAsDialog.h"
#include "sets/SetFileMarks.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetRehome.h"
#include "sets/SetSaveAs.h"
#include "sets/SetSwitchDecisions.h"
#include "sets/SetSwitchTimings.h"
#include "sets/views/SetLockConflictDialog.h"
#include "sets/SetTriggerStore.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"
#include "ui/widgets/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

struct SetDeleteRequest;
class MediaLibrary;

// What the Set session works on, lent by its owner (the main component, or a
// test): the services by reference, and the few things it asks of the rest
// of the program as callbacks. Every reference must outlive the flows.
struct SetSessionServices
{
    RuntimeServices& runtime;
    AppSettingsStore& settingsStore;
    SetModel& setModel;
    // The open Set's store, never null: retiring it puts a fresh, closed
    // store in its place.
    std::unique_ptr<SQLiteSetStore>& openSetStore;
    SetHistoryLog& setHistory;
    SetsRegistry& setsRegistry;
    InstanceStatusModel& instanceStatus;
    // One thread that closes outgoing Set stores.
    platform::WorkerPool& outgoingStorePool;
    // Every file dialog and message box goes through these (seams of tests).
    std::unique_ptr<platform::FileChoosers>& fileChoosers;
    std::unique_ptr<MessageBoxes>& messageBoxes;
    // The active Bank: a committed Set starts on its first.
    int& activeBankIndex;
    // The instance profile the last Set is recorded in.
    juce::File profilesFolder;
    // Set once the owner begins to shut down; nothing starts after that.
    const bool& shuttingDown;
    // The Set or package named on the command line (may be empty).
    juce::File launchFile;
    // The media library, which records the media each saved Set uses;
    // none in tests that do not need it.
    MediaLibrary* mediaLibrary = nullptr;
};

struct SetSessionCallbacks
{
    // The views after the Set model changed; the open Set's panels and
    // active Bank read from / written to its store.
    std::function<void()> refreshViewsFromModel;
    std::function<void()> restoreSessionPanels;
    std::function<void()> saveSessionState;
    // Everything prepared for the outgoing Set's playback is dropped.
    std::function<void()> resetPlaybackRuntimeForSetSwitch;
    // Preloads the open Set's pads (the switch tail, a new draft); optional.
    std::function<void()> schedulePreloads;
    // Binds the open Set's pads to the preload planner (a new host behind
    // the audio fence); optional.
    std::function<void (bool forceRotation)> rebuildPlannerForSet;
    std::function<void()> refreshSidebarSetsListAsync;
    // The Set list's marker of the open Set and its modified state.
    std::function<void (const juce::File& openFile, bool refreshList)> showOpenSetInList;
    // A plain text as both status and notification.
    std::function<void (const juce::String&)> showStatusMessage;
    // The activity text ("Loading Set..." while a switch runs) and the load
    // overlay that shows while a Set loads.
    std::function<void (const juce::String&)> showActivityText;
    std::function<void()> applyEditLockToEditor;
    std::function<juce::File()> getDefaultSetsFolder;
    std::function<juce::File()> ensureDefaultSetsFolder;
    // The Bank index each cart wall panel shows (the shadow check reads
    // those Banks first).
    std::function<std::vector<int>()> shownBankIndices;
    // True while a window that edits the Set or imports into it is open
    // (auto-save waits), and while an App Settings callback runs.
    std::function<bool()> isSetEditWindowBusy;
    std::function<bool()> isInAppSettingsCallback;
    // Output underruns counted so far (the switch timings report them).
    std::function<std::int64_t()> outputUnderrunCount;
    // The profile settings recorded along with the last Set.
    std::function<InstanceProfile()> activeProfileSettings;
    // The component dialogs centre on; also hidden when quitting.
    std::function<juce::Component*()> dialogParent;
    // Gives a tool window the main window's save shortcuts and F12 for as
    // long as it lives; optional.
    std::function<void (juce::Component& window)> attachDetachedWindowShortcuts;
    // The media resolution of an opened Set: the folders an opening path
    // found the Set in, and the start once a Set was committed (with the
    // applied-Set sequence it raised); optional.
    std::function<void (const juce::File& setFile, const juce::Array<juce::File>& folders)> rememberMediaSearchRoots;
    std::function<void (const juce::File& setFile, std::uint64_t appliedSetSequence)> startOpenSetMediaResolutionIfNeeded;
    // The last step of a committed switch: pads whose media the library
    // removed meanwhile are cleared; optional.
    std::function<void()> reconcileOrphanedPadsOnOpen;
    // The open Set's cue usage; optional. Written into its file before
    // another Set takes over; read once a Set is committed, from its store
    // (returning the rows read when the shadow check keeps them) or from rows
    // the Set loader has read (pending usage of the Set merged in either way).
    std::function<void()> flushCueUsage;
    std::function<std::vector<CueUsageRow>()> loadCueUsageFromSet;
    std::function<void (const std::vector<CueUsageRow>& rows)> applyCueUsageRows;
};

// The Set session: which Set is open and how it got there. Opening (with
// adoption and the duplicate check), the switch pipeline and its commit,
// the read-only open, Save and Save As, drafts, New Set, the start-up
// restore, dirty marking and auto-save, the quit gate, writability and the
// edit lock; renaming, deleting and restoring Sets, and the Set triggers.
// Owned by the main component, which forwards to it only where views, the
// keyboard or the wiring call; tests build it with real services and no
// window. Message thread only.
class SetSessionFlows final
{
public:
    static constexpr int autoSaveDelayMs = 1500;

    SetSessionFlows (SetSessionServices services, SetSessionCallbacks callbacks);
    ~SetSessionFlows();

    //==============================================================================
    // Opening a Set (SetSessionFlowsSwitch.cpp, SetSessionFlowsCommit.cpp)

    // The one way a Set file becomes the open, writable Set. Asynchronous
    // (true, no prepared read): the file is read on the Set loader thread
    // and committed once the heartbeat drains the result; nothing changes
    // before. Synchronous (false): the lock is taken now and the store opened
    // and the Set committed on the next two turns. With a prepared read: the
    // commit of that read. Failures are reported and end in the recovery
    // ladder.
    void loadSetFile (const juce::File& file, bool asynchronous, LoadedSet* prepared, SetLoadRecovery recovery);
    // Decides on one finished background read of kind "open" and acts on it.
    AsyncLoadDecision applyAsyncSetLoadResult (LoadedSet& result);
    // Heartbeat: finished loader reads, to the switch or the shadow check.
    void drainSetShadowValidation();
    // Opens a Set without its write lock (SetSessionFlowsReadOnly.cpp):
    // `mode` read-only or playback-only; `owner` the instance that holds the
    // lock (empty when the file itself cannot be written). The store opens
    // the file read-only on a later turn and the Set is shown on the next;
    // a failure re-homes through the recovery ladder.
    void loadSetFileNonExclusive (const juce::File& file, const juce::String& stableSetId, InstanceMode mode,
                                  const SetLockService::LockInfo& owner);
    // The Set lock conflict card's choice (SetSessionFlowsLockConflict.cpp),
    // for `file` whose lock `owner` holds: Cancel (an untitled Set when none
    // is open), the two opens without the lock, the temporary copy, or the
    // take-over (the lock is overwritten and the Set loaded as its owner).
    void handleSetLockConflictChoice (SetLockConflictDialog::Result choice, const juce::File& file,
                                      const juce::String& stableSetId, const SetLockService::LockInfo& owner);
    // Asks, then makes an editable copy of `file` (held by `owner`) next to
    // it and opens the copy; the held Set is only read.
    void openSetAsTemporaryCopy (const juce::File& file, const SetLockService::LockInfo& owner);
    // True while a switch is committing, a loaded Set is being applied, or
    // an asynchronous load is pending. Set triggers and auto-save wait.
    bool isSetSwitchInProgress() const;
    bool isLoadedSetBeingApplied() const noexcept { return loadedSetBeingApplied; }
    // Drops a running Set read (its result comes back stale).
    void cancelSetLoad();
    // Shutdown: a running Set read stops; its result is dropped.
    void shutdownSetLoader() { setLoader.reset(); }

    // The open Set's file: the store's while it is open, else empty.
    juce::File getOpenSetFile() const;
    bool isSetFileOpen() const noexcept { return openSetStore->isOpen(); }
    // The name a Set file is shown under: the model's for the open Set.
    juce::String setDisplayNameForFile (const juce::File& file) const;

    // A new untitled Set in the default Sets folder, opened (asynchronously,
    // or synchronously as the last rung of the recovery ladder).
    void createNewSetInDefaultFolder (bool asRecovery);
    // A new, empty Set file in the folder (see sets/SetFileCreation.h).
    juce::File createSetFile (const juce::File& folder, juce::String& error);
    // Makes this instance the read-write owner of a Set file it has just
    // written (Save As, draft promotion): lock, session record, status.
    bool takeSetLock (const juce::File& file, const juce::String& stableSetId, SetLockService::AcquireResult& result);
    // The file as the active profile's last Set (drafts are not recorded).
    void recordLastSetInProfile (const juce::File& file);
    // Shutdown: a quit right after a switch, before its deferred profile
    // step ran, still records the Set.
    void recordDeferredProfileStep();

    // The first Set of the run: the launch file, else the last Set, else a
    // new untitled Set (SetSessionFlowsStartup.cpp).
    void runDeferredStartupRestore();
    // A Set or package file named on the command line or forwarded by a later
    // launch.
    void handleLaunchFile (const juce::File& file);
    // A fired Set trigger: the registered Set of that id, after the gate.
    void triggerLoadSet (const juce::String& stableSetId);

    // Makes `store`'s Set, already read into the Set model, the open Set,
    // without a lock or a switch (tests of the views and the launch road).
    void showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store);

    //==============================================================================
    // New, open, adoption, re-home (SetSessionFlowsOpen.cpp)
    void newSet();
    void openSet();
    void openChosenSetFile (const juce::File& file);
    bool isInsideSetsFolder (const juce::File& file) const;
    // Copies an outside Set file into the default Sets folder (the source
    // is never changed); the copy, or an empty file with `error` filled.
    juce::File adoptSetIntoSetsFolder (const juce::File& source, juce::String& error);
    void openWithDuplicateCheck (const juce::File& file);
    // Opens the file as the open Set with a stable Set id of its own.
    void registerAsCopy (const juce::File& file);

    // The heartbeat's check that the open Set's file is still there (every
    // 30 ticks); the third miss in a row re-homes the Set.
    void runSetFileLossCheck();
    void rehomeAfterExternalFileLoss();
    juce::File writeModelToNewFile (const juce::File& folder);
    // Whether the open Set's path still names the file the store opened.
    bool openSetFileStillOnDisk() const;

    //==============================================================================
    // Save, Save As and drafts (SetSessionFlowsSave.cpp)
    void saveSet();
    // The Set Settings dialog's last step: writes the whole open Set at
    // once, silently doing nothing where the Set may not be written now.
    void saveSetSettings();
    // The text, followed by the Set-list warning unless `updated`.
    static juce::String withSetListUpdateWarning (const juce::String& text, bool updated);
    void saveSetAs();
    // Continuations run at most once, with true only when the Set was
    // written or had nothing to write.
    void saveSetThen (std::function<void (bool)> continuation);
    void saveSetAsThen (std::function<void (bool)> continuation);
    void saveSetAsCommit (const juce::File& target, const juce::String& name, std::function<void (bool)> continuation);
    void newSetAsDraft();
    void promoteDraftViaCommit (const juce::File& target, const juce::String& name, const juce::File& draft,
                                std::function<void (bool)> continuation);
    // The start-up report of abandoned drafts (a dry run, to the log).
    void sweepOrphanDrafts();

    //==============================================================================
    // Dirty marking and auto-save (SetSessionFlowsDirty.cpp)

    // Marks the open Set modified and restarts the auto-save debounce.
    void markDirty();
    void markClean();
    bool isDirty() const noexcept { return setModified; }
    bool isSetModified() const noexcept { return setModified; }
    void scheduleAutoSave();
    void cancelAutoSave();
    // When dirty: stops the debounce and auto-saves now.
    void flushPendingAutoSave();
    // Whether an auto-save may write the open Set now.
    bool canAutoSaveNow() const;
    // Saves the open Set in place when canAutoSaveNow() allows it.
    void autoSaveCurrentSet();
    // Before any save writes the open Set: re-reads its lock file, so a
    // take-over that the lock heartbeat has not noticed yet still stops the
    // write. False (and the loss handled) when another instance owns it.
    bool confirmOpenSetLockBeforeWrite();
    // Pushes the open Set's file into the Set list.
    void updateSetHeader();
    // Rewrites the media library's record of which media the open Set's
    // cue pads use (after every successful save; SetSessionFlowsMediaUsage.cpp).
    // Drafts and Sets without a stable id write nothing.
    void reindexSetMediaUsage();
    // The applied-Set sequence: raised by every committed Set.
    std::uint64_t getAppliedSetSequence() const noexcept { return appliedSetSequence; }
    bool isSaveInProgress() const noexcept { return saveInProgress; }

    //==============================================================================
    // The quit gate (SetSessionFlowsQuit.cpp)

    // The gate before the open Set is replaced or left: pending changes are
    // auto-saved when they may be; what is still unsaved is asked about
    // ("Unsaved changes": Save or Save As..., Discard, Cancel). The
    // continuation runs at once, after a successful save or Discard, or never.
    void confirmDiscardCurrent (std::function<void()> continuation);
    // The operator's "Discard": the open Set's pending auto-save and its
    // modified mark go, so nothing writes the thrown-away changes later.
    void discardUnsavedChanges();
    // The window's close request (close button or the window manager).
    void requestQuit();
    // A quit requested by the system (signal, session end) skips every
    // question, but a pending auto-save is written first.
    void prepareForSystemQuit();
    void quitAfterCloseConfirmed();
    bool isQuitRequested() const noexcept { return quitRequested; }

    //==============================================================================
    // Writability and the edit lock (SetSessionFlowsWritable.cpp)

    // Every operation that would change the Set asks first: true (refused,
    // with an "Action Disabled" box) in a read-only or playback-only
    // instance or after the lock was taken over.
    bool blockIfNotWritable (const juce::String& actionLabel);
    bool isSetWritable() const;
    bool isReadOnlyInstance() const;
    bool isPlaybackOnlyInstance() const;
    juce::String editLockNoticeText() const;
    // Another instance took the open Set's lock over.
    void onSetLockTakenOver (const juce::File& file, const SetLockService::LockInfo& newOwner);

    //==============================================================================
    // Renaming, deleting and restoring Sets; the Set triggers
    // (SetSessionFlowsSetFiles.cpp)

    // The Set list's in-place rename. The open Set takes the name in its
    // model and is saved; any other Set file is renamed where it lies, and
    // its registry row follows. A Set another live instance holds is left
    // alone (the status says who holds it).
    void renameSetFromSidebar (const juce::File& file, const juce::String& newName);
    // Asks before moving a Set file to Recently Deleted (or, for a Set file
    // that cannot be read, before hiding it from the Set list); the answer
    // acts only when the open Set is still what it was when asked. Deleting
    // the open Set saves its pending changes first, closes it and opens the
    // next listed Set (or a new one).
    void confirmDeleteSetFile (const juce::File& file);
    // The "Recently Deleted Sets" window, whose "Restore Set" runs restoreSet.
    void showRecentlyDeletedSetsView();
    // Brings a deleted Set back into the Set list; `reloadRows` (optional)
    // runs after a successful restore.
    void restoreSet (const juce::String& stableSetId, const juce::File& file, std::function<void()> reloadRows);

    // The Set triggers of the installation (the setting "set.triggers"),
    // read at start-up; the Triggers page stores through getSetTriggers().
    void loadSetTriggers() { setTriggers.loadSetTriggers(); }
    SetTriggerStore& getSetTriggers() noexcept { return setTriggers; }
    // The main window's key handler: the bindings' key descriptions in list
    // order, and the binding whose chord was pressed (loads its Set through
    // triggerLoadSet).
    juce::StringArray getSetTriggerKeys() const { return setTriggers.getSetTriggerKeys(); }
    void fireSetTrigger (int bindingIndex);

    // Seam for tests: the writes that mark a Set file deleted and restored.
    void setSetFileMarks (SetFileMarks marks) { setFileMarks = std::move (marks); }

    //==============================================================================
    // State the views read
    const juce::String& getActivityText() const noexcept { return activityText; }
    // The activity line's text; the preload flows show their progress in it.
    void setActivityText (const juce::String& text);
    // Clears the activity text when it is one a Set load shows.
    void clearSetLoadingActivityText();
    SetSwitchTimings& getSwitchTimings() noexcept { return switchTimings; }
    AutoSaveDebouncer& getAutoSaveDebouncer() noexcept { return autoSaveTimer; }
    void noteMessageThreadTurn (double ms) { switchTimings.mtTurnMaxMs = juce::jmax (switchTimings.mtTurnMaxMs, ms); }

    // Seams for tests: the Save Set As dialog, what quitting finally does,
    // and the read-write open of the open Set's store (the one place a Set
    // file becomes the open Set).
    using SaveAsPrompt = std::function<void (const juce::String& name, const juce::File& folder,
                                             std::function<void (const SaveSetAsDialog::Result&)> onResult)>;
    using SetStoreOpener = std::function<bool (SQLiteSetStore&, const juce::File&)>;
    void setSaveAsPrompt (SaveAsPrompt prompt) { saveAsPrompt = std::move (prompt); }
    void setQuitHandler (std::function<void()> handler) { quitHandler = std::move (handler); }
    void setSetStoreOpener (SetStoreOpener opener) { storeOpener = std::move (opener); }
    // How long a take-over waits for the former owner to let go of the file.
    void setTakeOverWaitLimitMs (double ms) { takeOverWaitLimitMs = ms; }

    void showWarningBox (const juce::String& title, const juce::String& message);

private:
    // The switch (SetSessionFlowsSwitch.cpp)
    void ensureSetLoader();
    enum class LockStepOutcome
    {
        acquired,
        stopped,      // refused or failed: reported, nothing changed
        reenteredSync // a commit fell back to a synchronous pass
    };
    LockStepOutcome runLockStep (const juce::File& file, bool committing);
    void showSetLockConflict (const juce::File& file, const juce::String& stableSetId,
                              const SetLockService::LockInfo& owner);
    // Takes a marker: true when it was set for `file`; cleared either way.
    static bool consumeMarker (juce::File& marker, const juce::File& file);
    // After the temporary copy's confirmation: makes and opens it.
    void createAndOpenTemporaryCopy (const juce::File& file);
    void runSwitchHop1 (const juce::File& file);
    void finishSwitchHop1 (const juce::File& file);
    // After a take-over the former owner may still have the file open for
    // writing until it notices the loss (at its next lock heartbeat): the
    // store's open is tried again until it has let go, within a limit. False
    // when this pass does not wait (then its failure is reported as usual).
    bool waitForFormerOwner (const juce::File& file);
    void retryTakeOverOpen (const juce::File& file, std::uint64_t token);
    // A new pass ends a wait; the waited-for Set's lock goes unless the new
    // pass is for that very Set.
    void abandonTakeOverWait (const juce::File& next);
    bool retireOutgoingStore (const juce::File& file);
    bool openStoreReadWrite (const juce::File& file);
    void failSwitchStoreOpen (const juce::File& file);
    // The former owner kept the file open past the wait's limit.
    void failTakeOverWait (const juce::File& file);
    // A commit that cannot go on re-enters as a synchronous pass, keeping the
    // Set that was open before the commit as the one to go back to.
    void reenterSyncKeepingPrior (const juce::File& file);
    // The two later steps of loadSetFileNonExclusive.
    void openStoreNonExclusive (const juce::File& file, InstanceMode mode);
    void applyNonExclusiveSet (const juce::File& file, InstanceMode mode);
    // A Set file this user may read but not write: opened read-only.
    void openUnwritableSetReadOnly (const juce::File& file);
    void attachSetHistory();
    // The views follow the model; the switch that led here is over.
    void refreshViewsFromModel();

    // The commit and what follows it (SetSessionFlowsCommit.cpp)
    enum class LoadedSetSource
    {
        openStore,   // read from the freshly opened store
        preparedRead // a background read, handed in
    };
    void applyLoadedSet (const juce::File& file, LoadedSetSource source, LoadedSet* prepared);
    void recoverAfterFailedLoad (const juce::File& failedFile);
    void finalizeOutgoingStoreOffMt (std::unique_ptr<SQLiteSetStore> store, const juce::File& file);
    void releaseLockOfClosedStore (const juce::File& file);
    void scheduleDeferredSwitchTail (std::uint64_t sequence, const juce::File& file);
    bool isDeferredStepCurrent (std::uint64_t sequence, const juce::File& file) const;
    void runDeferredRegistryStep (const juce::File& file);
    void announceLoadedSet (const juce::File& file);
    juce::File chooseStartupSetFile();

    // Open and save (SetSessionFlowsOpen.cpp, SetSessionFlowsSave.cpp)
    void restoreDeletedSet (const SetsRegistry::DuplicateMatch& match);
    void confirmSaveAsTarget (const SaveSetAsDialog::Result& result, const juce::File& draft,
                              std::function<void (bool)> done);
    // Save As never replaces another Set unasked: when `target` (the file
    // that will be written, extension added) names an existing file other
    // than the open one, and the operator did not confirm exactly that file
    // (`confirmed`), asks "Replace Set File?" first. `proceed` runs at once
    // when nothing needs asking.
    void askBeforeReplacingSetFile (const juce::File& target, const juce::File& confirmed,
                                    std::function<void()> proceed, std::function<void()> cancelled);
    SaveAsResult commitSaveAsHere (const juce::File& chosen, const juce::String& name);
    void createAndOpenDraft();
    void showSaveSetAsDialog (const juce::String& name, const juce::File& folder,
                              std::function<void (const SaveSetAsDialog::Result&)> onResult);
    // The tail of a status text when a save or an opening could not update
    // the Set list.
    static juce::String setListNotUpdatedText();
    void ask (int icon, const juce::String& title, const juce::String& message,
              std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult);

    // Rename, delete, restore (SetSessionFlowsSetFiles.cpp)
    void onDeleteSetConfirmed (const SetDeleteRequest& request);
    void deleteConfirmedSetFile (const SetDeleteRequest& request);
    // Writes the open Set's pending changes before it is deleted, so that a
    // restore brings them back and a failed delete keeps them. A draft is
    // written in place (Save would ask where to promote it).
    void saveOpenSetBeforeDelete (std::function<void (bool saved)> done);

    //==============================================================================
    SetSessionServices services;
    SetSessionCallbacks host;

    // The services under the names the flows use.
    RuntimeServices& runtime = services.runtime;
    AppSettingsStore& settingsStore = services.settingsStore;
    SetModel& setModel = services.setModel;
    std::unique_ptr<SQLiteSetStore>& openSetStore = services.openSetStore;
    SetHistoryLog& setHistory = services.setHistory;
    SetsRegistry& setsRegistry = services.setsRegistry;
    InstanceStatusModel& instanceStatus = services.instanceStatus;
    platform::WorkerPool& outgoingStorePool = services.outgoingStorePool;
    std::unique_ptr<platform::FileChoosers>& fileChoosers = services.fileChoosers;
    std::unique_ptr<MessageBoxes>& messageBoxes = services.messageBoxes;
    int& activeBankIndex = services.activeBankIndex;
    const bool& shuttingDown = services.shuttingDown;

    std::unique_ptr<SetLoader> setLoader; // created at the first load

    // The open Set's unsaved state and its saving.
    bool setModified = false;
    bool saveInProgress = false;
    AutoSaveDebouncer autoSaveTimer { [this] { autoSaveCurrentSet(); } };

    // The switch.
    juce::File pendingAsyncFile;                 // the file of the last asynchronous request
    std::int32_t pendingAsyncGeneration = 0;     // its loader generation; 0 = none
    juce::File priorSetFile;                     // open when the current pass began
    SetLoadRecovery currentLoadRecovery = SetLoadRecovery::None;
    std::uint64_t appliedSetSequence = 0;        // raised by every committed Set
    bool setSwitchInProgress = false;            // from the lock step to the view refresh
    bool loadedSetBeingApplied = false;          // during applyLoadedSet
    // One-shot markers, each kept with the Set file it is meant for: only
    // that file's lock step consumes it; any other Set load clears it.
    juce::File takeOverMarker;
    juce::File temporaryCopyMarker;
    // What the last acquired lock step took of them: a commit that falls back
    // to a synchronous pass of the same file hands them on to it.
    bool passIsTemporaryCopy = false;
    bool passIsTakeOver = false;
    juce::File takeOverWaitFile;       // a take-over waiting for the former owner
    double takeOverWaitDeadlineMs = 0; // monotonic; the wait gives up after it
    double takeOverWaitLimitMs = 30000.0;
    std::uint64_t takeOverWaitToken = 0;
    SetSwitchTimings switchTimings;
    // Synchronous passes that hold their target's lock but have not opened
    // its store yet: the lock of a closed outgoing store on the same file
    // stays until they have.
    juce::Array<juce::File> passesAwaitingStore;
    juce::File deferredProfileFile;              // committed, profile step not run yet
    struct TailTimings
    {
        double profileMs = 0, registryMs = 0, sidebarRefreshMs = 0, schedulePreloadMs = 0;
    } tailTimings;
    juce::String activityText;                   // "Loading Set..." while a switch runs
    SetStoreOpener storeOpener;                  // empty: SQLiteSetStore::open read-write
    // The second read of a committed Set, checked against it (when
    // "setLoad.asyncShadow" is on).
    SetShadowCheck shadowCheck;
    // The media library as the shadow check sees it; null without a library.
    std::unique_ptr<IMediaLibraryLookup> mediaLookup;

    // Open, save, re-home and quit.
    SaveAsPrompt saveAsPrompt;                   // empty: the themed Save Set As window
    std::function<void()> quitHandler;           // empty: the application's system quit
    OpenSetFileIdentity openSetFileIdentity;
    SetFileLossWatch fileLossWatch;
    bool rehoming = false;
    bool quitRequested = false;

    // The Set triggers' copy and their one writer; failures reach the status line.
    SetTriggerStore setTriggers { settingsStore, [this] (const juce::String& text) { host.showStatusMessage (text); } };
    SetFileMarks setFileMarks = SetFileMarks::fromStore();

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetSessionFlows)
    JUCE_DECLARE_NON_COPYABLE (SetSessionFlows)
};

} // namespace tarvelo
