#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "app/support/MessageBoxes.h"
#include "library/CancelToken.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageValidation.h"
#include "packages/PackageWorker.h"
#include "packages/SetPackageImport.h"
#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvelo
{

class MediaLibrary;
class SetsRegistry;
struct BusRouting;
struct SetFileMarks;

// Importing a Set package: the Import Package command and a package named
// at launch, verification on the package worker, the preview with its
// duplicate offers, the commit (extraction and media staging on the worker,
// registration, asset remap and publication on the message thread, the
// history row written into the imported file before it opens) and the
// validation failure dialog with Copy Details and Save Report.
//
// Owned by the main component, which lends it its services (the package
// operation frame among them) and a few callbacks into the rest (status,
// the Set session). Message thread only; the jobs it hands
// the package worker hold their state by shared ownership.
class SetPackageImportFlows final
{
public:
    struct Services
    {
        PackageOperationFrame& frame;
        PackageWorker& packageWorker;
        PackageOperationJournal& journal;
        MediaLibrary& mediaLibrary;
        SetsRegistry& setsRegistry;
        const BusRouting& busRouting;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        juce::File appDataRoot; // holds "imported-media/by-key" and "staging"
    };

    struct Callbacks
    {
        // Required.
        std::function<void (const juce::String& status, const juce::String& notification)> showStatus;
        std::function<juce::Component*()> dialogParent;
        // The Set session: the open Set's file (empty without one), the
        // unsaved-changes question, opening a file, opening it as a copy
        // with its own identity, the Set list.
        std::function<juce::File()> openSetFile;
        std::function<void (std::function<void()>)> confirmDiscardCurrent;
        std::function<void (const juce::File&)> loadSetFile;
        std::function<void (const juce::File&)> registerAsCopy;
        std::function<void()> refreshSetsList;
        // The Bank package and Bank Collection previews; optional.
        std::function<void (const juce::File&)> previewBankPackage, previewBankCollectionPackage;
    };

    SetPackageImportFlows (Services services, Callbacks callbacks);
    ~SetPackageImportFlows();

    // The Import Package command: a chooser in the open Set's folder (else
    // Documents), then the route to the right preview.
    void importSetPackage();
    // ".tarvelobankpkg" to the Bank package preview, a manifest of the Bank
    // Collection type to its preview, a backup bundle to a box naming it and
    // the Backup page it is restored from, every other package to
    // previewImportPackage.
    void routePackagePreview (const juce::File& packageFile, const juce::File& importFolder);
    // Verification on the package worker, then the preview or the failure dialog.
    void previewImportPackage (const juce::File& packageFile, const juce::File& importFolder);
    void showImportPreview (const SetPackage::ImportPlan& plan, const juce::File& importFolder);
    void commitImportFromPackage (const SetPackage::ImportPlan& plan, const juce::File& importFolder, bool newCopy);
    void showPackageValidationFailureDialog (const packageValidation::Report& report);
    // The library asset for a packaged media path now on this machine: the
    // asset with a variant at exactly this path first, then the asset keyed
    // by the path.
    juce::String findLocalAssetForPackagePath (const juce::String& path) const;

    // The media folder of every package import, and the staging root.
    juce::File importedMediaFolder() const;
    juce::File stagingRoot() const;
    // Seam for tests: the writes that restore and re-delete a Set file.
    void setSetFileMarks (const SetFileMarks& marks);

private:
    struct CommitRun;
    void completeCommit (const std::shared_ptr<CommitRun>& run);
    void cancelCommit (const std::shared_ptr<CommitRun>& run);
    void failCommit (const std::shared_ptr<CommitRun>& run, const SetImportRetainedFiles& retained,
                     const juce::String& operatorText, const juce::String& journalText, bool logFailure);
    void commitStageTwo (const SetPackage::ImportPlan& plan, const juce::File& destination, bool newCopy,
                         const SetPackage::ImportResult& result);
    void openExistingFromPreview (const SetPackage::ImportPlan& plan);
    void restoreExistingFromPreview (const SetPackage::ImportPlan& plan);
    void saveValidationReport (std::shared_ptr<const packageValidation::Report> report);
    // A backup bundle is not a Set package: says so, names the file and
    // where it is restored, and imports nothing.
    void refuseBackupBundle (const juce::File& packageFile);
    void status (const juce::String& text) { host.showStatus (text, text); }

    Services services;
    Callbacks host;
    std::unique_ptr<SetFileMarks> setFileMarks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetPackageImportFlows)
    JUCE_DECLARE_NON_COPYABLE (SetPackageImportFlows)
};

} // namespace tarvelo
