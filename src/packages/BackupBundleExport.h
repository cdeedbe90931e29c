#pragma once

#include "library/CancelToken.h"
#include "packages/BackupBundleTypes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// Writing the backup bundle: one ZIP package (".tarvelopkg", package type
// "tarvelo.package.backup_bundle") with the registered Sets, the media
// library database, the media files (the uploads and what package imports
// extracted into "imported-media"), the optimisation cache and the
// allow-listed settings, checked by its own checksum manifest. The
// descriptor records where each media folder was, so that a restore on
// another machine can point the cue pads at the restored copies.
namespace tarvelo::BackupBundlePackage
{

// Names the export's temporaries for `destination`: the package beside it
// under a fresh token, the database copies' folder under `stagingRoot`
// named after the operation (a fresh id when none is given).
ExportTemporaries makeExportTemporaries (const juce::File& destination, const juce::File& stagingRoot,
                                         const juce::String& operationId);

// Writes the bundle into the temporary package, verifies it against its own
// checksums and only then puts it over `destination` (an earlier file there
// stays as it was on any failure). Databases are copied by SQLite itself
// ("VACUUM INTO" on a connection of their own) into the staging folder,
// which goes at every exit; media and cache files are streamed from disk
// into the archive, stored, never held whole. `progress` (may be null)
// moves from 0 to 1, -1 while indeterminate. False with `error` set;
// "Backup export canceled" and `result.canceled` when the token stopped it.
// Package worker thread.
bool exportBundle (const juce::File& destination, const ExportTemporaries& temporaries, const Snapshot& snapshot,
                   const ExportOptions& options, ExportResult& result, juce::String& error,
                   std::atomic<double>* progress, const CancelToken& cancel,
                   const std::function<void (const juce::String&)>& onStage);

// The values that travel: "audio.processingPreset" and "midi.bindings" by
// their own options, then the machine-local allowlist in the settings' order.
SettingsValues collectBackupSettingsValues (const SettingsValues& settings, const ExportOptions& options);

// "settings/app-settings.json" for those values, on one line.
juce::String writeBackupSettingsPayload (const SettingsValues& values);

// The name a backup gives a file: the characters " # @ , ; : < > * ^ | ? \ /
// removed, cut to 128 characters keeping a short extension.
juce::String makeBackupSafeFileName (const juce::String& name);

// The archive path of the n-th Set written (from 1): "sets/001-<name>.tarvelo".
juce::String backupSetEntryPath (int number, const juce::File& setFile);

// Consistent copies of a live Set database or the media library database
// into `stagedCopy` (its side files removed; the media copy checked).
bool snapshotSetDatabaseForBackup (const juce::File& source, const juce::File& stagedCopy, juce::String& error);
bool snapshotMediaDatabaseForBackup (const juce::File& source, const juce::File& stagedCopy, juce::String& error);

} // namespace tarvelo::BackupBundlePackage
