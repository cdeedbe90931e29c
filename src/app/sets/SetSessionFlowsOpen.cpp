// SetSessionFlows: New Set and Open Set, the adoption of Set files chosen from
// outside the default Sets folder, the duplicate check before a file is
// opened where it lies, registering a file as a copy of its own, and the
// re-home of a Set whose file vanished from disk.
#include "app/sets/SetSessionFlows.h"

#include "model/SameFile.h"
#include "sets/DuplicatePrompts.h"
#include "sets/SetAdoption.h"
#include "sets/SetFileNames.h"
#include "sets/SetRehome.h"

namespace tarvelo
{

// The new Set is created inside the continuation, because confirmDiscardCurrent may return before
// its question is answered. Code placed after the call would run while the old Set is still open.
// The weak reference turns a late answer into a no-op if this object has been destroyed by then.
void SetSessionFlows::newSet()
{
    confirmDiscardCurrent ([safe = juce::WeakReference<SetSessionFlows> (this)]
    {
        if (auto* self = safe.get())
            self->createNewSetInDefaultFolder (false);
    });
}

void SetSessionFlows::openSet()
{
    // Unsaved changes are settled before the file chooser appears, so backing out of the chooser
    // leaves the current Set open, already saved or marked clean.
    confirmDiscardCurrent ([safe = juce::WeakReference<SetSessionFlows> (this)]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        platform::FileChoosers::Request request;
        request.title = "Open Tarvelo set";
        request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        request.patterns = "*.tarvelo";
        // The chooser answers later still, so this callback checks the weak reference again and
        // does not keep self. An empty File means nothing was chosen, and nothing is loaded.
        self->fileChoosers->choose (request, [safe] (const juce::File& chosen)
        {
            if (auto* later = safe.get(); later != nullptr && chosen != juce::File())
                later->openChosenSetFile (chosen);
        });
    });
}

bool SetSessionFlows::isInsideSetsFolder (const juce::File& file) const
{
    // The namespace qualifier is required: inside the class the member of the same name hides the
    // free function.
    return tarvelo::isInsideSetsFolder (file, host.getDefaultSetsFolder());
}

// Returns the adopted file, or an empty File on failure. Only success is announced here; the
// caller reports a failure from error, so that it is shown once.
juce::File SetSessionFlows::adoptSetIntoSetsFolder (const juce::File& source, juce::String& error)
{
    const auto adopted = tarvelo::adoptSetIntoSetsFolder (source, host.ensureDefaultSetsFolder(), setsRegistry, error);
    if (adopted.file != juce::File())
        host.showStatusMessage (adoptionStatusText (adopted, source));
    return adopted.file;
}

// The decision settles which file gets loaded: the chosen one after a duplicate check, the one the
// registry already knows, or a newly adopted one. In the last two cases the chosen file itself is
// not the one opened.
void SetSessionFlows::openChosenSetFile (const juce::File& file)
{
    using Action = ChosenSetDecision::Action;
    const auto decision = decideChosenSetFile (file, host.getDefaultSetsFolder(), setsRegistry);
    switch (decision.action)
    {
        case Action::duplicateCheck:
            openWithDuplicateCheck (file);
            return;
        case Action::openRegistered:
            // The roots are stored under the file that will be loaded, not under the chosen one,
            // and before the load starts. Choosing /usb/a.tarvelo when the registered file is
            // /sets/a.tarvelo stores /usb and /sets for /sets/a.tarvelo.
            if (host.rememberMediaSearchRoots)
                host.rememberMediaSearchRoots (decision.file, { file.getParentDirectory(), decision.file.getParentDirectory() });
            loadSetFile (decision.file, true, nullptr, SetLoadRecovery::None);
            return;
        case Action::adopt:
        {
            juce::String error;
            const auto adopted = adoptSetIntoSetsFolder (file, error);
            if (adopted == juce::File())
            {
                // An adoption that gives no reason still gets a message, built from the file name.
                // The open Set has not been touched at this point.
                host.showStatusMessage (error.isNotEmpty() ? error : "Could not open " + file.getFileName());
                return;
            }
            if (host.rememberMediaSearchRoots)
                host.rememberMediaSearchRoots (adopted, { file.getParentDirectory(), adopted.getParentDirectory() });
            loadSetFile (adopted, true, nullptr, SetLoadRecovery::None);
            return;
        }
    }
}

