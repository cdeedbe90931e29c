// SetOpenFlows: New Set and Open Set, the adoption of Set files chosen from
// outside the default Sets folder, the duplicate check before a file is
// opened where it lies, registering a file as a copy of its own, and the
// re-home of a Set whose file vanished from disk.
#include "app/sets/SetOpenFlows.h"

#include "app/sets/SetSaveFlows.h"
#include "app/sets/SetSwitchFlows.h"

#include "model/SameFile.h"
#include "sets/DuplicatePrompts.h"
#include "sets/SetAdoption.h"
#include "sets/SetFileNames.h"
#include "sets/SetRehome.h"

namespace tarvelo
{

SetOpenFlows::SetOpenFlows (Services servicesToUse, Callbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
}

void SetOpenFlows::newSet()
{
    // The answer may come after these flows are gone, hence the weak reference instead of a
    // captured this.
    services.saving.confirmDiscardCurrent ([safe = juce::WeakReference<SetOpenFlows> (this)]
    {
        if (auto* self = safe.get())
            self->switching.createNewSetInDefaultFolder (false);
    });
}

// Unsaved changes are settled before the file chooser appears. Cancelling the chooser yields an
// empty file and leaves the current Set open.
void SetOpenFlows::openSet()
{
    services.saving.confirmDiscardCurrent ([safe = juce::WeakReference<SetOpenFlows> (this)]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        platform::FileChoosers::Request request;
        request.title = "Open Tarvelo set";
        request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        request.patterns = "*.tarvelo";
        self->services.fileChoosers->choose (request, [safe] (const juce::File& chosen)
        {
            if (auto* later = safe.get(); later != nullptr && chosen != juce::File())
                later->openChosenSetFile (chosen);
        });
    });
}

bool SetOpenFlows::isInsideSetsFolder (const juce::File& file) const
{
    // The namespace qualifier is needed: without it the name would find this one-argument member
    // and hide the free function.
    return tarvelo::isInsideSetsFolder (file, host.getDefaultSetsFolder());
}

// Returns an empty file on failure and leaves the message in error for the caller to show; a
// status appears here just for a success.
juce::File SetOpenFlows::adoptSetIntoSetsFolder (const juce::File& source, juce::String& error)
{
    const auto adopted = tarvelo::adoptSetIntoSetsFolder (source, host.ensureDefaultSetsFolder(), setsRegistry, error);
    if (adopted.file != juce::File())
        host.showStatusMessage (adoptionStatusText (adopted, source));
    return adopted.file;
}

// Sorts the chosen file into one of three routes: open it where it lies after a duplicate check,
// open the file the registry already has for it, or adopt it into the Sets folder and open the
// result.
void SetOpenFlows::openChosenSetFile (const juce::File& file)
{
    using Action = ChosenSetDecision::Action;
    const auto decision = decideChosenSetFile (file, host.getDefaultSetsFolder(), setsRegistry);
    switch (decision.action)
    {
        case Action::duplicateCheck:
            openWithDuplicateCheck (file);
            return;
        case Action::openRegistered:
            // Remembered under the file that will be loaded, and before the load, because the
            // resolution looks folders up by the opened Set's path. Choosing Downloads/A.tarvelo
            // when Sets/A.tarvelo is registered remembers both Downloads and Sets, so audio lying
            // beside the chosen file can be found.
            if (host.rememberMediaSearchRoots)
                host.rememberMediaSearchRoots (decision.file, { file.getParentDirectory(), decision.file.getParentDirectory() });
            switching.loadSetFile (decision.file, true, nullptr, SetLoadRecovery::None);
            return;
        case Action::adopt:
        {
            juce::String error;
            const auto adopted = adoptSetIntoSetsFolder (file, error);
            if (adopted == juce::File())
            {
                // Adoption may fail without a text, so the file name serves as a fallback message.
                host.showStatusMessage (error.isNotEmpty() ? error : "Could not open " + file.getFileName());
                return;
            }
            if (host.rememberMediaSearchRoots)
                host.rememberMediaSearchRoots (adopted, { file.getParentDirectory(), adopted.getParentDirectory() });
            switching.loadSetFile (adopted, true, nullptr, SetLoadRecovery::None);
            return;
        }
    }
}

