// SetSession: the Set session's flows, each built with its share of the
// owner's services and callbacks, and wired to its siblings. A flows class
// built earlier reaches a later one through a callback; a later one holds a
// reference to the earlier ones.
#include "app/sets/SetSession.h"

namespace tarvelo
{
namespace
{
// Runs while SetSession is still being constructed: the flows that the lambdas below name are
// built after the switching flows. Only the session's address is taken here, so none of these
// lambdas may be called before the SetSession constructor has finished. That address also ties
// them to this one object: a moved or copied session would leave them calling the old one.
SetSwitchFlows::Callbacks switchCallbacks (const SetSessionCallbacks& host, SetSession& session)
{
    SetSwitchFlows::Callbacks c;
    c.refreshViewsFromModel = host.refreshViewsFromModel;
    c.restoreSessionPanels = host.restoreSessionPanels;
    c.resetPlaybackRuntimeForSetSwitch = host.resetPlaybackRuntimeForSetSwitch;
    c.refreshSidebarSetsListAsync = host.refreshSidebarSetsListAsync;
    c.showStatusMessage = host.showStatusMessage;
    c.showActivityText = host.showActivityText;
    c.ensureDefaultSetsFolder = host.ensureDefaultSetsFolder;
    c.outputUnderrunCount = host.outputUnderrunCount;
    c.activeProfileSettings = host.activeProfileSettings;
    c.dialogParent = host.dialogParent;
    c.schedulePreloads = host.schedulePreloads;
    c.rebuildPlannerForSet = host.rebuildPlannerForSet;
    c.shownBankIndices = host.shownBankIndices;
    c.startOpenSetMediaResolutionIfNeeded = host.startOpenSetMediaResolutionIfNeeded;
    c.reconcileOrphanedPadsOnOpen = host.reconcileOrphanedPadsOnOpen;
    c.flushCueUsage = host.flushCueUsage;
    c.loadCueUsageFromSet = host.loadCueUsageFromSet;
    c.applyCueUsageRows = host.applyCueUsageRows;

    // Comes back into the switching flows: markClean refreshes the Set list through getOpenSetFile
    // and isLoadedSetBeingApplied, so both must already give the right answer when this is called.
    // It also ends a run of failed auto-saves.
    c.markClean = [&session] { session.saving.markClean(); };
    c.clearModifiedMark = [&session] { session.saving.clearModifiedMark(); };
    // Reads the model and the open file at the moment of the call, so both must already belong to
    // the same Set. A draft, a Set without a stable id or a closed library records nothing;
    // otherwise the rows are copied and written on a worker thread.
    c.reindexSetMediaUsage = [&session] { session.saving.reindexSetMediaUsage(); };
    // Stops the timer only. The Set stays marked as modified, so the next edit starts the timer
    // again and a flush or a quit still tries to write.
    c.cancelAutoSave = [&session] { session.saving.cancelAutoSave(); };
    c.loadSetFileNonExclusive = [&session] (const juce::File& file, const juce::String& stableSetId, InstanceMode mode,
                                            const SetLockService::LockInfo& owner)
    { session.readOnly.loadSetFileNonExclusive (file, stableSetId, mode, owner); };
    return c;
}

// The read-only flows get switching by reference and need callbacks only towards saving, which is
// built after them and itself holds a reference to them for a lock that was taken over.
SetReadOnlyFlows::Callbacks readOnlyCallbacks (const SetSessionCallbacks& host, SetSession& session)
{
    SetReadOnlyFlows::Callbacks c;
    c.resetPlaybackRuntimeForSetSwitch = host.resetPlaybackRuntimeForSetSwitch;
    c.restoreSessionPanels = host.restoreSessionPanels;
    c.showStatusMessage = host.showStatusMessage;
    c.applyEditLockToEditor = host.applyEditLockToEditor;
    c.flushCueUsage = host.flushCueUsage;
    c.rebuildPlannerForSet = host.rebuildPlannerForSet;
    c.loadCueUsageFromSet = host.loadCueUsageFromSet;
    c.schedulePreloads = host.schedulePreloads;

    c.cancelAutoSave = [&session] { session.saving.cancelAutoSave(); };
    c.markClean = [&session] { session.saving.markClean(); };
    // Redraws the open Set's marker and leaves the modified flag alone, unlike markClean, after
    // which no auto-save would write the pending edits.
    c.updateSetHeader = [&session] { session.saving.updateSetHeader(); };
    return c;
}

// Takes no session: saving is handed switching and readOnly as references, so no call to a sibling
// has to be deferred.
SetSaveFlows::Callbacks saveCallbacks (const SetSessionCallbacks& host)
{
    SetSaveFlows::Callbacks c;
    c.saveSessionState = host.saveSessionState;
    c.showStatusMessage = host.showStatusMessage;
    c.showOpenSetInList = host.showOpenSetInList;
    c.applyEditLockToEditor = host.applyEditLockToEditor;
    c.resetPlaybackRuntimeForSetSwitch = host.resetPlaybackRuntimeForSetSwitch;
    c.refreshSidebarSetsListAsync = host.refreshSidebarSetsListAsync;
    c.dialogParent = host.dialogParent;
    c.isSetEditWindowBusy = host.isSetEditWindowBusy;
    // An empty function here counts as "no". While it answers yes the auto-save is put off, not
    // dropped: an edit at 0 ms whose timer fires at 1500 ms is tried again at about 3000 ms. The
    // save at quit does not ask it.
    c.isPackageOperationHoldingSaves = host.isPackageOperationHoldingSaves;
    // Only leads to a warning in the log; markDirty still marks the Set and schedules the save.
    c.isInAppSettingsCallback = host.isInAppSettingsCallback;
    c.schedulePreloads = host.schedulePreloads;
    c.flushCueUsage = host.flushCueUsage;
    return c;
}

SetOpenFlows::Callbacks openCallbacks (const SetSessionCallbacks& host)
{
    SetOpenFlows::Callbacks c;
    c.showStatusMessage = host.showStatusMessage;
    c.refreshSidebarSetsListAsync = host.refreshSidebarSetsListAsync;
    c.getDefaultSetsFolder = host.getDefaultSetsFolder;
    c.ensureDefaultSetsFolder = host.ensureDefaultSetsFolder;
    c.activeProfileSettings = host.activeProfileSettings;
    c.dialogParent = host.dialogParent;
    c.resetPlaybackRuntimeForSetSwitch = host.resetPlaybackRuntimeForSetSwitch;
    c.restoreSessionPanels = host.restoreSessionPanels;
    c.rememberMediaSearchRoots = host.rememberMediaSearchRoots;
    c.startOpenSetMediaResolutionIfNeeded = host.startOpenSetMediaResolutionIfNeeded;
    c.schedulePreloads = host.schedulePreloads;
    c.flushCueUsage = host.flushCueUsage;
    c.previewImportPackage = host.previewImportPackage;
    return c;
}
} // namespace

// Members are built in the order the class declares them, whatever the order here, and that has to
// stay switching, readOnly, saving, triggers, opening, files: getSetTriggers is called on triggers
// while files is being built. The braced lists are matched by position, so a field added to or
// moved in a Services struct needs the same change here.
SetSession::SetSession (SetSessionServices s, SetSessionCallbacks host)
    : switching ({ s.runtime, s.settingsStore, s.setModel, s.openSetStore, s.setHistory, s.setsRegistry, s.instanceStatus,
                   s.outgoingStorePool, s.messageBoxes, s.activeBankIndex, s.profilesFolder, s.shuttingDown,
                   s.mediaLibrary },
                 switchCallbacks (host, *this)),
      readOnly ({ s.runtime, s.setModel, s.openSetStore, s.setHistory, s.instanceStatus, s.messageBoxes,
                  s.activeBankIndex, s.shuttingDown, switching },
                readOnlyCallbacks (host, *this)),
      saving ({ s.runtime, s.setModel, s.openSetStore, s.setHistory, s.setsRegistry, s.instanceStatus, s.fileChoosers,
                s.messageBoxes, s.activeBankIndex, s.mediaLibrary, switching, readOnly },
              saveCallbacks (host)),
      triggers ({ s.settingsStore, s.setModel, s.setsRegistry, switching, saving }, { host.showStatusMessage }),
      opening ({ s.runtime, s.setModel, s.openSetStore, s.setHistory, s.setsRegistry, s.fileChoosers, s.messageBoxes,
                 s.activeBankIndex, s.profilesFolder, s.launchFile, switching, saving },
               openCallbacks (host)),
      files ({ s.runtime, s.setModel, s.openSetStore, s.setHistory, s.setsRegistry, s.messageBoxes, s.mediaLibrary,
               switching, saving, readOnly, triggers.getSetTriggers() },
             { host.showStatusMessage, host.refreshSidebarSetsListAsync, host.resetPlaybackRuntimeForSetSwitch,
               host.dialogParent, host.attachDetachedWindowShortcuts })
{
}

} // namespace tarvelo