// Compares the file's identity with the registry before anything is loaded. It then either loads
// the file at once or asks, and in that case the rest happens in the answer callback.
void SetSessionFlows::openWithDuplicateCheck (const juce::File& file)
{
    if (file == juce::File())
        return;
    if (host.rememberMediaSearchRoots)
        host.rememberMediaSearchRoots (file, { file.getParentDirectory() });
    juce::String stableSetId, fingerprint, name;
    // Without an identity there is nothing to compare, so the duplicate check is skipped and
    // loadSetFile deals with the file.
    if (! SQLiteSetStore::readSetIdentity (file, stableSetId, fingerprint, name))
    {
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        return;
    }

    const auto match = setsRegistry.findDuplicate (file, stableSetId, fingerprint, name);
    const auto handling = duplicateHandlingFor (match);
    using Action = DuplicateHandling::Action;
    // Posts the history entry to the message loop, so it is appended after the call that started
    // the load has returned. The text is captured by value because handling is gone by then.
    const auto noteLater = [safe = juce::WeakReference<SetSessionFlows> (this), message = handling.historyMessage]
    {
        juce::MessageManager::callAsync ([safe, message]
        {
            if (auto* self = safe.get())
                self->setHistory.append ("set.duplicate_detected", message, {});
        });
    };

    if (handling.action == Action::open || handling.action == Action::openAndNoteLikely)
    {
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        if (handling.action == Action::openAndNoteLikely)
            noteLater();
        return;
    }

    // The dialog answers with a position in this list, so the order of handling.buttons carries
    // meaning: 0 is the main action, 1 registers the file as a copy, and any other index leaves
    // everything as it is.
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto& text : handling.buttons)
        buttons.push_back ({ text, {} });
    ask (CustomConfirmDialog::warning, handling.title, handling.message, std::move (buttons),
                       [safe = juce::WeakReference<SetSessionFlows> (this), file, match, handling, noteLater] (int index)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // Button 1 means the same in every question, so it is handled before the action is looked
        // at. Button 0 depends on the action.
        if (index == 1)
        {
            self->registerAsCopy (file);
            return;
        }
        if (index != 0)
            return;
        // Here the registry's file is opened in place of the chosen one, and the chosen file's
        // folder is passed on as an extra media root.
        if (handling.action == Action::askOpenExisting)
        {
            if (self->host.rememberMediaSearchRoots)
                self->host.rememberMediaSearchRoots (match.row.file, { file.getParentDirectory(),
                                                                       match.row.file.getParentDirectory() });
            self->loadSetFile (match.row.file, true, nullptr, SetLoadRecovery::None);
            noteLater();
            return;
        }
        // What remains is button 0 of a question other than askOpenExisting: the matched Set is
        // brought back from its deleted state.
        if (self->host.rememberMediaSearchRoots)
            self->host.rememberMediaSearchRoots (match.row.file, { file.getParentDirectory(),
                                                                   match.row.file.getParentDirectory() });
        self->restoreDeletedSet (match);
    });
}

