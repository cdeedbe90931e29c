// SetSaveFlows: Save, Save As, drafts and their promotion, and the Set
// Settings dialog's save of the open Set. Every write of
// the open Set into its own file checks first that the file is still the one
// under its path and that this instance still owns its lock; Save As never
// writes into an existing file (sets/SetSaveAs.h). Every operation that may
// ask or take several steps hands its outcome to a continuation, called at
// most once, with true only when the Set was written or had nothing to write.
#include "app/sets/SetSaveFlows.h"

#include "app/sets/SetReadOnlyFlows.h"
#include "app/sets/SetSwitchFlows.h"
#include "model/SameFile.h"
#include "model/SetFileAccess.h"
#include "sets/DuplicatePrompts.h"
#include "sets/SaveSetAsDialog.h"
#include "sets/SetDrafts.h"
#include "sets/SetFileNames.h"
#include "sets/SetSaveAs.h"
#include "ui/widgets/ConfirmDialog.h"

namespace tarvelo
{
namespace
{
// A continuation that runs at most once, whichever step reaches it first.
std::function<void (bool)> once (std::function<void (bool)> continuation)
{
    // The flag sits behind a shared_ptr because std::function copies its target: a flow hands the
    // same `done` to its proceed and its cancel branch, and all copies must see that one has run.
    // The first call turns it from false to true and passes `ok` on; a later call finds true and
    // returns, whatever its argument.
    auto finished = std::make_shared<bool> (false);
    return [finished, continuation = std::move (continuation)] (bool ok)
    {
        // The flag is set before the continuation runs, so a continuation that reaches this
        // wrapper again from inside itself is stopped as well.
        if (std::exchange (*finished, true))
            return;
        // An empty continuation is allowed: saveSet() and saveSetAs() pass {} because nobody waits
        // for their outcome.
        if (continuation)
            continuation (ok);
    };
}

juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace

//==============================================================================
void SetSaveFlows::saveSet()
{
    // The explicit save takes the place of the pending auto-save, which would otherwise fire while
    // a dialog opened below is still up.
    autoSaveTimer.stopTimer();
    saveSetThen ({});
}

void SetSaveFlows::saveSetAs()
{
    saveSetAsThen ({});
}

// The checks run from cheap to costly and each ends the flow: switch in progress, draft, lock and
// mode as last known, no file yet, file gone from its path, lock file re-read. Only then is the
// content compared and written. Each branch either calls `done` itself or hands it to exactly one
// further flow, so a new early return must do the same or the caller waits for an answer that
// never comes.
void SetSaveFlows::saveSetThen (std::function<void (bool)> continuation)
{
    auto done = once (std::move (continuation));

    // Between the two steps of a Set switch the store already points at the
    // next file while the model still holds the outgoing Set.
    if (switching.isSetSwitchInProgress())
    {
        host.showStatusMessage ("A Set is opening - save when it has opened.");
        done (false);
        return;
    }

    const auto file = switching.getOpenSetFile();

    // Tested before the lock and mode checks, so a draft goes to Save As whatever the instance
    // status says. `done` gets wrapped by once() a second time there, which changes nothing.
    if (file != juce::File() && isDraftSetFile (file))
    {
        saveSetAsThen (done);
        return;
    }

    const auto status = instanceStatus.getStatus();
    // Tested before the mode so that the operator is told who took the lock over, not just that
    // the Set is read-only. Both refusals point to Save As, which does not pass through these
    // status checks.
    if (status.lockState == InstanceLockState::takenOver)
    {
        showLoggedWarning (*messageBoxes, "Save Disabled",
                           "This instance no longer owns the Set lock (it was taken over by "
                               + lockOwnerDisplayName (status.lockOwnerName, status.lockOwnerNumber)
                               + "). Save is disabled.\n\nUse Save As to write the current state to a new Set file.");
        done (false);
        return;
    }
    if (status.mode == InstanceMode::readOnly || status.mode == InstanceMode::playbackOnly)
    {
        const bool readOnly = status.mode == InstanceMode::readOnly;
        if (readOnly)
            runtime.coordinationLog.logSaveBlockedReadOnly (file.getFullPathName());
        else
            runtime.coordinationLog.logSaveBlockedPlaybackOnly (file.getFullPathName());
        // Read-only with no owner: the file itself cannot be written.
        const bool ownerKnown = status.lockOwnerName.isNotEmpty() || status.lockOwnerNumber > 0 || status.lockOwnerPid > 0;
        // Any one sign of an owner is enough: an empty name, number 0 and a pid of 4711 still give
        // the "another Tarvelo instance" text. With all three unset the file itself is named as
        // the reason. In playback-only mode the owner is not looked at.
        showLoggedWarning (*messageBoxes, "Save Disabled",
                        juce::String (! readOnly   ? "This instance is playback-only."
                                      : ownerKnown ? "This Set is open read-only because another Tarvelo instance owns "
                                                     "the read-write lock."
                                                   : "This Set is open read-only because its file cannot be written.")
                            + "\n\nUse Save As to write the current state to a new Set file.");
        done (false);
        return;
    }

    // No Set file is open, so there is no in-place write to make and the platform's own file
    // dialog is used instead of the Save Set As window. Everything below this block can rely on
    // `file` naming something.
    if (file == juce::File())
    {
        platform::FileChoosers::Request request;
        request.title = "Save Tarvelo set";
        request.initialLocation = documentsFolder().getChildFile ("Tarvelo.tarvelo");
        request.patterns = "*.tarvelo";
        request.saveMode = true;
        request.warnAboutOverwrite = true;
        // The answer may come after this object is gone. The callback therefore holds a weak
        // reference and its own copy of `done`, and still answers false when the object no longer
        // exists.
        fileChoosers->choose (request, [safe = juce::WeakReference<SetSaveFlows> (this), done] (const juce::File& chosen)
        {
            auto* self = safe.get();
            if (self == nullptr || chosen == juce::File())
            {
                done (false);
                return;
            }
            // The platform dialog asked about the name it returned only; the
            // file written may be another one (".tarvelo" added).
            self->askBeforeReplacingSetFile (saveAsTargetFile (chosen), chosen, [safe, chosen, done]
            {
                // The weak reference is tested again because another question may have been open
                // since the last test. The name stays empty: this dialog returns a path and no Set
                // name.
                if (auto* later = safe.get())
                    later->saveSetAsCommit (chosen, {}, done);
                else
                    done (false);
            },
            [safe, done]
            {
                if (auto* later = safe.get())
                    later->host.showStatusMessage ("Save canceled");
                done (false);
            });
        });
        return;
    }

    // The path no longer names the open file (deleted or replaced from
    // outside): a write would land in a file nobody can see. Nothing is
    // written; the Set stays modified and goes to a new file instead.
    if (! switching.openSetFileStillOnDisk())
    {
        juce::Logger::writeToLog ("[save] " + file.getFullPathName()
                                  + " no longer names the open file; Save goes to Save As");
        host.showStatusMessage ("This Set's file was moved or deleted - choose where to save it.");
        saveSetAsThen (done);
        return;
    }
    // The status read further up is only what was last noticed; this re-reads the lock file. It
    // stands after the branches that leave for another flow and before both writes below, so the
    // name-only write is covered too.
    if (! confirmOpenSetLockBeforeWrite())
    {
        done (false);
        return;
    }

    const auto name = switching.setDisplayNameForFile (file);
    // contentFingerprint stands for the content as last stored. Equal with a clean name means
    // nothing to write; equal with a dirty name writes the name alone; different content writes
    // the whole Set, and writeOpenSetInPlace then clears the name's dirty flag as well.
    if (setModel.computeContentFingerprint() == setModel.contentFingerprint)
    {
        if (! setModel.displayNameDirty)
        {
            // The modified mark can be set while the content matches, for instance after an edit
            // that was taken back. It is cleared here, and the outcome is true so that a caller
            // waiting to leave the Set can go on.
            markClean();
            host.showStatusMessage ("No changes to save");
            done (true);
            return;
        }
        // Only the name changed: the name alone is written.
        juce::String error;
        // When this fails, displayNameDirty and the modified mark both stay set, so the next Save
        // comes back to this branch and tries the name again.
        if (! openSetStore->setDisplayName (setModel.setId, setModel.displayName, error))
        {
            host.showStatusMessage ("Could not save Set name" + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
            done (false);
            return;
        }
        // contentFingerprint needs no update here, since the comparison above has just found it
        // equal to the model's content.
        setModel.displayNameDirty = false;
        host.saveSessionState();
        markClean();
        reindexSetMediaUsage();
        // The Set file is what counts; the registry only mirrors it. A failed mirror is logged and
        // added to the status text, but the save still reports true. Starting from true keeps a
        // Set without a stable id, which is not mirrored at all, from showing that warning.
        bool mirrored = true;
        if (setModel.stableSetId.isNotEmpty() && ! isDraftSetFile (file))
        {
            mirrored = setsRegistry.setDisplayName (setModel.stableSetId, setModel.displayName);
            if (! mirrored)
                juce::Logger::writeToLog ("[rename] registry display-name mirror failed for " + file.getFileName());
        }
        host.showStatusMessage ("Saved " + name + (mirrored ? juce::String() : setListNotUpdatedText()));
        done (true);
        return;
    }

    if (! writeOpenSetInPlace (file, name))
    {
        done (false);
        return;
    }
    // Handled like the name mirror above: the file is already written, so a registry failure
    // changes the message and not the outcome.
    bool touched = true;
    if (! isDraftSetFile (file))
    {
        touched = setsRegistry.touch (setModel, file, false);
        if (! touched)
            juce::Logger::writeToLog ("[save] registry touchOnSave mirror failed for " + file.getFileName());
    }
    host.showStatusMessage ("Saved " + name + (touched ? juce::String() : setListNotUpdatedText()));
    done (true);
}

void SetSaveFlows::saveSetAsThen (std::function<void (bool)> continuation)
{
    autoSaveTimer.stopTimer();
    auto done = once (std::move (continuation));
    // Read before the dialog opens and captured by the callback, so the answer is applied to the
    // draft the question was asked about.
    const auto previous = switching.getOpenSetFile();
    const bool isDraft = previous != juce::File() && isDraftSetFile (previous);

    juce::String name;
    juce::File folder;
    // The suggestion depends on what is open. A draft keeps its name, or "Untitled", and is
    // offered the documents folder instead of the drafts folder. A saved Set "Show" becomes "Show
    // copy" beside the original, with the file name standing in when the display name is empty.
    // With nothing open it is "Untitled Set" in documents.
    if (isDraft)
    {
        name = setModel.displayName.isNotEmpty() ? setModel.displayName : juce::String ("Untitled");
        folder = documentsFolder();
    }
    else if (previous != juce::File())
    {
        name = (setModel.displayName.isNotEmpty() ? setModel.displayName : previous.getFileNameWithoutExtension())
               + " copy";
        folder = previous.getParentDirectory();
    }
    else
    {
        name = "Untitled Set";
        folder = documentsFolder();
    }

    showSaveSetAsDialog (name, folder, [safe = juce::WeakReference<SetSaveFlows> (this), done, isDraft, previous]
                                (const SaveSetAsDialog::Result& result)
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            done (false);
            return;
        }
        // A name of blanks only counts as cancelled too: "   " trims to an empty string.
        if (result.file == juce::File() || result.name.trim().isEmpty())
        {
            self->host.showStatusMessage ("Save canceled");
            done (false);
            return;
        }
        // An empty File as the draft argument means a plain Save As; a real one makes the commit a
        // promotion of that draft.
        self->confirmSaveAsTarget (result, isDraft ? previous : juce::File(), done);
    });
}

void SetSaveFlows::showSaveSetAsDialog (const juce::String& name, const juce::File& folder,
                                        std::function<void (const SaveSetAsDialog::Result&)> onResult)
{
    if (saveAsPrompt)
    {
        // The replacement prompt takes over the whole dialog step, so it must call onResult
        // itself, with an empty file to stand for Cancel.
        saveAsPrompt (name, folder, std::move (onResult));
        return;
    }
    launchThemedDialog (host.dialogParent(), "Save Set As",
                        std::make_unique<SaveSetAsDialog> (name, folder, fileChoosers.get(), std::move (onResult)));
}

void SetSaveFlows::confirmSaveAsTarget (const SaveSetAsDialog::Result& result, const juce::File& draft,
                                        std::function<void (bool)> done)
{
    // The questions are about this derived name, while the commit gets result.file and
    // commitSaveAsHere derives the target from it again. Both must go through saveAsTargetFile, or
    // the operator would be asked about one file and another would be written.
    const auto target = saveAsTargetFile (result.file);
    // commit and cancelled capture by value because they may run long after this function has
    // returned. Exactly one of them is meant to run, and each calls `done` or passes it on.
    const auto commit = [safe = juce::WeakReference<SetSaveFlows> (this), result, draft, done]
    {
        auto* self = safe.get();
        if (self == nullptr)
            done (false);
        else if (draft != juce::File())
            self->promoteDraftViaCommit (result.file, result.name, draft, done);
        else
            self->saveSetAsCommit (result.file, result.name, done);
    };
    const auto cancelled = [safe = juce::WeakReference<SetSaveFlows> (this), done]
    {
        if (auto* self = safe.get())
            self->host.showStatusMessage ("Save canceled");
        done (false);
    };

    // Questions, in turn: replacing another Set file (unless the platform
    // dialog already asked), then a name another registered Set has.
    auto askName = [safe = juce::WeakReference<SetSaveFlows> (this), result, target, draft, commit, cancelled]
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            // With the object gone, cancelled() shows nothing and only answers false.
            cancelled();
            return;
        }
        // Only a copy is checked against the names of registered Sets; a promotion goes straight
        // to the commit.
        if (draft == juce::File())
        {
            const auto warning = duplicateSetNameWarning (
                self->setsRegistry.findDuplicate (target, {}, {}, result.name.trim()), target);
            if (warning.isNotEmpty())
            {
                // Only index 0, "Save as New Copy", commits. Any other index cancels, so the order
                // of the buttons in the list matters.
                self->messageBoxes->ask (dialogParentOf (self->host.dialogParent), CustomConfirmDialog::warning,
                                         "Duplicate Set Name", warning, { { "Save as New Copy", {} }, { "Cancel", {} } },
                                         [commit, cancelled] (int index) { index == 0 ? commit() : cancelled(); });
                return;
            }
        }
        commit();
    };

    // askName is handed over as the proceed step, so the duplicate-name question comes up only
    // after the target has been accepted. If the platform dialog confirmed a replacement, the name
    // it confirmed is passed, not the derived target, so the two can be compared.
    askBeforeReplacingSetFile (target, result.overwriteConfirmed ? result.file : juce::File(), askName, cancelled);
}

