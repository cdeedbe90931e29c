#pragma once

#include "packages/ImportRoutingReport.h"
#include "packages/PackageValidation.h"
#include "packages/SetPackageImport.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The Set package preview as the operator sees it: message, icon and buttons.
struct SetImportPreviewText
{
    juce::String message;
    bool warningIcon = false;
    juce::StringArray buttons; // in index order
};

// What a preview button leads to.
enum class SetImportPreviewChoice
{
    importNew,      // "Import"
    importAsCopy,   // "Import as New Copy"
    openExisting,   // "Open Existing Set"
    restoreExisting,
    blocked,        // media not found: "Import blocked: ..."
    canceled        // "Import canceled"
};

// The preview's message and buttons for a plan; `routing` is the plan's
// routing checked against this machine (used only when the plan carries
// routing fields).
SetImportPreviewText buildSetImportPreviewText (const SetPackage::ImportPlan& plan, const ImportRoutingReport& routing,
                                                bool mediaNotFound);

// The clicked button's meaning for these preview conditions.
SetImportPreviewChoice setImportPreviewChoice (bool mediaNotFound, int existingMatch, int buttonIndex);

// The failure dialog's message for a validation report: the reason, the
// package file and the technical details when known, then the status.
juce::String validationFailureMessage (const packageValidation::Report& report);
// Its one debug log line.
juce::String validationFailureLogLine (const packageValidation::Report& report);

// The report the failure dialog shows for a plan that failed: a plan that
// failed after its checksums passed (category still 0 or 1) is damaged.
packageValidation::Report failedPlanReport (const SetPackage::ImportPlan& plan, const juce::String& error);

// "Imported <name> — r reused, c copied (n added to Library), m missing,
// i invalid; u media files are not playable audio" (the counts after the
// copied ones only when non-zero; u: registrations the library refused).
juce::String setImportClosingStatus (const SetPackage::ImportPlan& plan, const SetPackage::ImportResult& result);

// The one-line details JSON of the imported Set's history row.
juce::String setImportHistoryDetails (const SetPackage::ImportPlan& plan, const SetPackage::ImportResult& result,
                                      const ImportRoutingReport& routing);

// The file a validation report is saved as: the chosen name with ".json".
juce::File validationReportTarget (const juce::File& chosen);

} // namespace tarvelo
