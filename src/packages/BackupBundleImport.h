#pragma once

#include "library/CancelToken.h"
#include "packages/BackupBundleTypes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <set>

namespace tarvelo
{
class ZipArchiveReader;
}

// Reading a backup bundle for its preview and restore: the package is
// verified against its checksum manifest, its manifest and restore
// descriptor read (capped, guarded JSON), and every part a restore may need
// is streamed into a private staging folder, each staged database checked.
namespace tarvelo::BackupBundlePackage
{

// The root under which every backup import stages: the application-data
// root + "staging/backup-import".
juce::File backupImportStagingFolder (const juce::File& appDataRoot);
// One import's staging folder inside that root: "backup-import-" + the
// operation id (a fresh id when none is given).
juce::File backupImportStagingFolderFor (const juce::File& stagingRoot, const juce::String& operationId);

// Builds a verified, staged plan in `stagingFolder` (created here; the
// plan owns it from then on). Any refusal leaves the plan empty and nothing
// staged. "Backup import canceled" when the token stopped it. `progress`
// may be null. Package worker thread (the message thread at start-up).
bool buildImportPlan (const juce::File& package, const juce::File& stagingFolder, ImportPlan& plan, juce::String& error,
                      std::atomic<double>* progress, const CancelToken& cancel,
                      const std::function<void (const juce::String&)>& onStage);

// The entry paths "checksums/files.sha256" lists (a set: a whole profile's
// cache lists tens of thousands, each looked up once).
bool readChecksumManifest (const juce::File& package, std::set<juce::String>& paths, juce::String& error);
// "manifest.json" of a backup bundle.
bool readManifest (const juce::File& package, ManifestSummary& summary, juce::String& error);
// Streams one entry into `target` in blocks, testing the token between them.
bool stageBackupPackageEntry (const ZipArchiveReader& archive, int entryIndex, const juce::File& target,
                              const CancelToken& cancel, juce::String& error);
// "settings/app-settings.json": only allow-listed keys and the two keys of
// their own options; one other key refuses the whole payload.
bool readBackupSettingsPayload (const juce::String& jsonText, SettingsValues& values, juce::String& error);

} // namespace tarvelo::BackupBundlePackage
