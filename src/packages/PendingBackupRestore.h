#pragma once

#include "library/CancelToken.h"
#include "packages/BackupBundleTypes.h"
#include "packages/BackupRestoreTransaction.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

// A backup restore scheduled for the next start: the record
// "backup-restore-pending.json" names the staged folder and every staged
// file with its size and SHA-256; the next start checks each file against
// them and restores from the staging folder alone.
namespace tarvelo::BackupBundlePackage
{

inline constexpr const char* pendingRestoreKind = "tarvelo.backup.pending_restore";
inline constexpr const char* pendingRestoreRecordName = "backup-restore-pending.json";
// Larger records are not read.
constexpr std::int64_t maxPendingRestoreJobBytes = 16 * 1024 * 1024;

// The staged manifest of a plan under `options`: the descriptor, the Sets,
// the media and cache files, the media library database and the settings,
// each hashed. Slow for large files: the package worker's.
bool collectPendingRestoreFiles (const ImportPlan& plan, const PendingRestoreWriteOptions& options,
                                 std::vector<StagedManifestEntry>& rows, juce::String& error);
bool addStagedManifestEntry (const ImportPlan& plan, const juce::String& entryPath,
                             std::vector<StagedManifestEntry>& rows, juce::String& error);

// Writes the record with rows hashed beforehand; it replaces an earlier
// record in one rename. Message thread.
bool writePendingRestoreJob (const juce::File& recordFile, const ImportPlan& plan,
                             const std::vector<StagedManifestEntry>& rows, const PendingRestoreWriteOptions& options,
                             juce::String& error);
// Hashes and writes in one go.
bool writePendingRestoreJob (const juce::File& recordFile, const ImportPlan& plan, juce::String& error,
                             const PendingRestoreWriteOptions& options);

bool readPendingRestoreJob (const juce::File& recordFile, PendingRestoreJob& job, juce::String& error);

// Every staged manifest row's file exists with its size and digest.
bool validatePendingRestoreManifest (const PendingRestoreJob& job, const ImportPlan& plan, juce::String& error);

// A plan from the staging folder alone, which must lie inside `stagingRoot`;
// a refused staging folder (from the manifest check on) is deleted.
bool validatePendingRestoreStaging (const PendingRestoreJob& job, const juce::File& stagingRoot, ImportPlan& plan,
                                    juce::String& error);

// Checks the staging (or, for a record without one, verifies and stages the
// package again), then restores everything the plan holds. The staging
// folder goes afterwards, whether the restore succeeded or not, except when
// `postponeReason` (may be empty) answers a reason not to restore yet for
// the checked plan: then nothing is touched, the staging stays for the next
// start, `error` is that reason and `*postponed` (may be null) is set.
// Message thread at start-up.
bool applyPendingRestore (const PendingRestoreJob& job, const juce::File& stagingRoot, const RestoreTargets& targets,
                          ImportResult& result, juce::String& error, const CancelToken& cancel,
                          std::atomic<double>* progress, const std::function<void (const juce::String&)>& onStage,
                          BackupRestoreTransaction& transaction,
                          const std::function<juce::String (const ImportPlan&)>& postponeReason = {},
                          bool* postponed = nullptr);

// Where a refused record is moved: beside it,
// "backup-restore-pending.failed-" + %Y%m%d-%H%M%S + ".json".
juce::File failedPendingRestoreRecordFile (const juce::File& recordFile, juce::Time when);

} // namespace tarvelo::BackupBundlePackage
