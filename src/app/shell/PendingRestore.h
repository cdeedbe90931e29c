#pragma once

#include <juce_core/juce_core.h>

// The start-up check of a backup restore scheduled by an earlier run: the
// record "backup-restore-pending.json" names a staging folder whose restore
// is applied by the main component. Start-up only reads the record.
namespace tarvelo::app
{

// Larger records are not read (the record is a few hundred bytes).
constexpr juce::int64 maxPendingRestoreRecordBytes = 1024 * 1024;

// True when the record's "stage_manifest" is an array with one object whose
// "path" is "backup/backup.json", whose "size_bytes" is 0 or more and whose
// "sha256" is 64 characters long. Nothing is opened or hashed here.
bool checkStagedBackupManifest (const juce::var& record);

// True only when the record file exists; parses as a JSON object; has the
// kind "tarvelo.backup.pending_restore" and format_version 1; its
// "staging_dir" is an absolute path naming an existing folder inside the
// staging root (symbolic links and ".." resolved before that test) and named
// with the prefix "backup-import-"; and its staged manifest passes the check
// above.
bool validatePendingRestoreJournal (const juce::File& recordFile, const juce::File& stagingRoot);

// The same test on the record and staging folder of an application-data root.
bool isBackupRestorePending (const juce::File& appDataRoot);

} // namespace tarvelo::app
