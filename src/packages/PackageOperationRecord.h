#pragma once

#include "packages/PackageOperationIds.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The kind of a package operation, written in records by name.
enum class PackageOperationType
{
    setExport = 0,
    setImport = 1,
    bankExport = 2,
    bankImport = 3,
    bankCollectionExport = 4,
    bankCollectionImport = 5,
    backupExport = 6,
    backupImport = 7
};

// "set_export" ... "backup_import"; any value outside the eight gives "set_export".
juce::String operationTypeName (PackageOperationType type);
// The type of an exact (case-sensitive) name; any other text gives setExport.
PackageOperationType operationTypeFromName (const juce::String& name);

// Files a Set import left on disk for the operator, in this order: the
// staging Set file, its "-wal" and "-shm", and the backup of the previous Set.
struct SetImportRetainedFiles
{
    juce::File stagingPrimary;
    juce::File stagingWal;
    juce::File stagingShm;
    juce::File backup;

    bool any() const;
};

// The set paths among the four, in record order.
juce::StringArray keptFilePaths (const SetImportRetainedFiles& retained);

// " Files kept on disk: " + the set paths joined by "; " + "."; empty when
// none is set. Appended to the operator's and the journal's texts.
juce::String keptFilesNote (const SetImportRetainedFiles& retained);

// One unfinished package operation as its journal record holds it: what it
// is, where it reads and writes, and every file it may have created, so that
// the next start can clean up after a crash. Times are milliseconds since the
// epoch, 0 meaning unset; an empty path means not recorded. A plain value;
// PackageOperationJournal reads and writes it.
struct PackageOperationRecord
{
    juce::String operation_id;
    PackageOperationType operation_type = PackageOperationType::setExport;
    juce::String package_path;
    juce::File temp_path;
    juce::File staging_path;
    juce::File destination_path;
    juce::File target_set_path;
    juce::String target_set_id;
    juce::String source_package_id;
    juce::String package_type;
    juce::String stage;
    juce::String status;
    std::int64_t started_at = 0;
    std::int64_t updated_at = 0;
    std::int64_t completed_at = 0;
    juce::String error_message;
    juce::String cleanup_hint;
    juce::File backup_path;
    juce::String publication_phase; // "", "staged", "replacing" or "published"
    juce::File retained_staging_primary;
    juce::File retained_staging_wal;
    juce::File retained_staging_shm;
    juce::File retained_backup;
    // 0 legacy, 1 a Set import under the recovery protocol, -1 present but
    // not an integer.
    int recovery_protocol = 0;
    juce::String operation_token;
    juce::File recordFile; // not written

    // The record as one line of JSON: 25 members in their order on disk.
    juce::String toJson() const;
    // A record from a parsed JSON value: lenient, members in any order, any
    // missing; a value that is not an object gives an empty record.
    static PackageOperationRecord fromJson (const juce::var& json);
};

// A record's time as written: local ISO 8601 with milliseconds and the UTC
// offset ("Z" for none); 0 gives "". And back: anything else reads as 0.
juce::String recordTimeText (std::int64_t millisecondsSinceEpoch);
std::int64_t recordTimeFromText (const juce::String& text);

} // namespace tarvelo
