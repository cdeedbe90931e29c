/*
 * Turns the outcome of a checksum check into a Report and writes that report as plain text or
 * JSON. reportFromVerification chooses the category, severity, user message and affected files;
 * statusFromStructuralError gives a category code for a structural error known only by its text.
 * Both writers pass the stored integers through the same word helpers, so the two formats agree on
 * status, category and severity. Nothing here fills in the package path, type or format version,
 * so a caller sets them before writing the report out.
 */
#include "packages/PackageValidation.h"

#include "platform/ProgramVersion.h"

namespace tarvelo::packageValidation
{

namespace
{
// Categories 0 (valid) and 1 (no checksums) both count as ok, so a legacy package reads "ok" here
// while its severity still reads "warning".
juce::String validationStatusWord (int category) { return category == 0 || category == 1 ? "ok" : "failed"; }

juce::String severityWord (int severity)
{
    if (severity == 1)
        return "warning";
    if (severity == 2)
        return "error";
    // Any value other than 1 or 2 falls through to here, negative ones included.
    return "info";
}

juce::String reportTimeNow() { return juce::Time::getCurrentTime().toISO8601 (true); }
} // namespace

// Gives the stable word for a category code, using the code itself as the index into the table.
juce::String statusName (int code)
{
    // The position of a word is its code, so the order must match the numeric values of Status.
    // Inserting a word in the middle would rename the categories after it in exported reports.
    static const char* const words[] = { "valid",
                                         "legacy_no_checksums",
                                         "missing_manifest",
                                         "malformed_manifest",
                                         "unsupported_package_type",
                                         "unsupported_package_format_version",
                                         "missing_required_file",
                                         "checksum_missing",
                                         "checksum_mismatch",
                                         "unsafe_archive_path",
                                         "malformed_json",
                                         "unreadable_archive",
                                         "extraction_failed",
                                         "media_manifest_invalid",
                                         "package_incomplete_or_damaged" };
    // The table holds 15 words, so codes 0 to 14 are valid; -1 and 15 both give "unknown_error"
    // instead of reading outside the array.
    if (code < 0 || code >= (int) std::size (words))
        return "unknown_error";
    return words[code];
}

// Classifies by searching for fixed phrases, ignoring case. The phrases are tied to the wording of
// the error messages: rewording a message without changing its phrase here drops it to the general
// category, as does empty text.
int statusFromStructuralError (const juce::String& errorText)
{
    const auto lower = errorText.toLowerCase();
    if (lower.contains ("newer tarvelo package format"))
        return (int) Status::unsupportedPackageFormatVersion;
    if (lower.contains ("package type is not supported"))
        return (int) Status::unsupportedPackageType;
    return (int) Status::packageIncompleteOrDamaged;
}

Report reportFromVerification (const ChecksumVerification& verification)
{
    Report report;
    report.technicalMessage = verification.message;
    // The counts are taken before the switch, so they stay complete even where affectedFiles lists
    // just one kind of problem.
    report.checkedCount = verification.checkedCount;
    report.missingCount = verification.missing.size();
    report.mismatchedCount = verification.mismatched.size();
    report.invalidEntryCount = verification.invalidEntries.size();

    switch (verification.status)
    {
        case ChecksumVerification::Status::Verified:
            report.category = (int) Status::valid;
            report.severity = 0;
            report.userMessage = "Package integrity verified.";
            return report;
        case ChecksumVerification::Status::NoChecksumManifest:
            report.category = (int) Status::legacyNoChecksums;
            report.severity = 1;
            // The literal holds non-ASCII bytes, so it is wrapped as UTF-8; juce::String expects
            // plain ASCII from a bare char pointer.
            report.userMessage = juce::String (juce::CharPointer_UTF8 (
                "Legacy package \xe2\x80\x94 no checksums. Tarvelo can validate the package structure, but cannot "
                "verify file integrity."));
            return report;
        case ChecksumVerification::Status::Failed:
            report.severity = 2;
            // The first non-empty list decides category, message and affected files: mismatched,
            // then missing, then invalid entries. With 2 mismatched and 3 missing files, the
            // report is a checksum mismatch naming 2 files, and the 3 show up only in
            // missingCount.
            if (! verification.mismatched.isEmpty())
            {
                report.category = (int) Status::checksumMismatch;
                report.userMessage = "This package appears damaged or modified. "
                                     + juce::String (verification.mismatched.size())
                                     + " file(s) failed checksum verification.";
                report.affectedFiles = verification.mismatched;
            }
            else if (! verification.missing.isEmpty())
            {
                report.category = (int) Status::checksumMissing;
                report.userMessage = "This package is missing files listed in its checksum manifest. "
                                     + juce::String (verification.missing.size())
                                     + " file(s) referenced but not present.";
                report.affectedFiles = verification.missing;
            }
            else if (! verification.invalidEntries.isEmpty())
            {
                report.category = (int) Status::unsafeArchivePath;
                report.userMessage = "This package contains unsafe file paths and cannot be imported safely.";
                report.affectedFiles = verification.invalidEntries;
            }
            else
            {
                // A failure with all three lists empty has no files to name, so the detail is left
                // to technicalMessage.
                report.category = (int) Status::packageIncompleteOrDamaged;
                report.userMessage = "This package failed integrity validation and cannot be imported safely.";
            }
            return report;
    }

    // Reached only for a status the switch does not handle. 15 lies just past the last word in
    // statusName, so the category is written as "unknown_error" and the status as "failed".
    report.category = 15;
    report.severity = 2;
    return report;
}

// Leaves out the type, format version, messages and file list when they are empty, but always
// prints the counts, zeros included.
juce::String Report::toText() const
{
    juce::String text;
    text << "Tarvelo Package Validation Report\n"
         << "Generated: " << reportTimeNow() << "\n"
         << "App version: " << platform::programVersion() << "\n"
         << "\n"
         << "Package: " << packagePath << "\n";
    if (packageType.isNotEmpty())
        text << "Package type: " << packageType << "\n";
    if (packageFormatVersion.isNotEmpty())
        text << "Package format version: " << packageFormatVersion << "\n";
    text << "\n"
         << "Validation status: " << validationStatusWord (category) << "\n"
         << "Category: " << statusName (category) << "\n"
         << "Severity: " << severityWord (severity) << "\n"
         << "\n";
    if (userMessage.isNotEmpty())
        text << "User-facing message:\n" << userMessage << "\n\n";
    if (technicalMessage.isNotEmpty())
        text << "Technical details:\n" << technicalMessage << "\n\n";
    text << "Counts:\n"
         << "  Checked: " << checkedCount << "\n"
         << "  Missing: " << missingCount << "\n"
         << "  Mismatched: " << mismatchedCount << "\n"
         << "  Invalid entries: " << invalidEntryCount << "\n";
    if (! affectedFiles.isEmpty())
    {
        text << "\nAffected files:\n";
        for (const auto& file : affectedFiles)
            text << "  - " << file << "\n";
    }
    text << "\nNote: details may include local file paths.\n";
    return text;
}

juce::String Report::toJson() const
{
    // The var takes shared ownership of the new object at once, so it is freed on return without a
    // delete; the raw pointer is valid only while json lives.
    auto* object = new juce::DynamicObject();
    const juce::var json (object);
    object->setProperty ("report_type", "tarvelo.package_validation");
    object->setProperty ("exported_at", reportTimeNow());
    object->setProperty ("app_version", juce::String (platform::programVersion()));
    object->setProperty ("package_path", packagePath);
    // Unlike the text form, empty values are still written, so the set of keys is the same for
    // each report.
    object->setProperty ("package_type", packageType);
    object->setProperty ("package_format_version", packageFormatVersion);
    object->setProperty ("validation_status", validationStatusWord (category));
    object->setProperty ("category", statusName (category));
    object->setProperty ("severity", severityWord (severity));
    object->setProperty ("user_message", userMessage);
    object->setProperty ("technical_message", technicalMessage);
    object->setProperty ("checked_file_count", checkedCount);
    object->setProperty ("missing_file_count", missingCount);
    object->setProperty ("mismatched_file_count", mismatchedCount);
    object->setProperty ("invalid_entry_count", invalidEntryCount);
    // The names are copied into an array of var, the form a JSON list needs; with no affected
    // files the property is an empty list.
    juce::Array<juce::var> files;
    for (const auto& file : affectedFiles)
        files.add (file);
    object->setProperty ("affected_files", files);
    // The true argument puts the whole object on one line.
    return juce::JSON::toString (json, true);
}

} // namespace tarvelo::packageValidation