void SetSaveFlows::askBeforeReplacingSetFile (const juce::File& target, const juce::File& confirmed,
                                              std::function<void()> proceed, std::function<void()> cancelled)
{
    // The open Set's own file and a file held here or by another live
    // instance are refused before anything is asked: no answer makes them a
    // place for a copy.
    if (const auto refusal = duplicateTargetRefusal (target, switching.getOpenSetFile(), runtime.locks,
                                                     runtime.identity.instanceId);
        refusal.refused())
    {
        showLoggedWarning (*messageBoxes, refusal.title, refusal.message);
        cancelled();
        return;
    }
    // Only the exact name the operator confirmed counts: "Show" confirmed in
    // the platform dialog says nothing about "Show.tarvelo".
    const bool confirmedThisFile = confirmed != juce::File() && confirmed.getFullPathName() == target.getFullPathName();
    // A free name, or an existing file confirmed under exactly this full path, runs proceed at
    // once, before this function returns. Confirming "Show.tarvelo" is enough for "Show.tarvelo";
    // confirming "Show" still leads to the question if "Show.tarvelo" exists.
    if (! target.exists() || confirmedThisFile)
    {
        proceed();
        return;
    }
    messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::warning, "Replace Set File?",
                       "\"" + target.getFileName() + "\" already exists in " + target.getParentDirectory().getFullPathName()
                           + ".\n\nReplacing it throws away the Set it holds.",
                       { { "Replace", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } },
                       [proceed = std::move (proceed), cancelled = std::move (cancelled)] (int index)
                       { index == 0 ? proceed() : cancelled(); });
}

