#pragma once

#include "packages/ChecksumVerification.h"

#include <juce_core/juce_core.h>

namespace tarvelo::packageValidation
{

// The validation status words that reports, logs and the failure dialog show.
enum class Status
{
    valid = 0,
    legacyNoChecksums = 1,
    missingManifest = 2,
    malformedManifest = 3,
    unsupportedPackageType = 4,
    unsupportedPackageFormatVersion = 5,
    missingRequiredFile = 6,
    checksumMissing = 7,
    checksumMismatch = 8,
    unsafeArchivePath = 9,
    malformedJson = 10,
    unreadableArchive = 11,
    extractionFailed = 12,
    mediaManifestInvalid = 13,
    packageIncompleteOrDamaged = 14
};

// The word of a status code ("valid" ... "package_incomplete_or_damaged"),
// "unknown_error" for any other code.
juce::String statusName (int code);

// The code of an import plan's structural refusal text: the newer-format
// refusal, the unsupported-type refusal, or damaged.
int statusFromStructuralError (const juce::String& errorText);

// The validation report every import plan carries: whether the package
// passed its integrity and structure checks and, if not, why and which files
// are affected. A plain value, copied freely; the failure dialog keeps a
// shared copy for its Copy and Save actions.
struct Report
{
    int category = 0;   // a status code
    int severity = 0;   // 0 info, 1 warning, 2 error
    juce::String userMessage;
    juce::String technicalMessage;
    juce::String packagePath;
    juce::String packageType;
    juce::String packageFormatVersion;
    int checkedCount = 0;
    int missingCount = 0;
    int mismatchedCount = 0;
    int invalidEntryCount = 0;
    juce::StringArray affectedFiles;

    // The plain text for the clipboard, stamped with the current local time.
    juce::String toText() const;
    // One line of JSON, "report_type" "tarvelo.package_validation", stamped
    // with the current local time.
    juce::String toJson() const;
};

// The integrity part of a report, from a checksum verification.
Report reportFromVerification (const ChecksumVerification& verification);

} // namespace tarvelo::packageValidation
