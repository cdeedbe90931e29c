#pragma once

#include "app/sets/AutoSaveRetry.h"
#include "app/support/AutoSaveDebouncer.h"
#include "app/support/InstanceStatus.h"
#include "app/support/MessageBoxes.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/FileChoosers.h"
#include "runtime/RuntimeServices.h"
#include "sets/SaveSetAsDialog.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetSaveAs.h"
#include "sets/SetsRegistry.h"
#include "ui/widgets/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class MediaLibrary;
class SerialJobThread;
class SetReadOnlyFlows;
class SetSwitchFlows;

// Saving the open Set and leaving it. The open Set's modified mark, which
// every Set edit sets through markDirty, and its auto-save after a quiet
// moment (unless something says it may not write now: canAutoSaveNow); Save,
// Save As and drafts with their promotion; the media library's record of the
// media the saved Set uses; and the quit gate every action passes before it
// replaces or leaves the open Set, with the window's close behind it. Every
// write of the open Set into its own file checks first that the file is
// still the one under its path and that this instance still owns its lock.
// Part of the Set session (SetSession.h). Message thread only.
class SetSaveFlows final
{
public:
    static constexpr int autoSaveDelayMs = 1500;
    // How long an auto-save waits for another connection's write lock on the
    // Set file before it fails and is tried again later.
    static constexpr int autoSaveLockWaitMs = 200;
    // How long going away waits for the media usage rows still being written.
    static constexpr int usageWriteWaitMs = 10000;

    struct Services
    {
        RuntimeServices& runtime;
        SetModel& setModel;
        std::unique_ptr<SQLiteSetStore>& openSetStore;
        SetHistoryLog& setHistory;
        SetsRegistry& setsRegistry;
        InstanceStatusModel& instanceStatus;
        // Every file dialog and message box goes through these (seams of tests).
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        int& activeBankIndex;
        // Records which media each saved Set uses; none in tests that do not
        // need it.
        MediaLibrary* mediaLibrary = nullptr;
        // Which Set is open and how a new one becomes it; who may write it.
        SetSwitchFlows& switching;
        SetReadOnlyFlows& readOnly;
    };

    // Into the rest of the program (see SetSessionCallbacks). Optional unless
    // marked.
    struct Callbacks
    {
        // Required.
        std::function<void()> saveSessionState;
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void (const juce::File& openFile, bool refreshList)> showOpenSetInList;
        std::function<void()> applyEditLockToEditor;
        std::function<void()> resetPlaybackRuntimeForSetSwitch;
        std::function<void()> refreshSidebarSetsListAsync;
        std::function<juce::Component*()> dialogParent;
        // Optional.
        std::function<bool()> isSetEditWindowBusy;
        // A package operation holds auto-save off (its busy flag, its badge).
        std::function<bool()> isPackageOperationHoldingSaves;
        std::function<bool()> isInAppSettingsCallback;
        std::function<void()> schedulePreloads;
        std::function<void()> flushCueUsage;
    };

    SetSaveFlows (Services services, Callbacks callbacks);
    ~SetSaveFlows();

    //==============================================================================
    // Save, Save As and drafts (SetSaveFlows.cpp)
    void saveSet();
    // The Set Settings dialog's last step: writes the whole open Set at
    // once, silently doing nothing where the Set may not be written now.
    void saveSetSettings();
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
    // Writes the open Set's pending changes before it is deleted, so that a
    // restore brings them back and a failed delete keeps them. A draft is
    // written in place (Save would ask where to promote it).
    void saveOpenSetBeforeDelete (std::function<void (bool saved)> done);

    //==============================================================================
    // Dirty marking and auto-save (SetSaveFlowsDirty.cpp)

    // Marks the open Set modified and restarts the auto-save debounce.
    void markDirty();
    void markClean();
    // The modified mark alone goes (a Set shown without a switch; the Set
    // list is not told).
    void clearModifiedMark() noexcept { setModified = false; }
    bool isDirty() const noexcept { return setModified; }
    bool isSetModified() const noexcept { return setModified; }
    void scheduleAutoSave();
    void cancelAutoSave();
    // When dirty: stops the debounce and auto-saves now.
    void flushPendingAutoSave();
    // Whether an auto-save may write the open Set now.
    // The open Set has unsaved changes that only a passing holder keeps
    // from being auto-saved now (see autoSaveCurrentSet).
    bool autoSaveWaitsForHolder() const;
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
    // cue pads use (after every successful save), on a worker of its own in
    // save order. Drafts and Sets without a stable id write nothing.
    void reindexSetMediaUsage();
    // Every usage rewrite asked for so far has run.
    bool isMediaUsageWritten() const;
    // Runs `then` on the message thread once every usage rewrite asked for
    // so far has run: at once when none is pending, otherwise later (never
    // when this goes first). Whoever reads the usage rows after a save (the
    // purge of removed media) waits for them this way.
    void afterMediaUsageWritten (std::function<void()> then);
    bool isSaveInProgress() const noexcept { return saveInProgress; }
    AutoSaveDebouncer& getAutoSaveDebouncer() noexcept { return autoSaveTimer; }

    //==============================================================================
    // The quit gate (SetSaveFlowsQuit.cpp)