// Asks nothing about replacing a file, so the callers above settle that first. The write comes
// before the lock handling here: once the file is written the outcome is true, even if this
// instance then loses the right to edit it.
void SetSaveFlows::saveSetAsCommit (const juce::File& chosen, const juce::String& name,
                                    std::function<void (bool)> continuation)
{
    auto done = once (std::move (continuation));
    const auto result = commitSaveAsHere (chosen, name);
    if (! result.saved())
    {
        done (false);
        return;
    }

    SetLockService::AcquireResult lock;
    // The old file's lock is let go only after the new file's lock is held. When both paths name
    // the same file nothing is released, since that would drop the lock just taken.
    if (switching.takeSetLock (result.file, setModel.stableSetId, lock))
    {
        if (result.previousFile != juce::File() && ! sameFile (result.previousFile, result.file))
            runtime.locks.release (result.previousFile.getFullPathName());
    }
    else
    {
        // Taken over between the write and now: the file is saved, this
        // instance may no longer edit it.
        const bool owned = lock.status == SetLockService::LockStatus::rejected;
        // The owner goes into the status because saveSetThen later words its refusal from it. If
        // the lock failed without an owner, the name stays empty and the number 0, so neither
        // makes the refusal speak of another instance.
        instanceStatus.setStatus (withoutSetLock (instanceStatus.getStatus(), InstanceMode::readOnly, LockMode::none,
                                                  InstanceLockState::none,
                                                  owned ? lock.owner.instanceName : juce::String(),
                                                  owned ? lock.owner.instanceNumber : 0));
        host.applyEditLockToEditor();
        const auto owner = owned ? lockOwnerDisplayName (lock.owner) : juce::String ("another instance");
        juce::Logger::writeToLog ("P/O-FIX-3 Save As: destination lock not acquired ("
                                  + (owned ? "owned by " + owner : "io: " + lock.error)
                                  + ") - file saved, editing disabled");
        // Shown after commitSaveAsHere's plain "Saved Set" message, so the last thing the operator
        // reads is that editing is now disabled.
        host.showStatusMessage ("Saved \"" + result.file.getFileNameWithoutExtension() + "\" but "
                           + (owned ? owner + " owns it - editing is disabled"
                                    : juce::String ("its lock could not be written - editing is disabled")));
    }
    done (true);
}

