#pragma once

#include "app/sets/SetFileFlows.h"
#include "app/sets/SetOpenFlows.h"
#include "app/sets/SetReadOnlyFlows.h"
#include "app/sets/SetSaveFlows.h"
#include "app/sets/SetSwitchFlows.h"
#include "app/sets/SetTriggerFlows.h"

namespace tarvelo
{

// What the Set session works on, lent by its owner (the main component, or a
// test): the services by reference, and the few things it asks of the rest
// of the program as callbacks. Every reference must outlive the session.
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
    // True while a package export runs or the package progress badge shows
    // (auto-save waits); optional.
    std::function<bool()> isPackageOperationHoldingSaves;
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
    // A Set package named at launch: its preview, importing into the
    // package's own folder; optional.
    std::function<void (const juce::File& package, const juce::File& importFolder)> previewImportPackage;
    // The open Set's cue usage; optional. Written into its file before
    // another Set takes over; read once a Set is committed, from its store
    // (returning the rows read when the shadow check keeps them) or from rows
    // the Set loader has read (pending usage of the Set merged in either way).
    std::function<void()> flushCueUsage;
    std::function<std::vector<CueUsageRow>()> loadCueUsageFromSet;
    std::function<void (const std::vector<CueUsageRow>& rows)> applyCueUsageRows;
};

// The Set session: which Set is open, how it got there, and how it is saved
// and left. One flows class per concern, each lent only what it uses and
// wired to the others here (SetSession.cpp):
// - switching: the switch pipeline, its commit and recovery, the lock
//   conflict, the temporary copy and the take-over (SetSwitchFlows);
// - opening: New and Open Set, adoption, duplicates, copies, the start-up
//   restore, launch files and the re-home of a lost file (SetOpenFlows);
// - saving: Save, Save As, drafts, dirty marking and auto-save, and the quit
//   gate (SetSaveFlows);
// - files: renaming, deleting and restoring Sets (SetFileFlows);
// - triggers: the Set triggers and their firing (SetTriggerFlows);
// - readOnly: the opening without the lock and the edit lock
//   (SetReadOnlyFlows).
// Owned by the main component (or a test's rig) and built in place; the
// other flows classes reach the part they need. Message thread only.
class SetSession final
{
public:
    SetSession (SetSessionServices services, SetSessionCallbacks callbacks);

    SetSwitchFlows switching;
    SetReadOnlyFlows readOnly;
    SetSaveFlows saving;
    SetTriggerFlows triggers;
    SetOpenFlows opening;
    SetFileFlows files;

    JUCE_DECLARE_NON_COPYABLE (SetSession)
};

} // namespace tarvelo
