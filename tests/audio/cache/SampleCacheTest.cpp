/*
 * Exercises the sample cache with real files, a writer thread and simulated playback. A store puts
 * a full or head buffer under a cart id; replacing, evicting or demoting it moves the old one to a
 * retired list, where it stays until reapRetiredBuffers finds it due and unpinned. Tests stand in
 * for voices by setting pinCount, and for audio callbacks by advancing an epoch that the cache
 * reads through a function. Buffers with a key may also be queued for disk, so tests wait on the
 * finished count before they look at the files.
 */
#include "audio/cache/CacheDiskWriter.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/RetiredBuffer.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/Mp3LengthProbe.h"
#include "audio/decode/SampleDecoding.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::TempDir;

namespace
{
// The pattern runs from 0 to 0.5, repeats after 101 frames and is shifted by one step per channel,
// so swapped channels or a small frame offset change the value read back. The default empty key
// keeps a stored buffer from being written to disk.
std::unique_ptr<SampleBuffer> makeBuffer (int frames, double rate = 48000.0, int channels = 2, juce::String key = {})
{
    auto b = std::make_unique<SampleBuffer>();
    b->audio.setSize (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b->audio.setSample (c, i, (float) ((i * 7 + c) % 101) / 200.0f);
    b->sampleRate = rate;
    b->lengthSeconds = frames / rate;
    b->cacheKey = std::move (key);
    b->computeOverviewPeaks();
    return b;
}

// An entry counts as complete only with its audio, waveform and meta files all present. The cache
// itself looks at fewer of them when it decides whether to write.
bool entryComplete (const juce::File& root, const juce::String& key)
{
    return mediaCacheAudioFile (root, key).existsAsFile() && mediaCacheWaveformFile (root, key).existsAsFile()
        && mediaCacheMetaFile (root, key).existsAsFile();
}

// Searches subfolders too, and counts a match only if it still exists when visited.
int temporaryFilesUnder (const juce::File& root)
{
    int n = 0;
    for (const auto& e : juce::RangedDirectoryIterator (root, true, "*_temp*", juce::File::findFiles))
        n += e.getFile().existsAsFile() ? 1 : 0;
    return n;
}
} // namespace

TEST (SampleCacheTest, StoresKeepOneFullAndOneHeadPerCart)
{
    SampleCache cache;
    // The epoch stands still, so no callbacks seem to pass while the test counts retired buffers.
    cache.setEpochSource ([] { return std::uint64_t { 5 }; });

    auto* head = cache.storeHead (1, makeBuffer (100));
    ASSERT_NE (head, nullptr);
    auto* full = cache.storeFull (1, makeBuffer (1000));
    EXPECT_EQ (cache.findFull (1), full);
    EXPECT_EQ (cache.findHead (1), nullptr) << "a full buffer replaces the head";

    auto* newHead = cache.storeHead (1, makeBuffer (200));
    EXPECT_EQ (cache.findHead (1), newHead);
    EXPECT_EQ (cache.findFull (1), full) << "a head leaves the full buffer";

    cache.retireHead (1);
    EXPECT_EQ (cache.findHead (1), nullptr);
    cache.evict (1);
    EXPECT_EQ (cache.findFull (1), nullptr);
    // The three are the first head, replaced by the full buffer, then the second head from
    // retireHead, and the full buffer from evict.
    EXPECT_EQ (cache.getUsageStats().retiredCount, 3);
    EXPECT_EQ (cache.storeFull (2, nullptr), nullptr);
}

TEST (SampleCacheTest, BuffersPlayOnlyAtTheDeviceRate)
{
    // The cache starts at 48000 Hz and accepts a buffer less than 1 Hz away: 48000.9 is stored,
    // 48001.1 is refused with a null result.
    const struct { double rate; bool stored; } cases[] = {
        { 44100.0, false }, { 48000.9, true }, { 47999.1, true }, { 48001.1, false },
    };
    SampleCache cache;
    for (auto& c : cases)
    {
        EXPECT_EQ (cache.storeFull (1, makeBuffer (10, c.rate)) != nullptr, c.stored) << c.rate;
        EXPECT_EQ (cache.storeHead (2, makeBuffer (10, c.rate)) != nullptr, c.stored) << c.rate;
    }

    cache.storeFull (1, makeBuffer (10));
    // The head is stored after the full buffer because storing a full one retires the cart's head.
    // Both must be resident for the count below.
    cache.storeHead (1, makeBuffer (5));
    const int retiredBefore = cache.getUsageStats().retiredCount;
    // A shift of half a hertz is within the tolerance, so the resident buffers stay.
    cache.setDeviceSampleRate (48000.5);
    EXPECT_EQ (cache.getUsageStats().fullCount, 1);
    cache.setDeviceSampleRate (0.0);
    EXPECT_EQ (cache.getDeviceSampleRate(), 48000.0);
    cache.setDeviceSampleRate (44100.0);
    const auto u = cache.getUsageStats();
    EXPECT_EQ (u.fullCount + u.headCount, 0);
    EXPECT_EQ (u.retiredCount, retiredBefore + 3); // cart 1's full and head, cart 2's head
    EXPECT_NE (cache.storeFull (1, makeBuffer (10, 44100.0)), nullptr);
}

// Playing bytes overlap the other totals and are not added to totalBytes. Here full 8000, head 400
// and retired 4000 give 12400, while 12000 of those bytes are playing.
TEST (SampleCacheTest, UsageCountsPlayingBuffersOnceMore)
{
    SampleCache cache;
    cache.setEpochSource ([] { return std::uint64_t { 1 }; });
    auto* full = cache.storeFull (1, makeBuffer (1000));
    cache.storeHead (1, makeBuffer (100, 48000.0, 1));
    auto* retiredFull = cache.storeFull (2, makeBuffer (500));
    // Two pins on one buffer still count as one playing buffer, so playingCount below is 2 and not
    // 3.
    full->pinCount = 2;
    retiredFull->pinCount = 1;
    cache.evict (2);

    const auto u = cache.getUsageStats();
    EXPECT_EQ (u.fullBytes, 1000 * 2 * 4);
    EXPECT_EQ (u.headBytes, 100 * 1 * 4);
    EXPECT_EQ (u.retiredBytes, 500 * 2 * 4);
    EXPECT_EQ (u.totalBytes, u.fullBytes + u.headBytes + u.retiredBytes);
    EXPECT_EQ (u.fullCount, 1);
    EXPECT_EQ (u.headCount, 1);
    EXPECT_EQ (u.retiredCount, 1);
    EXPECT_EQ (u.playingBytes, (1000 + 500) * 2 * 4);
    EXPECT_EQ (u.playingRetiredBytes, 500 * 2 * 4);
    EXPECT_EQ (u.playingCount, 2);
    // No voice exists to release these pins, so the test clears them before the cache is
    // destroyed.
    full->pinCount = 0;
    retiredFull->pinCount = 0;
}

// A pin on either buffer blocks the demotion and leaves both where they are. Otherwise the full
// buffer goes, and the cart keeps its existing head or gets one cut from the full samples.
TEST (SampleCacheTest, DemotionKeepsWhatIsPlaying)
{
    struct Case
    {
        const char* name;
        bool full, head, fullPinned, headPinned;
        int trimStartMs, trimEndMs;
        HeadDemoteStatus status;
        bool headAfter, fullAfter;
    };
    const Case cases[] = {
        { "neither", false, false, false, false, 0, -1, HeadDemoteStatus::noFull, false, false },
        { "only a head", false, true, false, false, 0, -1, HeadDemoteStatus::alreadyHeadOnly, true, false },
        { "full playing", true, false, true, false, 0, -1, HeadDemoteStatus::protectedFullPlaying, false, true },
        { "head playing", true, true, false, true, 0, -1, HeadDemoteStatus::protectedHeadPlaying, true, true },
        { "empty trim range", true, false, false, false, 500, 500, HeadDemoteStatus::cannotSynthesizeHead, false, true },
        { "head cut from full", true, false, false, false, 100, -1, HeadDemoteStatus::demoted, true, false },
        { "existing head kept", true, true, false, false, 0, -1, HeadDemoteStatus::demoted, true, false },
    };
    for (auto& c : cases)
    {
        SampleCache cache;
        if (c.full)
            cache.storeFull (1, makeBuffer (48000))->pinCount = c.fullPinned ? 1 : 0;
        SampleBuffer* existingHead = nullptr;
        // The odd length of 77 frames sets this head apart from one cut to the requested 9600.
        if (c.head)
            (existingHead = cache.storeHead (1, makeBuffer (77)))->pinCount = c.headPinned ? 1 : 0;

        // Asked before the demotion, since that changes the state the answer depends on. The query
        // must agree with the outcome: true only where the status is demoted.
        const bool canDemote = cache.canDemoteFullToHead (1, c.trimStartMs, c.trimEndMs, 9600);
        EXPECT_EQ (canDemote, c.status == HeadDemoteStatus::demoted) << c.name;
        EXPECT_EQ (cache.demoteFullToHead (1, c.trimStartMs, c.trimEndMs, 9600), c.status) << c.name;
        EXPECT_EQ (cache.findHead (1) != nullptr, c.headAfter) << c.name;
        EXPECT_EQ (cache.findFull (1) != nullptr, c.fullAfter) << c.name;
        if (existingHead != nullptr && c.headAfter)
        {
            EXPECT_EQ (cache.findHead (1), existingHead) << c.name << ": not rebuilt";
        }
        if (c.status == HeadDemoteStatus::demoted && existingHead == nullptr)
        {
            const auto* h = cache.findHead (1);
            EXPECT_EQ (h->headFrames, 9600);
            // The head starts at the trim point: 100 ms at 48000 Hz is frame 4800.
            EXPECT_EQ (h->headStartFrame, 4800);
        }
        for (auto* b : { cache.findFull (1), cache.findHead (1) })
            if (b != nullptr)
                b->pinCount = 0;
    }
    EXPECT_STREQ (headDemoteStatusName (HeadDemoteStatus::protectedFullPlaying), "protectedFullPlaying");
}

TEST (SampleCacheTest, GetOrDecodeFullDecodesOnceAndFollowsTheFile)
{
    TempDir dir;
    const auto a = dir.file ("a.wav"), b = dir.file ("b.wav");
    ASSERT_TRUE (test::writeWav (a, 48000.0, 2, 4800, test::sine (440.0, 48000.0)));
    ASSERT_TRUE (test::writeWav (b, 48000.0, 1, 2400, test::sine (880.0, 48000.0)));

    SampleCache cache;
    // The first call decodes and stores; the next call with the same file returns the same
    // pointer. A different file for the same cart replaces the buffer, so the cart id alone does
    // not decide a hit.
    auto* first = cache.getOrDecodeFull (3, a);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->audio.getNumSamples(), 4800);
    EXPECT_TRUE (first->cacheKey.isEmpty());
    EXPECT_EQ (cache.getOrDecodeFull (3, a), first);