SaveAsResult SetSaveFlows::commitSaveAsHere (const juce::File& chosen, const juce::String& name)
{
    const auto target = saveAsTargetFile (chosen);
    host.showStatusMessage ("Saving Set As...");
    switching.cancelSetLoad();

    // While this is true, the rules in mayWriteOpenSetInPlace keep an auto-save from writing. It
    // must be reset before any of the returns below, or auto-save would stay blocked.
    saveInProgress = true;
    // The services hold the store object itself, not the pointer to it, so openSetStore must not
    // be null here and must not be replaced during the commit.
    SaveAsServices saveAsServices { *openSetStore, setModel, setHistory, setsRegistry, runtime.locks };
    const auto result = commitSaveAs (saveAsServices, target, name);
    saveInProgress = false;
    // Runs before the outcome is examined, and so after a failure too: the commit works on the
    // open store itself, and the switching side has to be told which file that store is on now.
    switching.noteStoreOpened (switching.getOpenSetFile());

    // A refused lock gets a message box naming the owner; other failures only reach the status
    // line. In each case the unsaved result is returned, and saveSetAsCommit turns it into false.
    if (result.outcome == SaveAsResult::Outcome::lockRefused)
    {
        juce::Logger::writeToLog ("[save] Save As refused: " + target.getFullPathName() + " is locked by "
                                  + lockOwnerDisplayName (result.lock.owner));
        showLoggedWarning (*messageBoxes, "Set Lock Failed",
                           saveAsLockRefusedText (target, lockOwnerDisplayName (result.lock.owner)));
        return result;
    }
    if (! result.saved())
    {
        host.showStatusMessage (result.error);
        return result;
    }

    settleOnWrittenFile (result.file);
    host.showStatusMessage ("Saved Set \"" + (setModel.displayName.isNotEmpty() ? setModel.displayName : result.file.getFileName())
                       + "\"" + (result.registryTouched ? juce::String() : setListNotUpdatedText()));
    return result;
}

