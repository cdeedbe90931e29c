#pragma once

#include "packages/BackupExportAccess.h"

#include <functional>
#include <memory>

namespace tarvelo
{

class LibraryFolderFlows;
class MediaLibrary;
class SampleCache;
class SetsRegistry;

// The main controller's side of the Backup page: the summary of what a
// backup would hold and of the newest backups in the backup folder, the
// backup folder setting, and showing or deleting one of those backups. The
// bundle workflows (create, preview, import) are BackupFlows', handed in
// ready-made. Message thread; the summary's folder walks and manifest reads
// run on a worker of their own.
struct BackupExportServices
{
    SetsRegistry& setsRegistry;
    MediaLibrary& mediaLibrary;
    SampleCache& sampleCache;
    LibraryFolderFlows& folders;
    // The open Set's file; none without one.
    std::function<juce::File()> openSetFile;
    std::function<void (const juce::String&)> showStatus;
    // Shows a folder in the file manager; platform::revealFolderInFileManager when empty.
    std::function<bool (const juce::File&)> revealFolder;
    // Asks the operator (the question, then true for yes); empty: no deletion.
    std::function<void (const juce::String& question, std::function<void (bool)> onAnswer)> confirm;
    // The media package imports extracted ("imported-media"), which a
    // backup carries with the uploads.
    juce::File packageMediaFolder;
};

// What the worker needs to build a summary, copied on the message thread.
struct BackupSummaryRequest
{
    std::vector<juce::File> setFiles; // registered active Sets, and the open Set's file
    int mediaAssetCount = 0;
    juce::File uploadsFolder, packageMediaFolder, cacheFolder, backupFolder, defaultBackupFolder;
};

// The summary from those values: sizes (the media files are the uploads and
// the package media together, as a backup takes them), existing Sets and the
// five newest packages whose manifest reads. Any thread.
BackupExportAccess::Summary summariseBackups (const BackupSummaryRequest& request);

// Fills listBackups, setBackupFolder, revealBackup and deleteBackup. Only
// package files directly inside the backup folder are shown or deleted: any
// other file handed in is answered "Backup file not found." and left alone.
BackupExportAccess makeBackupExportAccess (BackupExportServices services);

} // namespace tarvelo
