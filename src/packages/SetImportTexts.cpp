/*
 * Words what a Set import shows and records: the preview with its buttons, the failure message and
 * log line, the closing status and the history details. Each text is built from the plan, report
 * or result passed in, and no state is kept between calls. The preview's buttons are answered by
 * position, so the function that builds them and the one that reads the choice must agree on their
 * order. A failed plan is first turned into a report of the same type that the failure texts read.
 */
#include "packages/SetImportTexts.h"

namespace tarvelo
{

namespace
{
// Literals with bytes above 127 must come through here, because juce::String's plain char
// constructor expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// A package that states no type counts as a Set package; an unknown type is shown as it stands.
juce::String packageTypeTitle (const juce::String& type)
{
    if (type.isEmpty() || type == "tarvelo.package.set")
        return "Tarvelo Set Package";
    if (type == "tarvelo.package.bank")
        return "Tarvelo Bank Package";
    if (type == "tarvelo.package.bank_collection")
        return "Tarvelo Bank Collection";
    return type;
}
} // namespace

SetImportPreviewText buildSetImportPreviewText (const SetPackage::ImportPlan& plan, const ImportRoutingReport& routing,
                                                bool mediaNotFound)
{
    SetImportPreviewText preview;
    const auto match = plan.existingMatch;
    juce::StringArray lines;
    lines.add ("Package: " + plan.packageFile.getFileName());
    lines.add ("Type: " + packageTypeTitle (plan.packageType));
    lines.add ("Set: " + (plan.setName.isNotEmpty() ? plan.setName : juce::String ("(unnamed)")));
    lines.add ("Media included: "
               + (plan.mediaIncluded ? "Yes (" + juce::String (plan.mediaCount) + " files)" : juce::String ("No")));
    // Reused and copied are shown even at zero, the two problem counts only above it: "Media plan:
    // 3 reused, 0 copied, 1 missing".
    if (plan.mediaIncluded)
    {
        auto media = "Media plan: " + juce::String (plan.reusedMediaCount) + " reused, "
                     + juce::String (plan.copiedMediaCount) + " copied";
        if (plan.missingMediaCount > 0)
            media << ", " << plan.missingMediaCount << " missing";
        if (plan.invalidMediaCount > 0)
            media << ", " << plan.invalidMediaCount << " invalid";
        lines.add (media);
    }
    // Any other status adds no integrity line, so the preview claims nothing about checksums then.
    if (plan.integrityStatus == 0)
        lines.add ("Integrity: Verified (" + juce::String (plan.checkedFileCount) + " files)");
    else if (plan.integrityStatus == 1)
        lines.add (utf8 ("Integrity: Legacy package \xe2\x80\x94 no checksums"));
    if (plan.routing.hasRoutingFields())
    {
        lines.add (routing.summaryText());
        if (routing.status != 0)
            lines.add ("Some imported routes may not match this machine; Tarvelo will preserve them where possible and "
                       "fall back to safe defaults.");
    }
    const auto quoted = "\"" + plan.existingDisplayName + "\".";
    // 1 is the same identity, 2 the same content, 3 a match that is deleted; 0, no match, adds
    // nothing.
    if (match == 1)
        lines.addArray ({ "", "Duplicate Set Identity Found.", "This package appears to be the same Set as " + quoted });
    else if (match == 2)
        lines.addArray ({ "", "Similar Set Found.", "This Set has the same content as " + quoted });
    else if (match == 3)
        lines.addArray ({ "", "Deleted Set Found.", "A matching Set exists but is currently deleted: " + quoted });
    for (const auto& warning : plan.warnings)
        lines.addArray ({ "", warning });

    // When the media was not found, the lines gathered above, warnings included, are not shown;
    // the message is only the explanation and what can be done instead.
    if (! mediaNotFound)
    {
        preview.message = lines.joinIntoString ("\n").trimEnd();
    }
    else
    {
        preview.message = "The media for this Set was not found in your uploads folder, so it can't be loaded.\n\n";
        if (match == 1 || match == 2)
            preview.message << utf8 ("A copy of this Set already exists on this computer \xe2\x80\x94 open it instead. Or "
                                     "import the portable package that includes the media, then try again.");
        else if (match == 3)
            preview.message << utf8 ("A recently-deleted copy of this Set is on this computer \xe2\x80\x94 restore it "
                                     "instead. Or import the portable package that includes the media, then try again.");
        else
            preview.message << "This package contains only the layout (no audio). Import the portable package that "
                               "includes the media, or point Tarvelo at the uploads folder with these files, then try again.";
    }
    preview.warningIcon = mediaNotFound;

    const juce::String existing = match == 3 ? "Restore Existing Set" : "Open Existing Set";
    // The positions here are what setImportPreviewChoice decodes, so reordering or inserting a
    // button means changing both. Without the media no import button is offered, only the existing
    // Set or a way out.
    if (! mediaNotFound)
        preview.buttons = match == 0 ? juce::StringArray { "Import", "Cancel" }
                                     : juce::StringArray { existing, "Import as New Copy", "Cancel" };
    else
        preview.buttons = match == 0 ? juce::StringArray { "OK" } : juce::StringArray { existing, "Cancel" };
    return preview;
}

// The flags must be those the preview was built with, since the same index means different things:
// with match 3 and the media present, 0 restores, 1 imports a copy and 2 cancels, while without
// the media 0 restores and 1 is blocked.
SetImportPreviewChoice setImportPreviewChoice (bool mediaNotFound, int existingMatch, int buttonIndex)
{
    const bool known = existingMatch == 1 || existingMatch == 2;
    const bool deleted = existingMatch == 3;
    if (mediaNotFound)
    {
        if (buttonIndex == 0 && known)
            return SetImportPreviewChoice::openExisting;
        if (buttonIndex == 0 && deleted)
            return SetImportPreviewChoice::restoreExisting;
        // Both "OK" and "Cancel" end here, as does an index outside the buttons, so an import can
        // never start without its media.
        return SetImportPreviewChoice::blocked;
    }
    if (known || deleted)
    {
        if (buttonIndex == 0)
            return known ? SetImportPreviewChoice::openExisting : SetImportPreviewChoice::restoreExisting;
        if (buttonIndex == 1)
            return SetImportPreviewChoice::importAsCopy;
        return SetImportPreviewChoice::canceled;
    }
    return buttonIndex == 0 ? SetImportPreviewChoice::importNew : SetImportPreviewChoice::canceled;
}

juce::String validationFailureMessage (const packageValidation::Report& report)
{
    juce::String message;
    message << "Reason:\n"
            << (report.userMessage.isNotEmpty() ? report.userMessage : juce::String ("This package cannot be imported safely."))
            << "\n";
    if (report.packagePath.isNotEmpty())
        message << "\nPackage: " << report.packagePath << "\n";
    // The details are left out when they only repeat the reason. The blank line before them is
    // added only if no package line has already opened the paragraph.
    if (report.technicalMessage.isNotEmpty() && report.technicalMessage != report.userMessage)
        message << (report.packagePath.isNotEmpty() ? "" : "\n") << "Details: " << report.technicalMessage << "\n";
    message << "\nValidation status: failed\n"
            << "Category: " << packageValidation::statusName (report.category) << "\n";
    if (report.checkedCount > 0 || report.missingCount > 0 || report.mismatchedCount > 0 || report.invalidEntryCount > 0)
        message << "\nCounts: checked=" << report.checkedCount << ", missing=" << report.missingCount
                << ", mismatched=" << report.mismatchedCount << ", invalid=" << report.invalidEntryCount << "\n";
    if (! report.affectedFiles.isEmpty())
    {
        const auto count = report.affectedFiles.size();
        message << "\nDetails:\n" << count << " file(s) failed validation:\n";
        // Eight names at most keep the message short: with 11 affected files, 8 are listed and the
        // last line says 3 more.
        for (int i = 0; i < juce::jmin (count, 8); ++i)
            message << "  " << report.affectedFiles[i] << "\n";
        if (count > 8)
            message << utf8 ("  \xe2\x80\xa6 and ") << (count - 8) << " more (see Copy Details / Save Report)\n";
    }
    return message.trimEnd();
}

// Unlike the message, this stays on one line and writes the counts even when they are all zero.
juce::String validationFailureLogLine (const packageValidation::Report& report)
{
    return "Package validation failed: category=" + packageValidation::statusName (report.category)
           + " package=" + report.packagePath + " counts=checked:" + juce::String (report.checkedCount)
           + ",missing:" + juce::String (report.missingCount) + ",mismatched:" + juce::String (report.mismatchedCount)
           + ",invalid:" + juce::String (report.invalidEntryCount);
}

packageValidation::Report failedPlanReport (const SetPackage::ImportPlan& plan, const juce::String& error)
{
    auto report = plan.validationReport;
    // A report that names no package gets the plan's file, so the failure texts can still say
    // which one failed.
    if (report.packagePath.isEmpty())
        report.packagePath = plan.packageFile.getFullPathName();
    // This leans on the order of the Status values: those up to legacyNoChecksums do not explain a
    // failure, so the report is recast as incomplete or damaged. A later category keeps its own
    // messages.
    if (report.category <= (int) packageValidation::Status::legacyNoChecksums)
    {
        report.category = (int) packageValidation::Status::packageIncompleteOrDamaged;
        report.severity = 2;
        report.userMessage = "This package appears incomplete or damaged and cannot be imported safely.";
        // The plan's own error goes before the caller's. If both are empty, or the text equals the
        // user message, the report's technical message stays as it was.
        const auto why = plan.errorMessage.isNotEmpty() ? plan.errorMessage : error;
        if (why.isNotEmpty() && why != report.userMessage)
            report.technicalMessage = why;
    }
    return report;
}

juce::String setImportClosingStatus (const SetPackage::ImportPlan& plan, const SetPackage::ImportResult& result)
{
    auto text = "Imported " + plan.setName;
    // Without media the status ends after the name, as the counts would say nothing.
    if (! result.mediaIncluded)
        return text;
    text << utf8 (" \xe2\x80\x94 ") << result.mediaReusedCount << " reused, " << result.mediaCopiedCount << " copied";
    if (result.mediaRegisteredCount > 0)
        text << " (" << result.mediaRegisteredCount << " added to Library)";
    if (result.mediaMissingCount > 0)
        text << ", " << result.mediaMissingCount << " missing";
    if (result.mediaInvalidCount > 0)
        text << ", " << result.mediaInvalidCount << " invalid";
    // Every extracted or reused file waits for registration; the library
    // refuses one that is not playable audio, and its pad stays without
    // length.
    const auto unregistered = (int) result.pendingRegistrations.size() - result.mediaRegisteredCount;
    // With 5 files waiting and 4 registered, this adds "1 media file is not playable audio". The
    // difference is signed, so a registered count above the files waiting adds nothing.
    if (unregistered > 0)
        text << "; " << unregistered << (unregistered == 1 ? " media file is" : " media files are")
             << " not playable audio";
    return text;
}

juce::String setImportHistoryDetails (const SetPackage::ImportPlan& plan, const SetPackage::ImportResult& result,
                                      const ImportRoutingReport& routing)
{
    auto* object = new juce::DynamicObject();
    // The var shares ownership of the object, which keeps the raw pointer usable until the end and
    // frees the object afterwards.
    const juce::var json (object);
    object->setProperty ("package_type", plan.packageType);
    object->setProperty ("package_format_version", plan.packageFormatVersion);
    object->setProperty ("legacy_package_format", plan.legacyPackageFormat);
    object->setProperty ("media_included", result.mediaIncluded);
    object->setProperty ("media_total_count", result.mediaTotalCount);
    object->setProperty ("media_reused_count", result.mediaReusedCount);
    object->setProperty ("media_copied_count", result.mediaCopiedCount);
    object->setProperty ("media_registered_count", result.mediaRegisteredCount);
    object->setProperty ("media_missing_count", result.mediaMissingCount);
    object->setProperty ("media_invalid_count", result.mediaInvalidCount);
    // The key is absent, not empty, when the package carries no routing fields.
    if (plan.routing.hasRoutingFields())
        object->setProperty ("routing_compat", routing.toJson());
    // The second argument puts the JSON on a single line.
    return juce::JSON::toString (json, true);
}

// Makes the report's name end in ".json": "report" and "report.txt" both become "report.json". An
// extension already spelled ".JSON" is kept, because the test ignores case.
juce::File validationReportTarget (const juce::File& chosen)
{
    return chosen.hasFileExtension ("json") ? chosen : chosen.withFileExtension ("json");
}

} // namespace tarvelo