void SetSaveFlows::saveOpenSetBeforeDelete (std::function<void (bool)> done)
{
    const auto file = switching.getOpenSetFile();
    // A Set with a file of its own takes the full Save with all its checks. A draft would be sent
    // to Save As there, so it is written in place below, without comparing fingerprints first.
    if (! isDraftSetFile (file))
    {
        saveSetThen (std::move (done));
        return;
    }
    if (! confirmOpenSetLockBeforeWrite())
    {
        done (false);
        return;
    }
    // Called directly and not through once(), so `done` must not be empty: calling an empty
    // std::function throws.
    done (writeOpenSetInPlace (file, switching.setDisplayNameForFile (file)));
}

// Callers confirm the lock first; it is not checked again here. The store writes to the file it
// has open, while `file` and `name` only feed the messages and the history, so they must describe
// that same file.
bool SetSaveFlows::writeOpenSetInPlace (const juce::File& file, const juce::String& name)
{
    saveInProgress = true;
    const bool saved = openSetStore->save (setModel);
    saveInProgress = false;
    if (! saved)
    {
        juce::Logger::writeToLog ("[save] " + file.getFileName() + " not saved: " + openSetStore->lastSaveError());
        // The file and why, as the file system tells it (a read-only file
        // system, a full disk) or else as the store does (a lock).
        const auto why = setFileWriteFailureText (file, openSetStore->lastSaveError()).trimCharactersAtEnd (".");
        // The reason is fitted into one sentence: its final full stop was trimmed above, its first
        // letter is raised and one full stop is added, so "disk is full." ends up as "Disk is
        // full."
        host.showStatusMessage ("Could not save " + name + " (the changes are still unsaved). "
                                + why.substring (0, 1).toUpperCase() + why.substring (1) + ".");
        return false;
    }
    // Reached only after a successful write. On failure the return above leaves the name flag and
    // the modified mark set, so a later save tries everything again.
    setModel.displayNameDirty = false;
    host.saveSessionState();
    markClean();
    reindexSetMediaUsage();
    setHistory.append ("set.saved", file.getFileName(), {});
    return true;
}

