#pragma once

#include "analysis/BpmAnalysisProducer.h"
#include "analysis/IngestAnalysisScheduler.h"

#include <map>
#include <memory>

namespace tarvelo
{

enum class BpmLookupState : std::int32_t
{
    Unavailable = 0,
    Pending = 1,
    Ready = 2,
    Failed = 3,
};

// A deck's answer about an asset's tempo; the estimate is zero (beatsPerBar
// 4) unless the state is Ready.
struct BpmLookup
{
    BpmLookupState state = BpmLookupState::Unavailable;
    double bpm = 0.0, anchorSeconds = 0.0, confidence = 0.0, analysisSampleRate = 0.0;
    std::int32_t beatsPerBar = 4, downbeatOffset = 0;
    bool hasDownbeat = false;
};

// Answers BPM requests for library assets: at once from its cache or the
// stored READY row, otherwise by queueing one tempo job and answering
// Pending. The scheduler's thread stores each finished result in media.db
// itself, so a request on the message thread only reads (never waits for
// another instance's lock on the database). Owns the producer registry (the
// tempo producer alone) and the scheduler. Owned by MainComponent, built
// after the media library and the waveform provider; every call on the
// message thread.
class IngestAnalysisService final
{
public:
    static constexpr int stopTimeoutMs = 3000;
    static constexpr size_t cacheLimit = 512;

    explicit IngestAnalysisService (IAnalysisMediaStore& library);
    ~IngestAnalysisService();

    BpmLookup getOrScheduleBpm (const juce::String& mediaAssetId, const juce::String& mediaFile);
    // Never queues.
    BpmLookup peekBpm (const juce::String& mediaAssetId);
    void forgetBpm (const juce::String& mediaAssetId);
    // Once: stops the scheduler (a result it is filing is stored first).
    // Every request after it answers Unavailable.
    void shutdown();

    bool isShutDown() const noexcept { return shutDown; }
    const IngestAnalysisScheduler& getScheduler() const noexcept { return *scheduler; }

private:
    struct CacheEntry
    {
        BpmLookup lookup;
        bool scheduled = false;
    };

    BpmLookup readStoredBpm (const juce::String& mediaAssetId, CacheEntry& entry);

    IAnalysisMediaStore& library;
    IngestAnalysisProducerRegistry registry;
    std::unique_ptr<IngestAnalysisScheduler> scheduler;
    std::map<juce::String, CacheEntry> cache;
    bool shutDown = false;
};

} // namespace tarvelo
