/*
 * Carries a chosen package from the file chooser to an answered preview question. importSetPackage
 * passes the file to routePackagePreview, which leads Set packages to previewImportPackage; that
 * builds an import plan on the package worker, then returns to the message thread to add any
 * registry match and ask the user through showImportPreview. The answer starts a commit, opens the
 * Set already listed, restores a deleted one, or only reports a status. The plan is copied into
 * the callbacks that wait for an answer, so no pending question is kept in the object. Those
 * callbacks hold a weak reference and do nothing once the flows are gone.
 */
#include "app/packages/SetPackageImportFlows.h"

#include "audio/engine/BusRouting.h"
#include "library/MediaLibrary.h"
#include "packages/BackupBundleTypes.h"
#include "packages/CartMediaAvailability.h"
#include "packages/ImportRoutingReport.h"
#include "packages/PackageImportTarget.h"
#include "packages/PackageMediaRegistration.h"
#include "packages/SetImportTexts.h"
#include "sets/LaunchFile.h"
#include "sets/SetFileMarks.h"
#include "sets/SetRestore.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

namespace
{
// What one verification run shares between its job, completion and cleanup.
struct PreviewRun
{
    // The paths and the index are set before launch and only read by the job. The job writes plan,
    // error and ok, and the completion reads them afterwards.
    juce::File packageFile, importFolder, mediaFolder, probeFolder;
    // Built on the message thread before the launch, so that the job can look up sources without
    // touching the live library. The shared pointer keeps it alive for the raw pointer the job
    // passes on.
    std::shared_ptr<const PackageLibraryIndex> libraryIndex;
    SetPackage::ImportPlan plan;
    juce::String error;
    bool ok = false;
    PackageOperationRun operation;
};

// Turns the registry's duplicate kind into the plan's match number. Both deleted kinds give 3, so
// a Set with the same content in the deleted list is treated like one with the same stable id
// there. A shared name alone gives 0 and does not count as an existing Set.
int existingMatchOf (SetsRegistry::DuplicateKind kind)
{
    using Kind = SetsRegistry::DuplicateKind;
    switch (kind)
    {
        case Kind::sameStableId: return 1;
        case Kind::sameContent: return 2;
        case Kind::sameStableIdDeleted:
        case Kind::sameContentDeleted: return 3;
        case Kind::none:
        case Kind::sameFile:
        case Kind::sameName: break;
    }
    return 0;
}
} // namespace

SetPackageImportFlows::SetPackageImportFlows (Services s, Callbacks c)
    : services (std::move (s)), host (std::move (c)), setFileMarks (std::make_unique<SetFileMarks> (SetFileMarks::fromStore()))
{
}

// Defined here because the header only forward-declares SetFileMarks, and the unique_ptr needs the
// complete type to delete it.
SetPackageImportFlows::~SetPackageImportFlows() = default;

// Assigns into the object made by the constructor, so the pointer is never null and a restore uses
// whatever marks are set when it runs.
void SetPackageImportFlows::setSetFileMarks (const SetFileMarks& marks)
{
    *setFileMarks = marks;
}

juce::File SetPackageImportFlows::importedMediaFolder() const
{
    return services.appDataRoot.getChildFile ("imported-media").getChildFile ("by-key");
}

juce::File SetPackageImportFlows::stagingRoot() const
{
    return services.appDataRoot.getChildFile ("staging");
}

void SetPackageImportFlows::importSetPackage()
{
    const auto openSet = host.openSetFile();
    // An empty openSet means that no Set file is open. This folder is both where the chooser
    // starts and where the imported Set is meant to go, so it travels with the file through each
    // later step.
    const auto folder = openSet != juce::File() ? openSet.getParentDirectory()
                                                : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    platform::FileChoosers::Request request;
    request.title = "Import Package";
    request.initialLocation = platform::openDialogStart (folder);
    request.patterns = "*.tarvelopkg;*.tarveloset;*.tarvelobankpkg";
    services.fileChoosers->choose (request, [safe = juce::WeakReference<SetPackageImportFlows> (this), folder] (const juce::File& file)
    {
        auto* self = safe.get();
        if (self == nullptr || file == juce::File())
            return;
        self->status ("Reading " + file.getFileName() + "...");
        // Gives the message loop a turn so that the "Reading" status can be painted before
        // routePackagePreview reads the package on this same thread. The flows may be destroyed in
        // between, hence the second weak check.
        juce::MessageManager::callAsync ([safe, file, folder]
        {
            if (auto* later = safe.get())
                later->routePackagePreview (file, folder);
        });
    });
}

