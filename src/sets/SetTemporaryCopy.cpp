#include "sets/SetTemporaryCopy.h"

#include "model/SQLiteSetStore.h"
#include "platform/AtomicRename.h"
#include "sets/SetAdoption.h"
#include "sets/SetFileWork.h"

namespace tarvelo
{
namespace
{
// True when every Set row of the open copy has no stable id and no
// fingerprint, and there is at least one such row.
bool identityIsCleared (SQLiteDatabase& db)
{
    auto rows = db.prepare ("SELECT COUNT(*), "
                            "SUM(CASE WHEN stable_set_id <> '' OR content_fingerprint <> '' THEN 1 ELSE 0 END) "
                            "FROM sets;");
    return rows.step() && rows.columnInt64 (0) > 0 && rows.columnInt64 (1) == 0;
}

// The copy is built under a name of its own, so that two instances copying
// the same Set at once never write into one file.
juce::File temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + "." + juce::Uuid().toString().substring (0, 8) + ".tmp");
}
} // namespace

juce::File nextCopyFileName (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    for (int n = 1; n <= 99; ++n)
    {
        const auto candidate = folder.getChildFile (stem + (n == 1 ? juce::String (" copy")
                                                                   : " copy (" + juce::String (n) + ")")
                                                    + extension);
        if (! candidate.exists())
            return candidate;
    }
    return {};
}

TemporaryCopyResult createTemporarySetCopy (const juce::File& locked)
{
    TemporaryCopyResult result;
    // A few tries: each one that finds its name taken at the final move
    // (made meanwhile by someone else) starts over with the next free name.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto target = nextCopyFileName (locked);
        if (target == juce::File())
        {
            result.fault = TemporaryCopyResult::Fault::noName;
            result.file = juce::File();
            return result;
        }
        result.file = target;
        const auto working = temporaryFileFor (target);
        const auto fail = [&] (TemporaryCopyResult::Fault fault, const juce::String& detail)
        {
            deleteSetFileAndSideFiles (working);
            result.fault = fault;
            result.detail = detail;
            return result;
        };

        juce::String error;
        if (! copySetDatabase (locked, working, error))
            return fail (TemporaryCopyResult::Fault::copyFailed, error);

        {
            // Opened as a Set (an older file is brought up to date here, in
            // the copy), stripped of the held Set's identity, read back.
            SQLiteSetStore store;
            if (! store.open (working, SQLiteSetStore::OpenMode::ReadWrite))
                return fail (TemporaryCopyResult::Fault::copyFailed, store.openFailureMessage());
            auto& db = store.database();
            // Named apart from the held Set too, so that the Sets list tells
            // the copy from its original (an unnamed Set shows its file name,
            // which says "copy" already).
            if (! db.exec ("UPDATE sets SET stable_set_id = '', content_fingerprint = '', name = CASE WHEN name = '' "
                           "THEN '' ELSE name || ' (copy)' END;")
                || ! identityIsCleared (db))
            {
                const auto why = "identity not cleared: " + db.lastError();
                store.close();
                return fail (TemporaryCopyResult::Fault::copyFailed, why);
            }
            if (! store.close() || sqliteSideFile (working, "-wal").exists())
                return fail (TemporaryCopyResult::Fault::finaliseFailed, "the copy did not close cleanly");
        }
        sqliteSideFile (working, "-shm").deleteFile();

        bool taken = false;
        if (platform::renameWithoutReplacing (working, target, &taken))
        {
            result.fault = TemporaryCopyResult::Fault::none;
            result.detail.clear();
            return result;
        }
        if (! taken)
            return fail (TemporaryCopyResult::Fault::finaliseFailed, "the move onto the copy's name failed");
        deleteSetFileAndSideFiles (working);
        result.fault = TemporaryCopyResult::Fault::finaliseFailed;
        result.detail = "every copy name picked was taken meanwhile";
    }
    return result;
}

} // namespace tarvelo
