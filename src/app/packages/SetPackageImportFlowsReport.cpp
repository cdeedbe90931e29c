/*
 * Ends a package import whose validation failed and lets the operator keep the report. The failure
 * dialog copies the report as text, goes on to save it as JSON, or just closes. Saving runs
 * through three steps in turn: the file chooser, the replace question, the write. Their callbacks
 * share one read-only report and hold this object weakly, so a step that fires after it is gone
 * does nothing.
 */
#include "app/packages/SetPackageImportFlows.h"

#include "app/packages/ReplaceChosenFile.h"

#include "packages/SetImportTexts.h"
#include "platform/AtomicFileWrite.h"

namespace tarvelo
{

void SetPackageImportFlows::showPackageValidationFailureDialog (const packageValidation::Report& report)
{
    services.frame.endPackageProgress();
    juce::Logger::writeToLog (validationFailureLogLine (report));
    // The callbacks may run after the caller's reference has ended, so they share this copy, which
    // lives until the last of them is released.
    auto shared = std::make_shared<const packageValidation::Report> (report);
    services.messageBoxes->ask (
        host.dialogParent ? host.dialogParent() : nullptr, CustomConfirmDialog::warning,
        "Package cannot be imported safely", validationFailureMessage (report),
        { { "Copy Details", {} }, { "Save Report...", {} }, { "OK", {} } },
        [safe = juce::WeakReference<SetPackageImportFlows> (this), shared] (int index)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // The index follows the button list above: 0 copies, 1 saves. OK, index 2, and any
            // other value end in the canceled status.
            if (index == 0)
            {
                juce::SystemClipboard::copyTextToClipboard (shared->toText());
                self->host.showStatus ("Import canceled", "Validation report copied to clipboard.");
            }
            else if (index == 1)
            {
                self->saveValidationReport (shared);
            }
            else
            {
                self->status ("Import canceled");
            }
        });
}

void SetPackageImportFlows::saveValidationReport (std::shared_ptr<const packageValidation::Report> report)
{
    platform::FileChoosers::Request request;
    request.title = "Save Validation Report";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                  .getChildFile ("Tarvelo Package Validation Report.json");
    request.patterns = "*.json";
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    services.fileChoosers->choose (request, [safe = juce::WeakReference<SetPackageImportFlows> (this), report] (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // An empty file means nothing was chosen; without this return the save would go on with an
        // empty path.
        if (chosen == juce::File())
        {
            self->status ("Validation report save canceled");
            return;
        }
        // The report is written to this derived target. The replace question gets the chosen file
        // as well, since the two may differ.
        const auto target = validationReportTarget (chosen);
        askBeforeReplacingChosenFile (
            self->services.messageBoxes.get(), dialogParentOf (self->host.dialogParent), target, chosen,
            [safe, target, report]
            {
                auto* later = safe.get();
                if (later == nullptr)
                    return;
                // Written beside the target and renamed over it in one step:
                // an old report is replaced, never deleted first.
                juce::String error;
                // Line feeds become carriage return plus line feed before the write. The error
                // text is used only on the failure branch.
                if (platform::writeFileAtomically (target, report->toJson().replace ("\n", "\r\n"), error))
                    later->host.showStatus ("Validation report saved: " + target.getFileName(), "Validation report saved.");
                else
                    later->host.showStatus ("Validation report save failed: " + error, "Validation report save failed.");
            },
            [safe]
            {
                if (auto* later = safe.get())
                    later->status ("Validation report save canceled");
            });
    });
}

} // namespace tarvelo