// Loads at once when the file has no readable identity or the match needs no question; otherwise
// the dialog's answer decides, and nothing is loaded until then.
void SetOpenFlows::openWithDuplicateCheck (const juce::File& file)
{
    if (file == juce::File())
        return;
    if (host.rememberMediaSearchRoots)
        host.rememberMediaSearchRoots (file, { file.getParentDirectory() });
    juce::String stableSetId, fingerprint, name;
    // Without an identity there is nothing to compare with the registry, so the duplicate check is
    // skipped and the load deals with the file.
    if (! SQLiteSetStore::readSetIdentity (file, stableSetId, fingerprint, name))
    {
        switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        return;
    }

    const auto match = setsRegistry.findDuplicate (file, stableSetId, fingerprint, name);
    const auto handling = duplicateHandlingFor (match);
    using Action = DuplicateHandling::Action;
    // Posted to the message queue, so the entry is appended after the current call, including the
    // load before it, has returned. The message is copied because handling is a local that is gone
    // by then.
    const auto noteLater = [safe = juce::WeakReference<SetOpenFlows> (this), message = handling.historyMessage]
    {
        juce::MessageManager::callAsync ([safe, message]
        {
            if (auto* self = safe.get())
                self->setHistory.append ("set.duplicate_detected", message, {});
        });
    };

    if (handling.action == Action::open || handling.action == Action::openAndNoteLikely)
    {
        switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None);
        if (handling.action == Action::openAndNoteLikely)
            noteLater();
        return;
    }

    // The dialog answers with an index into this list, so the order of handling.buttons must agree
    // with the 0 and 1 tested below.
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto& text : handling.buttons)
        buttons.push_back ({ text, {} });
    // The callback captures copies of file, match and handling, since it can run after this method
    // has returned.
    services.messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::warning, handling.title,
                                handling.message, std::move (buttons),
                                [safe = juce::WeakReference<SetOpenFlows> (this), file, match, handling,
                                 noteLater] (int index)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // Button 1 registers a copy in both kinds of question. Button 0 opens the existing Set or
        // restores the deleted one, depending on the action; other answers change nothing.
        if (index == 1)
        {
            self->registerAsCopy (file);
            return;
        }
        if (index != 0)
            return;
        if (handling.action == Action::askOpenExisting)
        {
            // The existing Set is loaded instead of the chosen file, so the folders are remembered
            // again under its path, with the chosen file's folder first.
            if (self->host.rememberMediaSearchRoots)
                self->host.rememberMediaSearchRoots (match.row.file, { file.getParentDirectory(),
                                                                       match.row.file.getParentDirectory() });
            self->switching.loadSetFile (match.row.file, true, nullptr, SetLoadRecovery::None);
            noteLater();
            return;
        }
        if (self->host.rememberMediaSearchRoots)
            self->host.rememberMediaSearchRoots (match.row.file, { file.getParentDirectory(),
                                                                   match.row.file.getParentDirectory() });
        self->restoreDeletedSet (match);
    });
}

// Two places record a deletion, the Set file and the registry. The file is restored first; if the
// registry then refuses, the file is marked deleted again so that the two still agree.
void SetOpenFlows::restoreDeletedSet (const SetsRegistry::DuplicateMatch& match)
{
    const auto registered = match.row.file;
    juce::String error, idInFile;
    if (! SQLiteSetStore::restoreSoftDeletedSetFile (registered, error, idInFile))
    {
        host.showStatusMessage ("Restore failed: " + error);
        return;
    }
    // The id read from the file wins over the one in the matched row, which serves when the file
    // gave none.
    if (setsRegistry.undelete (idInFile.isNotEmpty() ? idInFile : match.row.stableSetId))
    {
        switching.loadSetFile (registered, true, nullptr, SetLoadRecovery::None);
        host.refreshSidebarSetsListAsync();
        return;
    }
    juce::String rollbackError, ignored;
    if (SQLiteSetStore::softDeleteSetFile (registered, rollbackError, ignored))
        host.showStatusMessage ("Couldn't update the Set list (registry write failed). The Set was NOT restored. Try again.");
    else
        host.showStatusMessage ("Couldn't update the Set list, and couldn't roll back the restore. The list may be out of "
                           "sync until restart.");
    // Refreshed after a failed registry write too, so the list shows what is really stored.
    host.refreshSidebarSetsListAsync();
}

