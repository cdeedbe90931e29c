// MainComponent: New Set and Open Set, the adoption of Set files chosen from
// outside the default Sets folder, the duplicate check before a file is
// opened where it lies, registering a file as a copy of its own, and the
// re-home of a Set whose file vanished from disk.
#include "app/MainComponent.h"

#include "model/SameFile.h"
#include "sets/DuplicatePrompts.h"
#include "sets/SetAdoption.h"
#include "sets/SetFileNames.h"
#include "sets/SetRehome.h"

namespace tarvelo
{

// The work runs in a callback, by which time this component may be gone, hence the weak reference.
void MainComponent::newSet()
{
    confirmDiscardCurrent ([safe = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* self = safe.get())
            self->createNewSetInDefaultFolder (false);
    });
}

// Two callbacks follow each other here, the discard question and the file chooser, and each checks
// anew that the component still exists. An empty file from the chooser ends the flow with nothing
// changed.
void MainComponent::openSet()
{
    confirmDiscardCurrent ([safe = juce::WeakReference<MainComponent> (this)]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        platform::FileChoosers::Request request;
        request.title = "Open Tarvelo set";
        request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        request.patterns = "*.tarvelo";
        self->fileChoosers->choose (request, [safe] (const juce::File& chosen)
        {
            if (auto* later = safe.get(); later != nullptr && chosen != juce::File())
                later->openChosenSetFile (chosen);
        });
    });
}

bool MainComponent::isInsideSetsFolder (const juce::File& file) const
{
    return tarvelo::isInsideSetsFolder (file, getDefaultSetsFolder());
}

// Reports success itself; on failure it returns an empty file and leaves the error for the caller
// to show.
juce::File MainComponent::adoptSetIntoSetsFolder (const juce::File& source, juce::String& error)
{
    const auto adopted = tarvelo::adoptSetIntoSetsFolder (source, ensureDefaultSetsFolder(), setsRegistry, error);
    if (adopted.file != juce::File())
        showStatusMessage (adoptionStatusText (adopted, source));
    return adopted.file;
}

// The file that gets loaded is not always the chosen one: a registered Set opens from the file
// named in the decision, and an adopted one from the file that adoption returned.
void MainComponent::openChosenSetFile (const juce::File& file)
{
    using Action = ChosenSetDecision::Action;
    const auto decision = decideChosenSetFile (file, getDefaultSetsFolder(), setsRegistry);
    switch (decision.action)
    {
        case Action::duplicateCheck:
            openWithDuplicateCheck (file);
            return;
        case Action::openRegistered:
            // [+ media search roots: the chosen file's folder and the registered file's]
            loadSetFile (decision.file, true, nullptr, SetLoadRecovery::None);
            return;
        case Action::adopt:
        {
            juce::String error;
            const auto adopted = adoptSetIntoSetsFolder (file, error);
            if (adopted == juce::File())
            {
                showStatusMessage (error.isNotEmpty() ? error : "Could not open " + file.getFileName());
                return;
            }
            // [+ media search roots: the chosen file's folder and the adopted file's]
            loadSetFile (adopted, true, nullptr, SetLoadRecovery::None);
            return;
        }
    }
}

void MainComponent::openWithDuplicateCheck (const juce::File& file)
{
    if (file == juce::File())
        return;
    // [+ media search roots: the file's own folder]
    juce::String stableSetId, fingerprint, name;
    // Without a readable identity there is nothing to compare, so the file goes straight to the
    // normal load, which deals with whatever is wrong with it.
    if (! SQLiteSetStore::readSetIdentity (file, stableSetId, fingerprint, name))
    {
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        return;
    }

    const auto match = setsRegistry.findDuplicate (file, stableSetId, fingerprint, name);
    const auto handling = duplicateHandlingFor (match);
    using Action = DuplicateHandling::Action;
    // Posting the note defers it until the current callback has finished, so it goes to whichever
    // history is attached after the load was called, not before it.
    const auto noteLater = [safe = juce::WeakReference<MainComponent> (this), message = handling.historyMessage]
    {
        juce::MessageManager::callAsync ([safe, message]
        {
            if (auto* self = safe.get())
                self->setHistory.append ("set.duplicate_detected", message, {});
        });
    };

    // These two outcomes open the file without asking; all others continue to the dialog.
    if (handling.action == Action::open || handling.action == Action::openAndNoteLikely)
    {
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        if (handling.action == Action::openAndNoteLikely)
            noteLater();
        return;
    }

    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto& text : handling.buttons)
        buttons.push_back ({ text, {} });
    // The buttons carry no callbacks of their own, as the choice arrives as an index: 0 accepts
    // the offered action, 1 registers the file as a copy, and anything else changes nothing. The
    // match and handling are captured by value because the answer may come after this method has
    // returned.
    messageBoxes->ask (this, CustomConfirmDialog::warning, handling.title, handling.message, std::move (buttons),
                       [safe = juce::WeakReference<MainComponent> (this), file, match, handling, noteLater] (int index)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        if (index == 1)
        {
            self->registerAsCopy (file);
            return;
        }
        if (index != 0)
            return;
        // Opens the file the registry already knows, not the one just chosen. Any other action
        // that asks is an offer to restore a deleted Set.
        if (handling.action == Action::askOpenExisting)
        {
            self->loadSetFile (match.row.file, true, nullptr, SetLoadRecovery::None);
            noteLater();
            return;
        }
        self->restoreDeletedSet (match);
    });
}

