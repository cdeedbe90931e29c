#pragma once

#include "library/CancelToken.h"
#include "packages/BackupBundleTypes.h"
#include "packages/BackupRestoreTransaction.h"

#include <juce_core/juce_core.h>

#include <set>

// Putting a staged backup back over the live profile, file by file, every
// file it would overwrite kept as a safety copy, so that any failure or
// cancel leaves the profile exactly as it was.
namespace tarvelo::BackupBundlePackage
{

// The file a restored Set goes to in `setsFolder`. Its name is the text
// after the last "\" or "/" of the row's source path when that makes a
// ".tarvelo" name, else the entry's own name. A name this restore used
// already, or a file of that name that belongs to another Set (another
// stable id, or none that can be read), takes a free name instead
// (uniqueRestoredSetFile); a file of the same Set is replaced.
juce::File restoreSetFileFromBackup (const juce::File& setsFolder, const BackupFileRow& row,
                                     std::set<juce::String>& usedLowerCasePaths);

// A free name in `folder`: the name itself, else "stem (n).ext" for n from 2
// to 9999, else "stem-<uuid>.ext". "restored.tarvelo" for an empty name.
juce::File uniqueRestoredSetFile (const juce::File& folder, const juce::String& fileName);

// The media library database: the staged copy checked, the target's side
// files moved aside, the copy put in place and the result checked.
bool restoreMediaDatabaseFromBackup (const juce::File& staged, const juce::File& target,
                                     BackupRestoreTransaction& transaction, juce::String& error);

// The settings a restore writes: the plan's, with "sets.defaultFolder",
// "mediaUploadsPath" and "media.cachePath" pointed at the targets.
SettingsValues restoredSettingsValues (const ImportPlan& plan, const RestoreTargets& targets);

// The file half of a restore (Sets, media library database, media files,
// optimisation cache), into `transaction`, which the caller then finishes
// (finishRestore) or rolls back. On failure or cancel the transaction is
// rolled back here and false returned with the reason ("Backup import
// canceled" and `result.canceled` on a cancel). Any thread.
bool restorePlanFiles (const ImportPlan& plan, const RestoreTargets& targets, const RestoreOptions& options,
                       BackupRestoreTransaction& transaction, ImportResult& result, juce::String& error,
                       const CancelToken& cancel);

// The settings half, then the commit: a refused settings write rolls every
// file back. The thread that may write the settings.
bool finishRestore (const ImportPlan& plan, const RestoreTargets& targets, const RestoreOptions& options,
                    BackupRestoreTransaction& transaction, ImportResult& result, juce::String& error);

// Both halves at once. Any failure leaves the targets as they were.
bool applyImportPlan (const ImportPlan& plan, const RestoreTargets& targets, ImportResult& result, juce::String& error,
                      const CancelToken& cancel, const RestoreOptions& options,
                      BackupRestoreTransaction& transaction);
bool applyImportPlan (const ImportPlan& plan, const RestoreTargets& targets, ImportResult& result, juce::String& error,
                      const CancelToken& cancel, const RestoreOptions& options = {});

} // namespace tarvelo::BackupBundlePackage
