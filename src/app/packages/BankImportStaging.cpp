/*
 * Takes the media of a Bank import from the extracted package into the library in two steps. The
 * worker extracts and stages them into stagedMedia and sets ok and error; the message thread then
 * either commits the staged media or discards them. Both ways out empty stagedMedia.
 */
#include "app/packages/BankImportStaging.h"

#include "library/MediaLibrary.h"
#include "packages/PackageMediaRegistration.h"
#include "packages/PackageWorker.h"

namespace tarvelo
{

void BankImportStaging::discardStagedMedia()
{
    for (auto& import : stagedMedia)
        MediaLibrary::discardStagedImport (import);
    stagedMedia.clear();
}

void BankImportStaging::discardStagedAndExtractedMedia()
{
    discardStagedMedia();
    // Reads the registrations again, so the run must still hold the list its extraction left.
    removeMediaExtractedBy (pendingRegistrations());
}

bool BankImportStaging::extractAndStage (MediaLibrary& library, PackageWorker& worker, const PackagePerfHook& perf,
                                         const std::function<bool()>& extract,
                                         const std::vector<PendingRegistration>& pending)
{
    const auto extractStart = juce::Time::getMillisecondCounterHiRes();
    // `pending` is a reference to a list the extraction may fill, so its size is read only after
    // this call.
    ok = extract();
    invokePackagePerfHook (perf, "worker_extract_copy", extractStart,
                           "ok=" + juce::String (ok ? 1 : 0) + " pendingRegistrations="
                               + juce::String ((int) pending.size()));
    // False has two meanings, told apart by ok: the extraction failed, or it succeeded and left
    // nothing to stage.
    if (! ok || pending.empty())
        return false;

    const auto stageStart = juce::Time::getMillisecondCounterHiRes();
    const auto cancel = operation.cancel;
    const auto stats = stagePackageMediaRegistrations (
        library, pending, stagedMedia, cancel,
        [cancel] { return cancel.isCancelled() || juce::Thread::currentThreadShouldExit(); },
        [&worker] (int done, int total)
        { worker.setStage ("Analyzing media " + juce::String (done) + "/" + juce::String (total) + "..."); });
    invokePackagePerfHook (perf, "worker_analyze_media", stageStart,
                           "count=" + juce::String ((int) stagedMedia.size()) + describeParallelStageStats (stats));
    // Only a shortfall ends the run: a cancel seen after 5 of 5 were staged changes nothing, one
    // after 3 of 5 clears ok. The return value stays true in both cases, so ok must be read as
    // well.
    if ((stats.cancelled || stats.callbackFailed || cancel.isCancelled() || juce::Thread::currentThreadShouldExit())
        && stagedMedia.size() < pending.size())
    {
        ok = false;
        error = "Package import canceled";
    }
    return true;
}

void BankImportStaging::registerStagedMedia (MediaLibrary& library, PackageOperationFrame& frame, bool hasPending,
                                             int& registeredCount, const PackagePerfHook& perf,
                                             const juce::String& finalizingText)
{
    if (hasPending)
    {
        frame.setPackageProgress (0.94);
        frame.setPackageStageText ("Registering media...");
    }
    const auto registerStart = juce::Time::getMillisecondCounterHiRes();
    commitStagedMediaImports (library, stagedMedia, registeredCount);
    invokePackagePerfHook (perf, "mt_register_commit", registerStart,
                           "count=" + juce::String ((int) stagedMedia.size())
                               + " registered=" + juce::String (registeredCount));
    // Cleared only after the commit and the timing line, which both read the list.
    stagedMedia.clear();
    frame.setPackageProgress (0.98);
    frame.setPackageStageText (finalizingText);
    frame.endPackageProgress();
}

} // namespace tarvelo
