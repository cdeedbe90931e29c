#pragma once

#include "app/support/MessageBoxes.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetFileMarks.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetTriggerStore.h"
#include "sets/SetsRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

struct SetDeleteRequest;
class MediaLibrary;
class SetReadOnlyFlows;
class SetSaveFlows;
class SetSwitchFlows;

// Renaming, deleting and restoring Set files, and the "Recently Deleted
// Sets" window. The steps that touch Set files, the registry and the stored
// triggers are sets/SetRename, sets/SetDeletion and sets/SetRestore; here
// they are put in order around the open Set: asking first, checking the
// answer still applies, saving and closing the open Set before it goes,
// opening it again when the delete does not complete, and opening the next
// Set when it does. Part of the Set session (SetSession.h). Message thread
// only.
class SetFileFlows final
{
public:
    struct Services
    {
        RuntimeServices& runtime;
        SetModel& setModel;
        std::unique_ptr<SQLiteSetStore>& openSetStore;
        SetHistoryLog& setHistory;
        SetsRegistry& setsRegistry;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        // Forgets the usage rows of a deleted Set; none in tests that do not
        // need it.
        MediaLibrary* mediaLibrary = nullptr;
        // The open Set, its saving and who may change it; a deleted Set's
        // trigger goes with it.
        SetSwitchFlows& switching;
        SetSaveFlows& saving;
        SetReadOnlyFlows& readOnly;
        SetTriggerStore& setTriggers;
    };

    // Into the rest of the program (see SetSessionCallbacks). Optional unless
    // marked.
    struct Callbacks
    {
        // Required.
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void()> refreshSidebarSetsListAsync;
        std::function<void()> resetPlaybackRuntimeForSetSwitch;
        std::function<juce::Component*()> dialogParent;
        std::function<void (juce::Component& window)> attachDetachedWindowShortcuts;
    };

    SetFileFlows (Services services, Callbacks callbacks);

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

    // Seam for tests: the writes that mark a Set file deleted and restored.
    void setSetFileMarks (SetFileMarks marks) { setFileMarks = std::move (marks); }

private:
    void onDeleteSetConfirmed (const SetDeleteRequest& request);
    void deleteConfirmedSetFile (const SetDeleteRequest& request);

    Services services;
    Callbacks host;

    RuntimeServices& runtime = services.runtime;
    SetModel& setModel = services.setModel;
    SetsRegistry& setsRegistry = services.setsRegistry;
    SetSwitchFlows& switching = services.switching;

    SetFileMarks setFileMarks = SetFileMarks::fromStore();

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetFileFlows)
    JUCE_DECLARE_NON_COPYABLE (SetFileFlows)
};

} // namespace tarvelo