void SetOpenFlows::registerAsCopy (const juce::File& file)
{
    // The copy becomes the open, locked Set like any other Set: first a read
    // of its own (a file whose Set cannot be read is never changed), then its
    // lock (refused while another live instance has it); only then is the
    // previous Set left and the copy written.
    {
        // A separate store and a scratch model keep the open Set untouched while the file is
        // tested. Both end with this block, before the file is opened for writing.
        SQLiteSetStore probe;
        SetModel loaded;
        const bool opened = probe.open (file, SQLiteSetStore::OpenMode::ReadOnly);
        // A read-only open cannot update an old schema. That failure is let through, and the
        // read-write open below gets its turn.
        const bool needsUpdate = ! opened && probe.openFailureKind() == SetOpenFailure::SchemaUpdateRequired;
        if (! needsUpdate && (! opened || ! probe.loadInto (loaded)))
        {
            host.showStatusMessage (opened ? juce::String ("Could not register copy: the Set could not be read")
                                      : probe.openFailureMessage());
            return;
        }
    }

    // Kept before the store changes hands: both the way back and the release of the old lock
    // depend on it.
    const auto previous = switching.getOpenSetFile();
    // The lock is taken under the new id, although the model and the file get it later.
    const auto newId = juce::Uuid().toDashedString();
    SetLockService::AcquireResult lock;
    // A refusal here can simply return, because the previous Set is still open and its store has
    // not been touched.
    if (! switching.takeSetLock (file, newId, lock))
    {
        const bool owned = lock.status == SetLockService::LockStatus::rejected;
        showLoggedWarning (*services.messageBoxes, "Set Lock Failed",
                           "\"" + file.getFileNameWithoutExtension() + "\" is open in "
                               + (owned ? lockOwnerDisplayName (lock.owner)
                                        : "another instance (its lock could not be written: " + lock.error + ")")
                               + ". Nothing was changed.");
        return;
    }

    // The way out for failures once the previous Set has been left: it closes the half-opened
    // copy, gives up its lock and loads the previous Set again. If both are the same file the lock
    // is kept, as the reload still needs it. With no previous file, no Set is loaded.
    const auto backToPrevious = [this, previous, file] (const juce::String& text)
    {
        host.showStatusMessage (text);
        openSetStore->close();
        switching.forgetOpenedStore();
        if (! sameFile (previous, file))
            services.runtime.locks.release (file.getFullPathName());
        if (previous != juce::File())
            switching.loadSetFile (previous, false, nullptr, SetLoadRecovery::None);
    };

    // Detached while the previous store is still open; attachSetHistory() connects the history
    // again once the copy is loaded.
    setHistory.detach();
    if (host.flushCueUsage)
        host.flushCueUsage();
    host.resetPlaybackRuntimeForSetSwitch();
    if (! openSetStore->open (file, SQLiteSetStore::OpenMode::ReadWrite))
        return backToPrevious (openSetStore->openFailureMessage());
    if (! openSetStore->loadInto (setModel))
        return backToPrevious ("Could not register copy: the Set could not be read");
    switching.noteStoreOpened (file);
    switching.attachSetHistory();

    // Has to follow loadInto(), which fills the model from the file and would bring back the old
    // id, and precede save(), which writes the new one.
    setModel.stableSetId = newId;
    if (! openSetStore->save (setModel))
        return backToPrevious ("Could not register copy: " + openSetStore->lastSaveError());
    setHistory.append ("set.registered_as_copy", file.getFileName(), {});
    services.saving.reindexSetMediaUsage();
    // Released after the save has succeeded, so a failure up to that point returns to a Set whose
    // lock is still held. If the copy is the Set that was already open, releasing would drop the
    // lock just taken.
    if (previous != juce::File() && ! sameFile (previous, file))
        services.runtime.locks.release (previous.getFullPathName());

    services.activeBankIndex = 0;
    switching.refreshViewsFromModel();
    host.restoreSessionPanels();
    services.saving.markClean();
    // A failed registry write does not undo the copy, which is already saved and open; the status
    // text mentions it instead.
    const bool registered = setsRegistry.touch (setModel, file, true);
    host.showStatusMessage ("Registered " + file.getFileName() + " as new copy"
                       + (registered ? juce::String() : setListNotUpdatedText()));
    switching.recordLastSetInProfile (file);
    // Finds the folders that openWithDuplicateCheck() remembered under this same path.
    if (host.startOpenSetMediaResolutionIfNeeded)
        host.startOpenSetMediaResolutionIfNeeded (file, switching.getAppliedSetSequence());
    if (host.schedulePreloads)
        host.schedulePreloads();
    host.refreshSidebarSetsListAsync();
}

