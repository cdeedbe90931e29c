/*
 * Carries each job from a guarded queue through its producer to a database row. enqueue stamps the
 * job with the file's size and time and the current generation; run calls the producer without
 * holding the lock; storeRow then decides which row the result deserves and publishes or discards
 * its staged folder. stop raises the generation, which turns READY results of older jobs into
 * canceled ones. Without a store, results collect in a second queue until publishCompleted takes
 * them.
 */
#include "analysis/IngestAnalysisScheduler.h"

#include "analysis/AnalysisArtifactStore.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

namespace tarvelo
{

namespace
{
constexpr const char* canceledBeforePublication = "canceled before READY publication";

// A staged artifact that will not be published: its staging folder goes,
// through the store rooted where the producer made it, which deletes only
// folders inside its own staging area.
void discardStagedArtifact (const IngestAnalysisResult& result)
{
    // Results without a staged folder pass through untouched, so callers need not check what kind
    // of result they hold.
    if (! result.artifactStaged || result.artifactPath.isEmpty() || ! juce::File::isAbsolutePath (result.artifactPath))
        return;
    AnalysisArtifactStore (result.artifactRoot).discardStagingDirectory (juce::File (result.artifactPath));
}

// Publishes the staged folder as a new generation; on success artifactPath
// names the generation, on failure `error` holds the store's reason.
bool publishStagedArtifact (const juce::String& assetId, const IngestAnalysisProducerDescriptor& descriptor,
                            IngestAnalysisResult& result)
{
    // juce::File expects an absolute path, so a relative or empty one is handed on as an empty
    // File.
    const juce::File staging (juce::File::isAbsolutePath (result.artifactPath) ? juce::File (result.artifactPath)
                                                                               : juce::File());
    const auto published = AnalysisArtifactStore (result.artifactRoot)
                               .publishStagedArtifact (assetId, descriptor.id, descriptor.version, staging,
                                                       result.requiredFiles, result.artifactBudgetBytes, {});
    if (! published.published)
    {
        result.error = published.error;
        return false;
    }
    result.artifactPath = published.path;
    // The folder is no longer staging: with the flag cleared, discardStagedArtifact would leave
    // the published generation alone.
    result.artifactStaged = false;
    return true;
}

// A size of -1 means there was no file, which keeps a missing file apart from an empty one of size
// 0.
struct FileFacts
{
    std::int64_t size = -1, modifiedTime = 0;
};

FileFacts factsOf (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    if (! file.existsAsFile())
        return {};
    return { file.getSize(), file.getLastModificationTime().toMilliseconds() };
}
} // namespace

IngestAnalysisScheduler::IngestAnalysisScheduler (const IngestAnalysisProducerRegistry& r, IAnalysisMediaStore* s)
    : juce::Thread (threadName), registry (r), store (s)
{
}

IngestAnalysisScheduler::~IngestAnalysisScheduler()
{
    // The thread is joined before the queues, the lock and the other members it uses go away.
    stop (destructorStopTimeoutMs);
    const std::lock_guard<std::mutex> held (lock);
    jobs.clear();
    completed.clear();
}

bool IngestAnalysisScheduler::enqueue (const IngestAnalysisRequest& request, const juce::String& producerId)
{
    if (request.mediaAssetId.isEmpty() || producerId.isEmpty() || registry.findProducer (producerId) == nullptr)
        return false;
    // Read before the lock is taken, so slow file access does not hold up the worker. storeRow
    // checks a READY result against these figures: a file of 1000 bytes here and 1200 bytes at
    // filing time gives a failed row.
    const auto facts = factsOf (request.mediaFile);
    {
        const std::lock_guard<std::mutex> held (lock);
        jobs.push_back ({ request.mediaAssetId, request.mediaFile, producerId, generation, facts.size,
                          facts.modifiedTime });
    }
    // This also restarts the worker for a job queued after stop; that job already carries the
    // raised generation.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    // Ends the worker's wait early; without it an idle worker would look at the queue only when
    // wakeWaitMs runs out.
    notify();
    return true;
}

bool IngestAnalysisScheduler::isIdle() const
{
    const std::lock_guard<std::mutex> held (lock);
    return jobs.empty() && ! busy;
}

void IngestAnalysisScheduler::stop (int timeoutMs)
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> held (lock);
        // A job taken earlier keeps its lower number. One stamped 0 whose READY result reaches the
        // check in storeRow after this has become 1 is filed as canceled.
        ++generation;
        jobs.clear();
    }
    notify();
    // JUCE's timed stopThread kills a thread that overruns (an abort on
    // Linux); wait politely, say so when it takes longer, then join.
    if (! waitForThreadToExit (timeoutMs))
    {
        juce::Logger::writeToLog ("[analysis.scheduler] worker did not stop within " + juce::String (timeoutMs)
                                  + " ms; waiting for the running producer");
        waitForThreadToExit (-1);
    }
}

