#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "packages/PackageLibraryIndex.h"
#include "packages/PackageValidation.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class BankPackageFlows;

// The verification run before the preview of a Bank or Bank Collection
// import: what the package is, the texts of its refusals and cancel, the
// plan's reading on the package worker and the preview on the message
// thread. The caller's two functions share the plan they fill and show.
struct BankImportPreviewLaunch
{
    // What a verification hands the completion.
    struct Verdict
    {
        bool ok = false;
        bool integrityFailed = false;
        juce::String error;
        packageValidation::Report report;
    };

    juce::File packageFile;
    const char* packageTypeId = nullptr;
    juce::String noSetTitle, noSetMessage; // the refusal without an open Set
    juce::String cancelText;               // "Canceling Bank package verification..."
    juce::String canceledStatus;           // "Bank package verification canceled"
    // On the package worker: reads and verifies the package into the plan
    // (media in `mediaFolder`, or in the library, count as reused).
    std::function<void (const PackageOperationRun&, const juce::File& mediaFolder, const PackageLibraryIndex*, Verdict&)>
        buildPlan;
    // On the message thread, for a plan that may be shown.
    std::function<void (BankPackageFlows&)> showPreview;

    // A `buildPlan` that runs either package type's buildPreviewImportPlan
    // into `plan`.
    template <typename Plan, typename BuildFunction>
    static auto planBuilder (std::shared_ptr<Plan> plan, juce::File packageFile, BuildFunction buildPreviewImportPlan)
    {
        return [plan, packageFile, buildPreviewImportPlan] (const PackageOperationRun& operation,
                                                            const juce::File& mediaFolder,
                                                            const PackageLibraryIndex* libraryIndex, Verdict& verdict)
        {
            verdict.ok = buildPreviewImportPlan (packageFile, mediaFolder, libraryIndex, *plan, verdict.error,
                                                 operation.progress.get(), operation.cancel);
            verdict.integrityFailed = plan->integrityStatus == 2;
            verdict.report = plan->report;
        };
    }
};

} // namespace tarvelo
