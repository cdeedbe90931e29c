#pragma once

#include "settings/BackupExportAccess.h"

#include <functional>

namespace tarvelo
{

class LibraryFolderFlows;
class MediaLibrary;
class SampleCache;
class SetsRegistry;

// The main controller's side of the Backup page, without the backup bundle
// workflows: the summary of what a backup would hold and of the backups in
// the backup folder, the backup folder setting, and showing or deleting one
// of those backups. Message thread.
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
};

// Fills listBackups, setBackupFolder, revealBackup and deleteBackup (the
// settings window guards them when the Backup page comes). Only package files
// directly inside the backup folder are shown or deleted: any other file
// handed in is answered "Backup file not found." and left alone.
BackupExportAccess makeBackupExportAccess (BackupExportServices services);

BackupExportAccess::Summary summariseBackups (const BackupExportServices& services);

} // namespace tarvelo