void IngestAnalysisScheduler::run()
{
    platform::setCurrentThreadOsName (threadName);
    platform::lowerCurrentThreadPriority();
    while (! threadShouldExit())
    {
        Job job;
        {
            std::unique_lock<std::mutex> held (lock);
            if (jobs.empty())
            {
                // Sleeping with the lock held would block enqueue and isIdle on the owner's thread
                // for up to 50 ms.
                held.unlock();
                wait (wakeWaitMs);
                continue;
            }
            job = std::move (jobs.front());
            jobs.pop_front();
            // Set in the same locked step that removes the job, so isIdle cannot see an empty
            // queue while the job is in hand.
            busy = true;
        }

        if (const auto producer = registry.findProducer (job.producerId))
        {
            CompletedJob done;
            done.mediaAssetId = job.mediaAssetId;
            done.mediaFile = job.mediaFile;
            done.descriptor = producer->descriptor();
            done.result = producer->produce ({ job.mediaAssetId, job.mediaFile },
                                             [this] { return threadShouldExit(); });
            // A producer may finish without noticing the exit signal and still report READY. Its
            // folder has to be discarded first, because the result that replaces it no longer
            // holds the path.
            if (threadShouldExit() && done.result.status == ingestStatusReady)
            {
                discardStagedArtifact (done.result);
                done.result = IngestAnalysisResult::canceled (canceledBeforePublication);
            }
            // These are the figures from queueing time, not fresh ones; fresh ones would hide a
            // change made while the producer ran.
            done.generation = job.generation;
            done.fileSize = job.fileSize;
            done.modifiedTime = job.modifiedTime;
            if (store != nullptr)
            {
                // Filed here, still busy: once idle, every result is stored.
                int readyCount = 0;
                storeRow (*store, done, readyCount);
            }
            else
            {
                const std::lock_guard<std::mutex> held (lock);
                completed.push_back (std::move (done));
            }
        }

        const std::lock_guard<std::mutex> held (lock);
        busy = false;
    }
    // Jobs still queued when the exit signal ends the loop are dropped without a row.
    const std::lock_guard<std::mutex> held (lock);
    jobs.clear();
    busy = false;
}

bool IngestAnalysisScheduler::analysisInputStillMatches (IAnalysisMediaStore& library, const CompletedJob& job)
{
    if (job.mediaAssetId.isEmpty() || job.mediaFile.isEmpty())
        return false;
    if (! library.assetHasVariantAtPath (job.mediaAssetId, job.mediaFile))
        return false;
    // A file that was missing when the job was queued cannot vouch for a result, even if it exists
    // by now.
    if (job.fileSize < 0)
        return false;
    const auto now = factsOf (job.mediaFile);
    // Size and modification time stand in for the content, which is not read again.
    return now.size >= 0 && now.size == job.fileSize && now.modifiedTime == job.modifiedTime;
}

int IngestAnalysisScheduler::publishCompleted (IAnalysisMediaStore& library)
{
    std::deque<CompletedJob> finished;
    {
        const std::lock_guard<std::mutex> held (lock);
        // Swapping keeps the lock short. It must be free again before the loop, since storeRow
        // takes the same non-recursive mutex.
        finished.swap (completed);
    }
    int readyCount = 0;
    for (const auto& job : finished)
        storeRow (library, job, readyCount);
    return readyCount;
}

// Makes one publish call to the library per result. A READY result has to pass the generation
// check, then the input check, then the publication of its staged folder; the first that fails
// decides the row. The folder comes last so that an outdated result never becomes a published
// generation.
void IngestAnalysisScheduler::storeRow (IAnalysisMediaStore& library, const CompletedJob& job, int& readyCount)
{
    const auto& d = job.descriptor;
    // A copy, because publishing the folder rewrites the path, the flag or the error while the job
    // itself stays const.
    auto result = job.result;
    if (result.status == ingestStatusReady)
    {
        std::int64_t current = 0;
        {
            const std::lock_guard<std::mutex> held (lock);
            current = generation;
        }
        if (job.generation < current)
        {
            discardStagedArtifact (result);
            library.publishAnalysisCanceled (job.mediaAssetId, d.id, d.version, d.outputClass,
                                             canceledBeforePublication);
            return;
        }
        if (! analysisInputStillMatches (library, job))
        {
            discardStagedArtifact (result);
            library.publishAnalysisFailed (job.mediaAssetId, d.id, d.version, d.outputClass,
                                           "analysis input no longer matches scheduled media asset");
            return;
        }
        // Runs before the READY row is written, so that the row names the published folder and not
        // the staging one.
        if (result.artifactStaged && ! publishStagedArtifact (job.mediaAssetId, d, result))
        {
            library.publishAnalysisFailed (job.mediaAssetId, d.id, d.version, d.outputClass, result.error);
            return;
        }
        // Only rows the library accepted are counted.
        if (library.publishAnalysisReady (job.mediaAssetId, d.id, d.version, d.outputClass, result.scalarJson,
                                          result.regionsJson, result.artifactPath))
            ++readyCount;
        return;
    }
    // What is left is canceled or failed; a status that is neither READY nor canceled is filed as
    // failed.
    discardStagedArtifact (result);
    if (result.status == ingestStatusCanceled)
        library.publishAnalysisCanceled (job.mediaAssetId, d.id, d.version, d.outputClass, result.error);
    else
        library.publishAnalysisFailed (job.mediaAssetId, d.id, d.version, d.outputClass, result.error);
}

} // namespace tarvelo
