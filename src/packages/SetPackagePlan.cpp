/*
 * Reads a Set package's two JSON descriptors and builds the plan an import preview shows, in
 * stages that can each end it early. Descriptors are gated on structure, format version and
 * package type; then media are counted, checksums verified and, unless those failed, a probe copy
 * of the packaged database is read. The preview variant runs all of that and counts the media
 * again against the library index. A false return comes with text in `error`, but a checksum
 * failure returns true with integrityStatus 2, so callers must look at both. Cancellation is
 * checked after the media, checksum and probe stages, before their results are judged.
 */
#include "packages/SetPackageImport.h"

#include "packages/PackageChecksums.h"
#include "packages/PackageMediaPlan.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackagePlanChecks.h"
#include "packages/PackagedSetProbe.h"
#include "packages/ZipArchiveReader.h"

namespace tarvelo
{

namespace
{
// Descriptors are a few keys; a media manifest lists every file.
constexpr std::int64_t maxDescriptorBytes = 4 * 1024 * 1024;
constexpr std::int64_t maxMediaManifestBytes = 32 * 1024 * 1024;

// The wording matters beyond display: buildImportPlan derives its status from the error text
// through statusFromStructuralError, so a new wording has to be checked against that function.
const char* const damagedText = "This package appears incomplete or damaged and cannot be imported safely.";
// A canceled plan keeps failureKind 0, so it is told from a damaged one by this text.
const char* const verificationCanceledText = "Package verification canceled";

// A missing key gives a void var, returned here as an empty string, so callers can test isEmpty()
// for absence. Numbers come back as text: a JSON 1 reads as "1".
juce::String textOf (const juce::var& object, const char* key)
{
    const auto value = object[key];
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

// The plan failed on something other than its checksums: the report says
// why, whatever the verification said before.
void markPlanDamaged (SetPackage::ImportPlan& plan, const juce::String& why)
{
    // integrityStatus is left as the verification set it, so a plan can have verified checksums
    // (0) and still be damaged (failureKind 1).
    plan.failureKind = 1;
    plan.errorMessage = why;
    auto& report = plan.validationReport;
    report.category = (int) packageValidation::Status::packageIncompleteOrDamaged;
    report.severity = 2;
    report.userMessage = damagedText;
    report.technicalMessage = why;
}
} // namespace

// Fills `descriptors` step by step and stops at the first refusal. After a version or type refusal
// the fields read so far remain, and buildImportPlan copies the type and version into its report;
// after a structural refusal they are still blank.
bool SetPackage::readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error)
{
    descriptors = {};
    error = {};
    if (! packageFile.existsAsFile())
    {
        error = damagedText;
        return false;
    }
    ZipArchiveReader archive (packageFile);
    // All three entries must be present before any is parsed. The database is only located here;
    // its content is first opened by the probe.
    if (! archive.isOpen() || archive.indexOf ("tarvelo-set.json") < 0 || archive.indexOf ("manifest.json") < 0
        || archive.indexOf ("set-data/set.tarvelo") < 0)
    {
        error = damagedText;
        return false;
    }
    juce::var setJson, manifest;
    if (archive.readEntryJson ("tarvelo-set.json", maxDescriptorBytes, setJson).failed() || ! setJson.isObject()
        || archive.readEntryJson ("manifest.json", maxDescriptorBytes, manifest).failed() || ! manifest.isObject())
    {
        error = damagedText;
        return false;
    }

    descriptors.packageFormatVersion = textOf (setJson, "package_format_version");
    descriptors.exportedAt = textOf (setJson, "exported_at");
    descriptors.appVersion = textOf (setJson, "app_version");
    descriptors.stableSetId = textOf (setJson, "stable_set_id");
    descriptors.sourcePackageId = textOf (setJson, "source_package_id");
    descriptors.displayName = textOf (setJson, "display_name");
    descriptors.contentFingerprint = textOf (setJson, "content_fingerprint");
    // An absent number converts to 0, here and for the media counts below.
    descriptors.schemaVersion = (int) setJson["schema_version"];
    descriptors.exportMode = textOf (setJson, "export_mode");
    descriptors.notes = textOf (setJson, "notes");

    descriptors.packageType = textOf (manifest, "package_type");
    // The manifest's type wins over the one in tarvelo-set.json. With neither, the package counts
    // as a legacy Set package and so passes the type check below.
    if (descriptors.packageType.isEmpty())
        descriptors.packageType = textOf (setJson, "package_type");
    if (descriptors.packageType.isEmpty())
    {
        descriptors.packageType = "tarvelo.package.set";
        descriptors.legacy = true;
    }
    // Has to come before the version check, which would refuse an empty version.
    if (descriptors.packageFormatVersion.isEmpty())
    {
        descriptors.packageFormatVersion = "1";
        descriptors.legacy = true;
    }
    // Only the part before the first dot counts: "1.4" gives "1" and passes, "2.0" gives "2" and
    // is refused, and so is "10".
    if (descriptors.packageFormatVersion.upToFirstOccurrenceOf (".", false, false) != "1")
    {
        error = "This package was created by a newer Tarvelo package format and cannot be imported safely.";
        return false;
    }
    // Only a JSON boolean counts. The text "true" or the number 1 reads as no media, which sends
    // the plan down the cue pad reference path instead.
    descriptors.mediaIncluded = manifest["media_included"].isBool() && (bool) manifest["media_included"];
    descriptors.mediaCount = (int) manifest["media_count"];
    descriptors.missingMediaCount = (int) manifest["missing_media_count"];
    if (descriptors.exportMode.isEmpty())
        descriptors.exportMode = descriptors.mediaIncluded ? "portable_with_media" : "metadata_only";
    // Checked after the version, so a package that fails both is reported as a newer format, not
    // as an unsupported type.
    if (descriptors.packageType != "tarvelo.package.set")
    {
        error = "This package type is not supported by this version of Tarvelo.";
        return false;
    }
    return true;
}

bool SetPackage::buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                  const juce::File& probeFolder, ImportPlan& plan, juce::String& error,
                                  std::atomic<double>* progress, const CancelToken& cancel)
{
    // Clears whatever a reused plan held. integrityStatus starts at 2 (failed) and changes only
    // once the verification has finished, so a plan abandoned earlier never reads as verified.
    plan = {};
    plan.packageFile = packageFile;
    plan.packageExtension = packageFile.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    error = {};
    if (progress != nullptr)
        progress->store (0.0);
    if (cancel.isCancelled())
    {
        error = verificationCanceledText;
        return false;
    }

    auto& report = plan.validationReport;
    report.packagePath = packageFile.getFullPathName();

    Descriptors descriptors;
    if (! readDescriptors (packageFile, descriptors, error))
    {
        // readDescriptors hands back only text, so the status is recovered from it and then
        // chooses failureKind: 3 for a newer format, 2 for an unsupported type, 1 for anything
        // else.
        const auto status = packageValidation::statusFromStructuralError (error);
        plan.errorMessage = error;
        plan.failureKind = status == (int) packageValidation::Status::unsupportedPackageFormatVersion ? 3
                           : status == (int) packageValidation::Status::unsupportedPackageType        ? 2
                                                                                                       : 1;
        report.category = status;
        report.severity = 2;
        report.userMessage = error;
        report.technicalMessage = "Set Package structural validation failed for " + packageFile.getFileName();
        report.packageType = descriptors.packageType;
        report.packageFormatVersion = descriptors.packageFormatVersion;
        return false;
    }

    plan.packageType = descriptors.packageType;
    plan.packageFormatVersion = descriptors.packageFormatVersion;
    plan.legacyPackageFormat = descriptors.legacy;
    plan.setName = descriptors.displayName;
    plan.stableSetId = descriptors.stableSetId;
    plan.contentFingerprint = descriptors.contentFingerprint;
    plan.mediaIncluded = descriptors.mediaIncluded;
    if (descriptors.legacy)
        plan.warnings.add ("Legacy package format detected. This package will be imported as a Tarvelo Set Package.");

    ZipArchiveReader archive (packageFile);
    // The callback holds its own copy of the shared flag, so it sees a cancellation raised while a
    // long stage is running.
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };

    if (plan.mediaIncluded)
    {
        // The null library index means that reuse is judged here without the library;
        // buildPreviewImportPlan repeats the count with it.
        const auto media = planPackageMedia (packagePlanChecks::readMediaManifest (archive), mediaFolder, nullptr,
                                             isCanceled);
        if (media.canceled || cancel.isCancelled())
        {
            error = plan.errorMessage = report.userMessage = verificationCanceledText;
            return false;
        }
        plan.mediaCount = media.fileCount;
        plan.reusedMediaCount = media.reusedCount;
        plan.copiedMediaCount = media.toCopyCount;
        plan.missingMediaCount = media.missingCount;
        plan.invalidMediaCount = media.invalidCount;
        if (plan.missingMediaCount > 0)
            plan.warnings.add ("This package has missing media references. The Set can still be imported, but some "
                               "cue pads may need relinking.");
    }

    // Runs before the probe, so the database of a package whose checksums fail is not opened.
    const auto verification = verifyPackageChecksums (packageFile, progress, isCanceled,
                                                      PackageReadEntries::forSetPackage());
    if (verification.canceled || cancel.isCancelled())
    {
        error = plan.errorMessage = report.userMessage = verificationCanceledText;
        return false;
    }
    plan.integrityStatus = (int) verification.status;
    plan.checkedFileCount = verification.checkedCount;
    plan.mismatchedFileCount = verification.mismatched.size();
    plan.missingFileCount = verification.missing.size();
    plan.invalidEntryCount = verification.invalidEntries.size();
    plan.integrityMessage = verification.message;
    // Status 1 only adds a warning and the plan goes on to the probe; status 2 ends it below.
    if (plan.integrityStatus == 1)
        plan.warnings.add ("This package was created before checksums were added. Tarvelo can validate the structure "
                           "but cannot verify file integrity.");
    else if (plan.integrityStatus == 2)
        plan.warnings.add ("This package failed integrity validation and cannot be imported safely: "
                           + verification.message);

    // This assignment replaces the whole report, so the path set at the start has to be set again
    // along with the type and version.
    report = packageValidation::reportFromVerification (verification);
    report.packagePath = packageFile.getFullPathName();
    report.packageType = plan.packageType;
    report.packageFormatVersion = plan.packageFormatVersion;
    // The plan is still shown, with its media counts and the reason, but mediaRefs and routing
    // keep their defaults because the probe never ran.
    if (plan.integrityStatus == 2)
        return true;

    // One probe copy of the verified Set database serves both reads.
    PackagedSetProbe probe (archive, probeFolder, cancel);
    // Tested before the failure states, so a probe stopped by the user is not reported as a
    // damaged package.
    if (probe.getState() == PackagedSetProbe::State::canceled || cancel.isCancelled())
    {
        error = plan.errorMessage = report.userMessage = verificationCanceledText;
        return false;
    }
    // `error` gets the general text, while plan.errorMessage and the report's technical message
    // get the specific reason.
    if (probe.getState() == PackagedSetProbe::State::tooLarge || probe.getState() == PackagedSetProbe::State::noSetData
        || probe.getState() == PackagedSetProbe::State::unopenable)
    {
        error = damagedText;
        markPlanDamaged (plan, probe.getState() == PackagedSetProbe::State::tooLarge
                                   ? "The packaged Set database is larger than this version of Tarvelo accepts."
                                   : "The packaged Set database could not be read safely.");
        return false;
    }
    // The references are needed only when the package brings no media, because the cue pads then
    // depend on files already on this machine.
    if (! plan.mediaIncluded)
        plan.mediaRefs = probe.collectCartMediaRefs (plan.mediaRefsUnreadable);
    probe.readRoutingPreview (plan.routing);
    // A cancellation during the two reads may have cut them short, so their results are not
    // returned as a finished plan.
    if (cancel.isCancelled())
    {
        error = plan.errorMessage = report.userMessage = verificationCanceledText;
        return false;
    }
    return true;
}