// The deleted state lives in two places, the Set file and the registry, and they must agree. The
// file is restored first; if the registry then refuses, the file is marked deleted again.
void MainComponent::restoreDeletedSet (const SetsRegistry::DuplicateMatch& match)
{
    const auto registered = match.row.file;
    juce::String error, idInFile;
    if (! SQLiteSetStore::restoreSoftDeletedSetFile (registered, error, idInFile))
    {
        showStatusMessage ("Restore failed: " + error);
        return;
    }
    // The id found in the file takes precedence over the registry row's, which serves only when
    // the file gave none.
    if (setsRegistry.undelete (idInFile.isNotEmpty() ? idInFile : match.row.stableSetId))
    {
        loadSetFile (registered, true, nullptr, SetLoadRecovery::None);
        refreshSidebarSetsListAsync();
        return;
    }
    // The two messages differ in what is left behind: after a rollback both sides say deleted
    // again, while a failed rollback leaves the file restored and the registry not.
    juce::String rollbackError, ignored;
    if (SQLiteSetStore::softDeleteSetFile (registered, rollbackError, ignored))
        showStatusMessage ("Couldn't update the Set list (registry write failed). The Set was NOT restored. Try again.");
    else
        showStatusMessage ("Couldn't update the Set list, and couldn't roll back the restore. The list may be out of "
                           "sync until restart.");
    refreshSidebarSetsListAsync();
}

// Failures up to the lock simply return, with the open Set untouched. From the history detach
// onwards, each failure must go through backToPrevious, because the open Set has been disturbed by
// then.
void MainComponent::registerAsCopy (const juce::File& file)
{
    // The copy becomes the open, locked Set like any other Set: first a read
    // of its own (a file whose Set cannot be read is never changed), then its
    // lock (refused while another live instance has it); only then is the
    // previous Set left and the copy written.
    {
        // The probe and its model exist only inside this block, so they are gone before
        // openSetStore opens the same file for writing.
        SQLiteSetStore probe;
        SetModel loaded;
        const bool opened = probe.open (file, SQLiteSetStore::OpenMode::ReadOnly);
        // A file that only needs a schema update is not rejected here; it goes on to the ReadWrite
        // open. Any other open failure stops, as does a file that opens but does not load.
        const bool needsUpdate = ! opened && probe.openFailureKind() == SetOpenFailure::SchemaUpdateRequired;
        if (! needsUpdate && (! opened || ! probe.loadInto (loaded)))
        {
            showStatusMessage (opened ? juce::String ("Could not register copy: the Set could not be read")
                                      : probe.openFailureMessage());
            return;
        }
    }

    // Taken before the switch starts, since both the way back and the release of the old lock need
    // to know which Set was open.
    const auto previous = getOpenSetFile();
    const auto newId = juce::Uuid().toDashedString();
    SetLockService::AcquireResult lock;
    if (! takeSetLock (file, newId, lock))
    {
        // Only a rejected lock has an owner to name; any other failure shows the lock's own error
        // text instead.
        const bool owned = lock.status == SetLockService::LockStatus::rejected;
        showWarningBox ("Set Lock Failed", "\"" + file.getFileNameWithoutExtension() + "\" is open in "
                                               + (owned ? lockOwnerDisplayName (lock.owner)
                                                        : "another instance (its lock could not be written: " + lock.error + ")")
                                               + ". Nothing was changed.");
        return;
    }

    // Undoes a half-done switch. The new lock is released unless the file is also the previous
    // Set, which still needs it. If no Set was open before, nothing is loaded again.
    const auto backToPrevious = [this, previous, file] (const juce::String& text)
    {
        showStatusMessage (text);
        openSetStore->close();
        openSetFileIdentity.forget();
        if (! sameFile (previous, file))
            runtime.locks.release (file.getFullPathName());
        if (previous != juce::File())
            loadSetFile (previous, false, nullptr, SetLoadRecovery::None);
    };

    // Done only after the lock is held, so a refused lock interrupts neither playback nor the
    // previous Set's history. The history must be let go before the store moves to another file.
    setHistory.detach();
    resetPlaybackRuntimeForSetSwitch();
    if (! openSetStore->open (file, SQLiteSetStore::OpenMode::ReadWrite))
        return backToPrevious (openSetStore->openFailureMessage());
    // This fills the live model, unlike the probe's load into a local one, so going back means
    // reloading the previous Set from its file.
    if (! openSetStore->loadInto (setModel))
        return backToPrevious ("Could not register copy: the Set could not be read");
    openSetFileIdentity.noteOpened (file);
    attachSetHistory();

    // Must come after loadInto, which fills the model from the file, and must be the same id the
    // lock was taken under. Until the save succeeds, the new id exists only in memory.
    setModel.stableSetId = newId;
    if (! openSetStore->save (setModel))
        return backToPrevious ("Could not register copy: " + openSetStore->lastSaveError());
    setHistory.append ("set.registered_as_copy", file.getFileName(), {});
    // The old lock is kept until the copy is saved, so every failure above can return to a Set
    // that is still locked. When both are the same file, the lock is the one now in use and must
    // stay.
    if (previous != juce::File() && ! sameFile (previous, file))
        runtime.locks.release (previous.getFullPathName());

    // The old index belonged to the previous Set's Banks, so it is reset before the views are
    // rebuilt.
    activeBankIndex = 0;
    refreshViewsFromModel();
    restoreSessionPanels();
    markClean();
    // The copy is already saved and open at this point, so a registry failure only adds a remark
    // to the message and undoes nothing.
    const bool registered = setsRegistry.touch (setModel, file, true);
    showStatusMessage ("Registered " + file.getFileName() + " as new copy"
                       + (registered ? juce::String()
                                     : juce::String (", but the Set list couldn't be updated (it refreshes when the "
                                                     "Set is next opened).")));
    recordLastSetInProfile (file);
    // [+ media resolution of the opened Set and preload scheduling]
    refreshSidebarSetsListAsync();
}

