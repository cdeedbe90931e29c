/*
 * Checks how retired sample buffers are kept and freed, from a hand-built list up to a cache with
 * a voice thread running against it. The first two tests give takeDueRetiredBuffers its time,
 * epoch and pins as plain numbers, so nothing has to wait. The others hand buffers to a live
 * reaper thread, directly or through SampleCache, and poll its counters because the freeing
 * happens elsewhere. In the cache tests a callback counter owned by the test is the epoch source.
 * A buffer goes there only when it is unpinned, older than the grace time and at least two
 * callbacks past its retirement.
 */
#include "audio/cache/BufferReaper.h"
#include "audio/cache/RetiredBuffer.h"
#include "audio/cache/SampleCache.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvelo;

namespace
{
// Both channels hold one constant, so a single sample is enough to tell which buffer a test is
// looking at.
std::unique_ptr<SampleBuffer> filledBuffer (float value, int frames = 512, double rate = 48000.0)
{
    auto b = std::make_unique<SampleBuffer>();
    b->audio.setSize (2, frames);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b->audio.getWritePointer (c), value, frames);
    b->sampleRate = rate;
    return b;
}
} // namespace

TEST (BufferReaperTest, DueNeedsEpochAgeAndNoPin)
{
    const struct
    {
        const char* name;
        // Callback count at retirement. The row without one expects the buffer to stay, although
        // it is old and unpinned.
        std::optional<std::uint64_t> epoch;
        // 32-bit times that may wrap between the two. 0x100 - 0xffffff00 is 512 in unsigned
        // arithmetic, past the grace time of 200, while 0x40 - 0xffffffc0 is 128 and still too
        // young.
        std::uint32_t retiredAt, now;
        // Retired at 10, a buffer must stay at 11 and may go at 12. A count of 5 must not turn
        // into a huge unsigned difference that would free it.
        std::uint64_t currentEpoch;
        int pins;
        bool due;
        // This flag and the next work together: only a head with the callbacks stopped may skip
        // the epoch condition. Age and pins still count.
        bool isHead = false;
        bool callbacksStopped = false;
    } cases[] = {
        { "one callback later", 10, 0, 100000, 11, 0, false },
        { "two callbacks later and old", 10, 0, 100000, 12, 0, true },
        { "exactly the grace time", 10, 1000, 1200, 12, 0, false },
        { "just past the grace time", 10, 1000, 1201, 12, 0, true },
        { "pinned", 10, 0, 100000, 50, 1, false },
        { "no epoch source", std::nullopt, 0, 100000, 50, 0, false },
        { "epoch went backwards", 10, 0, 100000, 5, 0, false },
        { "across the counter wrap", 10, 0xffffff00u, 0x100u, 12, 0, true },
        { "young across the wrap", 10, 0xffffffc0u, 0x40u, 12, 0, false },
        // No device runs: a head (or head bridge) needs no callbacks, a full
        // buffer still does, and neither goes while pinned or young.
        { "head, no callback since, device stopped", 10, 0, 100000, 10, 0, true, true, true },
        { "head, no callback since, device running", 10, 0, 100000, 10, 0, false, true, false },
        { "full buffer, no callback since, device stopped", 10, 0, 100000, 10, 0, false, false, true },
        { "pinned head, device stopped", 10, 0, 100000, 10, 1, false, true, true },
        { "young head, device stopped", 10, 1000, 1100, 10, 0, false, true, true },
    };
    for (auto& c : cases)
    {
        std::vector<RetiredBuffer> retired;
        retired.push_back ({ filledBuffer (1.0f), c.retiredAt, c.epoch });
        retired.front().buffer->pinCount = c.pins;
        retired.front().buffer->isHead = c.isHead;
        // The age must exceed 200, not just reach it: 1200 - 1000 stays and 1201 - 1000 goes.
        const auto due = takeDueRetiredBuffers (retired, c.now, 200, c.currentEpoch, c.callbacksStopped);
        EXPECT_EQ (due.size(), c.due ? 1u : 0u) << c.name;
        EXPECT_EQ (retired.size(), c.due ? 0u : 1u) << c.name;
    }
}

