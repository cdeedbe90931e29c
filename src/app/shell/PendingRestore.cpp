/*
 * Decides at start-up whether a scheduled restore is fit to be applied, by reading its record and
 * looking at the folder it names. Checks run from cheap to costly and the first failure answers
 * false, so damaged or absent records simply mean that nothing is pending.
 */
#include "app/shell/PendingRestore.h"

#include "app/shell/AppPaths.h"
#include "platform/CanonicalPath.h"

namespace tarvelo::app
{

bool checkStagedBackupManifest (const juce::var& record)
{
    const auto* manifest = record.getProperty ("stage_manifest", {}).getArray();
    if (manifest == nullptr)
        return false;

    for (const auto& entry : *manifest)
    {
        if (! entry.isObject())
            continue;
        // A missing size becomes -1 and fails the test below, while a stored 0 passes.
        const auto sizeBytes = entry.hasProperty ("size_bytes") ? (juce::int64) entry.getProperty ("size_bytes", -1)
                                                                : (juce::int64) -1;
        if (entry.getProperty ("path", {}).toString() == "backup/backup.json" && sizeBytes >= 0
            && entry.getProperty ("sha256", {}).toString().length() == 64)
            return true;
    }
    return false;
}

bool validatePendingRestoreJournal (const juce::File& recordFile, const juce::File& staging)
{
    // The size is tested before the text is loaded; a record of exactly 1048576 bytes is still
    // read.
    if (! recordFile.existsAsFile() || recordFile.getSize() > maxPendingRestoreRecordBytes)
        return false;

    juce::var record;
    if (juce::JSON::parse (recordFile.loadFileAsString(), record).failed() || ! record.isObject())
        return false;

    if (record.getProperty ("kind", {}).toString() != "tarvelo.backup.pending_restore")
        return false;
    if ((int) record.getProperty ("format_version", 0) != 1)
        return false;

    const auto stagingText = record.getProperty ("staging_dir", {}).toString();
    if (stagingText.isEmpty() || ! juce::File::isAbsolutePath (stagingText))
        return false;
    const juce::File stagingDir (stagingText);
    if (! stagingDir.isDirectory())
        return false;

    // Both sides are resolved, since a link in either path would spoil the comparison. The staging
    // root itself is refused, because a folder is not its own child.
    const auto dirPath = platform::canonicalPathOf (stagingDir);
    const auto rootPath = platform::canonicalPathOf (staging);
    if (dirPath.isEmpty() || rootPath.isEmpty() || ! juce::File (dirPath).isAChildOf (juce::File (rootPath)))
        return false;
    if (! stagingDir.getFileName().startsWith ("backup-import-"))
        return false;

    return checkStagedBackupManifest (record);
}

bool isBackupRestorePending (const juce::File& root)
{
    return validatePendingRestoreJournal (pendingRestoreRecordFile (root), stagingRoot (root));
}

} // namespace tarvelo::app
