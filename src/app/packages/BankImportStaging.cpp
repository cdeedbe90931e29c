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

void BankImportStaging::stagePendingMedia (MediaLibrary& library, PackageWorker& worker,
                                           const std::vector<PendingRegistration>& pending, const PackagePerfHook& perf)
{
    const auto stageStart = juce::Time::getMillisecondCounterHiRes();
    const auto cancel = operation.cancel;
    const auto stats = stagePackageMediaRegistrations (
        library, pending, stagedMedia, cancel,
        [cancel] { return cancel.isCancelled() || juce::Thread::currentThreadShouldExit(); },
        [&worker] (int done, int total)
        { worker.setStage ("Analyzing media " + juce::String (done) + "/" + juce::String (total) + "..."); });
    invokePackagePerfHook (perf, "worker_analyze_media", stageStart,
                           "count=" + juce::String ((int) stagedMedia.size()) + describeParallelStageStats (stats));
    if ((stats.cancelled || stats.callbackFailed || cancel.isCancelled() || juce::Thread::currentThreadShouldExit())
        && stagedMedia.size() < pending.size())
    {
        ok = false;
        error = "Package import canceled";
    }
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
    stagedMedia.clear();
    frame.setPackageProgress (0.98);
    frame.setPackageStageText (finalizingText);
    frame.endPackageProgress();
}

} // namespace tarvelo
