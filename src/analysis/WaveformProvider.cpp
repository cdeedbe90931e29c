/*
 * Serves decoded peaks from a small cache in front of the store and rebuilds missing or stale rows
 * on a worker thread. A getWaveform that finds no current row returns an empty result and queues
 * the asset; runBackfillJob decodes the file, stores three payloads and leaves a copy in
 * completed. The next call that drains takes those copies, drops the asset's cached entries and
 * calls its listeners. pendingSources and completed cross threads and are touched under
 * sharedLock; cache, cachedFingerprints and listeners have no lock, so their use must stay on one
 * thread.
 */
#include "analysis/WaveformProvider.h"

#include "analysis/WaveformPayload.h"
#include "audio/decode/LongAudioStream.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
bool decodeRow (const WaveformRow& row, WaveformData& out)
{
    std::vector<WaveformBin> bins;
    // On failure out is left untouched, so a caller must test the return value before using it.
    if (! decodeWaveformPayload (row.resolution, row.payload, bins))
        return false;
    out = { row.resolution, row.formatVersion, row.binCount, row.channels, row.sampleRate, row.durationMs,
            std::move (bins), true };
    return true;
}
} // namespace

WaveformProvider::WaveformProvider (IAnalysisMediaStore& lib, ResolvePlayableFile resolve)
    : library (lib), resolvePlayableFile (std::move (resolve))
{
    // The job reaches back into this object, so the queue is created after the other members are
    // ready.
    backfill = std::make_unique<WaveformBackfillQueue> ([this] (const juce::String& id) { runBackfillJob (id); });
}

WaveformProvider::~WaveformProvider()
{
    // The worker must be joined before the pointer is reset, because a running job still asks
    // backfill whether it is stopping.
    stopBackfill();
    backfill.reset();
}

void WaveformProvider::stopBackfill()
{
    // Joins the worker after its running job, which sees the stop and ends
    // within one read; nothing it made is stored.
    backfill->stop();
}

juce::String WaveformProvider::keyOf (const juce::String& assetId, int resolution)
{
    // dropCached matches on the id plus the bar: with the bar in the prefix, dropping asset "12"
    // leaves the entries of "123" alone.
    return assetId + "|" + waveformResolutionName (resolution);
}

bool WaveformProvider::rowIsCurrent (const juce::String& assetId, const juce::String& fingerprint,
                                     int formatVersion, int durationMs) const
{
    // Tested first because it needs no file access. The fingerprint below is recomputed with the
    // duration stored in the row, the same inputs the backfill used, so a difference points to the
    // file.
    if (formatVersion != kWaveformFormatVersion)
        return false;
    const auto file = resolvePlayableFile ? resolvePlayableFile (assetId) : juce::File();
    // Without a playable file the test cannot run: the stored rows stand.
    if (file == juce::File() || ! file.existsAsFile())
        return true;
    return makeWaveformFingerprint (file, durationMs) == fingerprint;
}

void WaveformProvider::dropKey (const juce::String& key)
{
    // cache and cachedFingerprints hold the same keys and must be changed together; getWaveform
    // looks up the fingerprint of a cached entry without testing that it exists.
    cache.remove_if ([&] (const CachedWaveform& c) { return c.key == key; });
    cachedFingerprints.erase (key);
}

void WaveformProvider::dropCached (const juce::String& assetId)
{
    const auto prefix = assetId + "|";
    cache.remove_if ([&] (const CachedWaveform& c) { return c.key.startsWith (prefix); });
    for (auto it = cachedFingerprints.begin(); it != cachedFingerprints.end();)
        it = it->first.startsWith (prefix) ? cachedFingerprints.erase (it) : std::next (it);
}

