#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// What the Backup page may do, filled by the main controller when the
// settings window opens (each callback guarded by it). The page itself and
// the backup bundle's export, preview and import come with the backup
// workflows; until then those three callbacks stay empty.
struct BackupExportAccess
{
    // One package file of the backup folder.
    struct BackupRow
    {
        juce::File file;
        std::int64_t sizeBytes = 0;
    };

    // What a backup made now would hold, and the backups already made.
    struct Summary
    {
        int setCount = 0;        // registered Sets whose file exists (the open Set's counted)
        int mediaAssetCount = 0; // assets of the media library
        std::int64_t mediaBytes = 0;
        std::int64_t cacheBytes = 0;
        juce::File backupFolder;
        juce::File defaultBackupFolder;
        std::vector<BackupRow> rows; // newest first
    };

    // The backup workflows' result: success and what to tell the operator.
    using Completion = std::function<void (bool ok, const juce::String& message)>;

    std::function<Summary()> listBackups;
    // (the page's options as a property set, a label, the target file, completion)
    std::function<void (const juce::var& options, const juce::String& label, const juce::File& target, Completion)> createBackup;
    std::function<bool (const juce::File& folder)> setBackupFolder;
    std::function<void (const juce::File& backup, Completion)> previewBackup;
    std::function<void (const juce::File& backup)> revealBackup;
    std::function<void (const juce::File& backup)> deleteBackup;
    std::function<void (Completion)> importBackup;

    static constexpr const char* packageExtension = ".tarvelopkg";
    static constexpr const char* notFoundText = "Backup file not found.";

    // Sizes as the page shows them: "512 B", "12.3 KB", "4.5 MB".
    static juce::String formatRowSize (std::int64_t bytes);
};

} // namespace tarvelo