TEST (BufferReaperTest, WalkKeepsTheOrderOfWhatStaysAndDropsEmptyEntries)
{
    std::vector<RetiredBuffer> retired;
    for (int i = 0; i < 6; ++i)
        retired.push_back ({ filledBuffer ((float) i), 0, 10 });
    // Buffers 1 and 4 are old enough and ten epochs on, so the pin alone keeps them.
    retired[1].buffer->pinCount = 1;
    retired[4].buffer->pinCount = 1;
    // An entry without a buffer must turn up in neither list, so six entries end as three due and
    // two kept.
    retired[2].buffer.reset();

    const auto due = takeDueRetiredBuffers (retired, 1000, 200, 20);
    ASSERT_EQ (due.size(), 3u);
    EXPECT_EQ (due[0]->audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (due[1]->audio.getSample (0, 0), 3.0f);
    EXPECT_EQ (due[2]->audio.getSample (0, 0), 5.0f);
    ASSERT_EQ (retired.size(), 2u);
    EXPECT_EQ (retired[0].buffer->audio.getSample (0, 0), 1.0f);
    EXPECT_EQ (retired[1].buffer->audio.getSample (0, 0), 4.0f);
}

TEST (BufferReaperTest, StoppingFreesEverythingQueued)
{
    // Never started: destruction still frees what was handed over.
    {
        SampleCache::BufferReaper idle;
        std::vector<std::unique_ptr<SampleBuffer>> batch;
        for (int i = 0; i < 5; ++i)
            batch.push_back (filledBuffer (0.5f));
        // The batch is moved in, so from here the reaper is the sole owner of the buffers.
        idle.handOver (std::move (batch));
    }

    SampleCache::BufferReaper reaper;
    reaper.startThread();
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::unique_ptr<SampleBuffer>> batch;
        batch.push_back (filledBuffer (0.5f, 48000));
        reaper.handOver (std::move (batch));
    }
    EXPECT_TRUE (test::waitUntil ([&] { return reaper.buffersFreed() == 20; }));
    EXPECT_EQ (reaper.getThreadName(), "Tarvelo buffer reaper");
}

TEST (BufferReaperTest, CacheRetiresAndTheReaperFreesOnlyWhenDue)
{
    SampleCache cache;
    std::atomic<std::uint64_t> callbacks { 100 };

    // Retired before an epoch source exists: kept until the cache goes.
    cache.storeFull (1, filledBuffer (1.0f));
    // Retired without an epoch, this buffer is never due in the steps below, which is why the
    // retired count ends at 1 and not 0.
    cache.evict (1);
    cache.setEpochSource ([&] { return callbacks.load(); });

    cache.storeFull (2, filledBuffer (2.0f));
    // The cache owns the buffer and this is a plain pointer. It stays valid after clear() only
    // because the pin on the next line keeps the retired buffer alive.
    auto* playing = cache.storeFull (3, filledBuffer (3.0f));
    playing->pinCount = 1;
    cache.clear();
    ASSERT_EQ (cache.getUsageStats().retiredCount, 3);

    // Lets the grace time pass, so that from here only the epoch and the pin decide.
    juce::Thread::sleep (250);
    cache.reapRetiredBuffers (101);
    EXPECT_EQ (cache.getUsageStats().retiredCount, 3) << "only one callback has started since";

    // Buffers 2 and 3 were retired at epoch 100, so 102 is the first count that lets one go.
    // Buffer 2 does, and buffer 3 is held by its pin.
    cache.reapRetiredBuffers (102);
    EXPECT_EQ (cache.getUsageStats().retiredCount, 2);
    EXPECT_TRUE (test::waitUntil ([&] { return cache.buffersReaped() == 1; }));

    playing->pinCount = 0;
    // With the pin gone this call may free the buffer, so playing must not be used after it.
    cache.reapRetiredBuffers (103);
    EXPECT_EQ (cache.getUsageStats().retiredCount, 1);
    EXPECT_TRUE (test::waitUntil ([&] { return cache.buffersReaped() == 2; }));
}