// A deletion is recorded twice, in the Set file and in the registry. The file is restored first
// and the registry second, and the Set is loaded only when both succeeded.
void SetSessionFlows::restoreDeletedSet (const SetsRegistry::DuplicateMatch& match)
{
    const auto registered = match.row.file;
    juce::String error, idInFile;
    if (! SQLiteSetStore::restoreSoftDeletedSetFile (registered, error, idInFile))
    {
        host.showStatusMessage ("Restore failed: " + error);
        return;
    }
    // The id read from the file takes precedence; the registry row's id is used only when the file
    // gave none.
    if (setsRegistry.undelete (idInFile.isNotEmpty() ? idInFile : match.row.stableSetId))
    {
        loadSetFile (registered, true, nullptr, SetLoadRecovery::None);
        host.refreshSidebarSetsListAsync();
        return;
    }
    // The registry refused, so the file is marked deleted again to match it. If that fails too,
    // the file is restored while the registry was not updated, which is why the second message
    // differs. The id this call returns is not needed.
    juce::String rollbackError, ignored;
    if (SQLiteSetStore::softDeleteSetFile (registered, rollbackError, ignored))
        host.showStatusMessage ("Couldn't update the Set list (registry write failed). The Set was NOT restored. Try again.");
    else
        host.showStatusMessage ("Couldn't update the Set list, and couldn't roll back the restore. The list may be out of "
                           "sync until restart.");
    host.refreshSidebarSetsListAsync();
}

// Gives the file itself a new stableSetId and opens it; no second file is written. Failures up to
// the lock leave the open Set alone, while later ones go through backToPrevious.
void SetSessionFlows::registerAsCopy (const juce::File& file)
{
    // The copy becomes the open, locked Set like any other Set: first a read
    // of its own (a file whose Set cannot be read is never changed), then its
    // lock (refused while another live instance has it); only then is the
    // previous Set left and the copy written.
    {
        // The trial read uses its own store and model, so a failure cannot disturb openSetStore or
        // setModel. A file that only needs a schema update passes, because the read-write open
        // further down decides about it.
        SQLiteSetStore probe;
        SetModel loaded;
        const bool opened = probe.open (file, SQLiteSetStore::OpenMode::ReadOnly);
        const bool needsUpdate = ! opened && probe.openFailureKind() == SetOpenFailure::SchemaUpdateRequired;
        if (! needsUpdate && (! opened || ! probe.loadInto (loaded)))
        {
            host.showStatusMessage (opened ? juce::String ("Could not register copy: the Set could not be read")
                                      : probe.openFailureMessage());
            return;
        }
    }

    // Noted before openSetStore moves to the copy, since both the way back and the final lock
    // release need the old path.
    const auto previous = getOpenSetFile();
    const auto newId = juce::Uuid().toDashedString();
    SetLockService::AcquireResult lock;
    // The lock is taken under the new id, the same one written into the model later, not under the
    // id still stored in the file.
    if (! takeSetLock (file, newId, lock))
    {
        const bool owned = lock.status == SetLockService::LockStatus::rejected;
        showWarningBox ("Set Lock Failed", "\"" + file.getFileNameWithoutExtension() + "\" is open in "
                                               + (owned ? lockOwnerDisplayName (lock.owner)
                                                        : "another instance (its lock could not be written: " + lock.error + ")")
                                               + ". Nothing was changed.");
        return;
    }

    // Undoes a half-finished switch. The previous Set is loaded again from its file because
    // setModel may already hold the copy's content. If both paths are the same file, the lock is
    // kept, as the reloaded Set still needs it. With no previous Set, none is open afterwards.
    const auto backToPrevious = [this, previous, file] (const juce::String& text)
    {
        host.showStatusMessage (text);
        openSetStore->close();
        openSetFileIdentity.forget();
        if (! sameFile (previous, file))
            runtime.locks.release (file.getFullPathName());
        if (previous != juce::File())
            loadSetFile (previous, false, nullptr, SetLoadRecovery::None);
    };

    // The previous Set is left from here on. The history is detached before the store changes
    // files and attached again only once the copy is open and loaded.
    setHistory.detach();
    if (host.flushCueUsage)
        host.flushCueUsage();
    host.resetPlaybackRuntimeForSetSwitch();
    if (! openSetStore->open (file, SQLiteSetStore::OpenMode::ReadWrite))
        return backToPrevious (openSetStore->openFailureMessage());
    if (! openSetStore->loadInto (setModel))
        return backToPrevious ("Could not register copy: the Set could not be read");
    openSetFileIdentity.noteOpened (file);
    attachSetHistory();

    // Must follow loadInto, which fills the model from the file, and precede save, which writes
    // the new id.
    setModel.stableSetId = newId;
    if (! openSetStore->save (setModel))
        return backToPrevious ("Could not register copy: " + openSetStore->lastSaveError());
    // Runs after the save and with the new id in place: the media usage rows are stored under
    // setModel.stableSetId.
    setHistory.append ("set.registered_as_copy", file.getFileName(), {});
    reindexSetMediaUsage();
    // The old lock is held until the copy is saved, because every earlier failure returns to the
    // previous Set. Registering the Set that is already open keeps its lock.
    if (previous != juce::File() && ! sameFile (previous, file))
        runtime.locks.release (previous.getFullPathName());

    activeBankIndex = 0;
    refreshViewsFromModel();
    host.restoreSessionPanels();
    markClean();
    // A registry failure does not undo the copy, which is already saved; it only adds a note to
    // the status text.
    const bool registered = setsRegistry.touch (setModel, file, true);
    host.showStatusMessage ("Registered " + file.getFileName() + " as new copy"
                       + (registered ? juce::String() : setListNotUpdatedText()));
    recordLastSetInProfile (file);
    if (host.startOpenSetMediaResolutionIfNeeded)
        host.startOpenSetMediaResolutionIfNeeded (file, appliedSetSequence);
    if (host.schedulePreloads)
        host.schedulePreloads();
    host.refreshSidebarSetsListAsync();
}