    cache.storeHead (3, makeBuffer (10));
    auto* second = cache.getOrDecodeFull (3, b);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (second->audio.getNumSamples(), 2400);
    EXPECT_EQ (cache.findHead (3), nullptr);
    // The two are the full buffer of the first file and the head, both retired when the second
    // file's buffer was stored.
    EXPECT_EQ (cache.getUsageStats().retiredCount, 2);

    EXPECT_EQ (cache.getOrDecodeFull (3, dir.file ("missing.wav")), nullptr);
    EXPECT_EQ (cache.findFull (3), second) << "a failed decode leaves the entry alone";

    auto* head = cache.getOrDecodeHead (4, a, 960, 0, -1, 0.0);
    ASSERT_NE (head, nullptr);
    EXPECT_EQ (head->headFrames, 960);
    EXPECT_EQ (cache.getOrDecodeHead (4, a, 960, 0, -1, 0.0), head);
}

TEST (SampleCacheTest, StoreQueuesADiskWriteOnlyForMissingFiles)
{
    TempDir dir;
    const auto root = dir.file ("cache");
    SampleCache cache;
    cache.setCacheDirectory (root);
    for (auto sub : { "audio", "waveforms", "meta" })
        EXPECT_TRUE (root.getChildFile (sub).isDirectory()) << sub;
    EXPECT_EQ (cache.getCacheDirectory(), root);

    cache.storeFull (1, makeBuffer (4800));
    EXPECT_EQ (cache.diskWritesQueued(), 0u) << "no key, no write";

    const juce::String key = "00000000000000aa";
    cache.storeFull (1, makeBuffer (4800, 48000.0, 2, key));
    EXPECT_EQ (cache.diskWritesQueued(), 1u);
    // The write happens on another thread, so the files can be checked only once the finished
    // count has moved.
    ASSERT_TRUE (test::waitUntil ([&] { return cache.diskWritesFinished() == 1; }));
    ASSERT_TRUE (entryComplete (root, key));
    SampleBuffer back;
    ASSERT_TRUE (readMediaCachePcm (mediaCacheAudioFile (root, key), back, 48000.0));
    // Compares for exact equality, so the file must hold the samples without any rounding. The
    // last frame of the second channel also shows that nothing was cut off.
    EXPECT_EQ (back.audio.getSample (1, 4799), cache.findFull (1)->audio.getSample (1, 4799));

    cache.storeFull (1, makeBuffer (4800, 48000.0, 2, key));
    EXPECT_EQ (cache.diskWritesQueued(), 1u) << "complete entry";

    // Losing only the waveform file does not trigger a new write, so the entry stays incomplete
    // until another of its files goes missing.
    mediaCacheWaveformFile (root, key).deleteFile();
    cache.storeFull (1, makeBuffer (4800, 48000.0, 2, key));
    EXPECT_EQ (cache.diskWritesQueued(), 1u) << "only the .pcm and .json files are looked at";

    // An incomplete entry is written again. A second store right after may
    // find it complete already (the writer thread can finish in between) or
    // queue a second write (nothing checks the queue): either is fine.
    mediaCacheMetaFile (root, key).deleteFile();
    cache.storeFull (1, makeBuffer (4800, 48000.0, 2, key));
    cache.storeFull (1, makeBuffer (4800, 48000.0, 2, key));
    // Read once, because the exact number depends on thread timing and the checks below need a
    // fixed value to compare with.
    const auto queued = cache.diskWritesQueued();
    EXPECT_GE (queued, 2u);
    EXPECT_LE (queued, 3u);
    // The queue must drain before the folder is cleared; a write still running could put files
    // back afterwards.
    EXPECT_TRUE (test::waitUntil ([&] { return cache.diskWritesFinished() == queued; }));
    EXPECT_TRUE (entryComplete (root, key));

    // The samples alone take 4800 x 2 x 4 = 38400 bytes; the file header and the other files come
    // on top.
    EXPECT_GT (cache.getCacheSizeBytes(), 4800 * 2 * 4);
    cache.clearCacheDirectory();
    EXPECT_EQ (cache.getCacheSizeBytes(), 0);
    EXPECT_FALSE (entryComplete (root, key));
    for (auto sub : { "audio", "waveforms", "meta" })
        EXPECT_TRUE (root.getChildFile (sub).isDirectory()) << sub;

    // An empty path turns disk caching off. The queued count survives this, so it can still be
    // compared with the earlier value.
    cache.setCacheDirectory ({});
    EXPECT_EQ (cache.getCacheSizeBytes(), 0);
    cache.storeFull (1, makeBuffer (10, 48000.0, 2, "00000000000000bb"));
    EXPECT_EQ (cache.diskWritesQueued(), queued) << "no writer without a folder";
}

