/*
 * Puts staged files in place one at a time and keeps what is needed to undo them together. Each
 * restore copies to a temporary file first, moves the standing file aside second and renames the
 * temporary over the target last, so a failed copy leaves the target untouched. A step that
 * succeeds adds one entry to records, which commit() and rollBack() then walk and empty. The
 * destructor rolls back whatever is still in it, so a caller that wants to keep the restored files
 * must reach commit().
 */
#include "packages/BackupRestoreTransaction.h"

#include "packages/BackupDatabaseChecks.h"
#include "packages/PackageOperationIds.h"
#include "packages/SiblingTempFile.h"
#include "platform/AtomicRename.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::BackupBundlePackage
{

namespace
{
constexpr size_t copyBlockBytes = 262144;

juce::String systemReason (int errorNumber)
{
    return juce::String::fromUTF8 (std::strerror (errorNumber));
}

// Copies a staged file (a regular file of the restore's own staging) into
// the new file `temporary`, flushed to disk with its folder entry. False
// with the system's reason ("No space left on device", or "could not read
// <staged>: ..." when the staged side failed); a partial `temporary` may
// remain, for the caller to remove.
bool copyStagedFile (const juce::File& staged, const juce::File& temporary, juce::String& reason)
{
    const int in = ::open (staged.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        reason = "could not read " + staged.getFullPathName() + ": " + systemReason (errno);
        return false;
    }
    struct stat opened {};
    // The type is checked on the open descriptor, not on the path, so the check and the reads
    // below concern the same file.
    if (::fstat (in, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (in);
        reason = "could not read " + staged.getFullPathName() + ": not a regular file";
        return false;
    }
    const int out = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
    {
        reason = systemReason (errno);
        ::close (in);
        return false;
    }
    juce::HeapBlock<char> block (copyBlockBytes);
    bool ok = true;
    while (ok)
    {
        // Zero bytes mark the end of the file: 600000 bytes would normally come as reads of
        // 262144, 262144 and 75712, then 0. A read broken off by a signal (EINTR) is tried again.
        const auto got = ::read (in, block.get(), copyBlockBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            reason = "could not read " + staged.getFullPathName() + ": " + systemReason (errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A short write is retried, so that a full disk shows as the
        // system's reason on the next one.
        for (ssize_t done = 0; done < got;)
        {
            const auto wrote = ::write (out, block.get() + done, (size_t) (got - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
            {
                reason = wrote < 0 ? systemReason (errno) : juce::String ("nothing could be written");
                ok = false;
                break;
            }
            done += wrote;
        }
    }
    if (ok && ::fsync (out) != 0)
    {
        reason = systemReason (errno);
        ok = false;
    }
    // The close always runs, and its result counts because some file systems report a failed write
    // only here. Testing ok second keeps the reason of an earlier failure from being overwritten.
    if (::close (out) != 0 && ok)
    {
        reason = systemReason (errno);
        ok = false;
    }
    ::close (in);
    if (ok)
    {
        // The folder may be new too: its own entry goes to disk with it.
        const auto folder = temporary.getParentDirectory();
        platform::syncFolderToDisk (folder);
        platform::syncFolderToDisk (folder.getParentDirectory());
    }
    return ok;
}

// "Could not restore backup file: <target>", with the reason when known.
juce::String restoreFailureText (const juce::File& target, const juce::String& reason)
{
    return "Could not restore backup file: " + target.getFullPathName()
           + (reason.isNotEmpty() ? ": " + reason : juce::String());
}
} // namespace

BackupRestoreTransaction::BackupRestoreTransaction (juce::String id, juce::File list, FileCopier fileCopier)
    : operationId (id.isNotEmpty() ? std::move (id) : makeDashedUuid()),
      safetyCopyList (std::move (list)),
      copier (std::move (fileCopier))
{
}

BackupRestoreTransaction::~BackupRestoreTransaction() { rollBack(); }

juce::File BackupRestoreTransaction::safetyCopyFor (const juce::File& target) const
{
    const auto named = juce::File (target.getFullPathName() + ".rollback-" + operationId);
    // One target is moved aside once per restore; a name already taken (a
    // copy an earlier run kept) is never reused.
    return named.exists() ? juce::File (named.getFullPathName() + "-" + makeDashedUuid()) : named;
}

// The list is opened at the first safety copy, so a restore that replaces nothing does not open
// one. Without a list path nothing is noted and the move may go ahead; a list that cannot be
// opened or appended to gives false, which stops the move.
bool BackupRestoreTransaction::noteSafetyCopy (const juce::File& safetyCopy)
{
    if (safetyCopyList == juce::File())
        return true;
    if (! listWriter.isOpen() && ! listWriter.open (safetyCopyList))
        return false;
    const auto line = safetyCopy.getFullPathName() + "\n";
    return listWriter.append (line.toRawUTF8(), line.getNumBytesAsUTF8());
}

bool BackupRestoreTransaction::moveAside (const juce::File& target, juce::File& safetyCopy, juce::String& error)
{
    safetyCopy = safetyCopyFor (target);
    // The || keeps the order: the path is noted first, and if that fails the file is not moved at
    // all. A failed rename can therefore leave a line for a copy that does not exist.
    if (! noteSafetyCopy (safetyCopy) || ! platform::renameWithoutReplacing (target, safetyCopy))
    {
        safetyCopy = juce::File();
        error = "Could not protect existing restore target: " + target.getFullPathName();
        return false;
    }
    return true;
}

bool BackupRestoreTransaction::restoreStagedFile (const juce::File& staged, const juce::File& target,
                                                  juce::String& error)
{
    if (! staged.existsAsFile())
    {
        error = "Backup staged file is missing: " + staged.getFullPathName();
        return false;
    }
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create restore folder: " + folder.getFullPathName();
        return false;
    }
    const auto temporary = makeSiblingTempFile (target, ".partial");
    juce::String reason;
    if (copier ? ! copier (staged, temporary) : ! copyStagedFile (staged, temporary, reason))
    {
        temporary.deleteFile();
        error = restoreFailureText (target, reason);
        return false;
    }
    RestoreRollbackRecord record;
    record.target = target;
    record.hadExisting = target.existsAsFile();
    if (record.hadExisting && ! moveAside (target, record.safetyCopy, error))
    {
        temporary.deleteFile();
        return false;
    }
    // Cleared so that a failure which sets no errno gives a message without a reason instead of an
    // old, unrelated one.
    errno = 0;
    if (! platform::renameOverAtomically (temporary, target))
    {
        // Saved at once, since deleting the temporary and moving the old file back can both change
        // errno.
        const int renameError = errno;
        temporary.deleteFile();
        // This record is not in records yet, so rollBack() would not know of the file moved aside;
        // it has to be put back here.
        if (record.hadExisting)
            platform::renameOverAtomically (record.safetyCopy, target);
        error = restoreFailureText (target, renameError != 0 ? systemReason (renameError) : juce::String());
        return false;
    }
    records.push_back (std::move (record));
    return true;
}

bool BackupRestoreTransaction::protectExistingTarget (const juce::File& target, juce::String& error)
{
    if (! target.existsAsFile())
        return true;
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create restore folder: " + folder.getFullPathName();
        return false;
    }
    RestoreRollbackRecord record;
    record.target = target;
    record.hadExisting = true;
    if (! moveAside (target, record.safetyCopy, error))
        return false;
    records.push_back (std::move (record));
    return true;
}

bool BackupRestoreTransaction::restoreDatabaseFile (const juce::File& staged, const juce::File& target,
                                                    juce::String& error)
{
    // SQLite would take an old "-wal" or "-journal" beside the new database as belonging to it, so
    // the side files go first. If a later step fails, the ones already moved stay in records and
    // return only with rollBack() or the destructor.
    for (const auto& side : sqliteSidecarFiles (target))
        if (! protectExistingTarget (side, error))
            return false;
    return restoreStagedFile (staged, target, error);
}

void BackupRestoreTransaction::commit()
{
    // The list file goes after the copies it names, so a crash halfway still leaves their paths on
    // disk. Emptying records is what makes the restore final: the destructor's rollBack() then
    // finds no target to delete.
    for (const auto& record : records)
        if (record.hadExisting && record.safetyCopy.existsAsFile())
            record.safetyCopy.deleteFile();
    records.clear();
    listWriter.close();
    if (safetyCopyList != juce::File())
        safetyCopyList.deleteFile();
}

void BackupRestoreTransaction::rollBack()
{
    bool allBack = true;
    // Newest first matters when one target was replaced twice: the second safety copy holds the
    // first restored file, so only undoing the second step before the first ends with the
    // original. With hadExisting false the target is just deleted, which leaves nothing there, as
    // before the restore.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        it->target.deleteFile();
        if (it->hadExisting && it->safetyCopy.existsAsFile()
            && ! platform::renameOverAtomically (it->safetyCopy, it->target))
        {
            allBack = false;
            juce::Logger::writeToLog ("Backup restore: could not move " + it->safetyCopy.getFullPathName() + " back to "
                                      + it->target.getFullPathName());
        }
    }
    records.clear();
    listWriter.close();
    if (allBack && safetyCopyList != juce::File())
        safetyCopyList.deleteFile();
}

} // namespace tarvelo::BackupBundlePackage