//==============================================================================
void MainComponent::runSetFileLossCheck()
{
    // The watch is called even while paused and is told so, rather than being skipped. A re-home,
    // a Set switch or a running save can each make the open file's absence normal for a moment.
    const bool paused = rehoming || ! isSetFileOpen() || isSetSwitchInProgress() || saveInProgress;
    if (fileLossWatch.check (paused, getOpenSetFile()))
        rehomeAfterExternalFileLoss();
}

juce::File MainComponent::writeModelToNewFile (const juce::File& folder)
{
    return tarvelo::writeModelToNewFile (folder, setModel);
}

void MainComponent::rehomeAfterExternalFileLoss()
{
    // Keeps the loss check paused while this runs. Each way out has to clear it again, or the
    // check would stay paused for good.
    rehoming = true;
    const auto lost = getOpenSetFile();
    // Noted before the write is tried, so the loss counts as handled even if the write fails.
    fileLossWatch.rememberHandled (lost);
    // Read now because the load further down replaces the model.
    const bool empty = setModel.carts.empty();
    juce::Logger::writeToLog ("[set-recover] external file-loss detected: " + lost.getFileName()
                              + (empty ? " (empty model)" : ""));

    const auto folder = ensureDefaultSetsFolder();
    const auto newFile = writeModelToNewFile (folder);
    // No load happens on this path, so the model in memory stays as it is and Save As can still
    // write it.
    if (newFile == juce::File())
    {
        juce::Logger::writeToLog ("[set-recover] external file-loss re-home FAILED to write a new file for "
                                  + lost.getFileName());
        showStatusMessage ("This Set's file is missing and your work couldn't be auto-saved - use Save As to keep it.");
        rehoming = false;
        return;
    }

    juce::Logger::writeToLog ("[set-recover] external file-loss re-home: " + lost.getFileName() + " -> "
                              + newFile.getFileName());
    loadSetFile (newFile, false, nullptr, SetLoadRecovery::None);
    rehoming = false;
    // An empty Set is moved without a message, as no work was at stake. Otherwise the message
    // appears 0.7 s after the load was called, and the component may be gone by then.
    if (! empty)
        juce::Timer::callAfterDelay (700, [safe = juce::WeakReference<MainComponent> (this)]
        {
            if (auto* self = safe.get())
                self->showStatusMessage ("This Set's file was moved or deleted - your work was saved to a new Set.");
        });
}

} // namespace tarvelo
