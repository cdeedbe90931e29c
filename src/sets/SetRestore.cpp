/*
 * Restores a deleted Set in two places that must agree, its file and its registry row. The file is
 * first checked for having become another Set, then its mark is cleared, then the registry row is
 * undeleted; if the registry refuses, the file is marked deleted again. Only when both steps
 * succeed is a details row added to the file's history.
 */
#include "sets/SetRestore.h"

#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{
namespace
{

// The restore's own row in the restored file, on a connection of its own;
// a failure is only logged: the restore stands.
void appendRestoreDetailsRow (const juce::File& file, const juce::String& detailsJson)
{
    SQLiteDatabase db;
    bool appended = false;
    if (file.existsAsFile() && db.open (file))
    {
        // The file name and JSON are bound as parameters, so quotes in them cannot break the
        // statement. SQLite's datetime('now') gives the time in UTC.
        auto insert = db.prepare ("INSERT INTO set_history_logs (event_type, event_message, details_json, created_at) "
                                  "VALUES ('set.restored', ?1, ?2, datetime('now'));");
        insert.bindText (1, file.getFileName());
        insert.bindText (2, detailsJson);
        // An INSERT yields no row, so step() returning false is the expected end; failed() then
        // tells a finished insert from an error.
        appended = insert.isValid() && ! insert.step() && ! insert.failed();
    }
    if (! appended)
        juce::Logger::writeToLog ("[restore] set.restored history append failed for " + file.getFileName());
    db.close();
}

} // namespace

juce::String setRestoreDetailsJson (const juce::File& file, const juce::String& stableSetId)
{
    // The var built below takes over this reference-counted object, so it needs no delete.
    auto* details = new juce::DynamicObject();
    details->setProperty ("restored_via", "recently_deleted_ui");
    details->setProperty ("file_path", file.getFullPathName());
    details->setProperty ("stable_set_id", stableSetId);
    return juce::JSON::toString (juce::var (details), true);
}

SetRestoreResult restoreDeletedSet (SetsRegistry& registry, const juce::String& stableSetId, const juce::File& file,
                                    const SetFileMarks& marks)
{
    SetRestoreResult result;

    // The file may since have been replaced by another Set (Save As onto its
    // name): restoring would undelete that Set's row, not the one asked
    // for, and write into a Set that is not deleted. Nothing is written then.
    {
        juce::String idNow, fingerprint, name;
        // Refusal needs every condition to hold. Listed under A, a file that now stores B and
        // probes as 0 is refused; if B is itself marked deleted, the restore goes on and uses B's
        // id for the registry.
        if (stableSetId.isNotEmpty() && SQLiteSetStore::readSetIdentity (file, idNow, fingerprint, name)
            && idNow.isNotEmpty() && idNow != stableSetId
            && SQLiteSetStore::probeSoftDeleteState (file) == 0)
        {
            result.outcome = SetRestoreResult::Outcome::fileFailed;
            result.status = "Could not restore Set: " + file.getFullPathName()
                            + " now holds another Set, so the deleted one cannot be restored from it.";
            juce::Logger::writeToLog ("[restore] refused: " + file.getFullPathName() + " holds Set " + idNow
                                      + ", not the deleted " + stableSetId);
            return result;
        }
    }

    juce::String error, idInFile;
    // A marks object without a restore function ends here too, before the registry is touched.
    if (! marks.restore || ! marks.restore (file, error, idInFile))
    {
        result.outcome = SetRestoreResult::Outcome::fileFailed;
        result.status = "Could not restore Set: " + error;
        return result;
    }

    // From here on this one id serves the registry call, the details row and the caller.
    result.stableSetId = idInFile.isNotEmpty() ? idInFile : stableSetId;
    if (! registry.undelete (result.stableSetId))
    {
        juce::String rollbackError, rollbackId;
        // A missing softDelete function counts as a failed rollback and selects the second text;
        // the outcome is registryFailed either way.
        const bool rolledBack = marks.softDelete && marks.softDelete (file, rollbackError, rollbackId);
        result.outcome = SetRestoreResult::Outcome::registryFailed;
        result.status = rolledBack ? "Couldn't update the Set list (registry write failed). The Set was NOT restored. "
                                     "Try again."
                                   : "Couldn't update the Set list, and couldn't roll back the restore. The list may "
                                     "be out of sync until restart.";
        return result;
    }

    // Written last, so a restore that was rolled back gets no details row. A failure here does not
    // change the outcome.
    appendRestoreDetailsRow (file, setRestoreDetailsJson (file, result.stableSetId));
    result.outcome = SetRestoreResult::Outcome::restored;
    result.status = "Restored " + file.getFileName();
    return result;
}

} // namespace tarvelo