// A voice thread plays the audio engine's part: every "callback" it advances
// the callback count, picks up buffers the message thread handed it, pins
// them, reads their samples for a while and lets go. Meanwhile the message
// thread keeps replacing the cart's buffer (retiring the old one) and reaping.
// A pinned buffer must never be freed: a freed buffer would show up as wrong
// samples here and as a use-after-free under AddressSanitizer.
TEST (BufferReaperTest, PinnedBufferIsNeverFreed)
{
    SampleCache cache;
    std::atomic<std::uint64_t> callbackCount { 0 };
    cache.setEpochSource ([&] { return callbackCount.load(); });

    // A mailbox for one buffer: a store replaces what was not picked up, and the exchange empties
    // it, so one handover starts at most one voice.
    std::atomic<SampleBuffer*> handedToVoice { nullptr };
    std::atomic<bool> running { true };
    std::atomic<int> wrongSamples { 0 };
    std::atomic<int> voicesStarted { 0 };

    std::thread voice ([&] {
        struct Playing { SampleBuffer* buffer; float expected; int blocksLeft; };
        std::vector<Playing> playing;
        playing.reserve (64);
        // Goes on after the stop until the list is empty, so that each pin taken is given back.
        while (running.load() || ! playing.empty())
        {
            // Counted before the pointer is taken: once the count moves on again, the pin of this
            // pass is already in place.
            callbackCount.fetch_add (1);
            if (auto* next = handedToVoice.exchange (nullptr); next != nullptr && running.load())
            {
                next->pinCount.fetch_add (1);
                // Most voices are short; every fourth plays on well past the grace time.
                const int blocks = voicesStarted.fetch_add (1) % 4 == 0 ? 1000 : 8;
                playing.push_back ({ next, next->audio.getSample (0, 0), blocks });
            }
            for (auto& p : playing)
            {
                const float* left = p.buffer->audio.getReadPointer (0);
                const float* right = p.buffer->audio.getReadPointer (1);
                const int frames = p.buffer->audio.getNumSamples();
                for (int i = 0; i < frames; i += 61)
                    if (left[i] != p.expected || right[i] != p.expected)
                        wrongSamples.fetch_add (1);
                if (--p.blocksLeft == 0 || ! running.load())
                {
                    // Unpinned only after the last read of this pass, since the buffer may be
                    // freed from then on. The null marks the entry for removal after the loop, as
                    // erasing inside it would upset the iteration.
                    p.buffer->pinCount.fetch_sub (1);
                    p.buffer = nullptr;
                }
            }
            std::erase_if (playing, [] (const Playing& p) { return p.buffer == nullptr; });
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    int stored = 0;
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
    {
        // Storing under the same cart retires the previous buffer, and the rising value gives each
        // buffer a constant of its own.
        auto* buffer = cache.storeFull (7, filledBuffer ((float) ++stored, 4096));
        handedToVoice.store (buffer);
        cache.reapRetiredBuffers (callbackCount.load());
        juce::Thread::sleep (1);
    }
    running = false;
    voice.join();

    // The last buffer is still resident. Without this eviction the reaped count would stop one
    // short of stored.
    cache.evict (7);
    const auto usage = cache.getUsageStats();
    EXPECT_EQ (usage.playingCount, 0);
    EXPECT_TRUE (test::waitUntil ([&] {
        // The voice thread has ended, so the test must advance the epoch itself, by the two
        // callbacks a retired buffer needs.
        callbackCount += 2;
        cache.reapRetiredBuffers (callbackCount.load());
        return cache.getUsageStats().retiredCount == 0;
    }));
    EXPECT_TRUE (test::waitUntil ([&] { return cache.buffersReaped() == (std::uint64_t) stored; }));
    EXPECT_EQ (wrongSamples.load(), 0);
    // Guards against a run in which the voice hardly picked anything up and the sample check
    // proved nothing.
    EXPECT_GT (voicesStarted.load(), 10);
}
