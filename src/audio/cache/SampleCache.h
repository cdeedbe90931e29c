#pragma once

#include "audio/cache/RetiredBuffer.h"
#include "audio/cache/SampleBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

// Memory held by the sample cache; a buffer's bytes are frames × channels × 4.
struct SampleCacheUsage
{
    std::int64_t totalBytes = 0;
    std::int64_t fullBytes = 0;
    std::int64_t headBytes = 0;
    std::int64_t retiredBytes = 0;
    std::int32_t fullCount = 0;
    std::int32_t headCount = 0;
    std::int32_t retiredCount = 0;
    std::int64_t playingBytes = 0;
    std::int64_t playingRetiredBytes = 0;
    std::int32_t playingCount = 0;
};

// Outcome of demoting a cue pad's full buffer to a hot-start head.
enum class HeadDemoteStatus : std::int32_t
{
    demoted = 0,
    noFull = 1,
    noHead = 2,
    alreadyHeadOnly = 3,
    protectedFullPlaying = 4,
    protectedHeadPlaying = 5,
    cannotSynthesizeHead = 6,
};

// The enumerator's own name, as logged after " status=".
const char* headDemoteStatusName (HeadDemoteStatus) noexcept;

// Decoded audio of the open Set's cue pads, keyed by cart id: at most one
// full buffer and one hot-start head per cart. Owned by the main component
// and used on the message thread only (cacheRoot may also be read from
// preload workers). It never deletes a buffer a voice might be playing: every
// buffer it drops is retired, and the buffer reaper frees it once it is
// unpinned, old enough and two audio callbacks have started since. Full
// buffers whose disk-cache files are missing go to the disk writer.
//
// Destruction frees every buffer regardless of pins: the owner takes the
// engine off the device and releases its voices' buffers first.
class SampleCache final
{
public:
    class DiskWriter;
    class BufferReaper;

    SampleCache();
    ~SampleCache();
    SampleCache (const SampleCache&) = delete;
    SampleCache& operator= (const SampleCache&) = delete;

    // A change of more than 1 Hz retires every buffer.
    void setDeviceSampleRate (double rate);
    double getDeviceSampleRate() const noexcept { return deviceSampleRate; }

    // The audio engine's callback count; stamps retired buffers.
    void setEpochSource (std::function<std::uint64_t()> source) { epochSource = std::move (source); }
    // True while no audio device runs, so no callback can come: retired
    // heads are then freed without waiting for callbacks (RetiredBuffer.h).
    void setCallbacksStoppedSource (std::function<bool()> source) { callbacksStoppedSource = std::move (source); }

    SampleBuffer* findFull (std::int32_t cartId) const;
    SampleBuffer* findHead (std::int32_t cartId) const;

    // Cached buffer of this file at the device rate, else a synchronous decode
    // (null on failure, leaving the cart's entries alone).
    SampleBuffer* getOrDecodeFull (std::int32_t cartId, const juce::File& source);
    SampleBuffer* getOrDecodeHead (std::int32_t cartId, const juce::File& source, std::int32_t maxHeadFrames,
                                   std::int32_t trimStartMs, std::int32_t trimEndMs, double thresholdSeconds);

    // Take ownership; a buffer more than 1 Hz off the device rate is deleted
    // and null returned. Storing a full buffer retires the cart's head too.
    SampleBuffer* storeFull (std::int32_t cartId, std::unique_ptr<SampleBuffer> buffer);
    SampleBuffer* storeHead (std::int32_t cartId, std::unique_ptr<SampleBuffer> buffer);

    // What a press plays while the cart has a head but no full sample yet: a
    // copy of the head that runs on past its end into the rest of the
    // cart's range, read from `source` as it plays (HeadContinuation), so
    // the voice keeps sounding until the full buffer takes over. The bridge
    // is retired at once: it lives as long as the voice that plays it (and
    // at least the grace time) and is never found by findHead. Null when the
    // cart has no head with audio.
    SampleBuffer* bridgeHead (std::int32_t cartId, const juce::File& source, std::int32_t trimStartMs,
                              std::int32_t trimEndMs);

    void evict (std::int32_t cartId);
    void retireHead (std::int32_t cartId);
    void clear() { retireAllBuffers(); }
    void retireAllBuffers();

    HeadDemoteStatus demoteFullToHead (std::int32_t cartId, std::int32_t trimStartMs, std::int32_t trimEndMs,
                                       std::int32_t maxHeadFrames);
    bool canDemoteFullToHead (std::int32_t cartId, std::int32_t trimStartMs, std::int32_t trimEndMs,
                              std::int32_t maxHeadFrames) const;

    SampleCacheUsage getUsageStats() const;

    // Hands every due retired buffer to the reaper thread.
    void reapRetiredBuffers (std::uint64_t currentEpoch);

    // Sets the disk cache root (creating its folders and the writer), or,
    // with the empty file, switches the disk cache off and drops queued writes.
    void setCacheDirectory (const juce::File& folder);
    // Safe from any thread.
    juce::File getCacheDirectory() const;
    // Total bytes under the root; scans the folder, so keep it off the message thread's hot paths.
    std::int64_t getCacheSizeBytes() const;
    void clearCacheDirectory();

    // Hands the buffer to the writer thread, which reads it in place under
    // a reader pin (no-op without a writer or without a cacheKey).
    void queueDiskWrite (const SampleBuffer& buffer);

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    // Buffers the reaper thread has freed so far; disk writes queued so far
    // and finished by the current writer.
    std::uint64_t buffersReaped() const;
    std::uint64_t diskWritesQueued() const noexcept { return writesQueued; }
    std::uint64_t diskWritesFinished() const;

private:
    using BufferMap = std::unordered_map<std::int32_t, std::unique_ptr<SampleBuffer>>;

    bool matchesDeviceRate (const SampleBuffer&) const noexcept;
    void retire (std::unique_ptr<SampleBuffer>, std::uint32_t nowMs);
    void retireEntry (BufferMap&, std::int32_t cartId, std::uint32_t nowMs);
    void retireCartBuffers (std::int32_t cartId);

    juce::AudioFormatManager formatManager;
    BufferMap full;
    BufferMap head;
    std::vector<RetiredBuffer> retired;
    double deviceSampleRate = 48000.0;
    std::int32_t retireGraceMs = 200;
    std::function<std::uint64_t()> epochSource;
    std::function<bool()> callbacksStoppedSource;
    mutable std::mutex cacheRootLock; // cacheRoot is read by preload workers
    juce::File cacheRoot;
    std::unique_ptr<DiskWriter> diskWriter;
    std::unique_ptr<BufferReaper> reaper;
    std::uint64_t writesQueued = 0;
};

} // namespace tarvelo