bool SetPackage::buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                         const juce::File& probeFolder, const PackageLibraryIndex* libraryIndex,
                                         ImportPlan& plan, juce::String& error, std::atomic<double>* progress,
                                         const CancelToken& cancel)
{
    if (! buildImportPlan (packageFile, mediaFolder, probeFolder, plan, error, progress, cancel))
        return false;
    // The first plan stands when there is no index, no packaged media or a failed verification.
    if (libraryIndex == nullptr || ! plan.mediaIncluded || plan.integrityStatus == 2)
        return true;

    ZipArchiveReader archive (packageFile);
    juce::var mediaManifest;
    // The read result is ignored: without the entry the manifest stays a void var and is planned
    // as such.
    if (archive.indexOf (mediaManifestEntryPath) >= 0)
        (void) archive.readEntryJson (mediaManifestEntryPath, maxMediaManifestBytes, mediaManifest);
    const auto media = planPackageMedia (mediaManifest, mediaFolder, libraryIndex,
                                         [flag = cancel.sharedFlag()] { return flag->load(); });
    if (media.canceled || cancel.isCancelled())
    {
        error = plan.errorMessage = plan.validationReport.userMessage = verificationCanceledText;
        return false;
    }
    // Only the split between reused and copied is replaced; the total, missing and invalid counts
    // stay from the first pass. If 2 of 10 files were reused and the library holds 5 of the other
    // 8, the split goes from 2 and 8 to 7 and 3.
    plan.reusedMediaCount = media.reusedCount;
    plan.copiedMediaCount = media.toCopyCount;
    return true;
}

} // namespace tarvelo
