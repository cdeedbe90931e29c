#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "app/support/MessageBoxes.h"
#include "packages/BackupBundleTypes.h"
#include "packages/BackupExportAccess.h"
#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class PackageOperationLock;
class SampleCache;
class SetsRegistry;

// What decides whether the open Set must be saved before a backup reads its
// file.
struct OpenSetSaveState
{
    bool modified = false;    // the Set's modified flag
    bool nameChanged = false; // renamed since its last save (the fingerprint leaves the name out)
    bool fileOpen = false;    // a Set file is open
    juce::String liveFingerprint, savedFingerprint; // of the model now, and at the last load or save
};

// True when any of them says the file lacks an edit: the flag, the name, or,
// with a file open, a fingerprint of the model that differs from the saved one.
bool backupMustSaveFirst (const OpenSetSaveState& state);

// The backups of the whole profile: "Create backup" (the bundle written on
// the package worker, a journal record naming its temporaries first),
// "Restore" and "Import backup..." (the bundle verified and staged on the
// worker, then its preview), and "Import Backup" in the preview: the
// restore at once (files copied on the worker, settings written in the
// completion, everything rolled back on any failure) or, when the media
// library database or the open Set's own file must be replaced, the media
// and cache files now and the rest at the next start, which the program
// reaches by restarting itself. Every step runs in the package operation
// frame; the operation's "Tarvelo-PackageOp-" lock is held while a staging
// folder of it lives. A bundle carries the media of the uploads and of the
// package imports ("imported-media"); a restore points the restored Sets and
// library at the copies it put in place, and the preview names cue pads that
// would have no audio.
//
// Owned by the main component; the Backup page calls it through
// BackupExportAccess. Message thread, except the jobs.
class BackupFlows final
{
public:
    struct Services
    {
        PackageOperationFrame& frame;
        PackageWorker& packageWorker;
        PackageOperationJournal& journal;
        SetsRegistry& setsRegistry;
        MediaLibrary& mediaLibrary;
        SampleCache& sampleCache;
        AppSettingsStore& settings;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        juce::File appDataRoot;
    };

    struct Callbacks
    {
        std::function<juce::Component*()> dialogParent;
        std::function<juce::File()> backupFolder;
        std::function<juce::File()> setsFolder;
        // The open Set: its file and the live model's identity; none without one.
        std::function<std::optional<BackupBundlePackage::SnapshotSet>()> openSet;
        // What says whether the open Set holds edits its file lacks.
        std::function<OpenSetSaveState()> openSetSaveState;
        std::function<void (std::function<void (bool saved)>)> saveSetThen;
        // Runs the continuation only when the operator lets the open Set's
        // edits go (or there are none).
        std::function<void (std::function<void()>)> confirmDiscardCurrent;
        std::function<void (const juce::File&)> loadSetFile;
        std::function<void()> reloadSettingsAfterRestore;
        std::function<void()> refreshSetsList;
        std::function<void (const juce::File&)> revealPackage;
        // Quits without the unsaved-changes question.
        std::function<void()> quitWithoutAsking;
        // Starts the program again; false when it could not be started.
        std::function<bool (std::function<void()> onLaunched)> restartProgram;
        // Which other process holds one of the files open (0: none).
        std::function<std::int64_t (const std::vector<juce::File>&)> findOtherHolder;
    };

    BackupFlows (Services services, Callbacks callbacks);

    // The Backup page's actions.
    void createBackup (const BackupBundlePackage::ExportOptions& options, const juce::String& name,
                       const juce::File& folder, BackupExportAccess::Completion completion);
    void chooseBackupPackageForPreview (BackupExportAccess::Completion completion);
    void previewBackupPackage (const juce::File& package, BackupExportAccess::Completion completion);

    // Where a restore of this running program puts each part, and where a
    // restore at start-up does (before the media library is open).
    BackupBundlePackage::RestoreTargets buildRestoreTargets();
    BackupBundlePackage::RestoreTargets buildRestoreTargetsForAppDataRoot (const juce::File& appDataRoot);
    // What "Create backup" takes now (the open Set with its live identity).
    BackupBundlePackage::Snapshot buildSnapshot (const juce::String& backupName);

    // One staged preview on its way to a restore.
    struct PendingImport
    {
        std::shared_ptr<BackupBundlePackage::ImportPlan> plan;
        juce::String operationId;
        std::shared_ptr<PackageOperationLock> lock;
        bool restartRequired = false;
    };

    // The settings a restore wrote, read again by everything that read them
    // at start-up (the host's reload).
    void reloadSettingsAfterRestore()
    {
        if (callbacks.reloadSettingsAfterRestore)
            callbacks.reloadSettingsAfterRestore();
    }

    // The preview's two answers.
    void applyBackupImport (PendingImport import);
    void cancelBackupImport (PendingImport import);

    static constexpr const char* importCanceledText = "Backup import canceled";
    static constexpr const char* reopenText = "Backup restore scheduled. Please reopen Tarvelo to apply the restore.";

private:
    struct DismissGuard;
    void showPreview (PendingImport import);
    void restoreNow (PendingImport import, const PackageOperationRun& run);
    void restoreAfterRestart (PendingImport import, const PackageOperationRun& run);
    void openRestoredSet (const juce::File& file);
    void refuseRestoreStart (const PendingImport& import);
    void relaunchAfterScheduling();
    void finishFailedImport (const PendingImport& import, bool canceled, const juce::String& error);
    juce::Component* dialogParent() const;
    juce::File stagingRoot() const;

    Services services;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackupFlows)
};

// The preview's text for a plan (restartRequired adds the next steps).
juce::String backupPreviewMessage (const BackupBundlePackage::ImportPlan& plan, bool restartRequired);

} // namespace tarvelo