//==============================================================================
void SetSaveFlows::saveSetSettings()
{
    // Silent where the Set may not be written: the dialog's guard has
    // already spoken, and a Save of the Set trigger alone ends here.
    if (! switching.isSetFileOpen() || openSetStore->openMode() == SQLiteSetStore::OpenMode::ReadOnly
        || ! services.readOnly.isSetWritable())
        return;
    // A switch may have pointed the store at the next Set; a file deleted
    // or replaced from outside would take the write where nobody sees it.
    // The edits stay in the model, the Set stays modified.
    if (switching.isSetSwitchInProgress() || ! switching.openSetFileStillOnDisk())
    {
        juce::Logger::writeToLog ("[save] Set Settings save skipped: the open Set's file is not in place");
        return;
    }
    if (! confirmOpenSetLockBeforeWrite())
        return;

    // Unlike saveSetThen, this writes the whole Set without comparing fingerprints, writes a draft
    // in place instead of asking where to put it, and has no continuation to answer.
    const auto file = openSetStore->file();
    // Stopped only after all the checks have passed, so a save skipped above leaves a pending
    // auto-save running.
    autoSaveTimer.stopTimer();
    saveInProgress = true;
    host.showStatusMessage ("Saving...");
    const bool saved = openSetStore->save (setModel);
    saveInProgress = false;
    if (! saved)
    {
        // The store's own account of the failure: the connection's last
        // message may already read "not an error" after the rollback.
        host.showStatusMessage ("Save failed: " + openSetStore->lastSaveError());
        return;
    }

    host.saveSessionState();
    setModel.displayNameDirty = false;
    markClean();
    reindexSetMediaUsage();
    // A draft is not touched in the registry and keeps true, so it gets no warning about the Set
    // list.
    bool listed = true;
    if (! isDraftSetFile (file))
    {
        listed = setsRegistry.touch (setModel, file, false);
        if (! listed)
            juce::Logger::writeToLog ("[save] registry touchOnSave mirror failed for " + file.getFileName());
    }
    setHistory.append ("set.saved", file.getFullPathName(), {});
    host.showStatusMessage (withSetListUpdateWarning ("Saved " + switching.setDisplayNameForFile (file), listed));
}

