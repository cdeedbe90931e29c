/*
 * Answers tempo lookups from a cache backed by the stored rows and queues a job when neither has
 * an answer. Both lookups share readStoredBpm, which refreshes a cache entry from the database;
 * only getOrScheduleBpm goes on to queue. An entry's scheduled flag, read together with the
 * scheduler's idle state, tells a job still under way from one that ended without a READY row.
 */
#include "analysis/IngestAnalysisService.h"

namespace tarvelo
{

namespace
{
BpmLookup lookupOf (BpmLookupState state)
{
    BpmLookup l;
    l.state = state;
    return l;
}

BpmLookup readyLookupOf (const StoredTempo& t)
{
    return { BpmLookupState::Ready, t.bpm, t.anchorSeconds, t.confidence, t.analysisSampleRate, t.beatsPerBar,
             t.downbeatOffset, t.hasDownbeat };
}
} // namespace

IngestAnalysisService::IngestAnalysisService (IAnalysisMediaStore& lib) : library (lib)
{
    registry.registerProducer (std::make_shared<BpmAnalysisProducer>());
    // The scheduler's thread files its results: the message thread only
    // reads them back.
    scheduler = std::make_unique<IngestAnalysisScheduler> (registry, &library);
}

IngestAnalysisService::~IngestAnalysisService()
{
    shutdown();
    cache.clear();
    scheduler.reset();
}

BpmLookup IngestAnalysisService::readStoredBpm (const juce::String& id, CacheEntry& entry)
{
    // Only Ready skips the database; an entry in another state is read again on each call, so a
    // row stored since then is found.
    if (entry.lookup.state == BpmLookupState::Ready)
        return entry.lookup;
    AnalysisRowRead row;
    if (library.readReadyScalarAnalysis (id, BpmAnalysisProducer::producerId, BpmAnalysisProducer::producerVersion,
                                         row))
    {
        // A row whose payload does not parse counts as Failed, which keeps getOrScheduleBpm from
        // queueing a job.
        if (const auto stored = parseTempoJson (row.payload))
            entry.lookup = readyLookupOf (*stored);
        else
            entry.lookup = lookupOf (BpmLookupState::Failed);
        return entry.lookup;
    }
    return lookupOf (entry.lookup.state);
}

BpmLookup IngestAnalysisService::getOrScheduleBpm (const juce::String& id, const juce::String& mediaFile)
{
    if (id.isEmpty() || shutDown)
        return {};
    // Idle means every finished job's row is stored (the scheduler files
    // them on its own thread before it goes idle).
    const bool wasIdle = scheduler->isIdle();
    // Must come before the reference below is taken, because clearing the map would leave it
    // dangling. An id already cached adds no entry and so clears nothing.
    if (cache.size() >= cacheLimit && cache.count (id) == 0)
        cache.clear();
    auto& entry = cache[id];

    const auto stored = readStoredBpm (id, entry);
    if (stored.state == BpmLookupState::Ready || stored.state == BpmLookupState::Failed)
        return stored;

    // wasIdle was sampled before the row was read. Sampled afterwards, a job finishing in between
    // would look Failed although its row had just been stored.
    if (entry.scheduled)
    {
        entry.lookup = lookupOf (wasIdle ? BpmLookupState::Failed : BpmLookupState::Pending);
        return entry.lookup;
    }
    // When the file is missing nothing is marked as scheduled, so a later call tries again.
    if (juce::File::isAbsolutePath (mediaFile) && juce::File (mediaFile).existsAsFile()
        && scheduler->enqueue ({ id, juce::File (mediaFile).getFullPathName() }, BpmAnalysisProducer::producerId))
    {
        entry.scheduled = true;
        entry.lookup = lookupOf (BpmLookupState::Pending);
    }
    return lookupOf (entry.lookup.state);
}

BpmLookup IngestAnalysisService::peekBpm (const juce::String& id)
{
    if (id.isEmpty() || shutDown)
        return {};
    if (const auto it = cache.find (id); it != cache.end())
        return readStoredBpm (id, it->second);
    // A temporary entry keeps unknown assets out of the cache unless their tempo is Ready.
    CacheEntry temporary;
    const auto answer = readStoredBpm (id, temporary);
    if (answer.state == BpmLookupState::Ready)
        cache[id] = temporary;
    return answer;
}

void IngestAnalysisService::forgetBpm (const juce::String& id)
{
    // The scheduled flag goes too, so the next request may queue a new job if no READY row is
    // stored.
    cache.erase (id);
}

void IngestAnalysisService::shutdown()
{
    if (shutDown)
        return;
    scheduler->stop (stopTimeoutMs);
    shutDown = true;
}

} // namespace tarvelo
