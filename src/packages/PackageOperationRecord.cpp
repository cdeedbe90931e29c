/*
 * Converts an operation record to JSON text and back, and words the note about files left on disk.
 * Reading is lenient: a missing or wrongly typed member becomes an empty value instead of failing
 * the whole record. Paths and times go through paired helpers, so an unset one is written as empty
 * text and comes back unset. Keys in toJson and fromJson have to stay the same, as a mismatch
 * would silently lose the field.
 */
#include "packages/PackageOperationRecord.h"

#include <limits>

namespace tarvelo
{

namespace
{
// Indexed by the enum's numeric value in both directions, so the order must follow
// PackageOperationType. The texts are stored in records; changing one would make existing records
// read as the fallback type.
const char* const operationTypeNames[] = { "set_export",  "set_import",  "bank_export",
                                           "bank_import", "bank_collection_export", "bank_collection_import",
                                           "backup_export", "backup_import" };

// An unset file is written as empty text, which pathFromText turns back into an unset file.
juce::String pathText (const juce::File& file) { return file == juce::File() ? juce::String() : file.getFullPathName(); }

// For example, "/data/x.tmp" is accepted, while "data/x.tmp", "~/x.tmp", "/data/../x.tmp" and
// empty text all give an unset file.
juce::File pathFromText (const juce::String& text)
{
    // Only full, plain paths are ever written; anything else is not a path of
    // ours. A leading "~" would name a home folder to the framework, and it
    // folds "a/../b" into "b" as text, which is not where the system goes
    // when "a" is a link.
    if (! text.startsWithChar ('/') || text.contains ("/../") || text.endsWith ("/..") || text.contains ("/./")
        || text.endsWith ("/."))
        return {};
    return juce::File (text);
}

// A number or object under the key gives empty text rather than its converted form.
juce::String textMember (const juce::var& json, const char* key)
{
    const auto& value = json[key];
    return value.isString() ? value.toString() : juce::String();
}

// Tells an absent member (0) from one that is present but unusable (-1), such as "1" as text, true
// or 1.5. The object is used without a null check, because fromJson has already returned for
// anything else.
int recoveryProtocolOf (const juce::var& json)
{
    auto* object = json.getDynamicObject();
    if (! object->hasProperty ("recovery_protocol"))
        return 0;
    const auto& value = object->getProperty ("recovery_protocol");
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
    {
        const auto wide = (juce::int64) value;
        // Without the range check the cast could turn a huge number into a valid-looking protocol:
        // 4294967297 is 2^32 + 1 and would narrow to 1. Here it ends as -1.
        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int) wide;
    }
    return -1;
}
} // namespace

juce::String operationTypeName (PackageOperationType type)
{
    const auto index = (int) type;
    return index >= 0 && index < (int) std::size (operationTypeNames) ? operationTypeNames[index] : "set_export";
}

// Exact, case-sensitive match. An unknown or empty name gives setExport, the same fallback
// operationTypeName uses for a value outside the table.
PackageOperationType operationTypeFromName (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (operationTypeNames); ++i)
        if (name == operationTypeNames[i])
            return (PackageOperationType) i;
    return PackageOperationType::setExport;
}

// Must cover the same four files as keptFilePaths: recordRetainedArtifacts decides by this method
// but takes the text from the other, so a file added to one alone would be kept unnamed or named
// without a record.
bool SetImportRetainedFiles::any() const
{
    return stagingPrimary != juce::File() || stagingWal != juce::File() || stagingShm != juce::File()
           || backup != juce::File();
}

juce::StringArray keptFilePaths (const SetImportRetainedFiles& retained)
{
    juce::StringArray paths;
    for (const auto* file : { &retained.stagingPrimary, &retained.stagingWal, &retained.stagingShm, &retained.backup })
        if (*file != juce::File())
            paths.add (file->getFullPathName());
    return paths;
}

// Starts with a space so it can be appended straight to a sentence; with nothing kept it adds
// nothing. Two files give " Files kept on disk: /a; /b."
juce::String keptFilesNote (const SetImportRetainedFiles& retained)
{
    const auto paths = keptFilePaths (retained);
    return paths.isEmpty() ? juce::String() : " Files kept on disk: " + paths.joinIntoString ("; ") + ".";
}

