/*
 * Builds the set of closures through which a backup page lists, reveals and deletes package files
 * and changes the backup folder. A listing gathers its inputs from the services on the calling
 * thread, scans the disk on a detached thread and delivers the result on the message thread,
 * unless a newer listing was requested meanwhile. Revealing and deleting first check that the file
 * still belongs to the current backup folder.
 */
#include "app/settings/BackupExportFlows.h"

#include "app/library/LibraryFolderFlows.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "packages/BackupBundleImport.h"
#include "platform/DetachedThreads.h"
#include "platform/FolderLauncher.h"
#include "platform/FolderWalk.h"
#include "sets/SetsRegistry.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace tarvelo
{

namespace
{
// A package file directly inside the backup folder, as the page lists them.
bool isListedBackup (const BackupExportServices& services, const juce::File& file)
{
    // The backup folder is asked for on each call, so a row listed before the folder was changed
    // no longer passes. A package in a subfolder fails as well.
    return file.existsAsFile() && file.hasFileExtension (BackupExportAccess::packageExtension)
           && file.getParentDirectory() == services.folders.getBackupFolder();
}

void say (const BackupExportServices& services, const juce::String& text)
{
    if (services.showStatus)
        services.showStatus (text);
}

// Collects everything the scan needs as plain values, so that summariseBackups() can run on
// another thread without touching the services.
BackupSummaryRequest makeSummaryRequest (const BackupExportServices& services)
{
    BackupSummaryRequest request;
    for (const auto& entry : services.setsRegistry.listActive())
        request.setFiles.push_back (entry.file);
    // The open Set may be in the registry as well; the duplicate is dropped when the summary
    // counts distinct paths.
    if (services.openSetFile)
        if (const auto open = services.openSetFile(); open != juce::File())
            request.setFiles.push_back (open);
    request.mediaAssetCount = (int) services.mediaLibrary.getAssetCount();
    request.uploadsFolder = services.mediaLibrary.getUploadsDirectory();
    request.packageMediaFolder = services.packageMediaFolder;
    request.cacheFolder = services.sampleCache.getCacheDirectory();
    request.backupFolder = services.folders.getBackupFolder();
    request.defaultBackupFolder = services.folders.getDefaultBackupFolder();
    return request;
}
} // namespace

BackupExportAccess::Summary summariseBackups (const BackupSummaryRequest& request)
{
    BackupExportAccess::Summary summary;
    // Counts each existing path once: registered Sets A and B with A also open give 2, and 1 when
    // B's file is gone.
    std::set<juce::String> setFiles;
    for (const auto& file : request.setFiles)
        if (file.existsAsFile())
            setFiles.insert (file.getFullPathName());
    summary.setCount = (int) setFiles.size();
    summary.mediaAssetCount = request.mediaAssetCount;
    summary.mediaBytes = platform::folderBytesBelow (request.uploadsFolder);
    if (request.packageMediaFolder != juce::File())
        summary.mediaBytes += platform::folderBytesBelow (request.packageMediaFolder);
    summary.cacheBytes = platform::folderBytesBelow (request.cacheFolder);
    summary.backupFolder = request.backupFolder;
    summary.defaultBackupFolder = request.defaultBackupFolder;
    // With no backup folder yet, the totals are still answered, with an empty list of rows.
    if (! request.backupFolder.isDirectory())
        return summary;

    auto candidates = request.backupFolder.findChildFiles (juce::File::findFiles, false,
                                                           juce::String ("*") + BackupExportAccess::packageExtension,
                                                           juce::File::FollowSymlinks::no);
    // Newest first, so the row limit below cuts off the oldest. Equal times fall back to the file
    // name, which keeps the order the same from one listing to the next.
    std::sort (candidates.begin(), candidates.end(), [] (const juce::File& a, const juce::File& b)
    {
        const auto ta = a.getLastModificationTime(), tb = b.getLastModificationTime();
        return ta != tb ? ta > tb : a.getFileName() < b.getFileName();
    });
    for (const auto& file : candidates)
    {
        // The limit counts accepted rows, not files looked at, so a package with an unreadable
        // manifest takes no place from an older readable one. Once the list is full, no further
        // manifest is opened.
        if ((int) summary.rows.size() >= BackupExportAccess::listedBackups)
            break;
        BackupBundlePackage::ManifestSummary manifest;
        if (juce::String error; ! BackupBundlePackage::readManifest (file, manifest, error))
            continue;
        BackupExportAccess::BackupRow row;
        row.file = file;
        row.name = manifest.backupName.isNotEmpty() ? manifest.backupName : file.getFileNameWithoutExtension();
        row.modified = file.getLastModificationTime().formatted ("%Y-%m-%d %H:%M:%S");
        row.size = BackupExportAccess::formatRowSize (file.getSize());
        summary.rows.push_back (std::move (row));
    }
    return summary;
}

BackupExportAccess makeBackupExportAccess (BackupExportServices services)
{
    BackupExportAccess access;
    // The number of the newest request: an older answer is dropped.
    auto newestRequest = std::make_shared<std::atomic<std::uint64_t>> (0);
    access.listBackups = [services, newestRequest] (std::function<void (BackupExportAccess::Summary)> onSummary)
    {
        // The counter is shared by all copies of this closure and by the pending answers, which
        // keep it alive. If request 2 starts while 1 is still scanning, the counter reads 2 and
        // the answer to 1 is dropped, so a caller can't rely on one answer per call.
        const auto number = ++(*newestRequest);
        const auto request = makeSummaryRequest (services);
        platform::DetachedThreads::program().launch ([request, number, newestRequest, onSummary]
        {
            auto summary = summariseBackups (request);
            juce::MessageManager::callAsync ([summary = std::move (summary), number, newestRequest, onSummary]
            {
                // Compared here on the message thread rather than at the end of the scan, so a
                // request made while this message was queued counts too.
                if (newestRequest->load() == number && onSummary)
                    onSummary (summary);
            });
        });
    };
    access.setBackupFolder = [services] (const juce::File& folder) { return services.folders.setBackupFolder (folder); };
    access.revealBackup = [services] (const juce::File& backup)
    {
        // The file may have been removed since the page listed it.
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
    access.deleteBackup = [services] (const juce::File& backup, BackupExportAccess::Completion onDone)
    {
        // Accepts an empty onDone, and is copied into the confirmation's answer so that it remains
        // valid after this call has returned.
        const auto done = [onDone] { if (onDone) onDone(); };
        if (! isListedBackup (services, backup))
        {
            say (services, BackupExportAccess::notFoundText);
            done();
            return;
        }
        if (! services.confirm)
            return;
        services.confirm ("Delete the backup \"" + backup.getFileName() + "\"? This cannot be undone.",
                          [services, backup, done] (bool yes)
                          {
                              if (yes)
                              {
                                  // Checked again because the file or the backup folder may have
                                  // changed while the question was open. deleteFile() also returns
                                  // true for a file that doesn't exist, so without this check a
                                  // vanished backup would be reported as deleted.
                                  if (! isListedBackup (services, backup))
                                      say (services, BackupExportAccess::notFoundText);
                                  else
                                      say (services, (backup.deleteFile() ? "Deleted backup: " : "Could not delete backup: ")
                                                         + backup.getFileName());
                              }
                              // Runs after a "no" as well, and after the deletion on a "yes", so a
                              // listing started from it sees the folder as it is now.
                              done();
                          });
    };
    return access;
}

} // namespace tarvelo
