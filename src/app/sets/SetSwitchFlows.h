#pragma once

#include "app/support/InstanceStatus.h"
#include "app/support/MessageBoxes.h"
#include "model/IMediaLibraryLookup.h"
#include "model/SQLiteSetStore.h"
#include "model/SetLoader.h"
#include "model/SetModel.h"
#include "model/SetShadowCheck.h"
#include "platform/WorkerPool.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetRehome.h"
#include "sets/SetSwitchDecisions.h"
#include "sets/SetSwitchTimings.h"
#include "sets/SetsRegistry.h"
#include "sets/views/SetLockConflictDialog.h"
#include "settings/AppSettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace tarvelo
{

class MediaLibrary;

// The Set switch: the one way a Set file becomes the open Set. The lock
// step, the store's move to the file (the outgoing store is closed on a pool
// thread), the commit of the Set into the model in one message-thread turn
// and the deferred steps after it; the asynchronous read ahead of a switch,
// the recovery ladder after a failure (the Set open before, else a new
// untitled Set), the Set lock conflict card and its choices, and the take-over
// wait. It also knows which Set is open, and keeps the activity text and the
// switch timings. The other Set session flows (SetSession.h) build on it.
// Message thread only.
class SetSwitchFlows final
{
public:
    // What the switch works on; every reference must outlive the flows.
    struct Services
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
        std::unique_ptr<MessageBoxes>& messageBoxes;
        // The active Bank: a committed Set starts on its first.
        int& activeBankIndex;
        // The instance profile the last Set is recorded in.
        juce::File profilesFolder;
        // Set once the owner begins to shut down; nothing starts after that.
        const bool& shuttingDown;
        // The media library as the shadow check sees it; none in tests that
        // do not need it.
        MediaLibrary* mediaLibrary = nullptr;
    };

    // Into the rest of the program (see SetSessionCallbacks) and into the
    // sibling flows. Optional unless marked.
    struct Callbacks
    {
        // Required: the views, the session panels, the playback runtime, the
        // Set list, the status and activity lines, the default Sets folder,
        // the underrun count, the active profile.
        std::function<void()> refreshViewsFromModel;
        std::function<void()> restoreSessionPanels;
        std::function<void()> resetPlaybackRuntimeForSetSwitch;
        std::function<void()> refreshSidebarSetsListAsync;
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void (const juce::String&)> showActivityText;
        std::function<juce::File()> ensureDefaultSetsFolder;
        std::function<std::int64_t()> outputUnderrunCount;
        std::function<InstanceProfile()> activeProfileSettings;
        // The rest of the program's, optional.
        std::function<juce::Component*()> dialogParent;
        std::function<void()> schedulePreloads;
        std::function<void (bool forceRotation)> rebuildPlannerForSet;
        std::function<std::vector<int>()> shownBankIndices;
        std::function<void (const juce::File& setFile, std::uint64_t appliedSetSequence)>
            startOpenSetMediaResolutionIfNeeded;
        std::function<void()> reconcileOrphanedPadsOnOpen;
        std::function<void()> flushCueUsage;
        std::function<std::vector<CueUsageRow>()> loadCueUsageFromSet;
        std::function<void (const std::vector<CueUsageRow>& rows)> applyCueUsageRows;

        // The save flows (required): the open Set is unmodified now (and the
        // mark alone, without the Set list); its media usage is recorded
        // again; the auto-save debounce stops.
        std::function<void()> markClean;
        std::function<void()> clearModifiedMark;
        std::function<void()> reindexSetMediaUsage;
        std::function<void()> cancelAutoSave;
        // The read-only flows (required): an opening without the lock.
        std::function<void (const juce::File& file, const juce::String& stableSetId, InstanceMode mode,
                            const SetLockService::LockInfo& owner)> loadSetFileNonExclusive;
    };

    SetSwitchFlows (Services services, Callbacks callbacks);

    //==============================================================================
    // The switch (SetSwitchFlows.cpp)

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
    // The applied-Set sequence: raised by every committed Set.
    std::uint64_t getAppliedSetSequence() const noexcept { return appliedSetSequence; }

    // A new untitled Set in the default Sets folder, opened (asynchronously,
    // or synchronously as the last rung of the recovery ladder).
    void createNewSetInDefaultFolder (bool asRecovery);
    // A new, empty Set file in the folder (see sets/SetFileCreation.h).
    juce::File createSetFile (const juce::File& folder, juce::String& error);

    // Makes `store`'s Set, already read into the Set model, the open Set,
    // without a lock or a switch (tests of the views and the launch road).
    void showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store);

    //==============================================================================
    // The steps the other ways into a Set share with the switch

    // A read-only or playback-only opening of `file` begins: a failure goes
    // back to the Set open now, markers and a waiting take-over end (its lock
    // too), and the open Set gives up its lock when it is another file.
    void beginPassWithoutLock (const juce::File& file);
    // The store was just opened on `file` (empty: it failed), or closed:
    // saves in place check against this that the path still names the file.
    void noteStoreOpened (const juce::File& file) { openSetFileIdentity.noteOpened (file); }
    void forgetOpenedStore() { openSetFileIdentity.forget(); }
    // Whether the open Set's path still names the file the store opened.
    bool openSetFileStillOnDisk() const;
    // The history writes through the open store's connection.
    void attachSetHistory();
    // The views follow the model; the switch that led here is over.
    void refreshViewsFromModel();
    // Re-homes the instance after a failed opening of `failedFile`.
    void recoverAfterFailedLoad (const juce::File& failedFile);
    // The open Set read again from its file into the model, as the file
    // holds it, and the views, the planner and the preloads after it, without
    // a switch or the lock step (what the model held is thrown away: the
    // operator's Discard). Sounding voices play on and count as the Set's
    // again. False, the model as it was, when the file could not be read.
    bool reloadOpenSetFromFile();

    //==============================================================================
    // The lock (SetSwitchFlowsLock.cpp)

    // The Set lock conflict card's choice, for `file` whose lock `owner`
    // holds: Cancel (an untitled Set when none is open), the two opens
    // without the lock, the temporary copy, or the take-over (the lock is
    // overwritten and the Set loaded as its owner).
    void handleSetLockConflictChoice (SetLockConflictDialog::Result choice, const juce::File& file,
                                      const juce::String& stableSetId, const SetLockService::LockInfo& owner);
    // Asks, then makes an editable copy of `file` (held by `owner`) next to
    // it and opens the copy; the held Set is only read.
    void openSetAsTemporaryCopy (const juce::File& file, const SetLockService::LockInfo& owner);
    // Makes this instance the read-write owner of a Set file it has just
    // written (Save As, draft promotion): lock, session record, status.
    bool takeSetLock (const juce::File& file, const juce::String& stableSetId, SetLockService::AcquireResult& result);

    //==============================================================================
    // After the commit (SetSwitchFlowsCommit.cpp)

    // The file as the active profile's last Set (drafts are not recorded; a
    // temporary copy made in this session records its original, so that the
    // next start never opens the copy unasked).
    void recordLastSetInProfile (const juce::File& file);
    // Shutdown: a quit right after a switch, before its deferred profile
    // step ran, still records the Set.
    void recordDeferredProfileStep();

    //==============================================================================
    // State the views read
    const juce::String& getActivityText() const noexcept { return activityText; }
    // The activity line's text; the preload flows show their progress in it.
    void setActivityText (const juce::String& text);
    // Clears the activity text when it is one a Set load shows.
    void clearSetLoadingActivityText();
    SetSwitchTimings& getSwitchTimings() noexcept { return switchTimings; }
    void noteMessageThreadTurn (double ms) { switchTimings.mtTurnMaxMs = juce::jmax (switchTimings.mtTurnMaxMs, ms); }

    // Seams for tests: the read-write open of the open Set's store (the one
    // place a Set file becomes the open Set), and how long a take-over waits
    // for the former owner to let go of the file.
    using SetStoreOpener = std::function<bool (SQLiteSetStore&, const juce::File&)>;
    void setSetStoreOpener (SetStoreOpener opener) { storeOpener = std::move (opener); }
    void setTakeOverWaitLimitMs (double ms) { takeOverWaitLimitMs = ms; }

