#pragma once

#include "app/support/InstanceStatus.h"
#include "app/support/MessageBoxes.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetHistoryLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class SetSwitchFlows;

// The open Set without its write lock, and who may change it. Opening a Set
// read-only or playback-only (the lock conflict card's first two choices,
// and a Set file this user may read but not write): no lock is taken, the
// store opens the file read-only and nothing is saved. The edit lock: only
// the instance that holds the open Set's write lock may change it, so every
// operation that would change the Set asks blockIfNotWritable first; the
// loss of the lock to another instance's take-over lands here too. Part of
// the Set session (SetSession.h). Message thread only.
class SetReadOnlyFlows final
{
public:
    struct Services
    {
        RuntimeServices& runtime;
        SetModel& setModel;
        std::unique_ptr<SQLiteSetStore>& openSetStore;
        SetHistoryLog& setHistory;
        InstanceStatusModel& instanceStatus;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        int& activeBankIndex;
        const bool& shuttingDown;
        // The switch this opening shares its recovery, markers and activity
        // text with.
        SetSwitchFlows& switching;
    };

    // Into the rest of the program (see SetSessionCallbacks) and into the
    // save flows. Optional unless marked.
    struct Callbacks
    {
        // Required.
        std::function<void()> resetPlaybackRuntimeForSetSwitch;
        std::function<void()> restoreSessionPanels;
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void()> applyEditLockToEditor;
        // Optional.
        std::function<void()> flushCueUsage;
        std::function<void (bool forceRotation)> rebuildPlannerForSet;
        std::function<std::vector<CueUsageRow>()> loadCueUsageFromSet;
        std::function<void()> schedulePreloads;
        // The save flows (required): the debounce stops, the Set is
        // unmodified, the Set list shows the open Set.
        std::function<void()> cancelAutoSave;
        std::function<void()> markClean;
        std::function<void()> updateSetHeader;
    };

    SetReadOnlyFlows (Services services, Callbacks callbacks);

    // Opens a Set without its write lock: `mode` read-only or playback-only;
    // `owner` the instance that holds the lock (empty when the file itself
    // cannot be written). The store opens the file read-only on a later turn
    // and the Set is shown on the next; a failure re-homes through the
    // recovery ladder.
    void loadSetFileNonExclusive (const juce::File& file, const juce::String& stableSetId, InstanceMode mode,
                                  const SetLockService::LockInfo& owner);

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

private:
    // The two later steps of loadSetFileNonExclusive.
    void openStoreNonExclusive (const juce::File& file, InstanceMode mode);
    void applyNonExclusiveSet (const juce::File& file, InstanceMode mode);

    Services services;
    Callbacks host;

    RuntimeServices& runtime = services.runtime;
    std::unique_ptr<SQLiteSetStore>& openSetStore = services.openSetStore;
    InstanceStatusModel& instanceStatus = services.instanceStatus;
    const bool& shuttingDown = services.shuttingDown;
    SetSwitchFlows& switching = services.switching;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetReadOnlyFlows)
    JUCE_DECLARE_NON_COPYABLE (SetReadOnlyFlows)
};

} // namespace tarvelo
