#pragma once

#include "packages/ChecksumVerification.h"
#include "packages/ImportRoutingReport.h"
#include "packages/PackageMediaPlan.h"
#include "packages/PackageValidation.h"
#include "packages/SetPackageImport.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

class ZipArchiveReader;

// What the Bank and Bank Collection import plans hold alike: the package,
// its type and format, its media plan, the verdicts on it and the routing
// it carries. Read and verified on the package worker without importing.
struct PackageImportPlan
{
    juce::File packageFile;
    juce::String packageType, packageFormatVersion, sourcePackageId;
    bool mediaIncluded = false;
    int mediaFileCount = 0, mediaReusedCount = 0, mediaToCopyCount = 0, mediaMissingCount = 0, mediaInvalidCount = 0;
    std::vector<CartMediaRef> cartMediaRefs; // packages without media
    bool cartMediaRefsIncomplete = false;
    int failureKind = 0; // 0 none, 1 damaged, 2 unsupported type, 3 newer format
    juce::String errorMessage;
    juce::StringArray warnings;
    int integrityStatus = 1; // 0 verified, 1 legacy without checksums, 2 failed
    int checkedFileCount = 0, mismatchedFileCount = 0, missingFileCount = 0, invalidEntryCount = 0;
    juce::String integrityMessage;
    packageValidation::Report report;
    ImportRoutingInput routing;
};

// What the Bank and Bank Collection import plans share: the caps of the
// JSON entries they read, the refusal texts and the two ways a plan takes
// in a verdict (a structural refusal, a checksum verification). Package
// worker thread.
namespace packagePlanChecks
{
// Descriptors and documents are a few keys; a media manifest lists every file.
inline constexpr std::int64_t maxDocumentBytes = 4 * 1024 * 1024;
inline constexpr std::int64_t maxMediaManifestBytes = 32 * 1024 * 1024;

inline constexpr const char* damagedText = "This package appears incomplete or damaged and cannot be imported safely.";
inline constexpr const char* newerFormatText =
    "This package was created by a newer Tarvelo package format and cannot be imported safely.";
inline constexpr const char* unsupportedTypeText = "This package type is not supported by this version of Tarvelo.";

// A JSON object (JUCE counts arrays as objects too).
inline bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// A key's text, empty when absent or not text.
juce::String textOf (const juce::var& object, const char* key);

// Whether a "package_format_version" is one this version reads: its part
// before the first "." is exactly "1".
bool isReadableFormatVersion (const juce::String& version);

// The verdict on a package's descriptors once read: `damagedText` when
// `damaged` or the format version is missing, `newerFormatText` for a
// format this version cannot read, `unsupportedTypeText` for a type other
// than `expectedType`; empty when the package may be read on.
juce::String descriptorVerdict (const juce::String& formatVersion, const juce::String& packageType,
                                const char* expectedType, bool damaged = false);

// The package's media manifest, parsed; void when it has none or it cannot
// be read.
juce::var readMediaManifest (const ZipArchiveReader& archive);

// The media counts of a package with its media, planned from its media
// manifest (media already in `mediaFolder`, or in the library when
// `libraryIndex` is given, count as reused), with `missingWarning` among the
// plan's warnings when a file is missing. False when canceled.
template <typename Plan>
bool applyMediaPlan (Plan& plan, const ZipArchiveReader& archive, const juce::File& mediaFolder,
                     const PackageLibraryIndex* libraryIndex, const std::function<bool()>& isCanceled,
                     const char* missingWarning)
{
    const auto media = planPackageMedia (readMediaManifest (archive), mediaFolder, libraryIndex, isCanceled);
    if (media.canceled || isCanceled())
        return false;
    plan.mediaFileCount = media.fileCount;
    plan.mediaReusedCount = media.reusedCount;
    plan.mediaToCopyCount = media.toCopyCount;
    plan.mediaMissingCount = media.missingCount;
    plan.mediaInvalidCount = media.invalidCount;
    if (plan.mediaMissingCount > 0)
        plan.warnings.add (missingWarning);
    return true;
}

// A failed descriptor read: the plan's error, failure kind (3 newer
// format, 2 unsupported type, 1 damaged) and its report.
template <typename Plan>
void applyStructuralRefusal (Plan& plan, const juce::String& error, const juce::String& technicalMessage,
                             const juce::String& packageType, const juce::String& formatVersion)
{
    const auto status = packageValidation::statusFromStructuralError (error);
    plan.errorMessage = error;
    plan.failureKind = status == (int) packageValidation::Status::unsupportedPackageFormatVersion ? 3
                       : status == (int) packageValidation::Status::unsupportedPackageType        ? 2
                                                                                                   : 1;
    auto& report = plan.report;
    report.category = status;
    report.severity = 2;
    report.userMessage = error;
    report.technicalMessage = technicalMessage;
    report.packagePath = plan.packageFile.getFullPathName();
    report.packageType = packageType;
    report.packageFormatVersion = formatVersion;
}

// A finished checksum verification: the plan's integrity status, counts,
// message, warning and report.
template <typename Plan>
void applyVerification (Plan& plan, const ChecksumVerification& verification)
{
    plan.integrityStatus = (int) verification.status;
    plan.checkedFileCount = verification.checkedCount;
    plan.mismatchedFileCount = verification.mismatched.size();
    plan.missingFileCount = verification.missing.size();
    plan.invalidEntryCount = verification.invalidEntries.size();
    plan.integrityMessage = verification.message;
    if (plan.integrityStatus == 1)
        plan.warnings.add ("This package was created before checksums were added. Tarvelo can validate the structure "
                           "but cannot verify file integrity.");
    else if (plan.integrityStatus == 2)
        plan.warnings.add ("This package failed integrity validation and cannot be imported safely: "
                           + verification.message);
    plan.report = packageValidation::reportFromVerification (verification);
    plan.report.packagePath = plan.packageFile.getFullPathName();
    plan.report.packageType = plan.packageType;
    plan.report.packageFormatVersion = plan.packageFormatVersion;
}
} // namespace packagePlanChecks

} // namespace tarvelo