private:
    // The switch (SetSwitchFlows.cpp)
    void ensureSetLoader();
    enum class LockStepOutcome
    {
        acquired,
        stopped,      // refused or failed: reported, nothing changed
        reenteredSync // a commit fell back to a synchronous pass
    };
    LockStepOutcome runLockStep (const juce::File& file, bool committing);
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
    // The store moves to `file` (the outgoing one is closed on the pool);
    // the time it took is the switch's dbOpen.
    bool retireOutgoingStore (const juce::File& file);
    bool openStoreReadWrite (const juce::File& file);
    void failSwitchStoreOpen (const juce::File& file);
    // The former owner kept the file open past the wait's limit.
    void failTakeOverWait (const juce::File& file);
    // A commit that cannot go on re-enters as a synchronous pass, keeping the
    // Set that was open before the commit as the one to go back to.
    void reenterSyncKeepingPrior (const juce::File& file);
    // A Set file this user may read but not write: opened read-only.
    void openUnwritableSetReadOnly (const juce::File& file);
    void refuseMissingSetFile (const juce::File& file, SetLoadRecovery recovery);

    // The lock (SetSwitchFlowsLock.cpp)
    void showSetLockConflict (const juce::File& file, const juce::String& stableSetId,
                              const SetLockService::LockInfo& owner);
    // Takes a marker: true when it was set for `file`; cleared either way.
    static bool consumeMarker (juce::File& marker, const juce::File& file);
    // After the temporary copy's confirmation: makes and opens it.
    void createAndOpenTemporaryCopy (const juce::File& file);
    // A temporary copy that could not be made: the box, then an untitled Set
    // when none is open, so that the instance always ends with one.
    void reportTemporaryCopyFailure (const juce::String& title, const juce::String& message);

    // The commit and what follows it (SetSwitchFlowsCommit.cpp)
    enum class LoadedSetSource
    {
        openStore,   // read from the freshly opened store
        preparedRead // a background read, handed in
    };
    void applyLoadedSet (const juce::File& file, LoadedSetSource source, LoadedSet* prepared);
    void finalizeOutgoingStoreOffMt (std::unique_ptr<SQLiteSetStore> store, const juce::File& file);
    void releaseLockOfClosedStore (const juce::File& file);
    void scheduleDeferredSwitchTail (std::uint64_t sequence, const juce::File& file);
    bool isDeferredStepCurrent (std::uint64_t sequence, const juce::File& file) const;
    void runDeferredRegistryStep (const juce::File& file);

    //==============================================================================
    Services services;
    Callbacks host;

    // The services under the names the flows use.
    RuntimeServices& runtime = services.runtime;
    AppSettingsStore& settingsStore = services.settingsStore;
    SetModel& setModel = services.setModel;
    std::unique_ptr<SQLiteSetStore>& openSetStore = services.openSetStore;
    SetHistoryLog& setHistory = services.setHistory;
    SetsRegistry& setsRegistry = services.setsRegistry;
    InstanceStatusModel& instanceStatus = services.instanceStatus;
    platform::WorkerPool& outgoingStorePool = services.outgoingStorePool;
    std::unique_ptr<MessageBoxes>& messageBoxes = services.messageBoxes;
    int& activeBankIndex = services.activeBankIndex;
    const bool& shuttingDown = services.shuttingDown;

    std::unique_ptr<SetLoader> setLoader; // created at the first load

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
    // The temporary copies made in this session, by path, with the held Set
    // each was copied from.
    std::map<juce::String, juce::File> temporaryCopyOriginals;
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
    OpenSetFileIdentity openSetFileIdentity;
    // The second read of a committed Set, checked against it (when
    // "setLoad.asyncShadow" is on).
    SetShadowCheck shadowCheck;
    // The media library as the shadow check sees it; null without a library.
    std::unique_ptr<IMediaLibraryLookup> mediaLookup;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetSwitchFlows)
    JUCE_DECLARE_NON_COPYABLE (SetSwitchFlows)
};

} // namespace tarvelo