TEST (SampleCacheTest, TheWriterReadsTheStoredBufferItselfAndARetiredOneWaitsForIt)
{
    TempDir dir;
    const auto root = dir.file ("cache");
    SampleCache cache;
    std::uint64_t epoch = 10;
    cache.setEpochSource ([&] { return epoch; });

    // A job made of a buffer holds no copy of its samples, only a pin.
    const juce::String key = "00000000000000dd";
    // Twenty seconds of stereo float is 7,680,000 bytes, which gives the eviction below a chance
    // to arrive while the write is waiting or running.
    auto buffer = makeBuffer (48000 * 20, 48000.0, 2, key);
    {
        auto job = makeDiskWriteJob (*buffer);
        EXPECT_EQ (job.buffer(), buffer.get());
        EXPECT_EQ (buffer->readerPins.load(), 1);
        // Moving a job hands its pin over: the count stays at 1 and is not released twice when
        // both objects are destroyed.
        auto moved = std::move (job);
        EXPECT_EQ (buffer->readerPins.load(), 1);
    }
    EXPECT_EQ (buffer->readerPins.load(), 0);

    // A retired buffer the writer still reads is never due, however old.
    {
        std::vector<RetiredBuffer> retired (1);
        retired[0].buffer = makeBuffer (10);
        retired[0].retiredAtMs = 0;
        retired[0].epoch = 1;
        retired[0].buffer->readerPins = 1;
        // The same arguments take the buffer once its pin is cleared, so only the pin held it
        // back.
        EXPECT_TRUE (takeDueRetiredBuffers (retired, 100000, 200, 50).empty());
        retired[0].buffer->readerPins = 0;
        EXPECT_EQ (takeDueRetiredBuffers (retired, 100000, 200, 50).size(), 1u);
    }

    // A stored buffer evicted while its write waits: the files hold its
    // samples, and it is reaped once written.
    cache.setCacheDirectory (root);
    auto* stored = cache.storeFull (1, std::move (buffer));
    ASSERT_NE (stored, nullptr);
    // Read before the eviction, because the buffer may be freed by any later reap and the pointer
    // must not be used then.
    const float probe = stored->audio.getSample (1, 48000 * 20 - 1);
    cache.evict (1);
    epoch += 5;
    // Reaping has to be repeated: a pass made while the writer still holds its pin leaves the
    // buffer in the retired list.
    ASSERT_TRUE (test::waitUntil ([&]
    {
        cache.reapRetiredBuffers (epoch);
        return cache.diskWritesFinished() == 1 && cache.buffersReaped() == 1;
    }));
    ASSERT_TRUE (entryComplete (root, key));
    SampleBuffer back;
    ASSERT_TRUE (readMediaCachePcm (mediaCacheAudioFile (root, key), back, 48000.0));
    EXPECT_EQ (back.audio.getSample (1, 48000 * 20 - 1), probe);
}

