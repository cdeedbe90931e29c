/*
 * Streams a deck's track from disk into a chunk cache, on one worker thread per load. start()
 * retires the previous worker, publishes the new session key and launches run(), which opens the
 * file, decodes the first window, reports Ready and then loops, serving refill demands and seek
 * windows until stopped. Callers hand frames over through atomics and wake the worker through
 * demandWake. Workers change the cache and status under the lock, after checking that their load
 * is still current. The fill functions return false when the worker must end, whether replaced or
 * failed.
 */
#include "audio/decode/DeckStreamReader.h"

#include "audio/decode/LongAudioStream.h"

#include <algorithm>
#include <chrono>

namespace tarvelo
{

// What one run() passes to its fill functions. stop and session refer to objects held by run(), so
// a context must not outlive it.
struct DeckStreamReader::WorkerContext
{
    std::int64_t key = 0;
    const std::atomic<bool>& stop;
    stream::LongAudioStreamDecodeSession& session;
    juce::File file;
    std::int32_t chunkFrames = 0;
    std::int32_t slotCount = 0;   // chunks of one window
    std::int64_t totalFrames = 0;
    LongAudioFrameRange playWindow;
    LongAudioFrameRange seekWindow;
};

namespace
{
// Short against a window: eight chunks of 4096 frames hold about 683 ms at 48 kHz.
constexpr auto refillPoll = std::chrono::milliseconds (5);

std::int32_t clampedChunkFrames (std::int32_t frames)
{
    return frames <= 0 ? DeckStreamReader::defaultChunkFrames : std::min (frames, DeckStreamReader::maxChunkFrames);
}

std::int32_t clampedSlotCount (std::int32_t count)
{
    return count <= 0 ? DeckStreamReader::defaultSlotCount : std::min (count, DeckStreamReader::maxSlotCount);
}

LongAudioChunkIdentity emptyIdentity (std::int64_t key)
{
    return { (std::uint64_t) key, 48000.0, 0, 2 };
}

// The cache holds two windows: the played one and a seek target's.
std::int32_t cacheSlotsFor (std::int32_t windowSlots)
{
    return 2 * windowSlots;
}
} // namespace

DeckStreamReader::~DeckStreamReader()
{
    // The flag goes up before the wake: a worker woken first could look, find no stop and go back
    // to sleep, and the join would not return.
    if (current.stop != nullptr)
        current.stop->store (true);
    demandWake.notify();
    if (current.thread.joinable())
        current.thread.join();
    for (auto& worker : retired)
    {
        worker.stop->store (true);
        if (worker.thread.joinable())
            worker.thread.join();
    }
    retired.clear();
    const std::lock_guard guard (lock);
    cache.reset (emptyIdentity (0), 0, 0);
}

void DeckStreamReader::joinEndedWorkers (bool joinOldestWhenFull)
{
    for (auto it = retired.begin(); it != retired.end();)
    {
        if (it->finished->load())
        {
            if (it->thread.joinable())
                it->thread.join();
            it = retired.erase (it);
        }
        else
            ++it;
    }
    // Stopped workers end at their next check; only a blocked open or a long
    // decode keeps one running. Never let them pile up.
    while (joinOldestWhenFull && (int) retired.size() >= maxRunningRetired)
    {
        // This join can block. Callers retire the just-stopped worker first, so at most three
        // retired ones remain here and a new one makes four.
        if (retired.front().thread.joinable())
            retired.front().thread.join();
        retired.erase (retired.begin());
    }
}

void DeckStreamReader::start (const DeckLoadRequest& request)
{
    if (current.stop != nullptr)
    {
        current.stop->store (true);
        demandWake.notify();
        // Moving leaves current.thread not joinable; assigning over a joinable std::thread would
        // end the program.
        retired.push_back (std::move (current));
        current = {};
    }
    joinEndedWorkers (true);

    const auto chunkFrames = clampedChunkFrames (request.chunkFrames);
    const auto slotCount = clampedSlotCount (request.slotCount);

    // The new key first: from here on an older worker finds itself stale
    // under the lock and leaves the cache and the status alone.
    sessionKey.store (request.sessionKey);
    demandPending.store (false);
    demandKey.store (0);
    demandFrame.store (0);
    seekFrame.store (-1);
    seekFilledFrame.store (-1);
    seekCounter.store (0);
    {
        const std::lock_guard guard (lock);
        status = { request.sessionKey, DeckReaderState::Loading, 0, 0.0, 0, {} };
        cacheChunkFrames = chunkFrames;
        cacheSlotCount = cacheSlotsFor (slotCount);
        cache.reset (emptyIdentity (request.sessionKey), chunkFrames, cacheSlotCount);
    }

    current.key = request.sessionKey;
    current.stop = std::make_shared<std::atomic<bool>> (false);
    current.finished = std::make_shared<std::atomic<bool>> (false);
    auto stop = current.stop;
    auto finished = current.finished;
    // Captured by value, because current may move to retired and sessionWrapper may be replaced
    // while the thread runs.
    current.thread = std::thread ([this, request, chunkFrames, slotCount, stop, finished, wrap = sessionWrapper]
                                  {
                                      run (request, chunkFrames, slotCount, stop, wrap);
                                      finished->store (true);
                                  });
}

void DeckStreamReader::close()
{
    if (current.stop != nullptr)
    {
        current.stop->store (true);
        demandWake.notify();
        retired.push_back (std::move (current));
        current = {};
    }
    joinEndedWorkers (true);
    sessionKey.store (0);
    demandPending.store (false);
    demandKey.store (0);
    demandFrame.store (0);
    seekFrame.store (-1);
    seekFilledFrame.store (-1);
    const std::lock_guard guard (lock);
    status = {};
    cache.reset (emptyIdentity (0), cacheChunkFrames, 0);
}

// Drops the previous target's filled mark, then stores the frame before raising the counter: a
// worker that sees the new count also sees this frame or a newer one.
void DeckStreamReader::requestSeekWindow (std::int64_t key, std::int64_t frame) noexcept
{
    const auto current = sessionKey.load();
    if (current == 0 || current != key)
        return;
    seekFilledFrame.store (-1);
    seekFrame.store (std::max<std::int64_t> (frame, 0));
    seekCounter.fetch_add (1);
    demandWake.notify();
}

DeckReaderStatus DeckStreamReader::statusCopy() const
{
    const std::lock_guard guard (lock);
    return status;
}

bool DeckStreamReader::isCurrent (std::int64_t key) const noexcept
{
    const auto current = sessionKey.load();
    return current != 0 && current == key;
}

// The stop flag is tested besides the key because a later load may reuse the same key.
bool DeckStreamReader::stillCurrent (std::int64_t key, const std::atomic<bool>& stop) const noexcept
{
    return ! stop.load() && isCurrent (key);
}

// The frame is stored before the counter rises, so a worker that sees the new count reads this
// frame or a newer one. Demands are not queued: each overwrites the last, as only the newest
// position matters.
void DeckStreamReader::requestRefill (std::int64_t key, std::int64_t frame) noexcept
{
    const auto current = sessionKey.load();
    if (current == 0 || current != key)
        return;
    demandFrame.store (std::max<std::int64_t> (frame, 0));
    demandKey.store (key);
    demandPending.store (true);
    demandCounter.fetch_add (1);
    demandWake.notify();
}

// The flag is not cleared when a demand is served, only by start() and close(), so this keeps
// giving the last asked position. Before any demand it gives 0, the start of the track.
std::int64_t DeckStreamReader::pendingDemandFrame() const noexcept
{
    return demandPending.load() ? std::max<std::int64_t> (demandFrame.load(), 0) : 0;
}

std::vector<LongAudioFrameRange> DeckStreamReader::residentChunks() const
{
    std::vector<LongAudioFrameRange> chunks;
    {
        const std::lock_guard guard (lock);
        chunks = cache.residentChunks();
    }
    std::sort (chunks.begin(), chunks.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    return chunks;
}

int DeckStreamReader::workerCountForTesting() const
{
    return (int) retired.size() + (current.thread.joinable() ? 1 : 0);
}

void DeckStreamReader::latchError (std::int64_t key, const std::atomic<bool>& stop, const juce::String& message,
                                   bool refill)
{
    if (! stillCurrent (key, stop))
        return;
    const std::lock_guard guard (lock);
    // The load may change while this waits for the lock, so the second check is the one that
    // counts.
    if (! stillCurrent (key, stop))
        return;
    juce::Logger::writeToLog (juce::String (refill ? "[deck.reader] Error latched (refill, post-Ready) gen="
                                                   : "[deck.reader] Error latched (load, pre-Ready) gen=")
                              + juce::String (key) + " error=\"" + message + "\"");
    // After Ready the length, rate and cached chunks stay, so what is already decoded remains
    // readable; before Ready everything is cleared.
    if (refill)
    {
        status.sessionKey = key;
        status.state = DeckReaderState::Failed;
        status.errorText = message;
        return;
    }
    status = { key, DeckReaderState::Failed, 0, 0.0, 0, message };
    cache.reset (emptyIdentity (key), cacheChunkFrames, cacheSlotCount);
}

void DeckStreamReader::protectWindows (WorkerContext& context)
{
    const LongAudioFrameRange windows[] = { context.playWindow, context.seekWindow };
    const std::lock_guard guard (lock);
    if (stillCurrent (context.key, context.stop))
        cache.markProtected (windows, 2);
}

namespace
{
LongAudioFrameRange windowFrom (std::int64_t from, std::int64_t total, std::int64_t chunk, std::int32_t slots)
{
    // With 4096-frame chunks and 8 slots, frame 10000 gives a start of 8192 and a length of 32768.
    // total must be at least 1, or the clamp bounds cross. The range may pass the end of the file;
    // the fill loops stop there.
    const auto first = std::clamp<std::int64_t> (from, 0, total - 1) / chunk * chunk;
    return { first, (std::int32_t) std::min<std::int64_t> (chunk * slots, 0x7fffffff) };
}
} // namespace

// Decodes one chunk and puts it in the cache. False ends the worker, because it was replaced or an
// error was latched; true with endOfFile set ends just the window being filled.
bool DeckStreamReader::storeChunk (WorkerContext& context, std::int64_t start, bool refill, bool& endOfFile)
{
    const auto total = context.totalFrames;
    const auto chunk = (std::int64_t) context.chunkFrames;
    // The decode runs without the lock, so statusCopy() does not wait for it. The load may change
    // meanwhile and must be checked again before storing.
    auto decoded = context.session.read (start, context.chunkFrames);
    if (! stillCurrent (context.key, context.stop))
        return false;

    if (decoded.ok)
    {
        if (decoded.frameCount <= 0)
        {
            endOfFile = true;
            return true;
        }
        bool stored = false;
        {
            const std::lock_guard guard (lock);
            if (! stillCurrent (context.key, context.stop))
                return false;
            stored = cache.store ((std::uint64_t) context.key, decoded.startFrame, decoded.audio);
        }
        if (! stored)
        {
            // Called with the lock released: latchError() takes it, and std::mutex is not
            // recursive.
            latchError (context.key, context.stop, "Could not cache decoded long-audio stream chunk", refill);
            return false;
        }
        // Kept from the next store on: a chunk of either window is never the
        // one evicted for the other's.
        protectWindows (context);
        return true;
    }

    // Tested before the tail rule below, which would otherwise turn a cut in the last chunk into
    // silence.
    if (decoded.fileCut)
    {
        // The file was cut short on disk: the deck stops where it now ends.
        latchError (context.key, context.stop, decoded.error, refill);
        if (stillCurrent (context.key, context.stop))
            reportStreamedFileFault (context.file, decoded.error);
        return false;
    }

    // With 10000 frames and 4096-frame chunks, a failure at 8192 is in the last chunk, and its
    // 1808 frames become silence; a failure at 4096 is latched as an error.
    if (start + chunk >= total)
    {
        // A damaged tail plays as silence rather than failing the track.
        const auto frames = (int) (total - start);
        if (frames >= 1)
        {
            juce::AudioBuffer<float> silent (2, frames);
            silent.clear();
            const std::lock_guard guard (lock);
            if (! stillCurrent (context.key, context.stop))
                return false;
            cache.store ((std::uint64_t) context.key, start, silent);
        }
        endOfFile = true;
        return true;
    }

    const auto text = decoded.error.isNotEmpty() ? decoded.error : juce::String ("Could not decode long-audio stream");
    latchError (context.key, context.stop, text + " [frame " + juce::String (start) + "/" + juce::String (total) + "]",
                refill);
    return false;
}

// Moves the play window to the chunk holding from and decodes what is missing, front first, so the
// audio needed soonest comes in earliest. When a window of eight 4096-frame chunks moves from 8192
// to 12288, the seven shared chunks are normally resident and just the one at 40960 is decoded.
bool DeckStreamReader::fillWindow (WorkerContext& context, std::int64_t from, bool refill)
{
    const auto total = context.totalFrames;
    const auto chunk = (std::int64_t) context.chunkFrames;
    if (total <= 0 || chunk <= 0)
        return true;

    context.playWindow = windowFrom (from, total, chunk, context.slotCount);
    protectWindows (context);

    juce::AudioBuffer<float> probe (2, 1);
    for (int i = 0; i < context.slotCount; ++i)
    {
        if (! stillCurrent (context.key, context.stop))
            return false;
        const auto start = context.playWindow.start + chunk * i;
        if (start >= total)
            break;
        {
            const std::lock_guard guard (lock);
            if (! stillCurrent (context.key, context.stop))
                return false;
            if (cache.read ((std::uint64_t) context.key, { start, 1 }, probe, 0).complete)
                continue;
        }
        bool endOfFile = false;
        if (! storeChunk (context, start, refill, endOfFile))
            return false;
        if (endOfFile)
            break;
    }
    // The silent-tail path stores without marking, so the windows are marked once more.
    protectWindows (context);
    return true;
}

// Fills the target window chunk by chunk while the old position plays on. seenDemands is the
// counter of the loop in run(), updated here so that demands served in between are not served
// twice.
bool DeckStreamReader::fillSeekWindow (WorkerContext& context, std::int64_t from, std::int64_t& seenDemands)
{
    const auto total = context.totalFrames;
    const auto chunk = (std::int64_t) context.chunkFrames;
    const auto request = seekCounter.load();
    if (total > 0 && chunk > 0)
    {
        context.seekWindow = windowFrom (from, total, chunk, context.slotCount);
        protectWindows (context);

        juce::AudioBuffer<float> probe (2, 1);
        for (int i = 0; i < context.slotCount; ++i)
        {
            if (! stillCurrent (context.key, context.stop))
                return false;
            if (seekCounter.load() != request)
                return true; // a newer seek: the caller's loop takes it
            // The old position keeps playing meanwhile: its window first.
            if (const auto demands = demandCounter.load(); demands != seenDemands)
            {
                seenDemands = demands;
                if (! fillWindow (context, pendingDemandFrame(), true))
                    return false;
            }
            const auto start = context.seekWindow.start + chunk * i;
            if (start >= total)
                break;
            {
                const std::lock_guard guard (lock);
                if (! stillCurrent (context.key, context.stop))
                    return false;
                if (cache.read ((std::uint64_t) context.key, { start, 1 }, probe, 0).complete)
                    continue;
            }
            bool endOfFile = false;
            // Seeks are served after Ready, so an error here keeps the track's length and rate in
            // the status.
            if (! storeChunk (context, start, true, endOfFile))
                return false;
            if (endOfFile)
                break;
        }
        protectWindows (context);
    }
    // The asked frame is reported, not the chunk start, and not when a newer seek was seen. A
    // window shortened by the end of the file counts as filled too.
    if (seekCounter.load() == request)
        seekFilledFrame.store (from);
    return true;
}

// Body of the worker thread. Opening and decoding can take long, so after each the worker checks
// whether it was replaced and, if so, leaves status and cache alone. Ready is published once the
// first window is in; until then a failure is latched as a load error.
void DeckStreamReader::run (DeckLoadRequest request, std::int32_t chunkFrames, std::int32_t slotCount,
                            std::shared_ptr<std::atomic<bool>> stopFlag, SessionWrapper wrap)
{
    const auto key = request.sessionKey;
    const auto& stop = *stopFlag;

    auto opened = createLongAudioStreamSession (request.file, 0.0);
    if (! stillCurrent (key, stop))
        return;
    if (opened == nullptr)
    {
        latchError (key, stop, "Could not open long-audio stream: " + request.file.getFullPathName(), false);
        return;
    }
    const auto sourceRate = opened->getSourceRate();
    const auto totalFrames = opened->getTotalFrames();
    std::unique_ptr<stream::LongAudioStreamDecodeSession> session = std::move (opened);
    if (wrap)
        session = wrap (std::move (session));

    // Counted before the first window is placed: a demand made at any time
    // after this (while the window fills, or just after Ready) is served by
    // the loop below rather than lost between the two.
    auto seenCounter = demandCounter.load();
    const auto position = pendingDemandFrame();
    // Rounded down to a chunk start: position 10000 with 4096-frame chunks reads from 8192. Unlike
    // in storeChunk(), a failed read here fails the load even in the last chunk.
    auto first = session->read (position - position % chunkFrames, chunkFrames);
    if (! stillCurrent (key, stop))
        return;
    if (! first.ok)
    {
        latchError (key, stop, first.error.isNotEmpty() ? first.error : juce::String ("Could not decode long-audio stream"),
                    false);
        if (first.fileCut && stillCurrent (key, stop))
            reportStreamedFileFault (request.file, first.error);
        return;
    }

    const LongAudioChunkIdentity identity { (std::uint64_t) key, sourceRate, totalFrames, 2 };
    {
        const std::lock_guard guard (lock);
        if (! stillCurrent (key, stop))
            return;
        // Replaces the empty identity with the file's own rate and length. The chunk just decoded
        // is stored after the reset, so fillWindow() can find it resident.
        cache.reset (identity, chunkFrames, cacheSlotsFor (slotCount));
        if (first.frameCount >= 1)
            cache.store ((std::uint64_t) key, first.startFrame, first.audio);
    }

    WorkerContext context { key, stop, *session, request.file, chunkFrames, slotCount, totalFrames };
    if (! fillWindow (context, position, false))
        return;

    {
        const std::lock_guard guard (lock);
        if (! stillCurrent (key, stop))
            return;
        status = { key, DeckReaderState::Ready, identity.totalFrames, identity.sampleRate, 2, {} };
    }

    // start() set seekCounter to 0 before this thread began, so a seek asked while the file was
    // still opening is noticed on the first pass.
    std::int64_t seenSeeks = 0;
    while (stillCurrent (key, stop))
    {
        // Taken before the look: a demand, seek or stop that comes after it
        // ends the sleep below at once.
        const auto ticket = demandWake.ticket();
        if (const auto seeks = seekCounter.load(); seeks != seenSeeks)
        {
            seenSeeks = seeks;
            if (const auto target = seekFrame.load(); target >= 0 && ! fillSeekWindow (context, target, seenCounter))
                break;
            continue;
        }
        const auto counter = demandCounter.load();
        if (counter == seenCounter)
        {
            // No block asked since the last look: the deck is stopped or
            // paused. Its next block wakes the worker at once.
            demandWake.sleep (ticket);
            continue;
        }
        seenCounter = counter;
        if (! fillWindow (context, pendingDemandFrame(), true))
            break;
        // A playing deck asks every block: its demands are gathered over the
        // poll interval and served together.
        std::this_thread::sleep_for (refillPoll);
    }
}

} // namespace tarvelo