juce::String PackageOperationRecord::toJson() const
{
    auto* object = new juce::DynamicObject();
    // Takes ownership of the new object by reference count, so it is freed when this variable
    // goes.
    const juce::var json (object);
    object->setProperty ("operation_id", operation_id);
    object->setProperty ("operation_type", operationTypeName (operation_type));
    object->setProperty ("package_path", package_path);
    object->setProperty ("temp_path", pathText (temp_path));
    object->setProperty ("staging_path", pathText (staging_path));
    object->setProperty ("backup_path", pathText (backup_path));
    object->setProperty ("publication_phase", publication_phase);
    object->setProperty ("retained_staging_primary", pathText (retained_staging_primary));
    object->setProperty ("retained_staging_wal", pathText (retained_staging_wal));
    object->setProperty ("retained_staging_shm", pathText (retained_staging_shm));
    object->setProperty ("retained_backup", pathText (retained_backup));
    object->setProperty ("destination_path", pathText (destination_path));
    object->setProperty ("target_set_path", pathText (target_set_path));
    object->setProperty ("target_set_id", target_set_id);
    object->setProperty ("source_package_id", source_package_id);
    object->setProperty ("package_type", package_type);
    object->setProperty ("stage", stage);
    object->setProperty ("status", status);
    object->setProperty ("started_at", recordTimeText (started_at));
    object->setProperty ("updated_at", recordTimeText (updated_at));
    object->setProperty ("completed_at", recordTimeText (completed_at));
    object->setProperty ("error_message", error_message);
    object->setProperty ("cleanup_hint", cleanup_hint);
    object->setProperty ("recovery_protocol", recovery_protocol);
    object->setProperty ("operation_token", operation_token);
    // The flag puts the whole object on one line.
    return juce::JSON::toString (json, true);
}

// Does not report failure: JSON that is not an object gives a default record, which shows by its
// empty operation_id.
PackageOperationRecord PackageOperationRecord::fromJson (const juce::var& json)
{
    PackageOperationRecord record;
    if (json.getDynamicObject() == nullptr)
        return record;
    record.operation_id = textMember (json, "operation_id");
    record.operation_type = operationTypeFromName (textMember (json, "operation_type"));
    // Kept as plain text without the path checks, since this member is a string and not a file.
    record.package_path = textMember (json, "package_path");
    record.temp_path = pathFromText (textMember (json, "temp_path"));
    record.staging_path = pathFromText (textMember (json, "staging_path"));
    record.backup_path = pathFromText (textMember (json, "backup_path"));
    record.publication_phase = textMember (json, "publication_phase");
    record.retained_staging_primary = pathFromText (textMember (json, "retained_staging_primary"));
    record.retained_staging_wal = pathFromText (textMember (json, "retained_staging_wal"));
    record.retained_staging_shm = pathFromText (textMember (json, "retained_staging_shm"));
    record.retained_backup = pathFromText (textMember (json, "retained_backup"));
    record.destination_path = pathFromText (textMember (json, "destination_path"));
    record.target_set_path = pathFromText (textMember (json, "target_set_path"));
    record.target_set_id = textMember (json, "target_set_id");
    record.source_package_id = textMember (json, "source_package_id");
    record.package_type = textMember (json, "package_type");
    record.stage = textMember (json, "stage");
    record.status = textMember (json, "status");
    record.started_at = recordTimeFromText (textMember (json, "started_at"));
    record.updated_at = recordTimeFromText (textMember (json, "updated_at"));
    record.completed_at = recordTimeFromText (textMember (json, "completed_at"));
    record.error_message = textMember (json, "error_message");
    record.cleanup_hint = textMember (json, "cleanup_hint");
    record.recovery_protocol = recoveryProtocolOf (json);
    record.operation_token = textMember (json, "operation_token");
    return record;
}

// Zero stands for "not set", as for completed_at while an operation runs. Other values are written
// with milliseconds and the UTC offset, so they read back to the same instant.
juce::String recordTimeText (std::int64_t millisecondsSinceEpoch)
{
    if (millisecondsSinceEpoch == 0)
        return {};
    return juce::Time (millisecondsSinceEpoch).toISO8601 (true);
}

// Ten characters of date, the "T" and eight of time make the minimum of 19; the length test comes
// first so the indexed characters exist. Empty text fails it and gives 0, the unset value.
std::int64_t recordTimeFromText (const juce::String& text)
{
    // Only the form written: date, "T", time with separators.
    if (text.length() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':')
        return 0;
    return juce::Time::fromISO8601 (text).toMilliseconds();
}

} // namespace tarvelo
