/*
 * Keeps decoded pad audio in two maps, full and head, and controls how a buffer enters and leaves
 * them. A new buffer is checked against the device rate, the entries it replaces are retired, and
 * only then does it take their place. Dropped buffers wait in the retired list until
 * reapRetiredBuffers, which has to be called repeatedly, passes the due ones to the reaper thread.
 * The disk writer works alongside, reading stored full buffers in place, so it too relies on
 * buffers being retired rather than deleted. Returned pointers are borrowed; the cache keeps
 * ownership.
 */
#include "audio/cache/SampleCache.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/BufferReaper.h"
#include "audio/cache/CacheDiskWriter.h"
#include "audio/cache/HeadContinuation.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/decode/SampleDecoding.h"
#include "platform/FolderWalk.h"

#include <cmath>

namespace tarvelo
{

const char* headDemoteStatusName (HeadDemoteStatus status) noexcept
{
    switch (status)
    {
        case HeadDemoteStatus::demoted:              return "demoted";
        case HeadDemoteStatus::noFull:               return "noFull";
        case HeadDemoteStatus::noHead:               return "noHead";
        case HeadDemoteStatus::alreadyHeadOnly:      return "alreadyHeadOnly";
        case HeadDemoteStatus::protectedFullPlaying: return "protectedFullPlaying";
        case HeadDemoteStatus::protectedHeadPlaying: return "protectedHeadPlaying";
        case HeadDemoteStatus::cannotSynthesizeHead: return "cannotSynthesizeHead";
    }
    return "unknown";
}

namespace
{
std::int64_t bytesOf (const SampleBuffer& b) noexcept
{
    // Widened before multiplying: 300,000,000 stereo frames come to 2,400,000,000 bytes, more than
    // 32 bits signed can hold.
    return (std::int64_t) b.audio.getNumSamples() * b.audio.getNumChannels() * (std::int64_t) sizeof (float);
}

SampleBuffer* findIn (const std::unordered_map<std::int32_t, std::unique_ptr<SampleBuffer>>& map, std::int32_t cartId)
{
    const auto it = map.find (cartId);
    return it != map.end() ? it->second.get() : nullptr;
}
} // namespace

SampleCache::SampleCache()
{
    registerAudioFormatSet (formatManager);
}

SampleCache::~SampleCache()
{
    // Both workers go before the containers are cleared: the writer reads samples in place, so it
    // must be gone before their owners free them.
    reaper.reset();
    diskWriter.reset();
    {
        const std::lock_guard<std::mutex> hold (cacheRootLock);
        cacheRoot = juce::File();
    }
    epochSource = nullptr;
    callbacksStoppedSource = nullptr;

   #if JUCE_DEBUG
    // The owner releases every voice's buffers before destroying the cache.
    for (auto* map : { &full, &head })
        for (auto& [cart, buffer] : *map)
            jassert (buffer == nullptr || ! buffer->isPinned());
    for (auto& r : retired)
        jassert (r.buffer == nullptr || ! r.buffer->isPinned());
   #endif
    retired.clear();
    head.clear();
    full.clear();
}

bool SampleCache::matchesDeviceRate (const SampleBuffer& b) const noexcept
{
    // The exact complement of the test in setDeviceSampleRate, so a buffer decoded at the stored
    // rate stays usable until that rate is replaced.
    return std::abs (b.sampleRate - deviceSampleRate) <= 1.0;
}

void SampleCache::setDeviceSampleRate (double rate)
{
    // Compared with the stored rate, which small changes leave untouched: from 48000, a step to
    // 48000.8 is ignored, and a further one to 48001.6 counts as a change of 1.6 Hz.
    if (rate > 0.0 && std::abs (rate - deviceSampleRate) > 1.0)
    {
        deviceSampleRate = rate;
        retireAllBuffers();
    }
}

SampleBuffer* SampleCache::findFull (std::int32_t cartId) const { return findIn (full, cartId); }
SampleBuffer* SampleCache::findHead (std::int32_t cartId) const { return findIn (head, cartId); }

//==============================================================================
void SampleCache::retire (std::unique_ptr<SampleBuffer> buffer, std::uint32_t nowMs)
{
    if (buffer == nullptr)
        return;
    RetiredBuffer r;
    r.buffer = std::move (buffer);
    r.retiredAtMs = nowMs;
    // Stamped once the buffer has left its map, so callbacks counted from here on start after
    // findFull and findHead have stopped returning it. Without a source the epoch stays absent and
    // the buffer is held until the cache is destroyed.
    if (epochSource)
        r.epoch = epochSource();
    retired.push_back (std::move (r));
}

void SampleCache::retireEntry (BufferMap& map, std::int32_t cartId, std::uint32_t nowMs)
{
    const auto it = map.find (cartId);
    if (it == map.end())
        return;
    // Taken out before the erase, which would otherwise delete the buffer at once, even under a
    // voice that is playing it.
    auto buffer = std::move (it->second);
    map.erase (it);
    retire (std::move (buffer), nowMs);
}

void SampleCache::retireCartBuffers (std::int32_t cartId)
{
    const auto now = juce::Time::getMillisecondCounter();
    retireEntry (full, cartId, now);
    retireEntry (head, cartId, now);
}

SampleBuffer* SampleCache::bridgeHead (std::int32_t cartId, const juce::File& source, std::int32_t trimStartMs,
                                       std::int32_t trimEndMs)
{
    const auto* headBuffer = findHead (cartId);
    if (headBuffer == nullptr || headBuffer->audio.getNumChannels() < 1 || headBuffer->audio.getNumSamples() < 1)
        return nullptr;

    // A deep copy, so the bridge has its own lifetime: the cached head can be retired or replaced
    // while the bridge plays. The continuation gets the head's frame count along with the file and
    // trims, since that is where the copied audio runs out.
    auto bridge = std::make_unique<SampleBuffer>();
    bridge->audio.makeCopyOf (headBuffer->audio, true);
    bridge->sampleRate = headBuffer->sampleRate;
    bridge->lengthSeconds = headBuffer->lengthSeconds;
    bridge->sourceLengthSeconds = headBuffer->sourceLengthSeconds;
    bridge->sourcePath = headBuffer->sourcePath;
    bridge->isHead = true;
    bridge->headFrames = headBuffer->headFrames;
    bridge->headStartFrame = headBuffer->headStartFrame;
    bridge->continuation = std::make_unique<HeadContinuation> (HeadContinuation::Source {
        source, headBuffer->sampleRate, trimStartMs, trimEndMs, headBuffer->audio.getNumSamples() });

    // Fetched before the move empties the unique_ptr. Until a voice pins the bridge, only the
    // grace time and the callback count keep it alive, so the caller must hand it on promptly and
    // not store the pointer.
    auto* played = bridge.get();
    retire (std::move (bridge), juce::Time::getMillisecondCounter());
    return played;
}

void SampleCache::evict (std::int32_t cartId)
{
    retireCartBuffers (cartId);
}

void SampleCache::retireHead (std::int32_t cartId)
{
    retireEntry (head, cartId, juce::Time::getMillisecondCounter());
}

void SampleCache::retireAllBuffers()
{
    const auto now = juce::Time::getMillisecondCounter();
    retired.reserve (retired.size() + full.size() + head.size());
    for (auto* map : { &full, &head })
    {
        // Moving leaves null entries behind; they are cleared after the loop, as erasing inside it
        // would disturb the iteration.
        for (auto& [cart, buffer] : *map)
            retire (std::move (buffer), now);
        map->clear();
    }
}

//==============================================================================
SampleBuffer* SampleCache::getOrDecodeFull (std::int32_t cartId, const juce::File& source)
{
    // The path is compared as well as the cart id, so a pad that was given another file does not
    // get its old audio back.
    if (auto* existing = findFull (cartId);
        existing != nullptr && existing->sourcePath == source.getFullPathName() && matchesDeviceRate (*existing))
        return existing;

    auto decoded = decodeFullSampleBuffer (formatManager, source, deviceSampleRate);
    if (decoded == nullptr)
        return nullptr;
    // Only after a successful decode, so a failure leaves the old entries in place. The head goes
    // too, since the full buffer covers it.
    retireCartBuffers (cartId);
    auto* stored = decoded.get();
    full[cartId] = std::move (decoded);
    return stored;
}

SampleBuffer* SampleCache::getOrDecodeHead (std::int32_t cartId, const juce::File& source, std::int32_t maxHeadFrames,
                                            std::int32_t trimStartMs, std::int32_t trimEndMs, double thresholdSeconds)
{
    // Trims, head length and threshold take no part in this match: a head cut with earlier values
    // is returned until something retires it, so a caller that changes them has to call retireHead
    // first.
    if (auto* existing = findHead (cartId);
        existing != nullptr && existing->sourcePath == source.getFullPathName() && existing->headFrames > 0
        && existing->audio.getNumSamples() > 0 && matchesDeviceRate (*existing))
        return existing;

    // A failed decode arrives in storeHead as null and is turned away there, before the old head
    // is touched.
    return storeHead (cartId, decodeHeadSampleBuffer (formatManager, source, deviceSampleRate, maxHeadFrames,
                                                      trimStartMs, trimEndMs, thresholdSeconds));
}

SampleBuffer* SampleCache::storeFull (std::int32_t cartId, std::unique_ptr<SampleBuffer> buffer)
{
    if (buffer == nullptr || ! matchesDeviceRate (*buffer))
        return nullptr;

    const auto root = getCacheDirectory();
    // Either file missing is enough to write again, so an entry with audio but no metadata is
    // completed.
    if (root != juce::File() && buffer->cacheKey.isNotEmpty()
        && (! mediaCacheAudioFile (root, buffer->cacheKey).existsAsFile()
            || ! mediaCacheMetaFile (root, buffer->cacheKey).existsAsFile()))
        queueDiskWrite (*buffer);

    // The writer's job refers to the SampleBuffer object itself. Moving the unique_ptr into the
    // map changes the owner but not the address, so queueing before the move is fine.
    retireCartBuffers (cartId);
    auto* stored = buffer.get();
    full[cartId] = std::move (buffer);
    return stored;
}

SampleBuffer* SampleCache::storeHead (std::int32_t cartId, std::unique_ptr<SampleBuffer> buffer)
{
    if (buffer == nullptr || ! matchesDeviceRate (*buffer))
        return nullptr;
    // The cart's full buffer stays: a head may be stored beside it, whereas storeFull drops the
    // head.
    retireHead (cartId);
    auto* stored = buffer.get();
    head[cartId] = std::move (buffer);
    return stored;
}

//==============================================================================
HeadDemoteStatus SampleCache::demoteFullToHead (std::int32_t cartId, std::int32_t trimStartMs, std::int32_t trimEndMs,
                                                std::int32_t maxHeadFrames)
{
    auto* fullBuffer = findFull (cartId);
    auto* headBuffer = findHead (cartId);
    if (fullBuffer == nullptr)
        return headBuffer != nullptr ? HeadDemoteStatus::alreadyHeadOnly : HeadDemoteStatus::noFull;
    // A pinned full buffer is refused before anything changes, so a failed demotion leaves the
    // cart as it was.
    if (fullBuffer->isPinned())
        return HeadDemoteStatus::protectedFullPlaying;

    if (headBuffer == nullptr)
    {
        // Cut from the full samples in memory, with no decode. It must happen while the full
        // buffer is still in the map, and the new head is stored before the full one is retired,
        // so the cart is never left with neither.
        auto synthesized = synthesizeHeadFromFull (*fullBuffer, trimStartMs, trimEndMs, maxHeadFrames);
        if (synthesized == nullptr)
            return HeadDemoteStatus::cannotSynthesizeHead;
        head[cartId] = std::move (synthesized);
    }
    else if (headBuffer->isPinned())
    {
        return HeadDemoteStatus::protectedHeadPlaying;
    }

    retireEntry (full, cartId, juce::Time::getMillisecondCounter());
    return HeadDemoteStatus::demoted;
}

bool SampleCache::canDemoteFullToHead (std::int32_t cartId, std::int32_t trimStartMs, std::int32_t trimEndMs,
                                       std::int32_t maxHeadFrames) const
{
    const auto* fullBuffer = findFull (cartId);
    if (fullBuffer == nullptr || fullBuffer->isPinned())
        return false;
    if (const auto* headBuffer = findHead (cartId); headBuffer != nullptr && headBuffer->isPinned())
        return false;
    // Only computes the window and copies no samples, so asking is cheap. The window is tested
    // even when the cart already holds a head.
    return computeHeadWindow (fullBuffer->sampleRate, fullBuffer->audio.getNumSamples(), trimStartMs, trimEndMs,
                              maxHeadFrames).ok;
}

SampleCacheUsage SampleCache::getUsageStats() const
{
    SampleCacheUsage u;
    // Counts voice pins only, so a buffer that just the disk writer is reading does not show as
    // playing.
    const auto countPlaying = [&u] (const SampleBuffer& b, bool isRetired) {
        if (! b.isPinned())
            return;
        u.playingBytes += bytesOf (b);
        u.playingCount += 1;
        if (isRetired)
            u.playingRetiredBytes += bytesOf (b);
    };
    for (auto& [cart, b] : full)
        if (b != nullptr)
        {
            u.fullBytes += bytesOf (*b);
            u.fullCount += 1;
            countPlaying (*b, false);
        }
    for (auto& [cart, b] : head)
        if (b != nullptr)
        {
            u.headBytes += bytesOf (*b);
            u.headCount += 1;
            countPlaying (*b, false);
        }
    for (auto& r : retired)
        if (r.buffer != nullptr)
        {
            u.retiredBytes += bytesOf (*r.buffer);
            u.retiredCount += 1;
            countPlaying (*r.buffer, true);
        }
    // Playing bytes are left out because they are already in one of the three sums: a pinned 10 s
    // stereo full buffer at 48000 Hz adds 3,840,000 to fullBytes, playingBytes and the total
    // alike. Bridges count as retired, and buffers handed to the reaper no longer count.
    u.totalBytes = u.fullBytes + u.headBytes + u.retiredBytes;
    return u;
}

//==============================================================================
void SampleCache::reapRetiredBuffers (std::uint64_t currentEpoch)
{
    // Without an installed source this is false, so heads wait for callbacks like full buffers.
    const bool callbacksStopped = callbacksStoppedSource && callbacksStoppedSource();
    auto due = takeDueRetiredBuffers (retired, juce::Time::getMillisecondCounter(), (std::uint32_t) retireGraceMs,
                                      currentEpoch, callbacksStopped);
    if (due.empty())
        return;
    // The thread is started by the first due buffer, so a cache that never drops one runs without
    // it.
    if (reaper == nullptr)
    {
        reaper = std::make_unique<BufferReaper>();
        reaper->startThread();
    }
    reaper->handOver (std::move (due));
}

std::uint64_t SampleCache::buffersReaped() const
{
    return reaper != nullptr ? reaper->buffersFreed() : 0;
}

std::uint64_t SampleCache::diskWritesFinished() const
{
    // Belongs to the current writer, so it falls back to 0 when the disk cache is switched off,
    // while writesQueued carries on; the two match only if one writer has served all along.
    return diskWriter != nullptr ? diskWriter->jobsFinished() : 0;
}

//==============================================================================
void SampleCache::setCacheDirectory (const juce::File& folder)
{
    if (folder == juce::File())
    {
        diskWriter.reset();
        const std::lock_guard<std::mutex> hold (cacheRootLock);
        cacheRoot = juce::File();
        return;
    }

    {
        // The lock covers just the assignment, so a worker asking for the root does not wait for
        // the folder creation below.
        const std::lock_guard<std::mutex> hold (cacheRootLock);
        cacheRoot = folder;
    }
    folder.createDirectory();
    for (auto sub : { "audio", "waveforms", "meta" })
        folder.getChildFile (sub).createDirectory();
    // A change of folder keeps the running writer, because queueDiskWrite passes the current root
    // with each job.
    if (diskWriter == nullptr)
    {
        diskWriter = std::make_unique<DiskWriter>();
        diskWriter->startThread();
    }
}

juce::File SampleCache::getCacheDirectory() const
{
    const std::lock_guard<std::mutex> hold (cacheRootLock);
    return cacheRoot;
}

std::int64_t SampleCache::getCacheSizeBytes() const
{
    return platform::folderBytesBelow (getCacheDirectory());
}

void SampleCache::clearCacheDirectory()
{
    clearMediaCacheFolder (getCacheDirectory());
}

void SampleCache::queueDiskWrite (const SampleBuffer& buffer)
{
    if (diskWriter == nullptr || buffer.cacheKey.isEmpty())
        return;
    diskWriter->enqueue (getCacheDirectory(), makeDiskWriteJob (buffer));
    // Counts only jobs really handed over; the early return above leaves it unchanged.
    ++writesQueued;
}

} // namespace tarvelo
