#pragma once

#include "packages/BackupBundleTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// What the Backup page may do, filled by the main controller when the
// settings window opens (each callback guarded by it). An empty callback
// means the page does not offer that action.
struct BackupExportAccess
{
    // One backup package of the backup folder, as the page lists it.
    struct BackupRow
    {
        juce::File file;
        juce::String name;     // the manifest's backup name, else the file's name
        juce::String modified; // local date and time with seconds
        juce::String size;     // formatRowSize
        bool isAutomatic = false;
    };

    // What a backup made now would hold, and the newest backups made.
    struct Summary
    {
        int setCount = 0;        // registered Sets whose file exists (the open Set's counted)
        int mediaAssetCount = 0; // assets of the media library
        std::int64_t mediaBytes = 0;
        std::int64_t cacheBytes = 0;
        juce::File backupFolder;
        juce::File defaultBackupFolder;
        std::vector<BackupRow> rows; // the five newest readable packages, newest first
    };

    // Called once a started operation took over (the settings window closes);
    // never when it was refused.
    using Completion = std::function<void()>;

    // Delivers the summary later, on the message thread: the folder walks
    // and the manifests are read on a worker, and an answer older than the
    // newest request is dropped.
    std::function<void (std::function<void (Summary)> onSummary)> listBackups;
    std::function<void (const BackupBundlePackage::ExportOptions& options, const juce::String& name,
                        const juce::File& folder, Completion)> createBackup;
    std::function<bool (const juce::File& folder)> setBackupFolder;
    std::function<void (const juce::File& backup, Completion)> previewBackup;
    std::function<void (const juce::File& backup)> revealBackup;
    // Asks first, naming the file; `onDone` runs once the question is answered.
    std::function<void (const juce::File& backup, Completion onDone)> deleteBackup;
    std::function<void (Completion)> importBackup;
    // A folder chooser (title, start folder); the chosen folder, or an empty
    // File when dismissed, comes later on the message thread.
    std::function<void (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)>)>
        chooseFolder;
    bool showCancelButton = false;

    static constexpr const char* packageExtension = ".tarvelopkg";
    static constexpr const char* notFoundText = "Backup file not found.";
    static constexpr int listedBackups = 5;

    // Sizes as the page shows them: "512 B", "12.3 KB", "4.5 MB", "1.0 GB".
    static juce::String formatRowSize (std::int64_t bytes);
};

} // namespace tarvelo
