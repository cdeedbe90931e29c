#pragma once

#include "packages/PackageExportTemporaries.h"
#include "packages/TemporaryFolderGuard.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The records of the backup bundle: what an export takes, what a bundle's
// preview holds, what a restore puts back and what a restore scheduled for
// the next start writes down. Plain values, except the import plan, which
// owns its staging folder and so is moved, never copied.
namespace tarvelo::BackupBundlePackage
{

inline constexpr const char* backupPackageTypeId = "tarvelo.package.backup_bundle";
inline constexpr const char* manifestEntryPath = "manifest.json";
inline constexpr const char* descriptorEntryPath = "backup/backup.json";
inline constexpr const char* settingsEntryPath = "settings/app-settings.json";
inline constexpr const char* mediaDatabaseEntryPath = "library/media.db";
inline constexpr const char* setsEntryPrefix = "sets/";
inline constexpr const char* mediaFilesEntryPrefix = "library/uploads/media/";
// The media package imports extracted ("imported-media" of the
// application-data folder), carried with the uploads under the media option.
inline constexpr const char* packageMediaEntryPrefix = "library/imported-media/";
inline constexpr const char* optimisationCacheEntryPrefix = "cache/optimisation/";
inline constexpr const char* exportCanceledText = "Backup export canceled";
inline constexpr const char* importCanceledText = "Backup import canceled";

// Keys compared without regard to case, in the order they were added.
struct SettingsValues
{
    juce::StringArray keys;
    juce::StringArray values;

    void set (const juce::String& key, const juce::String& value);
    bool contains (const juce::String& key) const { return keys.contains (key, true); }
    juce::String get (const juce::String& key) const;
    int size() const noexcept { return keys.size(); }
    bool isEmpty() const noexcept { return keys.isEmpty(); }
};

struct SnapshotSet
{
    juce::File file;
    juce::String stableSetId, displayName, contentFingerprint;
};

// What the caller captured on the message thread; read-only in the export.
struct Snapshot
{
    juce::String backupName; // empty: the destination's name without extension
    std::vector<SnapshotSet> sets;
    juce::File mediaDatabaseFile;
    juce::File mediaFilesFolder;
    juce::File packageMediaFolder; // "imported-media"; empty: none
    juce::File optimisationCacheFolder;
    SettingsValues settingsValues; // every stored key with its text
};

struct ExportOptions
{
    bool includeSets = true;
    bool includeMediaDatabase = true;
    bool includeMediaFiles = true;
    bool includeProcessingPreset = true;
    bool includeMidiBindings = true;
    bool includeAppSettings = true;
    bool includeOptimisationCache = true;
    juce::String notes;
};

struct ExportResult
{
    juce::String packageId;
    int setCount = 0, skippedSetCount = 0, mediaFileCount = 0, missingMediaFileCount = 0,
        optimisationCacheFileCount = 0, settingsKeyCount = 0;
    std::int64_t mediaBytes = 0, optimisationCacheBytes = 0;
    bool canceled = false;
};

// Where a backup's worker step reports how far it is: its progress (0 to
// 1, -1 while unknown) and its stage texts. Either may be absent.
struct BackupStepReport
{
    std::atomic<double>* progress = nullptr;
    const std::function<void (const juce::String&)>& onStage;