WaveformData WaveformProvider::getWaveform (const juce::String& assetId, int resolution)
{
    drainCompletedBackfills();
    if (assetId.isEmpty())
        return {};
    const auto key = keyOf (assetId, resolution);

    const auto cached = std::find_if (cache.begin(), cache.end(), [&] (const CachedWaveform& c) { return c.key == key; });
    if (cached != cache.end())
    {
        // Moves the hit to the front without copying its bins; the end of the list is thus the
        // least recently used entry.
        cache.splice (cache.begin(), cache, cached);
        const auto& data = cache.front().data;
        // A hit is tested against the file too, since the file may have changed after the entry
        // was decoded.
        if (! rowIsCurrent (assetId, cachedFingerprints[key], data.formatVersion, data.durationMs))
        {
            dropKey (key);
            requestBackfill (assetId);
            return {};
        }
        return data;
    }

    WaveformRow row;
    if (! library.readWaveform (assetId, resolution, row))
    {
        requestBackfill (assetId);
        return {};
    }
    if (! rowIsCurrent (assetId, row.fingerprint, row.formatVersion, row.durationMs))
    {
        dropKey (key);
        requestBackfill (assetId);
        return {};
    }
    WaveformData data;
    if (! decodeRow (row, data))
        return {};
    cache.push_front ({ key, data });
    cachedFingerprints[key] = row.fingerprint;
    // Capacity counts resolutions, not assets: an asset shown in all three takes three of the 64
    // places.
    while (cache.size() > cacheCapacity)
    {
        cachedFingerprints.erase (cache.back().key);
        cache.pop_back();
    }
    return data;
}

void WaveformProvider::requestBackfill (const juce::String& assetId)
{
    const auto file = resolvePlayableFile ? resolvePlayableFile (assetId) : juce::File();
    if (file == juce::File())
        return;
    {
        // The path is resolved here and handed over through the map, so the worker does not call
        // the resolver. It must be in place before enqueue, as the job may start at once and gives
        // up without a path.
        const std::lock_guard<std::mutex> held (sharedLock);
        pendingSources[assetId] = file.getFullPathName();
    }
    backfill->enqueue (assetId);
}

void WaveformProvider::invalidate (const juce::String& assetId)
{
    drainCompletedBackfills();
    if (assetId.isEmpty())
        return;
    // The decoded copies may predate what was just stored: read them again.
    dropCached (assetId);
    // Rows that were just rebuilt (a re-analysis stores fresh ones) stay;
    // only missing, outdated or stale ones are rebuilt. Their figures are
    // enough to tell (the store may hold them in memory): no payload is read.
    bool current = true;
    // Stops at the first resolution that fails: one bad row is enough to rebuild the whole set.
    for (int resolution = 0; resolution < 3 && current; ++resolution)
    {
        WaveformRow row;
        current = library.readWaveformStamp (assetId, resolution, row)
                  && rowIsCurrent (assetId, row.fingerprint, row.formatVersion, row.durationMs);
    }
    if (current)
        return;
    // Deleting comes before the request; the other way round, a fast worker could store new rows
    // and have them deleted here.
    library.deleteWaveforms (assetId);
    requestBackfill (assetId);
}

void WaveformProvider::drainCompletedBackfills()
{
    // A listener may call getWaveform or another method that drains; the nested call returns here
    // and the outer loop goes on.
    if (draining)
        return;
    draining = true;
    std::vector<WaveformBackfillResult> results;
    {
        const std::lock_guard<std::mutex> held (sharedLock);
        // Swapping empties the shared list in one short step, so the callbacks below run without
        // the lock and cannot hold up the worker.
        results.swap (completed);
    }
    for (const auto& r : results)
    {
        // Stored by the backfill worker: the listeners get the peaks it
        // made, with no read of the database here.
        dropCached (r.assetId);
        // The matching entries are copied because a callback may add or remove listeners, which
        // would upset a loop over the live list.
        std::vector<ListenerEntry> toCall;
        for (const auto& l : *listeners)
            if (l.assetId == r.assetId)
                toCall.push_back (l);
        for (const auto& l : toCall)
        {
            WaveformRow row;
            row.assetId = r.assetId;
            row.fingerprint = r.fingerprint;
            row.formatVersion = kWaveformFormatVersion;
            row.resolution = l.resolution;
            row.channels = 1;
            row.sampleRate = r.sampleRate;
            row.durationMs = r.durationMs;
            row.payload = l.resolution == (int) WaveformResolution::overview ? r.overview
                        : l.resolution == (int) WaveformResolution::seeker   ? r.seeker
                                                                              : r.detail;
            WaveformData data;
            if (decodeRow (row, data) && l.callback)
            {
                // The row put together above has no bin count set, so the count is taken from the
                // decoded bins.
                data.binCount = (int) data.bins.size();
                l.callback (data);
            }
        }
    }
    draining = false;
}

