#pragma once

#include "analysis/IAnalysisMediaStore.h"
#include "analysis/WaveformBackfillQueue.h"
#include "analysis/WaveformPeaks.h"

#include <list>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

// One decoded waveform resolution as the views draw it; invalid carries
// nothing usable.
struct WaveformData
{
    int resolution = 0, formatVersion = 0, binCount = 0, channels = 0, sampleRate = 0, durationMs = 0;
    std::vector<WaveformBin> bins;
    bool valid = false;
};

// Peaks a backfill computed and stored, waiting for the message thread to
// hand them to the listeners.
struct WaveformBackfillResult
{
    juce::String assetId, fingerprint;
    int sampleRate = 0, durationMs = 0;
    juce::MemoryBlock overview, seeker, detail;
};

// Serves the stored waveform peaks of media assets to the views and repairs
// what is missing, of an older format or stale (its file changed): one
// backfill thread decodes the asset's playable file and stores the peaks
// (the store may wait for another instance's lock: never on the message
// thread); the next request serves them and tells the listeners. Views never wait; they poll
// getWaveform. Keeps the 64 most recently used resolutions decoded. Owned
// by MainComponent, built with its media library; every method but the
// backfill job runs on the message thread.
class WaveformProvider final
{
public:
    static constexpr size_t cacheCapacity = 64;
    static constexpr int backfillReadFrames = 65536;

    // The asset's playable file; an empty File when it has none.
    using ResolvePlayableFile = std::function<juce::File (const juce::String& assetId)>;
    using Listener = std::function<void (const WaveformData&)>;
    // Resetting the handle removes the listener.
    using ListenerHandle = std::shared_ptr<void>;

    WaveformProvider (IAnalysisMediaStore& library, ResolvePlayableFile resolvePlayableFile);
    ~WaveformProvider();

    WaveformData getWaveform (const juce::String& assetId, int resolution);
    // After an asset's media or analysis changed: forgets its decoded
    // resolutions, and deletes and rebuilds its rows only when they are
    // missing, of an older format or do not match its file.
    void invalidate (const juce::String& assetId);
    void requestBackfill (const juce::String& assetId);
    void drainCompletedBackfills();
    ListenerHandle addListener (const juce::String& assetId, int resolution, Listener callback);

    // Closing: the running decode ends within one read and stores nothing,
    // queued ones never start, later requests are ignored. The destructor
    // does it too; calling it first keeps the decode from running on
    // through the rest of a shutdown.
    void stopBackfill();

    WaveformBackfillQueue& getBackfillQueue() noexcept { return *backfill; }
    // The backfill job, on the worker thread.
    void runBackfillJob (const juce::String& assetId);

private:
    struct CachedWaveform
    {
        juce::String key;
        WaveformData data;
    };
    struct ListenerEntry
    {
        int id = 0;
        juce::String assetId;
        int resolution = 0;
        Listener callback;
    };

    static juce::String keyOf (const juce::String& assetId, int resolution);
    bool rowIsCurrent (const juce::String& assetId, const juce::String& fingerprint, int formatVersion,
                       int durationMs) const;
    void dropCached (const juce::String& assetId);
    void dropKey (const juce::String& key);

    IAnalysisMediaStore& library;
    ResolvePlayableFile resolvePlayableFile;

    // Shared with the backfill worker, under `sharedLock`.
    std::mutex sharedLock;
    std::map<juce::String, juce::String> pendingSources;
    std::vector<WaveformBackfillResult> completed;
    std::atomic<std::int64_t> streamCounter { 1 };

    // Message thread only.
    std::list<CachedWaveform> cache; // most recently used first
    std::map<juce::String, juce::String> cachedFingerprints;
    std::shared_ptr<std::vector<ListenerEntry>> listeners = std::make_shared<std::vector<ListenerEntry>>();
    int nextListenerId = 1;
    bool draining = false;

    std::unique_ptr<WaveformBackfillQueue> backfill;
};

} // namespace tarvelo