// Both callers get here only after result.saved(). Calling it after a failure would clear the
// modified mark and record a last Set for a write that did not happen.
void SetSaveFlows::settleOnWrittenFile (const juce::File& file)
{
    switching.recordLastSetInProfile (file);
    host.saveSessionState();
    switching.refreshViewsFromModel();
    setModel.displayNameDirty = false;
    markClean();
    reindexSetMediaUsage();
}

//==============================================================================
void SetSaveFlows::promoteDraftViaCommit (const juce::File& target, const juce::String& name, const juce::File& draft,
                                          std::function<void (bool)> continuation)
{
    auto done = once (std::move (continuation));
    host.showStatusMessage ("Saving Set As...");
    switching.cancelSetLoad();

    saveInProgress = true;
    SaveAsServices saveAsServices { *openSetStore, setModel, setHistory, setsRegistry, runtime.locks };
    const auto result = promoteDraft (saveAsServices, target, name, draft, draftsFolder());
    saveInProgress = false;
    switching.noteStoreOpened (switching.getOpenSetFile());

    // The outcome is taken apart only for the wording: a refused lock names its owner in the
    // status line, without the message box a plain Save As shows. Either way the caller gets false
    // and none of the settling below happens.
    if (! result.saved())
    {
        if (result.outcome == SaveAsResult::Outcome::lockRefused)
        {
            juce::Logger::writeToLog (juce::String::fromUTF8 ("NS2D.1 promote: destination lock not acquired (")
                                      + result.error + juce::String::fromUTF8 (") \xe2\x80\x94 draft kept as active"));
            host.showStatusMessage ("\"" + saveAsTargetFile (target).getFileNameWithoutExtension() + "\" is locked by "
                               + lockOwnerDisplayName (result.lock.owner)
                               + juce::String::fromUTF8 (" \xe2\x80\x94 kept editing the draft"));
        }
        else
        {
            host.showStatusMessage (result.error);
            host.showStatusMessage (juce::String::fromUTF8 ("Promote failed \xe2\x80\x94 draft kept"));
        }
        done (false);
        return;
    }

    SetLockService::AcquireResult lock;
    switching.takeSetLock (result.file, setModel.stableSetId, lock);
    settleOnWrittenFile (result.file);
    host.refreshSidebarSetsListAsync();
    host.showStatusMessage ("Promoted draft to \""
                       + (setModel.displayName.isNotEmpty() ? setModel.displayName
                                                            : result.file.getFileNameWithoutExtension())
                       + "\"");
    done (true);
}