TEST (SampleCacheTest, AHeadBridgeIsACopyOfTheHeadThatLivesOnlyAsLongAsItsVoice)
{
    SampleCache cache;
    std::uint64_t epoch = 1;
    cache.setEpochSource ([&] { return epoch; });
    EXPECT_EQ (cache.bridgeHead (1, juce::File ("/nowhere.wav"), 0, -1), nullptr) << "no head, no bridge";

    auto head = makeBuffer (960);
    head->isHead = true;
    head->headFrames = 960;
    // Frame 480 is 10 ms at 48000 Hz, which matches the start of 10 passed to bridgeHead below.
    head->headStartFrame = 480;
    head->sourcePath = "/nowhere.wav";
    auto* resident = cache.storeHead (1, std::move (head));
    auto* bridge = cache.bridgeHead (1, juce::File ("/nowhere.wav"), 10, -1);
    ASSERT_NE (bridge, nullptr);
    EXPECT_NE (bridge, resident);
    EXPECT_EQ (cache.findHead (1), resident) << "the head stays the cart's";
    EXPECT_TRUE (bridge->isHead);
    EXPECT_EQ (bridge->headStartFrame, 480);
    EXPECT_EQ (bridge->audio.getSample (1, 959), resident->audio.getSample (1, 959));
    ASSERT_NE (bridge->continuation, nullptr);
    // The bridge never becomes the cart's head; it goes straight to the retired list, which owns
    // it from then on.
    EXPECT_EQ (cache.getUsageStats().retiredCount, 1) << "retired at once";

    // While a voice pins it, it stays past its grace time; then it is reaped.
    bridge->pinCount = 1;
    epoch += 5;
    // Time and epoch both move on while the pin is held, so in the end the pin is the only thing
    // keeping the bridge.
    const auto graceOver = juce::Time::getMillisecondCounter() + 300;
    while (juce::Time::getMillisecondCounter() < graceOver)
    {
        cache.reapRetiredBuffers (epoch);
        ASSERT_EQ (cache.getUsageStats().retiredCount, 1);
        juce::Thread::yield();
    }
    bridge->pinCount = 0;
    cache.reapRetiredBuffers (epoch);
    EXPECT_EQ (cache.getUsageStats().retiredCount, 0);
    // The retired list is empty at once, but the reaped count can follow later, so it is waited
    // for.
    EXPECT_TRUE (test::waitUntil ([&] { return cache.buffersReaped() == 1; }));

    // While no device runs no callback comes: a bridge no voice holds goes
    // once its grace time is over all the same; a retired full buffer waits
    // for callbacks.
    bool stopped = true;
    cache.setCallbacksStoppedSource ([&] { return stopped; });
    ASSERT_NE (cache.bridgeHead (1, juce::File ("/nowhere.wav"), 10, -1), nullptr);
    ASSERT_NE (cache.storeFull (2, makeBuffer (960)), nullptr);
    cache.evict (2);
    EXPECT_TRUE (test::waitUntil ([&]
    {
        cache.reapRetiredBuffers (epoch);
        // The count includes the first bridge, so 2 means that the second bridge has gone and the
        // full buffer has not.
        return cache.buffersReaped() == 2;
    }));
    EXPECT_EQ (cache.getUsageStats().retiredCount, 1) << "the full buffer waits";
    stopped = false;
    // With callbacks running again, the advancing epoch is what lets the full buffer go.
    epoch += 2;
    EXPECT_TRUE (test::waitUntil ([&]
    {
        cache.reapRetiredBuffers (epoch);
        return cache.getUsageStats().retiredCount == 0;
    }));
}