void SetPackageImportFlows::routePackagePreview (const juce::File& packageFile, const juce::File& importFolder)
{
    // This kind is told by its extension alone, without reading the file. It returns even when the
    // optional callback is absent, so a Bank package never reaches the Set preview.
    if (packageFile.hasFileExtension ("tarvelobankpkg"))
    {
        if (host.previewBankPackage)
            host.previewBankPackage (packageFile);
        return;
    }
    // The remaining packages are told apart by the type read from the file, not by name. A type
    // that matches neither test below falls through to verification, which then decides whether
    // the package can be imported.
    const auto packageType = readLaunchPackageType (packageFile);
    if (packageType == "tarvelo.package.bank_collection")
    {
        if (host.previewBankCollectionPackage)
            host.previewBankCollectionPackage (packageFile);
        return;
    }
    if (packageType == BackupBundlePackage::backupPackageTypeId)
    {
        refuseBackupBundle (packageFile);
        return;
    }
    previewImportPackage (packageFile, importFolder);
}

void SetPackageImportFlows::refuseBackupBundle (const juce::File& packageFile)
{
    // A backup holds a whole library; it is restored from the Backup page,
    // never imported as a Set.
    juce::Logger::writeToLog ("[package.import] refused " + packageFile.getFullPathName()
                              + ": a Tarvelo backup (" + BackupBundlePackage::backupPackageTypeId
                              + "), restored from Settings > Backup");
    services.messageBoxes->show (
        MessageBoxes::Icon::information, "This Is a Tarvelo Backup",
        "\"" + packageFile.getFileName() + "\" is a Tarvelo backup, not a Set package, so it is not imported here.\n"
            "To restore it, open Settings > Backup, choose \"Existing Backups\" and press \"Import backup...\".\n\n"
            + packageFile.getFullPathName());
    status ("Not imported: " + packageFile.getFileName() + " is a Tarvelo backup - restore it from Settings > Backup");
}

void SetPackageImportFlows::previewImportPackage (const juce::File& packageFile, const juce::File& importFolder)
{
    auto& frame = services.frame;
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    auto run = std::make_shared<PreviewRun>();
    run->packageFile = packageFile;
    run->importFolder = importFolder;
    run->mediaFolder = importedMediaFolder();
    run->probeFolder = stagingRoot();
    run->libraryIndex = makeLibrarySourceIndex (services.mediaLibrary);
    PackageOperationStart start;
    start.packageFile = packageFile;
    start.packageTypeId = "tarvelo.package.set";
    start.title = "Reading package...";
    start.firstStage = "Verifying checksums...";
    start.cancelText = "Canceling package verification...";
    run->operation = frame.begin (start);
    // Verification has no journal record and registers nothing to discard, so the operation id and
    // both callbacks are empty here; the commit fills in all four.
    auto cleanup = frame.makePackageSuppressedCleanup ({ {}, "Package verification canceled", {}, {} });

    auto safe = juce::WeakReference<SetPackageImportFlows> (this);
    frame.launch (
        run->operation, start.firstStage,
        [run]
        {
            // Touches only what run holds and never the flows object, which may be destroyed while
            // the worker is busy.
            run->ok = SetPackage::buildPreviewImportPlan (run->packageFile, run->mediaFolder, run->probeFolder,
                                                          run->libraryIndex.get(), run->plan, run->error,
                                                          run->operation.progress.get(), run->operation.cancel);
        },
        [safe, run]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Tested before ok, because a cancelled job may also come back as failed and must not
            // be shown as a damaged package.
            if (run->operation.cancel.isCancelled())
            {
                self->services.frame.endPackageProgress();
                self->status ("Package verification canceled");
                return;
            }
            if (! run->ok)
            {
                self->showPackageValidationFailureDialog (failedPlanReport (run->plan, run->error));
                return;
            }
            self->status ("Checking existing Sets...");
            // The first argument is empty because the package has no Set file of its own yet, so
            // the match rests on stable id, content fingerprint and name.
            const auto match = self->services.setsRegistry.findDuplicate ({}, run->plan.stableSetId,
                                                                           run->plan.contentFingerprint, run->plan.setName);
            run->plan.existingMatch = existingMatchOf (match.kind);
            // Copied only for a match that counts. With a name-only match existingMatch is 0 and
            // the plan names no existing Set from the registry.
            if (run->plan.existingMatch != 0)
            {
                run->plan.existingDisplayName = match.row.displayName;
                run->plan.existingSetFile = match.row.file;
                run->plan.existingStableSetId = match.row.stableSetId;
            }
            self->status ("Ready to import");
            self->showImportPreview (run->plan, run->importFolder);
        },
        std::move (cleanup), PackageOperationFrame::importBusyText);
}

