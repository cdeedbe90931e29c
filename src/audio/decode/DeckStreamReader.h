#pragma once

#include "audio/decode/LongAudioChunkCache.h"
#include "platform/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo
{

namespace stream
{
class LongAudioStreamDecodeSession;
}

enum class DeckReaderState : std::int32_t
{
    Idle = 0,
    Loading,
    Ready,
    Failed,
};

struct DeckReaderStatus
{
    std::int64_t sessionKey = 0;
    DeckReaderState state = DeckReaderState::Idle;
    std::int64_t totalFrames = 0;
    double sampleRate = 0.0;
    std::int32_t channels = 0;
    juce::String errorText;
};

struct DeckLoadRequest
{
    std::int64_t sessionKey = 0;
    juce::File file;
    std::int32_t chunkFrames = 0; // 0 or less: 4096
    std::int32_t slotCount = 0;   // 0 or less: 8
};

// Streams one long audio file of a deck into a chunk cache: one worker
// thread per loaded track opens the file, decodes fixed-size chunks at the
// file's own rate and keeps a window of chunks around the audio thread's
// play position filled. Owned by one DeckPlayer.
//
// A seek of a playing deck asks for a second window, at its target, to be
// filled beside the one being played: the cache holds twice the window's
// slots, and both windows stay protected, so the old position keeps
// sounding while the target is decoded. Once the target's window is in,
// seekWindowFilledAt() says so and the player jumps (DeckPlayer). The worker
// decodes the target one chunk at a time, serving the playing window's
// demands in between.
//
// Threads: start(), statusCopy() and destruction on the message thread;
// requestRefill() on the audio thread (atomic stores only); everything else
// on the workers. Every worker has its own stop flag and, under `lock`,
// checks that its key is still the current one before it touches the cache
// or the status, so a worker of an earlier load changes nothing. start()
// never waits for a running worker: a load never waits on the previous
// file's open or decode. Ended workers are joined by later starts (and the
// oldest one when four still run) and by the destructor.
class DeckStreamReader final
{
public:
    static constexpr std::int32_t defaultChunkFrames = 4096;
    static constexpr std::int32_t maxChunkFrames = 1048576;
    static constexpr std::int32_t defaultSlotCount = 8;
    static constexpr std::int32_t maxSlotCount = 256;
    static constexpr int maxRunningRetired = 4;

    DeckStreamReader() = default;
    ~DeckStreamReader();
    DeckStreamReader (const DeckStreamReader&) = delete;
    DeckStreamReader& operator= (const DeckStreamReader&) = delete;

    // Message thread.
    void start (const DeckLoadRequest& request);
    // Ends the current load: its worker stops, the status is Idle with key 0
    // and the cache empty. The owning player keeps the audio thread out.
    void close();
    DeckReaderStatus statusCopy() const;
    // Asks for the window starting at the chunk of `frame` (a seek target)
    // to be filled beside the played one; a later request replaces it.
    void requestSeekWindow (std::int64_t key, std::int64_t frame) noexcept;

    // Audio thread: lock-free; ignored for a key that is not current.
    void requestRefill (std::int64_t key, std::int64_t frame) noexcept;

    // Read by the audio thread without `lock` (see LongAudioChunkCache); the
    // cache is reset only while the owning player keeps the audio thread out.
    const LongAudioChunkCache& getCache() const noexcept { return cache; }

    bool isCurrent (std::int64_t key) const noexcept;
    std::int64_t pendingDemandFrame() const noexcept;

    // Any thread (the audio thread too): the target of the last seek window
    // that is filled, -1 while none is. Lock-free.
    std::int64_t seekWindowFilledAt() const noexcept { return seekFilledFrame.load(); }

    // The cache's resident chunks, sorted by start (taken under the lock).
    std::vector<LongAudioFrameRange> residentChunks() const;

    // Workers started and not yet joined (the current one included).
    int workerCountForTesting() const;

    // Tests: every later start() hands its opened decoding session through
    // this wrapper (a decoder that fails where the test chooses). Message
    // thread, before start().
    using SessionWrapper = std::function<std::unique_ptr<stream::LongAudioStreamDecodeSession> (
        std::unique_ptr<stream::LongAudioStreamDecodeSession>)>;
    void setSessionWrapperForTesting (SessionWrapper wrapper) { sessionWrapper = std::move (wrapper); }

private:
    struct Worker
    {
        std::int64_t key = 0;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> finished;
        std::thread thread;
    };

    struct WorkerContext;

    void run (DeckLoadRequest request, std::int32_t chunkFrames, std::int32_t slotCount,
              std::shared_ptr<std::atomic<bool>> stop, SessionWrapper wrap);
    bool stillCurrent (std::int64_t key, const std::atomic<bool>& stop) const noexcept;
    bool fillWindow (WorkerContext& context, std::int64_t from, bool refill);
    bool fillSeekWindow (WorkerContext& context, std::int64_t from, std::int64_t& seenDemands);
    bool storeChunk (WorkerContext& context, std::int64_t start, bool refill, bool& endOfFile);
    void protectWindows (WorkerContext& context);
    void latchError (std::int64_t key, const std::atomic<bool>& stop, const juce::String& message, bool refill);
    void joinEndedWorkers (bool joinAll);

    mutable std::mutex lock;
    DeckReaderStatus status;       // guarded by lock
    LongAudioChunkCache cache;     // every call from workers and start() under lock
    std::int32_t cacheChunkFrames = defaultChunkFrames; // guarded by lock
    std::int32_t cacheSlotCount = defaultSlotCount;     // guarded by lock

    Worker current;                // message thread
    std::vector<Worker> retired;   // message thread: stopped, maybe still running
    SessionWrapper sessionWrapper; // message thread; each worker takes a copy

    std::atomic<std::int64_t> sessionKey { 0 };
    std::atomic<std::int64_t> demandKey { 0 };
    std::atomic<std::int64_t> demandFrame { 0 };
    std::atomic<bool> demandPending { false };
    std::atomic<std::int64_t> demandCounter { 0 };
    std::atomic<std::int64_t> seekFrame { -1 };       // requested seek window, -1 none
    std::atomic<std::int64_t> seekCounter { 0 };      // raised by every seek request
    std::atomic<std::int64_t> seekFilledFrame { -1 }; // filled seek window, -1 none
    // A worker that found no new demand (the deck stopped or paused) sleeps
    // on it until the audio thread asks again, a seek comes or it is stopped.
    platform::WakeSignal demandWake;
};

} // namespace tarvelo
