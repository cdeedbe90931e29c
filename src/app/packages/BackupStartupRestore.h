#pragma once

#include "packages/BackupBundleTypes.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

class PackageOperationJournal;

// How the start-up half of a scheduled backup restore went.
struct StartupBackupRestore
{
    bool applied = false;
    bool postponed = false; // the record stays for the next start
    std::vector<BackupBundlePackage::RestoredSet> restoredSets;
    juce::File setToOpen;   // the first restored Set whose file exists
    juce::String statusText; // for the status line once the window is up; empty: nothing to say
};

// The restore a previous run scheduled ("backup-restore-pending.json" in
// the application-data root), applied in the main component's constructor
// before the media library and the Sets registry open: the record read, the
// staged files checked against it, and the Sets, the media library database
// and the settings restored from the staging folder (rolled back whole on
// a failure). While another process still holds the media library or a
// Set the restore would replace (`findOtherHolder`), nothing is touched and
// the record waits for the next start. A refused or failed record is moved
// aside ("backup-restore-pending.failed-<time>.json") so it never runs
// twice. Message thread.
StartupBackupRestore applyPendingBackupRestoreAtStartup (
    const juce::File& appDataRoot, PackageOperationJournal& journal, const BackupBundlePackage::RestoreTargets& targets,
    const std::function<std::int64_t (const std::vector<juce::File>&)>& findOtherHolder);

inline constexpr const char* backupRestorePostponedText
    = "Backup restore postponed: another Tarvelo process still has the library open.";

} // namespace tarvelo