//==============================================================================
void SetSessionFlows::runSetFileLossCheck()
{
    // A file is not judged missing while the open path may be changing or a save is running. The
    // rehoming flag also keeps a second recovery from starting inside the first.
    const bool paused = rehoming || ! isSetFileOpen() || isSetSwitchInProgress() || saveInProgress;
    if (fileLossWatch.check (paused, getOpenSetFile()))
        rehomeAfterExternalFileLoss();
}

juce::File SetSessionFlows::writeModelToNewFile (const juce::File& folder)
{
    return tarvelo::writeModelToNewFile (folder, setModel);
}

// Writes the model in memory to a new file in the default folder, then opens that file as a normal
// load. If the write fails, the model stays in memory and the user is pointed to Save As. Both
// exits must clear rehoming, or the loss check would stay paused.
void SetSessionFlows::rehomeAfterExternalFileLoss()
{
    rehoming = true;
    const auto lost = getOpenSetFile();
    fileLossWatch.rememberHandled (lost);
    // Read before the load below can replace the model. A Set without carts is re-homed as well,
    // but without the message about saved work.
    const bool empty = setModel.carts.empty();
    juce::Logger::writeToLog ("[set-recover] external file-loss detected: " + lost.getFileName()
                              + (empty ? " (empty model)" : ""));

    const auto folder = host.ensureDefaultSetsFolder();
    const auto newFile = writeModelToNewFile (folder);
    if (newFile == juce::File())
    {
        juce::Logger::writeToLog ("[set-recover] external file-loss re-home FAILED to write a new file for "
                                  + lost.getFileName());
        host.showStatusMessage ("This Set's file is missing and your work couldn't be auto-saved - use Save As to keep it.");
        rehoming = false;
        return;
    }

    juce::Logger::writeToLog ("[set-recover] external file-loss re-home: " + lost.getFileName() + " -> "
                              + newFile.getFileName());
    loadSetFile (newFile, false, nullptr, SetLoadRecovery::None);
    rehoming = false;
    if (! empty)
        juce::Timer::callAfterDelay (700, [safe = juce::WeakReference<SetSessionFlows> (this)]
        {
            if (auto* self = safe.get())
                self->host.showStatusMessage ("This Set's file was moved or deleted - your work was saved to a new Set.");
        });
}

} // namespace tarvelo