    // The gate before the open Set is replaced or left: pending changes are
    // auto-saved when they may be; what is still unsaved is asked about
    // ("Unsaved changes": Save or Save As..., Discard, Cancel). The
    // continuation runs at once, after a successful save or Discard, or never.
    void confirmDiscardCurrent (std::function<void()> continuation);
    // The operator's "Discard": the open Set's pending auto-save and its
    // modified mark go, and the model is read again from the Set's file, so
    // nothing writes the thrown-away changes later.
    void discardUnsavedChanges();
    // The window's close request (close button or the window manager).
    void requestQuit();
    // A quit requested by the system (signal, session end) skips every
    // question: the running work stops first, then every change the Set
    // has is written (see stopWorkAndSaveForQuit).
    void prepareForSystemQuit();
    // The close, once confirmed: what changed while the question was up (an
    // import placing its pads meanwhile) is written the same way, and what
    // still could not be written is asked about before the window goes.
    void quitAfterCloseConfirmed();
    bool isQuitRequested() const noexcept { return quitRequested; }
    // The screen went away and the process ends on return: the pending
    // changes are written into the open Set's own file where
    // mayWriteOpenSetInPlace allows and this instance still owns its lock,
    // with nothing shown, no X call and no wait for another thread (the
    // running work is not stopped). Nothing else of a save follows.
    void saveBeforeDisplayLoss();
    // What a quit stops before it writes the Set: the running import or
    // package operation cancelled and its worker joined (the main
    // component's; none in tests that do not need it).
    void setWorkStopForQuit (std::function<void()> stop) { stopWorkForQuit = std::move (stop); }

    // Seams for tests: the Save Set As dialog and what quitting finally does.
    using SaveAsPrompt = std::function<void (const juce::String& name, const juce::File& folder,
                                             std::function<void (const SaveSetAsDialog::Result&)> onResult)>;
    void setSaveAsPrompt (SaveAsPrompt prompt) { saveAsPrompt = std::move (prompt); }
    void setQuitHandler (std::function<void()> handler) { quitHandler = std::move (handler); }

private:
    // The rules that make a write of the open Set into its own file not
    // allowed at all (no file, read-only, a lock lost, a switch, a file gone,
    // a save running); canAutoSaveNow adds the passing holders to them.
    bool mayWriteOpenSetInPlace() const;
    // The auto-save's write, once it may happen. `lockWaitMs` as for
    // SQLiteSetStore::save.
    void writePendingChangesInPlace (int lockWaitMs = -1);
    // The quit's save: the running work stopped (stopWorkForQuit) and its
    // worker joined, then the pending changes written where
    // mayWriteOpenSetInPlace allows, whatever holds the auto-save back for
    // that work (the badge, a package operation's busy flag, a chooser): no
    // later save comes.
    void stopWorkAndSaveForQuit();
    void confirmSaveAsTarget (const SaveSetAsDialog::Result& result, const juce::File& draft,
                              std::function<void (bool)> done);
    // Save As never writes over the open Set's own file, nor over a Set
    // file this instance or another live one holds: `target` (the file that
    // will be written, extension added) naming one is refused with the
    // reason shown, and `cancelled` runs. Nor does it replace another Set
    // unasked: when `target` names an existing file and the operator did not
    // confirm exactly that file (`confirmed`), asks "Replace Set File?"
    // first. `proceed` runs at once when nothing needs asking.
    void askBeforeReplacingSetFile (const juce::File& target, const juce::File& confirmed,
                                    std::function<void()> proceed, std::function<void()> cancelled);
    SaveAsResult commitSaveAsHere (const juce::File& chosen, const juce::String& name);
    // Writes the open Set into its own file, `file`, called `name` in the
    // status: then the Set is unmodified, its session state and media usage
    // recorded and "set.saved" in its history. A failure leaves it modified
    // and says so. True when written.
    bool writeOpenSetInPlace (const juce::File& file, const juce::String& name);
    // After Save As or a draft's promotion wrote the Set to `file`, now the
    // open Set's file: the profile's last Set, the session state, the views,
    // the unmodified mark and the media usage follow.
    void settleOnWrittenFile (const juce::File& file);
    void createAndOpenDraft();
    void showSaveSetAsDialog (const juce::String& name, const juce::File& folder,
                              std::function<void (const SaveSetAsDialog::Result&)> onResult);

    Services services;
    Callbacks host;

    // The services under the names the flows use.
    RuntimeServices& runtime = services.runtime;
    SetModel& setModel = services.setModel;
    std::unique_ptr<SQLiteSetStore>& openSetStore = services.openSetStore;
    SetHistoryLog& setHistory = services.setHistory;
    SetsRegistry& setsRegistry = services.setsRegistry;
    InstanceStatusModel& instanceStatus = services.instanceStatus;
    std::unique_ptr<platform::FileChoosers>& fileChoosers = services.fileChoosers;
    std::unique_ptr<MessageBoxes>& messageBoxes = services.messageBoxes;
    SetSwitchFlows& switching = services.switching;

    // The open Set's unsaved state and its saving.
    bool setModified = false;
    bool saveInProgress = false;
    AutoSaveDebouncer autoSaveTimer { [this] { autoSaveCurrentSet(); } };
    // The open Set's run of failed auto-saves (tried again while unsaved).
    AutoSaveRetry autoSaveRetry;
    // Rewrites the media library's usage rows of a saved Set: the rewrite's
    // transaction may wait out another instance's lock, never on this
    // thread. Made at the first save; its last job (bounded by the
    // database's busy time-out) finishes before the library goes.
    std::unique_ptr<SerialJobThread> usageWriter;

    SaveAsPrompt saveAsPrompt;                   // empty: the themed Save Set As window
    std::function<void()> quitHandler;           // empty: the application's system quit
    std::function<void()> stopWorkForQuit;
    bool quitRequested = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetSaveFlows)
    JUCE_DECLARE_NON_COPYABLE (SetSaveFlows)
};

} // namespace tarvelo