    void setProgress (double value) const
    {
        if (progress != nullptr)
            progress->store (value);
    }
    void stage (const juce::String& text) const
    {
        if (onStage)
            onStage (text);
    }
};

// The export's staging folder holds the database copies:
// "backup-stage-<operation id>".
using ExportTemporaries = PackageExportTemporaries;

struct ManifestSummary
{
    juce::String formatVersion, packageType, packageId, backupName, exportedAt, appVersion;
    int setCount = 0, skippedSetCount = 0, cuePadCount = 0, assignedCuePadCount = 0, mediaFileCount = 0,
        missingMediaFileCount = 0, optimisationCacheFileCount = 0, settingsKeyCount = 0;
    bool mediaDatabaseIncluded = false, mediaFilesIncluded = false, optimisationCacheIncluded = false;
    // Counted over the staged Sets: cue pads whose file is neither in the
    // bundle nor on this machine, and the first few of their file names.
    int silentCuePadCount = 0;
    juce::StringArray silentCuePadFiles;
};

// One media folder a bundle carries: the entry prefix of its files and the
// folder's path on the machine that wrote the bundle, so that a restore can
// point the cue pads and the library at where the files land now.
struct MediaFolderRoot
{
    juce::String entryPrefix;
    juce::String sourcePath;
};

// One staged file of a plan. The Set texts are empty for media and cache rows.
struct BackupFileRow
{
    juce::String entryPath;
    juce::File stagedFile;
    juce::String sourcePath, stableSetId, displayName, contentFingerprint;
    std::int64_t sizeBytes = 0;
};

// A verified bundle staged for a restore. The plan owns its staging folder:
// it goes with the plan unless handed on (a restore scheduled for the next
// start keeps it).
struct ImportPlan
{
    ImportPlan() = default;
    ImportPlan (ImportPlan&&) = default;
    ImportPlan& operator= (ImportPlan&&) = default;

    juce::File packageFile;
    std::unique_ptr<TemporaryFolderGuard> staging = std::make_unique<TemporaryFolderGuard>();
    ManifestSummary summary;
    bool verified = false;
    bool hasMediaDatabase = false;
    juce::File stagedMediaDatabase;
    std::vector<BackupFileRow> sets, mediaFiles, packageMediaFiles, optimisationCacheFiles;
    std::vector<MediaFolderRoot> mediaFolderRoots;
    SettingsValues settingsValues;

    juce::File stagingFolder() const { return staging != nullptr ? staging->getFolder() : juce::File(); }
    void discardStaging()
    {
        if (staging != nullptr)
            staging->cleanup();
    }
    // Forgets the staging folder without deleting it.
    juce::File releaseStaging() { return staging != nullptr ? staging->release() : juce::File(); }
};

struct RestoreTargets
{
    juce::File setsFolder, mediaDatabaseFile, mediaFilesFolder, optimisationCacheFolder;
    juce::File packageMediaFolder; // where "library/imported-media/" goes
    // One write of the settings; may be empty.
    std::function<bool (const SettingsValues&)> applySettings;
};

struct RestoreOptions
{
    bool restoreSets = true;
    bool restoreMediaDatabase = true;
    bool restoreMediaFiles = true;
    bool restoreOptimisationCache = true;
    bool restoreAppSettings = true;
};

struct RestoredSet
{
    juce::File file;
    juce::String stableSetId, displayName, contentFingerprint, sourcePath;
};

struct ImportResult
{
    int restoredSetCount = 0, restoredMediaFileCount = 0, restoredOptimisationCacheFileCount = 0,
        restoredSettingsKeyCount = 0;
    bool mediaDatabaseRestored = false, canceled = false;
    std::vector<RestoredSet> restoredSets;
};

// One file a restore put in place, in restore order.
struct RestoreRollbackRecord
{
    juce::File target;
    juce::File safetyCopy; // empty when nothing stood at the target
    bool hadExisting = false;
};

// The five restore flags a scheduled restore writes down, in record order.
struct PendingRestoreWriteOptions
{
    bool restoreSets = true;
    bool restoreMediaDatabase = true;
    bool restoreMediaFiles = true;
    bool restoreOptimisationCache = true;
    bool restoreAppSettings = true;
};

struct StagedManifestEntry
{
    juce::String path;
    std::int64_t sizeBytes = 0;
    juce::String sha256;
};

// "backup-restore-pending.json" in memory.
struct PendingRestoreJob
{
    juce::File packageFile, stagingFolder;
    juce::String packageId, scheduledAt;
    std::vector<StagedManifestEntry> stagedManifest;
    PendingRestoreWriteOptions options;
};

} // namespace tarvelo::BackupBundlePackage
