#include "app/settings/BackupExportFlows.h"

#include "app/library/LibraryFolderFlows.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "platform/FolderLauncher.h"
#include "sets/SetsRegistry.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

namespace
{
// A package file directly inside the backup folder, as the page lists them.
bool isListedBackup (const BackupExportServices& services, const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension (BackupExportAccess::packageExtension)
           && file.getParentDirectory() == services.folders.getBackupFolder();
}

void say (const BackupExportServices& services, const juce::String& text)
{
    if (services.showStatus)
        services.showStatus (text);
}
} // namespace

BackupExportAccess::Summary summariseBackups (const BackupExportServices& services)
{
    BackupExportAccess::Summary summary;
    std::set<juce::String> setFiles;
    for (const auto& entry : services.setsRegistry.listAll())
        if (entry.file.existsAsFile())
            setFiles.insert (entry.file.getFullPathName());
    if (services.openSetFile)
        if (const auto open = services.openSetFile(); open.existsAsFile())
            setFiles.insert (open.getFullPathName());
    summary.setCount = (int) setFiles.size();
    summary.mediaAssetCount = (int) services.mediaLibrary.getAssetCount();
    summary.mediaBytes = services.mediaLibrary.getUploadsSizeBytes();
    summary.cacheBytes = services.sampleCache.getCacheSizeBytes();
    summary.backupFolder = services.folders.getBackupFolder();
    summary.defaultBackupFolder = services.folders.getDefaultBackupFolder();

    if (summary.backupFolder.isDirectory())
        for (const auto& file : summary.backupFolder.findChildFiles (juce::File::findFiles, false,
                                                                     juce::String ("*") + BackupExportAccess::packageExtension,
                                                                     juce::File::FollowSymlinks::no))
            summary.rows.push_back ({ file, file.getSize() });
    std::sort (summary.rows.begin(), summary.rows.end(), [] (const auto& a, const auto& b) {
        const auto ta = a.file.getLastModificationTime(), tb = b.file.getLastModificationTime();
        return ta != tb ? ta > tb : a.file.getFileName() < b.file.getFileName();
    });
    return summary;
}

BackupExportAccess makeBackupExportAccess (BackupExportServices services)
{
    BackupExportAccess access;
    access.listBackups = [services] { return summariseBackups (services); };
    access.setBackupFolder = [services] (const juce::File& folder) { return services.folders.setBackupFolder (folder); };
    access.revealBackup = [services] (const juce::File& backup)
    {
        if (! isListedBackup (services, backup))
        {
            say (services, BackupExportAccess::notFoundText);
            return;
        }
        const auto folder = backup.getParentDirectory();
        if (services.revealFolder)
            services.revealFolder (folder);
        else
            platform::revealFolderInFileManager (folder);
    };
    access.deleteBackup = [services] (const juce::File& backup)
    {
        if (! isListedBackup (services, backup))
        {
            say (services, BackupExportAccess::notFoundText);
            return;
        }
        say (services, (backup.deleteFile() ? "Deleted backup: " : "Could not delete backup: ") + backup.getFileName());
    };
    return access;
}

} // namespace tarvelo
