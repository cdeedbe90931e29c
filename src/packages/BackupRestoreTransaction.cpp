#include "packages/BackupRestoreTransaction.h"

#include "analysis/CancellableFileCopy.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/PackageOperationIds.h"
#include "packages/SiblingTempFile.h"
#include "platform/AtomicRename.h"

namespace tarvelo::BackupBundlePackage
{

BackupRestoreTransaction::BackupRestoreTransaction (juce::String id, juce::File list, FileCopier fileCopier)
    : operationId (id.isNotEmpty() ? std::move (id) : makeDashedUuid()),
      safetyCopyList (std::move (list)),
      copier (std::move (fileCopier))
{
    if (! copier)
        copier = [] (const juce::File& staged, const juce::File& temporary)
        { return copyFileWithCancel (staged, temporary, {}); };
}

BackupRestoreTransaction::~BackupRestoreTransaction() { rollBack(); }

juce::File BackupRestoreTransaction::safetyCopyFor (const juce::File& target) const
{
    const auto named = juce::File (target.getFullPathName() + ".rollback-" + operationId);
    // One target is moved aside once per restore; a name already taken (a
    // copy an earlier run kept) is never reused.
    return named.exists() ? juce::File (named.getFullPathName() + "-" + makeDashedUuid()) : named;
}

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
    if (! copier (staged, temporary))
    {
        temporary.deleteFile();
        error = "Could not restore backup file: " + target.getFullPathName();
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
    if (! platform::renameOverAtomically (temporary, target))
    {
        temporary.deleteFile();
        if (record.hadExisting)
            platform::renameOverAtomically (record.safetyCopy, target);
        error = "Could not restore backup file: " + target.getFullPathName();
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
    for (const auto& side : sqliteSidecarFiles (target))
        if (! protectExistingTarget (side, error))
            return false;
    return restoreStagedFile (staged, target, error);
}

void BackupRestoreTransaction::commit()
{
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