// A cold press of a long MP3 waits for its head on the message thread: when
// the media library knows the file's exact length, the head is cut at that
// length and the file is not walked to learn it. The walk's count shows
// otherwise.
TEST (SampleCacheTest, AColdHeadOfAnMp3TheLibraryKnowsTakesItsLengthWithoutAWalk)
{
    if (! test::haveProgram ("lame"))
        GTEST_SKIP() << "needs lame";
    TempDir dir;
    const auto wav = dir.file ("tone.wav");
    const auto mp3 = dir.file ("tone.mp3");
    ASSERT_TRUE (test::writeWav (wav, 44100.0, 2, 44100 * 4, test::sine (440.0, 44100.0)));
    ASSERT_EQ (test::runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName().toStdString(),
                                   mp3.getFullPathName().toStdString() }).exitCode, 0);
    const auto walked = probeMp3ExactLength (mp3).totalSamples;
    // Encoding adds padding, so the walked length exceeds the 176400 frames that went in.
    ASSERT_GT (walked, 44100 * 4);

    struct Case
    {
        const char* what;
        std::int64_t tableFrames;
        double tableRate;
        std::int64_t expectedFrames;
    };
    // The table value is one MP3 frame of 1152 samples short of the walked length, so the
    // resulting length tells which source was used. An entry at 48000 Hz does not match the 44100
    // Hz file and is passed over.
    const Case cases[] = {
        { "the library knows it", walked - 1152, 44100.0, walked - 1152 },
        { "the library knows nothing", 0, 0.0, walked },
        { "the library knows it at another rate", walked - 1152, 48000.0, walked },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // The remembered lengths do not belong to a SampleCache, so they outlive each case.
        // Without clearing, one case would feed the next.
        clearExactLengthCache();
        if (k.tableFrames > 0)
            rememberExactLength (mp3.getFullPathName(), { k.tableFrames, k.tableRate });
        SampleCache cache;
        cache.setDeviceSampleRate (48000.0);
        const auto* head = cache.getOrDecodeHead (1, mp3, 4800, 0, -1, 1.0);
        ASSERT_NE (head, nullptr);
        EXPECT_EQ (head->headFrames, 4800);
        // The head is counted in frames at the device rate, 48000 Hz, but the source length is in
        // seconds at the file's own rate of 44100 Hz.
        EXPECT_DOUBLE_EQ (head->sourceLengthSeconds, (double) k.expectedFrames / 44100.0);
    }
    clearExactLengthCache();
}

