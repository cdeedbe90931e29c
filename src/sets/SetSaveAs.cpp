#include "sets/SetSaveAs.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetFileAccess.h"
#include "model/SetModel.h"
#include "model/SetSaveStamps.h"
#include "platform/AtomicRename.h"
#include "sets/SetFileNames.h"
#include "sets/SetFileWork.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{
namespace
{
// The model's identity before Save As gave it a new one.
struct IdentityBackup
{
    explicit IdentityBackup (const SetModel& model)
        : stamps { model.stableSetId, model.contentFingerprint, model.lastFingerprintedAt, model.banks },
          displayName (model.displayName),
          displayNameDirty (model.displayNameDirty)
    {
    }

    void restore (SetModel& model) const
    {
        publishSaveStamps (model, stamps);
        model.displayName = displayName;
        model.displayNameDirty = displayNameDirty;
    }

    SetSaveStamps stamps;
    juce::String displayName;
    bool displayNameDirty;
};

// Writes the model into a fresh working file beside `target` and checks it
// reads back as the Set just written. The working file is closed and
// self-contained on true. A write that fails names the target with the
// reason the file system gives (a read-only file system, a full disk, no
// permission), else the store's own.
bool writeWorkingCopy (SetModel& model, const juce::File& working, const juce::File& target, juce::String& error)
{
    deleteSetFileAndSideFiles (working);
    const auto failedWrite = [&] (const juce::String& storeText)
    {
        auto reason = setFileWriteFailureReason (working);
        if (reason.isEmpty())
            reason = storeText.replace ("\n", " ");
        return "could not write " + target.getFullPathName() + ": " + reason;
    };
    SQLiteSetStore scratch;
    if (! scratch.open (working, SQLiteSetStore::OpenMode::ReadWrite))
    {
        error = failedWrite (scratch.openFailureMessage());
        return false;
    }
    if (! scratch.save (model))
    {
        error = failedWrite (scratch.lastSaveError());
        scratch.close();
        return false;
    }
    SetModel reread;
    if (! scratch.loadInto (reread) || reread.stableSetId != model.stableSetId
        || reread.banks.size() != model.banks.size())
    {
        error = "the written file did not read back (" + scratch.database().lastError() + ")";
        scratch.close();
        return false;
    }
    if (! scratch.close() || sqliteSideFile (working, "-wal").exists())
    {
        error = "the written file could not be closed";
        return false;
    }
    sqliteSideFile (working, "-shm").deleteFile();
    return true;
}

juce::String inUseText (const juce::File& target)
{
    return "\"" + target.getFileName()
           + "\" is still open in another program (its \"-wal\" or \"-shm\" file lies beside it); nothing was "
             "replaced";
}

// Why SQLite could not write a Set at `target`: its own path, or the
// working copy's beside it, is longer than SQLite opens. Empty when both
// can be opened.
juce::String pathTooLongForSaveAs (const juce::File& target, const juce::File& working)
{
    if (auto reason = SQLiteDatabase::pathTooLongReason (target); reason.isNotEmpty())
        return reason;
    if (SQLiteDatabase::pathTooLongReason (working).isEmpty())
        return {};
    return "the path of its working copy \"" + working.getFileName() + "\" is "
           + juce::String (SQLiteDatabase::pathBytes (working)) + " bytes long; SQLite opens paths of at most "
           + juce::String (SQLiteDatabase::longestPathBytes()) + " bytes";
}

int tombstoneOtherRowsAt (SetsRegistry& registry, const juce::File& target, const juce::String& keepId)
{
    int count = 0;
    for (const auto& row : registry.listAll())
        if (! row.isDeleted() && row.stableSetId != keepId && sameFile (row.file, target)
            && registry.markDeleted (row.stableSetId))
            ++count;
    return count;
}
} // namespace

juce::File saveAsTargetFile (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (".tarvelo"))
        return chosen;
    return chosen.withFileExtension ("tarvelo");
}

