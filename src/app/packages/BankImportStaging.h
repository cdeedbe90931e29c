#pragma once

#include "app/library/StagedMediaImport.h"
#include "app/packages/PackageOperationFrame.h"
#include "library/StagedImport.h"
#include "packages/PackageImportTarget.h"
#include "packages/PackageMediaExtraction.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class BankPackageFlows;
class MediaLibrary;
class PackageWorker;

// What one Bank or Bank Collection import run shares between its job, its
// completion and its cleanup, beside what it read: the media folder and the
// library's index for the extraction, the outcome, the media staged for the
// library, the Set the import is for and the operation in the frame. The
// run is held by shared ownership; the job writes it on the package worker
// before the completion reads it on the message thread.
struct BankImportStaging
{
    juce::File mediaFolder;
    std::shared_ptr<const PackageLibraryIndex> libraryIndex;
    juce::String error;
    bool ok = false;
    std::vector<StagedImport> stagedMedia;
    PackageImportTarget target;
    // With its lock, held from before the record was written as long as the
    // run lives, so that another instance's start-up sweep leaves this live
    // record and its files alone.
    PackageOperationRun operation;
    // The operation's partial media files, each named in its record first.
    ImportTemporaryNaming temporaryNaming;

    virtual ~BankImportStaging() = default;

    // On the package worker: the package read into the run, its media
    // remapped to this library's sources; true when it succeeded.
    virtual bool extractPackage() = 0;
    // What the extraction left for the library to stage.
    virtual const std::vector<PendingRegistration>& pendingRegistrations() const = 0;

    // The staged media go; nothing reached the library.
    void discardStagedMedia();
    // After a refusal: the staged media go, and the files this import
    // extracted into the media cache with them.
    void discardStagedAndExtractedMedia();

    // On the package worker: `extract` (the package read into the run, true
    // when it succeeded) timed as "worker_extract_copy", then, after a
    // success, the media of the pending registrations it left staged for the
    // library (stage texts "Analyzing media 2/5..."), timed as
    // "worker_analyze_media". A cancel before every registration was staged
    // ends the run ("Package import canceled"). True when media were staged.
    bool extractAndStage (MediaLibrary& library, PackageWorker& worker, const PackagePerfHook& perf,
                          const std::function<bool()>& extract, const std::vector<PendingRegistration>& pending);

    // On the message thread: the staged media into the library (the badge
    // at "Registering media..." when there are any), timed as
    // "mt_register_commit", and the badge through `finalizingText` to its
    // end.
    void registerStagedMedia (MediaLibrary& library, PackageOperationFrame& frame, bool hasPending,
                              int& registeredCount, const PackagePerfHook& perf, const juce::String& finalizingText);
};

// What one Bank or Bank Collection import's extract-and-stage job does on
// the package worker, and after it on the message thread.
struct BankImportStagingJob
{
    juce::String perfOperation; // "bank_import", ...: the timings' name
    // "staged" goes to the stage listener after every extraction, not only
    // after one that staged media.
    bool announceStagedAfterEveryRun = false;
    // The status when the completion is dropped.
    juce::String canceledText;
    // The completion, while the flows live (else the staged media go).
    std::function<void (BankPackageFlows&)> complete;
};

} // namespace tarvelo