WaveformProvider::ListenerHandle WaveformProvider::addListener (const juce::String& assetId, int resolution,
                                                                Listener callback)
{
    drainCompletedBackfills();
    const int id = nextListenerId++;
    listeners->push_back ({ id, assetId, resolution, std::move (callback) });
    // The handle holds a null pointer and does its work in the deleter, which runs when the last
    // copy goes. A test of the handle as a bool therefore gives false even while the listener is
    // registered. The weak pointer lets a handle outlive the provider.
    std::weak_ptr<std::vector<ListenerEntry>> weak = listeners;
    return ListenerHandle (nullptr, [weak, id] (void*) {
        if (auto list = weak.lock())
            list->erase (std::remove_if (list->begin(), list->end(), [id] (const ListenerEntry& l) { return l.id == id; }),
                         list->end());
    });
}

void WaveformProvider::runBackfillJob (const juce::String& assetId)
{
    juce::String path;
    {
        const std::lock_guard<std::mutex> held (sharedLock);
        if (const auto it = pendingSources.find (assetId); it != pendingSources.end())
            path = it->second;
    }
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    auto stream = openLongAudioStream (file, (double) streamCounter.fetch_add (1));
    if (stream == nullptr)
        return;

    // Reading one frame yields the rate, channel count and length. The limits are those of
    // WaveformPeaksAccumulator::prepare, so an unsuitable file is turned away before the long
    // decode.
    const auto probe = stream->read (0, 1);
    const double rate = probe.sourceRate;
    if (! probe.ok || probe.totalFrames <= 0 || ! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0
        || probe.channels < 1 || probe.channels > 64)
        return;
    const std::int64_t length = probe.totalFrames;
    const int channels = probe.channels;
    const int intRate = (int) rate;
    juce::Logger::writeToLog ("[waveform] backfill started asset=" + assetId + " frames=" + juce::String (length));

    auto read = [this, &stream] (std::int64_t start, juce::AudioBuffer<float>& buffer) -> int {
        // Closing waits for at most this one read, never the whole decode.
        if (backfill == nullptr || backfill->isStopping())
            return 0;
        const auto block = stream->read (start, buffer.getNumSamples());
        if (! block.ok || block.audio.getNumChannels() < 1)
            return 0;
        const int frames = std::min (buffer.getNumSamples(), block.audio.getNumSamples());
        if (frames <= 0)
            return 0;
        // Buffer channels beyond those of the block repeat its last channel: a mono block fills
        // both channels of a stereo buffer.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, block.audio, std::min (c, block.audio.getNumChannels() - 1), 0, frames);
        return frames;
    };

    WaveformPeaksResult peaks;
    try
    {
        peaks = generateWaveformPeaksFrom (read, length, intRate, channels);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    // The read callback returns 0 for a stop as well as for a failed read, so the stop is asked
    // for again before the peaks are used.
    if (backfill->isStopping())
    {
        // Closing: what was read so far is dropped, nothing is stored.
        juce::Logger::writeToLog ("[waveform] backfill stopped asset=" + assetId);
        return;
    }
    if (! peaks.valid)
        return;

    WaveformBackfillResult result;
    result.assetId = assetId;
    result.sampleRate = intRate;
    // 100000 frames at 44100 Hz are 2267.57 ms and become 2268. The value must be settled before
    // the fingerprint, which includes it.
    result.durationMs = (int) std::llround ((double) length * 1000.0 / (double) intRate);
    result.fingerprint = makeWaveformFingerprint (file, result.durationMs);
    result.overview = encodeWaveformPayload ((int) WaveformResolution::overview, peaks.overview);
    result.seeker = encodeWaveformPayload ((int) WaveformResolution::seeker, peaks.seeker);
    result.detail = encodeWaveformPayload ((int) WaveformResolution::detail, peaks.detail);
    peaks.logSubstitutedFrames ("asset=" + assetId);
    // Stored here, not on the message thread: the store's transaction may
    // wait out another instance's lock on media.db for seconds.
    if (backfill->isStopping()
        || ! library.storeWaveformSet (result.assetId, result.fingerprint, result.sampleRate, result.durationMs,
                                       result.overview, result.seeker, result.detail))
        return;
    juce::Logger::writeToLog ("[waveform] backfill stored asset=" + assetId);
    // Reached after a successful store, so listeners are not told of peaks that the store refused.
    const std::lock_guard<std::mutex> held (sharedLock);
    completed.push_back (std::move (result));
}

} // namespace tarvelo
