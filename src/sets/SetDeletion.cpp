/*
 * Takes a Set out of the operator's list in steps that the caller runs one after another.
 * planSetDeleteConfirmation captures a request and the question to ask, and
 * deleteRequestStillApplies tests whether the answer may act on it. A damaged file then goes
 * through removeDamagedSetFromList; a readable one goes through beginSetDelete and, once the open
 * Set is closed, finishSetDelete. The trigger removed by beginSetDelete travels in SetDeleteStart,
 * so that finishSetDelete can put it back when the file or the registry refuses the delete.
 */
#include "sets/SetDeletion.h"

#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "runtime/SetLockService.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetLockOwnerCheck.h"
#include "sets/SetNaming.h"
#include "sets/SetTriggerStore.h"

namespace tarvelo
{
namespace
{

// The leading space lets the note be appended straight onto a finished status sentence.
constexpr const char* triggerNotRestoredNote = " Its trigger key could not be restored; re-add it in Set Settings.";

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// Puts a removed trigger back; the note a failure text carries when it
// could not be.
juce::String putTriggerBack (SetTriggerStore& triggers, const std::optional<SetTriggerBinding>& removed)
{
    // With no removed trigger the save is skipped and the answer is the empty note, the same as
    // after a successful save, so callers can append the result unconditionally.
    if (! removed.has_value() || triggers.saveSetTriggerBinding (*removed))
        return {};
    return triggerNotRestoredNote;
}

// The detailed "set.deleted" row in the deleted file itself, on a
// connection of its own; a failure is only logged.
void appendDetailedDeleteRow (const juce::File& file, const juce::String& detailsJson)
{
    SQLiteDatabase db;
    bool appended = false;
    // A missing file counts as a failed append: the existence test comes first, so open() is not
    // reached for a path without a file.
    if (file.existsAsFile() && db.open (file))
    {
        // The statement lives only inside this block and is gone before the close below, because
        // SQLite does not fully close a connection that still has a statement.
        auto insert = db.prepare ("INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                                  "VALUES (?1, ?2, ?3, datetime('now'));");
        insert.bindText (1, "set.deleted");
        insert.bindText (2, file.getFileName());
        insert.bindText (3, detailsJson);
        // An INSERT yields no row, so success is step() returning false without failed() being
        // set; step() alone cannot tell completion from an error.
        appended = insert.isValid() && ! insert.step() && ! insert.failed();
    }
    if (! appended)
        juce::Logger::writeToLog ("[set.delete] inactive detailed-history append failed for " + file.getFileName());
    db.close();
}

} // namespace

// The first matching check decides: missing file, damaged file, live lock elsewhere, last Set in
// the list, and only then the ordinary question. The request is filled along the way, so its later
// fields keep their defaults when an early check returns.
SetDeleteConfirmation planSetDeleteConfirmation (SetDeleteServices& services, const juce::File& file,
                                                 const juce::File& openSetFile, const juce::String& openSetName)
{
    SetDeleteConfirmation plan;
    auto& request = plan.request;
    request.file = file;
    if (! file.existsAsFile())
    {
        plan.kind = SetDeleteConfirmation::Kind::vanished;
        return plan;
    }

    // An empty openSetFile means that no Set is open, so it is ruled out before the paths are
    // compared.
    request.isCurrent = openSetFile != juce::File() && sameFile (file, openSetFile);
    const auto rows = services.registry.listForSidebar();
    // The open Set is not probed at all, so a request never has both isCurrent and damaged set.
    request.damaged = ! request.isCurrent && SQLiteSetStore::probeSoftDeleteState (file) == 2;

    // This branch returns before the lock and last-Set checks, so a damaged Set can be taken off
    // the list even when it is the only row.
    if (request.damaged)
    {
        // The file name is the fallback, as "Night.tarvelo" gives "Night"; a matching row with a
        // non-empty name replaces it below.
        request.displayName = file.getFileNameWithoutExtension();
        for (const auto& row : rows)
        {
            if (! sameFile (row.file, file))
                continue;
            // The row is copied into the request, so the later removal uses the id and name seen
            // when the question was asked.
            request.registryRowFound = true;
            request.registryRow = row;
            if (row.displayName.isNotEmpty())
                request.displayName = row.displayName;
            break;
        }
        plan.kind = SetDeleteConfirmation::Kind::ask;
        plan.title = "Remove damaged set from list?";
        plan.message = "Remove " + quoted (request.displayName)
                       + " from the Set list?\n\nTarvelo cannot verify this Set database, so it cannot be moved to "
                         "Recently Deleted. The .tarvelo file stays on disk and any audio files it references are "
                         "left untouched.";
        plan.confirmButton = "Remove";
        return plan;
    }

    request.displayName = setDisplayNameForFile (file, openSetFile, openSetName);

    // Nothing to ask while another instance works on the Set.
    const auto owner = findLiveOtherLockOwner (services.locks, file, services.ownInstanceId);
    if (owner.held)
    {
        plan.kind = SetDeleteConfirmation::Kind::heldElsewhere;
        plan.notice = setHeldElsewhereText (request.displayName, owner.ownerName, "deleted");
        return plan;
    }

    // The count includes the Set being deleted: one row stops here, two rows go on. beginSetDelete
    // counts again, since the list can shrink while the dialog is open.
    if (rows.size() <= 1)
    {
        plan.kind = SetDeleteConfirmation::Kind::onlySet;
        plan.title = onlySetBoxTitle;
        plan.message = onlySetBoxText;
        return plan;
    }

    plan.kind = SetDeleteConfirmation::Kind::ask;
    plan.title = request.isCurrent ? "Delete this set?" : "Delete set?";
    plan.message = juce::String (request.isCurrent ? "Close and delete " : "Delete ") + quoted (request.displayName)
                   + "?\n\nThe set is marked deleted and hidden from the list. The .tarvelo file stays on disk and "
                     "any audio files it references are left untouched. Use Recently Deleted to restore.";
    plan.confirmButton = "Delete";
    return plan;
}

bool deleteRequestStillApplies (const SetDeleteRequest& request, const juce::File& openSetFile,
                                bool setSwitchInProgress)
{
    if (setSwitchInProgress)
        return false;
    // Both directions matter. If the file was not open when asked (false) but is open now (true),
    // the values differ and the answer is dropped; the same holds for a Set that was open and no
    // longer is.
    const bool isCurrentNow = openSetFile != juce::File() && sameFile (request.file, openSetFile);
    return isCurrentNow == request.isCurrent;
}

SetDeleteStep removeDamagedSetFromList (SetDeleteServices& services, const SetDeleteRequest& request)
{
    SetDeleteStep step;
    const auto name = request.registryRowFound && request.registryRow.displayName.isNotEmpty()
                          ? request.registryRow.displayName
                          : request.displayName;
    // Without a registry row there is no id to go by: the trigger step is skipped and the registry
    // is asked to remove the row by file alone.
    const auto stableId = request.registryRowFound ? request.registryRow.stableSetId : juce::String();

    // The trigger goes first because it can be saved again if the registry refuses; a trigger that
    // cannot be cleared stops the removal before the registry is touched.
    std::optional<SetTriggerBinding> removed;
    if (stableId.isNotEmpty() && ! services.triggers.removeSetTriggerForSet (stableId, &removed))
    {
        step.status = "Couldn't clear the damaged Set's trigger key (settings write failed). The Set was NOT "
                      "removed. Try again.";
        return step;
    }

    const auto removal = services.registry.removeFromSidebar (request.file, stableId);
    if (! removal.ok)
    {
        putTriggerBack (services.triggers, removed);
        step.status = "Could not remove the damaged Set from the list. Check disk permissions and try again.";
        return step;
    }

    step.done = true;
    // The id reported by the registry wins over the one captured in the request, which serves only
    // when the registry gives none.
    step.stableSetIdForUsage = removal.stableSetId.isNotEmpty() ? removal.stableSetId : stableId;
    step.status = "Removed damaged Set " + quoted (name) + " from the list. The .tarvelo file was left on disk.";
    return step;
}

SetDeleteStart beginSetDelete (SetDeleteServices& services, const SetDeleteRequest& request,
                               const juce::String& openSetStableSetId)
{
    SetDeleteStart start;

    // Checked again here: the other instance may have opened it since.
    const auto owner = findLiveOtherLockOwner (services.locks, request.file, services.ownInstanceId);
    if (owner.held)
    {
        start.status = setHeldElsewhereText (request.displayName, owner.ownerName, "deleted");
        return start;
    }

    // The list is read afresh rather than taken from the plan. If it held two Sets when the
    // question was asked and one has gone since, the size is now 1 and the delete stops.
    if (services.registry.listForSidebar().size() <= 1)
    {
        start.status = "This is your only Set - it can't be deleted.";
        return start;
    }

    // The caller already knows the open Set's id; for any other Set it has to be read from the
    // file, and a failed read stops the delete before the trigger is touched.
    if (request.isCurrent)
    {
        start.stableSetId = openSetStableSetId;
    }
    else
    {
        juce::String fingerprint, name;
        if (! SQLiteSetStore::readSetIdentity (request.file, start.stableSetId, fingerprint, name))
        {
            start.status = "Couldn't read the Set to clear its trigger key. The Set was NOT deleted. Try again.";
            return start;
        }
    }

    // This is the last step that can refuse, so each earlier refusal leaves the trigger in place.
    // A Set without an id has no trigger to look up and simply proceeds.
    if (start.stableSetId.isNotEmpty()
        && ! services.triggers.removeSetTriggerForSet (start.stableSetId, &start.removedTrigger))
    {
        start.status = "Couldn't clear the Set's trigger key (settings write failed). The Set was NOT deleted. Try again.";
        return start;
    }

    start.proceed = true;
    return start;
}

// Requires a start whose proceed is true. The file is marked before the registry, and a failure
// undoes the completed steps in reverse: first the file mark, then the trigger.
SetDeleteFinish finishSetDelete (SetDeleteServices& services, const SetDeleteRequest& request,
                                 const SetDeleteStart& start, SetHistoryLog* openSetHistory)
{
    SetDeleteFinish finish;
    const auto& file = request.file;

    juce::String error;
    // An unset softDelete callback is treated like a failed one; error is then empty and the text
    // carries no reason in brackets.
    if (! services.marks.softDelete || ! services.marks.softDelete (file, error, finish.stableSetId))
    {
        const auto note = putTriggerBack (services.triggers, start.removedTrigger);
        finish.outcome = SetDeleteFinish::Outcome::softDeleteFailed;
        if (request.isCurrent)
        {
            // For a Set named Night and the error "disk full" this reads: Could not delete "Night"
            // (disk full). With an empty error a full stop takes the place of the brackets.
            finish.text = "Could not delete " + quoted (request.displayName)
                          + (error.isNotEmpty() ? " (" + error + ")" : juce::String (".")) + note;
            finish.reopenDeletedFile = true;
        }
        else
        {
            finish.text = "Could not delete " + request.displayName
                          + (error.isNotEmpty() ? " (" + error + ")" : juce::String()) + note;
        }
        return finish;
    }

    // The registry follows the file; when it cannot, the file goes back.
    if (finish.stableSetId.isNotEmpty() && ! services.registry.markDeleted (finish.stableSetId))
    {
        juce::String rollbackError, rollbackId;
        const bool rolledBack = services.marks.restore && services.marks.restore (file, rollbackError, rollbackId);
        // The trigger returns only if the file was restored. If the restore failed, the file still
        // counts as deleted, so the trigger stays off and the note is added only when one had been
        // removed.
        juce::String note;
        if (rolledBack)
            note = putTriggerBack (services.triggers, start.removedTrigger);
        else if (start.removedTrigger.has_value())
            note = triggerNotRestoredNote;
        finish.outcome = SetDeleteFinish::Outcome::registryFailed;
        finish.text = juce::String (rolledBack ? "Couldn't update the Set list (registry write failed). The Set was NOT "
                                                 "deleted. Try again."
                                               : "Couldn't update the Set list, and couldn't roll back the delete. The "
                                                 "list may be out of sync until restart.")
                      + note;
        // Set whether or not the rollback worked, because the open Set was closed before this
        // function ran.
        finish.reopenDeletedFile = request.isCurrent;
        return finish;
    }

    finish.outcome = SetDeleteFinish::Outcome::deleted;
    finish.text = (request.isCurrent ? "Removed " : "Deleted ") + request.displayName;
    finish.detailsJson = setDeleteDetailsJson (file, request.displayName, finish.stableSetId, request.isCurrent);
    // History rows are written here only for a Set that was not open; for the open one the caller
    // gets the same details through detailsJson.
    if (! request.isCurrent)
    {
        appendDetailedDeleteRow (file, finish.detailsJson);
        if (openSetHistory != nullptr && openSetHistory->isAttached())
            openSetHistory->append ("set.deleted_other", file.getFileName(), finish.detailsJson);
    }
    return finish;
}

juce::String setDeleteDetailsJson (const juce::File& file, const juce::String& displayName,
                                   const juce::String& stableSetId, bool wasOpenSet)
{
    // The juce::var below takes a counted reference to this object and frees it, so there is no
    // delete here. Properties keep their insertion order, which fixes the key order of the JSON.
    auto* details = new juce::DynamicObject();
    details->setProperty ("file_path", file.getFullPathName());
    details->setProperty ("file_name", file.getFileName());
    details->setProperty ("display_name", displayName);
    details->setProperty ("stable_set_id", stableSetId);
    details->setProperty ("deleted_via", wasOpenSet ? "set_settings_active" : "set_settings_remove");
    return juce::JSON::toString (juce::var (details), true);
}

juce::File nextSetAfterDelete (SetsRegistry& registry, const juce::File& deletedFile)
{
    // The deleted file is skipped explicitly because it still exists on disk, so the existence
    // test alone would accept it.
    for (const auto& row : registry.listForSidebar())
        if (! sameFile (row.file, deletedFile) && row.file.existsAsFile())
            return row.file;
    return {};
}

} // namespace tarvelo