//==============================================================================
void SetOpenFlows::runSetFileLossCheck()
{
    // A missing file means nothing while a switch, a save or a re-home is under way, so the watch
    // is told to pause for those and when no Set file is open.
    const bool paused = rehoming || ! switching.isSetFileOpen() || switching.isSetSwitchInProgress()
                        || services.saving.isSaveInProgress();
    if (fileLossWatch.check (paused, switching.getOpenSetFile()))
        rehomeAfterExternalFileLoss();
}

juce::File SetOpenFlows::writeModelToNewFile (const juce::File& folder)
{
    return tarvelo::writeModelToNewFile (folder, setModel);
}

// Writes the model still in memory to a new file in the default Sets folder and opens that file in
// place of the lost one.
void SetOpenFlows::rehomeAfterExternalFileLoss()
{
    // Keeps runSetFileLossCheck() from starting a second re-home while this one runs; each way out
    // must reset it.
    rehoming = true;
    const auto lost = switching.getOpenSetFile();
    // Noted before the write, so the watch knows about this loss even when the re-home fails.
    fileLossWatch.rememberHandled (lost);
    // Read now, because the load below replaces the model's contents.
    const bool empty = setModel.carts.empty();
    juce::Logger::writeToLog ("[set-recover] external file-loss detected: " + lost.getFileName()
                              + (empty ? " (empty model)" : ""));

    const auto folder = host.ensureDefaultSetsFolder();
    const auto newFile = writeModelToNewFile (folder);
    if (newFile == juce::File())
    {
        juce::Logger::writeToLog ("[set-recover] external file-loss re-home FAILED to write a new file for "
                                  + lost.getFileName());
        // The model stays in memory and the open Set is not switched, so Save As can still keep
        // the work.
        host.showStatusMessage ("This Set's file is missing and your work couldn't be auto-saved - use Save As to keep it.");
        rehoming = false;
        return;
    }

    juce::Logger::writeToLog ("[set-recover] external file-loss re-home: " + lost.getFileName() + " -> "
                              + newFile.getFileName());
    switching.loadSetFile (newFile, false, nullptr, SetLoadRecovery::None);
    rehoming = false;
    // A Set without carts held no work to report, so it is re-homed silently. Otherwise the
    // message waits 700 ms, by which time the flows may be gone.
    if (! empty)
        juce::Timer::callAfterDelay (700, [safe = juce::WeakReference<SetOpenFlows> (this)]
        {
            if (auto* self = safe.get())
                self->host.showStatusMessage ("This Set's file was moved or deleted - your work was saved to a new Set.");
        });
}

} // namespace tarvelo