TEST (SampleCacheTest, WriterDropsQueuedJobsAndStopsMidFileWithoutLeftovers)
{
    TempDir dir;
    const auto root = dir.file ("cache");

    // Jobs queued on a writer that never ran are discarded with it, and let
    // go of their buffers.
    {
        // Declared outside the writer's scope, since jobs hold only pins and the buffers must
        // outlive them.
        std::vector<std::unique_ptr<SampleBuffer>> buffers;
        {
            SampleCache::DiskWriter idle;
            for (int i = 0; i < 3; ++i)
            {
                buffers.push_back (makeBuffer (100, 48000.0, 2, "000000000000000" + juce::String (i)));
                idle.enqueue (root, makeDiskWriteJob (*buffers.back()));
                EXPECT_TRUE (buffers.back()->isInUse());
                EXPECT_FALSE (buffers.back()->isPinned()) << "a write is not a voice";
            }
        }
        for (const auto& b : buffers)
            EXPECT_FALSE (b->isInUse());
    }
    EXPECT_FALSE (root.exists());

    // A long job is abandoned between blocks: the writer stops within its
    // wait (no forced kill), leaving no temporary or half-written file.
    auto longBuffer = std::make_unique<SampleBuffer>();
    // Two minutes of stereo float is 46,080,000 bytes, long enough for a stop to fall in the
    // middle of the write. One buffer serves the three rounds and outlives each writer.
    longBuffer->audio.setSize (2, 48000 * 120);
    longBuffer->audio.clear();
    longBuffer->cacheKey = "00000000000000cc";
    for (int round = 0; round < 3; ++round)
    {
        auto writer = std::make_unique<SampleCache::DiskWriter>();
        writer->startThread();
        writer->enqueue (root, makeDiskWriteJob (*longBuffer));
        // Waits of 0, 20 and 40 ms aim the stop at different points, from a job that has barely
        // started to one well under way.
        juce::Thread::sleep (round * 20);
        // Must exist before the writer is destroyed, as the timeout message would be logged during
        // that stop.
        test::CapturingLogger log;
        writer.reset();
        EXPECT_FALSE (log.contains ("[cache.writer] stop timed out; writer thread killed"));
        EXPECT_EQ (temporaryFilesUnder (root), 0);
        const auto pcm = mediaCacheAudioFile (root, longBuffer->cacheKey);
        // A stopped write may leave no audio file at all, but one that exists must have its full
        // size: 24 bytes of header plus the samples.
        if (pcm.existsAsFile())
        {
            EXPECT_EQ (pcm.getSize(), 24 + 48000 * 120 * 2 * 4);
        }
    }
}