void SetPackageImportFlows::showImportPreview (const SetPackage::ImportPlan& plan, const juce::File& importFolder)
{
    // A plan with this status goes to the failure dialog and never gets import buttons.
    if (plan.integrityStatus == 2)
    {
        showPackageValidationFailureDialog (plan.validationReport);
        return;
    }

    // Matters only for packages without media. With five references and none found it becomes
    // true, with one of five found it stays false, and an empty list leaves it false. A list that
    // could not be read counts as not found. The path check tests for an absolute path first,
    // since juce::File expects one.
    bool mediaNotFound = false;
    if (! plan.mediaIncluded)
    {
        if (plan.mediaRefsUnreadable)
            mediaNotFound = true;
        else if (! plan.mediaRefs.empty())
            mediaNotFound = summarizeCartMediaAvailability (&services.mediaLibrary, plan.mediaRefs,
                                                            [] (const juce::String& path)
                                                            { return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile(); })
                                .found
                            == 0;
    }
    const auto routing = collectImportRoutingWarnings (plan.routing, LocalBusState::of (services.busRouting));
    const auto preview = buildSetImportPreviewText (plan, routing, mediaNotFound);
    // Verification ends here, before the question; a commit begins its own operation with its own
    // progress.
    services.frame.endPackageProgress();
    juce::Logger::writeToLog ("[package.import] preview of " + plan.packageFile.getFileName() + ": existingMatch="
                              + juce::String (plan.existingMatch) + " mediaNotFound=" + juce::String (mediaNotFound ? 1 : 0)
                              + " buttons=" + preview.buttons.joinIntoString ("|"));

    // Keeps the order of preview.buttons, because the answer comes back as an index into it.
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto& text : preview.buttons)
        buttons.push_back ({ text, {} });
    services.messageBoxes->ask (
        host.dialogParent ? host.dialogParent() : nullptr,
        preview.warningIcon ? (int) CustomConfirmDialog::warning : (int) CustomConfirmDialog::information,
        "Import Tarvelo Package", preview.message, std::move (buttons),
        [safe = juce::WeakReference<SetPackageImportFlows> (this), plan, importFolder, mediaNotFound] (int index)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // The index has a meaning only together with the same mediaNotFound and existingMatch
            // that the buttons were built from, so both are captured with the question rather than
            // worked out again.
            switch (setImportPreviewChoice (mediaNotFound, plan.existingMatch, index))
            {
                case SetImportPreviewChoice::importNew: self->commitImportFromPackage (plan, importFolder, false); break;
                case SetImportPreviewChoice::importAsCopy: self->commitImportFromPackage (plan, importFolder, true); break;
                case SetImportPreviewChoice::openExisting: self->openExistingFromPreview (plan); break;
                case SetImportPreviewChoice::restoreExisting: self->restoreExistingFromPreview (plan); break;
                case SetImportPreviewChoice::blocked: self->status ("Import blocked: media not found in your uploads folder"); break;
                case SetImportPreviewChoice::canceled: self->status ("Import canceled"); break;
            }
        });
}

void SetPackageImportFlows::openExistingFromPreview (const SetPackage::ImportPlan& plan)
{
    host.confirmDiscardCurrent ([safe = juce::WeakReference<SetPackageImportFlows> (this), plan]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        self->host.loadSetFile (plan.existingSetFile);
        self->status ("Opened " + plan.existingDisplayName);
    });
}

void SetPackageImportFlows::restoreExistingFromPreview (const SetPackage::ImportPlan& plan)
{
    // The restore sits inside the continuation, so the deleted Set is left alone until the
    // unsaved-changes question lets the work go on.
    host.confirmDiscardCurrent ([safe = juce::WeakReference<SetPackageImportFlows> (this), plan]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto result = restoreDeletedSet (self->services.setsRegistry, plan.existingStableSetId,
                                               plan.existingSetFile, *self->setFileMarks);
        using Outcome = SetRestoreResult::Outcome;
        if (result.outcome == Outcome::fileFailed)
        {
            // Cuts the result's own lead-in so the status does not say it twice: "Could not
            // restore Set: disk full" becomes "Restore failed: disk full". Without that exact
            // lead-in the JUCE call returns an empty string, so the two wordings must stay in
            // step.
            self->status ("Restore failed: " + result.status.fromFirstOccurrenceOf ("Could not restore Set: ", false, false));
            return;
        }
        if (result.outcome == Outcome::registryFailed)
        {
            // A result that reports a failed rollback is shown whole, because the plain statement
            // that the Set was not restored would not fit a half-undone change.
            self->status (result.status.contains ("couldn't roll back")
                              ? result.status
                              : "Couldn't update the Set list (registry write failed). " + plan.existingDisplayName
                                    + " was NOT restored. Try again.");
            self->host.refreshSetsList();
            return;
        }
        self->host.loadSetFile (plan.existingSetFile);
        self->host.refreshSetsList();
        self->status ("Restored " + plan.existingDisplayName);
    });
}

juce::String SetPackageImportFlows::findLocalAssetForPackagePath (const juce::String& path) const
{
    // The namespace is needed: inside the class the unqualified name finds this member first and
    // hides the free function.
    return tarvelo::findLocalAssetForPackagePath (services.mediaLibrary, path);
}

} // namespace tarvelo
