/*
 * Runs one stem separation as an ingest job. `produce` turns away requests that cannot succeed,
 * then `separateInto` gives the separator a staging folder and maps its answer to ready, canceled
 * or failed. The refusals in `produce` come before that folder is created, so they have nothing to
 * discard. Cancellation is asked again once the separator returns, and it outranks both success
 * and failure.
 */
#include "analysis/stems/StemAnalysisProducer.h"

#include "analysis/AnalysisArtifactStore.h"

#include <exception>

namespace tarvelo
{

namespace
{
constexpr const char* separatorFailedText = "stem separator failed";

// What a separator's exception says, for the FAILED row.
juce::String describeException (const std::exception_ptr& thrown)
{
    // Rethrowing is how the type behind an exception_ptr is recovered. Anything not derived from
    // std::exception gives empty text, which callers replace with separatorFailedText.
    try
    {
        std::rethrow_exception (thrown);
    }
    catch (const std::exception& e)
    {
        return juce::String (e.what());
    }
    catch (...)
    {
    }
    return {};
}
} // namespace

StemAnalysisProducer::StemAnalysisProducer (StemAnalysisProducerSettings s, std::shared_ptr<StemSeparator> sep)
    : settings (std::move (s)), separator (std::move (sep))
{
}

IngestAnalysisProducerDescriptor StemAnalysisProducer::descriptor() const
{
    return { producerId, producerVersion, ingestOutputArtifact, "Tarvelo Stem Artifacts" };
}

IngestAnalysisResult StemAnalysisProducer::produce (const IngestAnalysisRequest& request,
                                                    const IngestShouldCancel& shouldCancel)
{
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled before stem analysis");
    if (! settings.enabled)
        return IngestAnalysisResult::failed ("stem analysis is disabled");
    if (separator == nullptr)
        return IngestAnalysisResult::failed ("stem analysis blocked by model licensing");
    if (request.mediaAssetId.isEmpty() || request.mediaFile.isEmpty())
        return IngestAnalysisResult::failed ("missing stem analysis input");
    // The absolute-path test runs first because juce::File expects an absolute path when it is
    // built from a string.
    if (! juce::File::isAbsolutePath (request.mediaFile) || ! juce::File (request.mediaFile).existsAsFile())
        return IngestAnalysisResult::failed ("missing stem source media");

    juce::StringArray files;
    try
    {
        // Asked inside a try because the separator may throw here too, before there is any staging
        // folder.
        files = separator->declaredOutputFiles();
    }
    catch (...)
    {
        const auto text = describeException (std::current_exception());
        return IngestAnalysisResult::failed (text.isNotEmpty() ? text : juce::String (separatorFailedText));
    }
    // An OnnxStemSeparator declares no files, so its jobs end here and its `separate` is not
    // reached from this class.
    if (files.isEmpty())
        return IngestAnalysisResult::failed ("stem separator declared no output files");
    return separateInto (request, files, shouldCancel);
}

IngestAnalysisResult StemAnalysisProducer::separateInto (const IngestAnalysisRequest& request,
                                                         const juce::StringArray& files,
                                                         const IngestShouldCancel& shouldCancel)
{
    const AnalysisArtifactStore store (settings.artifactRoot);
    juce::String error;
    const auto staging = store.createStagingDirectory (request.mediaAssetId, producerId, producerVersion, error);
    if (staging == juce::File())
        return IngestAnalysisResult::failed (error);

    bool separated = false;
    // Cleared so that text left by the store cannot be reported below as the separator's reason.
    error.clear();
    try
    {
        separated = separator->separate (request, staging, error, shouldCancel);
    }
    catch (...)
    {
        // A separator that throws (a failed allocation among them) fails
        // this job only; the scheduler's thread must never see it.
        separated = false;
        // Replaces whatever the separator wrote to `error` before it threw.
        error = describeException (std::current_exception());
    }

    if (separated)
    {
        // A cancel that arrives while the separator is finishing still wins, and the completed
        // stems are discarded.
        if (ingestCancelRequested (shouldCancel))
        {
            store.discardStagingDirectory (staging);
            return IngestAnalysisResult::canceled ("canceled before stem artifact publish");
        }
        // From here the folder belongs to whoever receives the result: artifactStaged marks it as
        // not yet published, and this is the one path that does not discard it.
        IngestAnalysisResult ready;
        ready.status = ingestStatusReady;
        ready.outputClass = ingestOutputArtifact;
        ready.artifactPath = staging.getFullPathName();
        ready.artifactStaged = true;
        ready.artifactRoot = settings.artifactRoot;
        ready.requiredFiles = files;
        ready.artifactBudgetBytes = settings.artifactBudgetBytes;
        return ready;
    }

    store.discardStagingDirectory (staging);
    // A false answer does not tell a cancel from a failure, so the callback decides. With "disk
    // full" in `error` and a cancel pending, the result is canceled with the text "disk full".
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled (error.isNotEmpty() ? error : juce::String ("canceled during stem analysis"));
    return IngestAnalysisResult::failed (error.isNotEmpty() ? error : juce::String (separatorFailedText));
}

} // namespace tarvelo
