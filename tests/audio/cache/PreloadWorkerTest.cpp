/*
 * Runs the background decoder against real audio files and checks what it delivers, in which
 * order, and how much memory it reserves. Jobs are queued from the test thread, run on pool
 * threads or on a separate urgent thread, and wait as results until deliverResults passes them to
 * the two callbacks, which collect them here. Each result carries the generation it was queued
 * under, so work from before a cancel can be recognised and not installed in the cache. A byte
 * budget decides how many full decodes may run together, and reserved bytes serve the tests as the
 * sign that a decode has started. The last tests destroy the worker in the middle of a job.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/PreloadWorker.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"
#include "platform/ThreadPriority.h"

#include "PreloadTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <thread>

namespace tarvelo
{
namespace
{
using Result = PreloadWorker::Result;

// Holds a worker, the cache it is built on and a temporary directory for the audio files. Both
// callbacks only store their results, so nothing reaches the cache unless a test installs it.
class PreloadWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        worker = std::make_unique<PreloadWorker>(cache);
        worker->onFullResult = [this] (Result&& r) { full.push_back (std::move (r)); };
        worker->onHeadResult = [this] (Result&& r) { heads.push_back (std::move (r)); };
    }

    // The callbacks push into full and heads, which are declared after worker and would therefore
    // be destroyed before it. Ending the worker here ends its threads while everything they use
    // still exists.
    void TearDown() override { worker.reset(); }

    // The low default rate keeps long fixtures cheap: 30 s is only 240000 frames. The write is
    // checked with EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    juce::File wavFile (const juce::String& name, double seconds, double rate = 8000.0, int channels = 1)
    {
        auto f = dir.file (name);
        EXPECT_TRUE (test::writeWav (f, rate, channels, (juce::int64) std::llround (seconds * rate), test::sine (220.0, rate)));
        return f;
    }

    // Delivers results on this (the message) thread until `done` holds.
    bool deliverUntil (const std::function<bool()>& done, int timeoutMs = 60000)
    {
        return test::waitUntil ([&] {
            worker->deliverResults();
            return done();
        },
                                timeoutMs);
    }

    // True when no job is queued, held back for memory or holding a reservation. It says nothing
    // about finished results still waiting, so tests deliver once more after it turns true.
    bool idle() const
    {
        return worker->queuedJobCount() == 0 && worker->heldJobCount() == 0 && worker->reservedDecodeBytes() == 0;
    }

    // Declared first, so JUCE's message system is up before the other members are made and goes
    // down after them.
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TempDir dir;
    SampleCache cache;
    std::unique_ptr<PreloadWorker> worker;
    std::vector<Result> full, heads;
};

TEST (PreloadWorkerFiguresTest, PoolSizeKindNamesAndPeakEstimate)
{
    // One core is left free, with at least 1 thread and at most 12: 8 cores give 7 threads, 13
    // give 12, and 16 still give 12.
    const std::pair<int, int> pools[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 8, 7 }, { 13, 12 }, { 16, 12 } };
    for (auto [cores, threads] : pools)
        EXPECT_EQ (preloadSharedThreadCount (cores), threads) << cores << " physical cores";

    EXPECT_EQ (preloadJobKindName (0), "cart-full");
    EXPECT_EQ (preloadJobKindName (1), "cart-head");
    EXPECT_EQ (preloadJobKindName (2), "?");

    // Frames at the device rate x 2 channels x 4 bytes x 3.
    EXPECT_EQ (fullDecodePeakBytes (2880000, 48000.0, 48000.0), 2880000ull * 24);
    EXPECT_EQ (fullDecodePeakBytes (2880000, 48000.4, 48000.0), 2880000ull * 24) << "within 1 Hz: not resampled";
    // The estimate counts frames after resampling: one second at 44.1 kHz becomes 48000 frames,
    // times 24 is 1152000 bytes.
    EXPECT_EQ (fullDecodePeakBytes (44100, 44100.0, 48000.0), 48000ull * 24);
    EXPECT_EQ (fullDecodePeakBytes (0, 44100.0, 48000.0), 0u);
}

TEST_F (PreloadWorkerTest, HeadsAreMadeForFilesOfThirtySecondsOrMoreOnly)
{
    test::CapturingLogger log;
    const auto longFile = wavFile ("long.wav", 30.0);
    // A tenth of a second under the threshold: 239200 frames where 240000 are needed.
    const auto shortFile = wavFile ("short.wav", 29.9);

    worker->enqueueHead (1, longFile, 96000, 30.0, 500, -1);
    worker->enqueueHead (2, shortFile, 96000, 30.0, 0, -1);
    worker->enqueueHead (3, longFile, 0, 30.0, 0, -1);
    worker->enqueueHead (4, longFile, -5, 30.0, 0, -1);
    ASSERT_TRUE (deliverUntil ([&] { return heads.size() == 2; }));
    ASSERT_TRUE (deliverUntil ([&] { return idle(); }));
    // A result may be queued between the delivery and the idle check inside the wait, so this last
    // delivery brings in any straggler before the exact count.
    worker->deliverResults();
    ASSERT_EQ (heads.size(), 2u) << "no job for a head of 0 frames or less";
    EXPECT_TRUE (full.empty());

    // Jobs can finish in any order on several threads, so results are sorted by cart before they
    // are indexed.
    std::sort (heads.begin(), heads.end(), [] (auto& a, auto& b) { return a.cartId < b.cartId; });
    const auto& made = heads[0];
    ASSERT_NE (made.buffer, nullptr);
    EXPECT_TRUE (made.buffer->isHead);
    // Head length is counted at the device rate, not the file's: 96000 frames are 2 s at 48 kHz,
    // though the file is at 8 kHz.
    EXPECT_EQ (made.buffer->audio.getNumSamples(), 96000);
    EXPECT_EQ (made.buffer->sampleRate, 48000.0);
    EXPECT_EQ (made.buffer->headStartFrame, 24000) << "500 ms at 48 kHz";
    EXPECT_FALSE (made.skippedBelowThreshold);
    EXPECT_EQ (made.kind, PreloadWorker::headKind);
    EXPECT_EQ (made.maxHeadFrames, 96000);
    EXPECT_EQ (made.trimStartMs, 500);
    EXPECT_EQ (made.generation, 0);
    EXPECT_LE (made.queuedAtMs, made.startedAtMs);
    EXPECT_LE (made.startedAtMs, made.finishedAtMs);

    // A file below the threshold still produces a result. The flag tells a deliberate skip from a
    // decode that failed, since both have a null buffer.
    EXPECT_EQ (heads[1].buffer, nullptr);
    EXPECT_TRUE (heads[1].skippedBelowThreshold);

    EXPECT_TRUE (test::logHas (log, "[hotstart] head job queued cartId=1 maxHeadFrames=96000 thresholdSeconds=30.0 trimStartMs=500 path=long.wav"));
    EXPECT_TRUE (test::logHas (log, "[hotstart] head job ok cartId=1 maxHeadFrames=96000 path=long.wav"));
    EXPECT_TRUE (test::logHas (log, "[hotstart] head job skipped-below-threshold cartId=2 maxHeadFrames=96000 path=short.wav"));
    // Four heads were asked for, but those with 0 and -5 frames never became jobs.
    EXPECT_EQ (test::logCountStartingWith (log, "[hotstart] head job queued"), 2);
}

TEST_F (PreloadWorkerTest, FullDecodesArriveAtTheRateTheyWereQueuedWith)
{
    const auto file = wavFile ("half-second.wav", 0.5, 48000.0, 2);
    worker->setDeviceSampleRate (44100.0);
    // A rate of zero or less is ignored and the last good one stays.
    worker->setDeviceSampleRate (0.0);
    worker->setDeviceSampleRate (-48000.0);
    EXPECT_EQ (worker->getDeviceSampleRate(), 44100.0);

    worker->enqueueFull (7, file);
    worker->setDeviceSampleRate (48000.0); // the queued job keeps 44.1 kHz
    worker->enqueueFull (8, dir.file ("missing.wav"));
    ASSERT_TRUE (deliverUntil ([&] { return full.size() == 2; }));

    std::sort (full.begin(), full.end(), [] (auto& a, auto& b) { return a.cartId < b.cartId; });
    ASSERT_NE (full[0].buffer, nullptr);
    EXPECT_EQ (full[0].buffer->sampleRate, 44100.0);
    // Half a second at the 44.1 kHz in force when the job was queued; at the later 48 kHz it would
    // be 24000 frames.
    EXPECT_EQ (full[0].buffer->audio.getNumSamples(), 22050);
    EXPECT_FALSE (full[0].buffer->isHead);
    EXPECT_EQ (full[0].file, file);
    EXPECT_EQ (full[0].kind, PreloadWorker::fullKind);
    EXPECT_EQ (full[0].maxHeadFrames, 0);
    EXPECT_EQ (full[0].trimStartMs, 0);
    EXPECT_EQ (full[0].trimEndMs, -1);
    EXPECT_EQ (full[1].buffer, nullptr) << "a failed decode still reports";
    EXPECT_TRUE (heads.empty());
}

TEST_F (PreloadWorkerTest, CancelAllDropsQueuedWorkAndRunningWorkReportsTheOldGeneration)
{
    const auto tiny = wavFile ("tiny.wav", 31.0);
    // Long enough to be running when the cancel comes, short enough that a
    // sanitizer build on a busy machine finishes it while the test waits.
    const auto longFile = wavFile ("long.wav", 20.0, 44100.0, 2);

    // A head result waiting in the queue when the cancel comes.
    worker->enqueueHead (100, tiny, 4800, 30.0, 0, -1);
    // Waits without delivering, so that the finished head is still pending when the cancel comes.
    ASSERT_TRUE (test::waitUntil ([&] { return worker->pendingResultCount() == 1; }));

    // One long decode runs; with a budget of one decode's peak the others wait.
    worker->setDecodeMemoryBudget (fullDecodePeakBytes (20 * 44100, 44100.0, 48000.0));
    for (int cart = 1; cart <= 6; ++cart)
        worker->enqueueFull (cart, longFile);
    // A reservation appears once a decode has been let in, which makes it the signal that one is
    // under way.
    ASSERT_TRUE (test::waitUntil ([&] { return worker->reservedDecodeBytes() > 0; }));

    worker->cancelAll();
    EXPECT_EQ (worker->currentGeneration(), 1);
    // Held jobs and pending results are gone as soon as cancelAll returns, with no need to wait
    // for the pool.
    EXPECT_EQ (worker->heldJobCount(), 0);
    EXPECT_EQ (worker->pendingResultCount(), 0);

    ASSERT_TRUE (deliverUntil ([&] { return idle(); }));
    worker->deliverResults();
    EXPECT_TRUE (heads.empty()) << "a result queued before the cancel is never delivered";
    // At most one, not exactly one, because the budget lets a single decode run and the test does
    // not insist that it reports.
    EXPECT_LE (full.size(), 1u) << "only the decode that was running reports";
    // The running decode keeps the generation it was queued under, 0, while the worker is already
    // at 1. That difference is what installPreloadResult uses to turn it away.
    for (auto& r : full)
        EXPECT_EQ (r.generation, worker->currentGeneration() - 1);

    // New work after the cancel carries the new generation.
    worker->enqueueHead (101, tiny, 4800, 30.0, 0, -1);
    ASSERT_TRUE (deliverUntil ([&] { return heads.size() == 1; }));
    EXPECT_EQ (heads[0].generation, 1);
}

TEST_F (PreloadWorkerTest, OnlyResultsOfTheCurrentGenerationAreInstalled)
{
    const auto file = wavFile ("thirty-one.wav", 31.0);
    worker->enqueueHead (1, file, 4800, 30.0, 0, -1);
    worker->enqueueFull (1, file);
    worker->enqueueFull (2, file);
    worker->enqueueFull (3, dir.file ("missing.wav"));
    ASSERT_TRUE (deliverUntil ([&] { return heads.size() == 1 && full.size() == 3; }));
    std::sort (full.begin(), full.end(), [] (auto& a, auto& b) { return a.cartId < b.cartId; });

    // The last argument is the generation that counts as current. Nothing was cancelled here, so 0
    // matches. The pointer returned is the one the cache then finds for this cart.
    auto* head = installPreloadResult (cache, std::move (heads[0]), 0);
    ASSERT_NE (head, nullptr);
    EXPECT_EQ (cache.findHead (1), head);
    // Cart 1 has both a head and a full buffer, each found through its own lookup.
    auto* whole = installPreloadResult (cache, std::move (full[0]), 0);
    ASSERT_NE (whole, nullptr);
    EXPECT_EQ (cache.findFull (1), whole);
    EXPECT_FALSE (whole->isHead);

    // The result itself is good; passing 1 as the current generation makes it look as if a cancel
    // had happened since it was queued.
    EXPECT_EQ (installPreloadResult (cache, std::move (full[1]), 1), nullptr) << "older generation";
    EXPECT_EQ (cache.findFull (2), nullptr);
    EXPECT_EQ (installPreloadResult (cache, std::move (full[2]), 0), nullptr) << "failed decode";
    EXPECT_EQ (cache.findFull (3), nullptr);
}

TEST_F (PreloadWorkerTest, FullDecodesInFlightNeverReserveMoreThanTheBudget)
{
    test::CapturingLogger log;
    const auto file = wavFile ("twenty.wav", 20.0, 44100.0, 2);
    // 882000 frames are 20 s at 44.1 kHz, or 960000 at 48 kHz, so one decode is put at 23040000
    // bytes.
    const auto peak = fullDecodePeakBytes (882000, 44100.0, 48000.0);
    // Room for one decode and a half, so a second one must wait until the first gives its
    // reservation back.
    worker->setDecodeMemoryBudget (peak + peak / 2);

    for (int cart = 1; cart <= 4; ++cart)
        worker->enqueueFull (cart, file);
    // Four 20 s decodes, one at a time: minutes under ThreadSanitizer on a
    // busy machine.
    ASSERT_TRUE (deliverUntil ([&] { return full.size() == 4; }, 300000));
    for (auto& r : full)
        EXPECT_NE (r.buffer, nullptr);
    // The high-water mark equals exactly one peak: a decode did reserve its full estimate, and two
    // never overlapped.
    EXPECT_EQ (worker->peakReservedDecodeBytes(), peak) << "one decode at a time";
    EXPECT_TRUE (deliverUntil ([&] { return idle(); }));
    // With a single pool thread the decodes already follow one another and none has to be held, so
    // the log line is expected only with more threads.
    if (worker->sharedThreadCount() > 1)
    {
        EXPECT_GE (test::logCountStartingWith (log, "[preload.budget] full decode held cartId="), 1);
    }

    // A file whose peak alone exceeds the budget is never decoded whole,
    // urgent or not: the result says so, and nothing was reserved for it.
    full.clear();
    // One byte too small for this file, so waiting could never help; the job must be answered
    // instead of held forever.
    worker->setDecodeMemoryBudget (peak - 1);
    worker->enqueueFull (9, file);
    worker->enqueueUrgentFull (10, file);
    ASSERT_TRUE (deliverUntil ([&] { return full.size() == 2; }));
    for (auto& r : full)
    {
        EXPECT_EQ (r.buffer, nullptr);
        EXPECT_TRUE (r.longerThanBudget);
    }
    EXPECT_TRUE (deliverUntil ([&] { return idle(); }));
    // The space after the number ends it, so a longer figure with the same leading digits would
    // not match. Only cart 9 is counted, as its number is part of the text.
    EXPECT_EQ (test::logCountStartingWith (log, "[preload.budget] full decode skipped reason=longer-than-budget cartId=9 "
                                                "peakBytes=" + juce::String ((juce::int64) peak) + " "),
               1);
    // A budget it fits decodes it as before.
    full.clear();
    worker->setDecodeMemoryBudget (peak);
    worker->enqueueFull (11, file);
    ASSERT_TRUE (deliverUntil ([&] { return full.size() == 1; }));
    EXPECT_NE (full[0].buffer, nullptr);
    EXPECT_FALSE (full[0].longerThanBudget);
}

TEST_F (PreloadWorkerTest, UrgentDecodeIsNeverHeldAndRunsAtNormalPriority)
{
    const auto longFile = wavFile ("long.wav", 180.0, 44100.0, 2);
    const auto shortFile = wavFile ("short.wav", 0.5, 48000.0, 1);
    // The long decode alone takes the whole budget.
    worker->setDecodeMemoryBudget (fullDecodePeakBytes (180 * 44100, 44100.0, 48000.0));

    worker->enqueueFull (1, longFile);
    // The background decode must own the budget before the urgent job is queued, or the test would
    // not show that the urgent one goes past it.
    ASSERT_TRUE (test::waitUntil ([&] { return worker->reservedDecodeBytes() > 0; }));
    worker->enqueueUrgentFull (2, shortFile);
    ASSERT_TRUE (deliverUntil ([&] { return ! full.empty(); }));
    // The long file is three minutes and the short one half a second, so the urgent result comes
    // first as long as it is not held.
    EXPECT_EQ (full[0].cartId, 2) << "the press did not wait for the background decode";
    EXPECT_NE (full[0].buffer, nullptr);

    // Shared-pool threads run at background priority; the urgent thread keeps
    // the priority of the thread that made the worker (this one).
    const int ownNice = platform::currentThreadNiceValue();
    int background = 0, urgent = 0;
    // Linux lists each thread of the process as a folder here, with its name in comm and its
    // scheduling figures in stat.
    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto name = task.getFile().getChildFile ("comm").loadFileAsString().trim();
        // The second field of stat is the thread name in parentheses, and a name such as "preload
        // urgent" contains a space. Splitting only what follows the last parenthesis keeps the
        // positions fixed. That rest begins with a space, so token 0 is empty, token 1 is field 3
        // and token 17 is field 19.
        const auto fields = juce::StringArray::fromTokens (
            task.getFile().getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
        const int nice = fields[17].getIntValue(); // field 19 of the whole line
        // Tested before the prefix check below, which this name would pass as well.
        if (name == "preload urgent")
        {
            ++urgent;
            EXPECT_EQ (nice, ownNice);
        }
        else if (name.startsWith ("preload"))
        {
            ++background;
            // The larger value is expected because a process started with a higher nice value than
            // the background one is not raised back to it.
            EXPECT_EQ (nice, std::max (ownNice, platform::backgroundNiceValue)) << name;
        }
    }
    EXPECT_EQ (urgent, 1);
    EXPECT_GE (background, 1);
}

TEST (ThreadPriorityTest, LoweringIsPerThreadAndNeverRaises)
{
    const int before = platform::currentThreadNiceValue();
    // -100 lies outside the range of nice values, so a thread that never stored its result cannot
    // pass by chance.
    int inside = -100, again = -100;
    // Done on a thread of its own because an ordinary process cannot normally undo a raised nice
    // value, and the test thread would keep it for the tests that follow.
    std::thread t ([&] {
        EXPECT_TRUE (platform::lowerCurrentThreadPriority());
        inside = platform::currentThreadNiceValue();
        EXPECT_TRUE (platform::lowerCurrentThreadPriority());
        again = platform::currentThreadNiceValue();
    });
    // Both variables are written by the thread, so they may be read only after the join.
    t.join();
    EXPECT_EQ (inside, std::max (before, platform::backgroundNiceValue));
    EXPECT_EQ (again, inside);
    EXPECT_EQ (platform::currentThreadNiceValue(), before) << "other threads keep their priority";
}

TEST_F (PreloadWorkerTest, DestroyingTheWorkerDuringALongDecodeReturnsPromptly)
{
    if (! test::haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to make the MP3 fixture";
    // Ten minutes: an MP3 straight from ffmpeg's tone generator at its
    // fastest encoder setting (the test writes no WAV of its own first).
    const auto mp3 = dir.file ("long.mp3");
    ASSERT_EQ (test::makeFixture ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=220:sample_rate=44100:duration=600", "-ac", "1", "-b:a", "128k",
                                    "-compression_level", "9", mp3.getFullPathName().toStdString() },
                                  mp3)
                   .exitCode,
               0);
    ASSERT_TRUE (mp3.existsAsFile());

    // Destroyed once the decode holds its memory reservation, i.e. while it
    // sets up its buffers or reads: the decode ends because it was asked to
    // (not by running to its end first), and nothing is delivered.
    test::CapturingLogger log;
    // Room for any file, so the ten-minute decode runs whole.
    worker->setDecodeMemoryBudget (std::numeric_limits<std::uint64_t>::max());
    worker->enqueueUrgentFull (1, mp3);
    ASSERT_TRUE (test::waitUntil ([&] { return worker->reservedDecodeBytes() > 0; }));
    worker.reset();
    // Exactly one stop line shows that the decode was cut short and did not finish before the
    // worker went away.
    EXPECT_EQ (test::logCountStartingWith (log, "[decode] stopped path=" + mp3.getFullPathName()), 1);
    // Lets the message loop run for a moment, so that a delivery posted earlier would have its
    // chance to arrive and be noticed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (full.empty()) << "nothing is delivered once the worker is gone";
}

TEST_F (PreloadWorkerTest, ShutdownWhileHashingAHugeFileEndsWithoutKillingAThread)
{
    // 16 GiB of WAV data (sparse, so it costs no disk): hashing it for the
    // cache key alone takes far longer than the pool waits for its threads.
    const auto huge = dir.file ("huge.wav");
    // With 0 frames this writes only the WAV header, which ends in the 4-byte size of the data
    // chunk.
    ASSERT_TRUE (test::writeWav (huge, 48000.0, 2, 0, test::silence()));
    {
        juce::MemoryBlock header;
        ASSERT_TRUE (huge.loadFileAsData (header));
        auto* bytes = static_cast<std::uint8_t*> (header.getData());
        // The RIFF size sits at offset 4 and the data size in the last 4 bytes. Both are set to
        // the largest 32-bit value, since 16 GiB cannot be expressed in them.
        for (const size_t at : { (size_t) 4, header.getSize() - 4 })
            for (size_t i = 0; i < 4; ++i)
                bytes[at + i] = 0xFF; // the sizes a streaming writer leaves
        ASSERT_TRUE (huge.replaceWithData (header.getData(), header.getSize()));
        std::filesystem::resize_file (huge.getFullPathName().toStdString(), 16ull << 30);
    }
    cache.setCacheDirectory (dir.file ("cache"));

    test::CapturingLogger log;
    // Room for any file: past the budget check, the decode hashes the file.
    worker->setDecodeMemoryBudget (std::numeric_limits<std::uint64_t>::max());
    worker->enqueueUrgentFull (1, huge);
    // Destroying the worker earlier could catch the job before it had started, and the shutdown
    // would then prove nothing.
    ASSERT_TRUE (test::waitUntil ([&] { return worker->reservedDecodeBytes() > 0; }));
    worker.reset();
    // JUCE logs this text when a thread outlasts its stop timeout and is killed. Its absence shows
    // that the hashing noticed the request to stop and returned in time.
    EXPECT_FALSE (test::logText (log).contains ("killing thread by force"));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (full.empty());
}

} // namespace
} // namespace tarvelo