void SetSaveFlows::newSetAsDraft()
{
    // The question first; its continuation creates the draft directly (no
    // second check, which would ask again after "Discard").
    if (setModified)
    {
        // The continuation may run later or never: after Cancel no draft is created and the open
        // Set stays as it is.
        confirmDiscardCurrent ([safe = juce::WeakReference<SetSaveFlows> (this)]
        {
            if (auto* self = safe.get())
                self->createAndOpenDraft();
        });
        return;
    }
    createAndOpenDraft();
}

// Everything that can fail, creating the file and locking it, comes first. Until the history is
// detached the open Set, its store and its lock are untouched, so an early return leaves the
// operator where they were.
void SetSaveFlows::createAndOpenDraft()
{
    juce::String error;
    auto created = createDraftFile (draftsFolder(), error);
    if (created.store == nullptr)
    {
        host.showStatusMessage (error.isNotEmpty() ? error : juce::String ("Could not create draft"));
        return;
    }
    const auto lock = runtime.locks.acquire (created.file.getFullPathName(), created.stableSetId, LockMode::readWrite);
    if (lock.status == SetLockService::LockStatus::rejected || lock.status == SetLockService::LockStatus::error)
    {
        // The store is closed before its file is deleted, as an open database connection can keep
        // the file from being removed on some platforms.
        created.store->close();
        created.file.deleteFile();
        host.showStatusMessage ("Could not lock the new draft: " + lock.error);
        return;
    }

    // Must be read before noteStoreOpened below makes the draft the open file; afterwards the old
    // path, needed to release its lock, could no longer be asked for.
    const auto previous = switching.getOpenSetFile();
    // The history and the cue usage are dealt with while the old store still exists, because the
    // move below destroys it. The history is attached again only once the new store is in place
    // and noted.
    setHistory.detach();
    if (host.flushCueUsage)
        host.flushCueUsage();
    host.resetPlaybackRuntimeForSetSwitch();
    openSetStore = std::move (created.store); // the previous store closes with its object
    switching.noteStoreOpened (created.file);
    switching.attachSetHistory();
    if (previous != juce::File() && ! sameFile (previous, created.file))
        runtime.locks.release (previous.getFullPathName());

    setModel.resetToNewSet();
    setModel.stableSetId = created.stableSetId;
    setModel.displayName = created.displayName;
    setModel.displayNameDirty = false;
    // Taken last, after the reset and the new identity, so the baseline is the empty draft itself
    // and the first real edit makes the fingerprints differ.
    setModel.contentFingerprint = setModel.computeContentFingerprint();

    runtime.sessionStore.setOpenSet (created.file, created.stableSetId, InstanceMode::normal);
    // The previous Set may have left a read-only or taken-over status behind. This instance has
    // just acquired the draft's lock, so the status is set back to normal mode and owner.
    instanceStatus.setStatus (
        asSetLockOwner (instanceStatus.getStatus(), InstanceMode::normal, InstanceLockState::owner, false));

    // Set before the views are refreshed, so they do not draw the new Set with a bank index left
    // over from the previous one.
    services.activeBankIndex = 0;
    switching.refreshViewsFromModel();
    markClean();
    if (host.schedulePreloads != nullptr)
        host.schedulePreloads();
    host.refreshSidebarSetsListAsync();
    host.showStatusMessage ("New draft");
}

void SetSaveFlows::sweepOrphanDrafts()
{
    // The tarvelo:: prefix is needed: inside this member the plain name finds the member itself,
    // which hides the free function of the same name.
    tarvelo::sweepOrphanDrafts (draftsFolder(), switching.getOpenSetFile(), runtime.locks, juce::Time::getCurrentTime(),
                                [] (const juce::String& line) { juce::Logger::writeToLog (line); });
}

} // namespace tarvelo