SaveAsResult commitSaveAs (SaveAsServices& s, const juce::File& chosenTarget, const juce::String& name)
{
    SaveAsResult result;
    result.file = saveAsTargetFile (chosenTarget);
    result.previousFile = s.store.isOpen() ? s.store.file() : juce::File();
    const auto target = result.file;
    const bool targetIsOpen = result.previousFile != juce::File() && sameFile (result.previousFile, target);

    if (target == juce::File())
    {
        result.error = "Save failed: no file was chosen";
        return result;
    }
    // A path SQLite cannot open is refused before anything is locked, made
    // or moved.
    if (const auto tooLong = pathTooLongForSaveAs (target, workingFileFor (target)); tooLong.isNotEmpty())
    {
        result.error = "Save failed: could not write " + target.getFullPathName() + ": " + tooLong;
        return result;
    }
    // The lock first: a Set that another live instance works on is refused
    // with that instance named, before anything else is looked at or written.
    const auto newStableSetId = juce::Uuid().toDashedString();
    bool tookTargetLock = false;
    if (! targetIsOpen)
    {
        result.lock = s.locks.acquire (target.getFullPathName(), newStableSetId, LockMode::readWrite);
        if (result.lock.status == SetLockService::LockStatus::rejected)
        {
            result.outcome = SaveAsResult::Outcome::lockRefused;
            result.error = "\"" + target.getFileNameWithoutExtension() + "\" is open in "
                           + lockOwnerDisplayName (result.lock.owner) + "; nothing was saved";
            return result;
        }
        if (result.lock.status == SetLockService::LockStatus::error)
        {
            result.error = "Save failed: the lock of \"" + target.getFileName()
                           + "\" could not be taken (" + result.lock.error + ")";
            return result;
        }
        tookTargetLock = true;

        // Side files without a live Tarvelo owner: another program (or one
        // killed while writing) still has the file open.
        if (hasSqliteSideFiles (target))
        {
            s.locks.release (target.getFullPathName());
            result.error = "Save failed: " + inUseText (target);
            return result;
        }
    }
    else
    {
        result.lock.status = SetLockService::LockStatus::acquired;
    }

    const IdentityBackup backup (s.model);
    const auto trimmed = name.trim();
    if (trimmed != s.model.displayName)
        s.model.displayNameDirty = true;
    s.model.displayName = trimmed;
    s.model.stableSetId = newStableSetId;
    for (auto& bank : s.model.banks)
        bank.stableBankId.clear();

    const auto working = workingFileFor (target);
    bool previousClosed = false;
    const auto fail = [&] (const juce::String& text)
    {
        deleteSetFileAndSideFiles (working);
        backup.restore (s.model);
        if (previousClosed && result.previousFile != juce::File()
            && s.store.open (result.previousFile, SQLiteSetStore::OpenMode::ReadWrite))
        {
            s.history.attach (&s.store.database());
            s.history.reload();
        }
        if (tookTargetLock)
            s.locks.release (target.getFullPathName());
        result.outcome = SaveAsResult::Outcome::failed;
        result.error = "Save failed: " + text;
        return result;
    };

    juce::String error;
    if (! writeWorkingCopy (s.model, working, target, error))
        return fail (error);

    // From here the store leaves the previous file; the history must not
    // keep its connection.
    s.history.detach();
    if (s.store.isOpen() && ! s.store.close())
        return fail ("the open Set file could not be closed");
    previousClosed = true;

    if (hasSqliteSideFiles (target))
        return fail (inUseText (target));
    if (! platform::renameOverAtomically (working, target))
        return fail ("could not move the new file onto \"" + target.getFileName() + "\"");

    if (! s.store.open (target, SQLiteSetStore::OpenMode::ReadWrite))
        return fail (s.store.openFailureMessage());
    s.history.attach (&s.store.database());
    s.history.reload();
    s.history.append ("set.created", target.getFileName(), {});
    s.history.append ("set.saved", target.getFileName(), {});

    result.registryTouched = s.registry.touch (s.model, target, true);
    result.tombstonedRows = tombstoneOtherRowsAt (s.registry, target, s.model.stableSetId);
    result.outcome = SaveAsResult::Outcome::saved;
    return result;
}

SaveAsResult promoteDraft (SaveAsServices& s, const juce::File& chosenTarget, const juce::String& name,
                           const juce::File& draft, const juce::File& draftsFolder)
{
    if (s.store.isOpen() && sameFile (s.store.file(), draft))
    {
        if (! s.store.save (s.model))
        {
            SaveAsResult result;
            result.previousFile = draft;
            result.error = "Could not save the draft before promoting: " + s.store.lastSaveError();
            return result;
        }
        s.store.database().exec ("PRAGMA wal_checkpoint(TRUNCATE);");
    }

    auto result = commitSaveAs (s, chosenTarget, name);
    if (! result.saved())
        return result;

    s.locks.release (draft.getFullPathName());
    s.history.append ("set.promoted_from_draft", draft.getFileName(), {});
    if (isDraftSetFile (draft, draftsFolder) && ! sameFile (draft, s.store.file()))
        deleteSetFileAndSideFiles (draft);
    return result;
}

} // namespace tarvelo
