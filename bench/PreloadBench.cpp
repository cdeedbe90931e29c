// Opening a show: a Set of 40 Banks x 24 pads read on the Set loader's
// thread (with cue heat and decode priorities), beside the same read done
// directly on the calling thread; then the hot-start heads of 100 one-minute
// pads, all queued before any full decode, timed until the last head is
// stored in the sample cache on the message thread (target: within 2 s on 8
// cores), beside the same heads decoded one after another on one thread.
// The pads' files are hard links to ten distinct sources (WAV 44.1 kHz
// stereo, or MP3, whose exact length needs a walk over its frames).
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/PreloadWorker.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"
#include "model/SetLoader.h"
#include "model/SetModel.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
using namespace tarvelo;

constexpr int padCount = 100;
constexpr int distinctSources = 10;
constexpr int headFrames = 96000; // 2 s at 48 kHz
// Handed alike to the worker's head jobs and to the one-thread baseline. The sources last 60 s, so
// every pad is longer than this.
constexpr double thresholdSeconds = 30.0;

// Everything the benchmarks read from disk, built before their timed loops. A failed step aborts
// the process, so nothing is measured on a half-made show.
struct Fixture
{
    Fixture()
    {
        writeSet();
        makePadFiles ("wav", wavPads);
        makePadFiles ("mp3", mp3Pads);
    }

    void writeSet()
    {
        SetModel model;
        // Adds only the Banks that are missing, so the count a new model starts with does not
        // matter as long as it is not above 40.
        while (model.banks.size() < 40)
            model.addBank();
        for (int b = 0; b < 40; ++b)
            for (int slot = 0; slot < 24; ++slot)
            {
                auto& cart = model.getOrCreateCart (b, slot);
                cart.name = "Pad " + juce::String (b) + "/" + juce::String (slot);
                // Numbered across Banks so that no two pads share a path or an asset id: Bank 2,
                // slot 5 gives 2 * 24 + 5 = 53. Nothing here creates these files.
                cart.filePath = "/show/media/pad-" + juce::String (b * 24 + slot) + ".wav";
                cart.mediaAssetId = "asset-" + juce::String (b * 24 + slot);
            }
        SQLiteSetStore store;
        if (! store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model))
            std::abort();
        // Row 50 falls on Bank 10, slot 350 % 24 = 14, dated 50 hours back. Bank and slot pairs
        // repeat after 120 rows, so rows 120 to 199 name the same pads as rows 0 to 79.
        std::vector<CueUsageRow> usage;
        const auto now = juce::Time::getCurrentTime();
        for (int i = 0; i < 200; ++i)
            usage.push_back ({ model.banks[(size_t) (i % 40)].stableBankId, (i * 7) % 24, "Pad", i % 9 + 1, 0.1 * (i % 13 + 1),
                               (now - juce::RelativeTime::hours (i % 72)).toISO8601 (true) });
        if (! store.saveCueUsage (usage) || ! store.close())
            std::abort();
        for (auto& bank : model.banks)
            if (bank.index < 4)
                visibleBanks.insert (bank.id);
    }

    void makePadFiles (const juce::String& extension, std::vector<juce::File>& pads)
    {
        std::vector<juce::File> sources;
        for (int i = 0; i < distinctSources; ++i)
        {
            const auto wav = dir.file ("source-" + juce::String (i) + ".wav");
            // The second call, for MP3, finds the WAV sources of the first and only converts them.
            if (! wav.existsAsFile()
                && ! test::writeWav (wav, 44100.0, 2, 44100 * 60, test::sine (110.0 * (i + 1), 44100.0, 0.3f)))
                std::abort();
            auto source = wav;
            if (extension != "wav")
            {
                source = dir.file ("source-" + juce::String (i) + "." + extension);
                if (! test::ffmpegConvert (wav, source, { "-b:a", "192k" }))
                    std::abort();
            }
            sources.push_back (source);
        }
        for (int pad = 0; pad < padCount; ++pad)
        {
            const auto file = dir.file ("pad-" + juce::String (pad) + "." + extension);
            // Pad 37 links to source 7, so each source backs ten pads. Every pad has a path of its
            // own while the audio is on disk once per source.
            if (::link (sources[(size_t) (pad % distinctSources)].getFullPathName().toRawUTF8(),
                        file.getFullPathName().toRawUTF8())
                != 0)
                std::abort();
            pads.push_back (file);
        }
    }

    // Must stay above setFile, whose initialiser calls dir.file().
    test::TempDir dir;
    juce::File setFile = dir.file ("show.tarvelo");
    std::unordered_set<std::int32_t> visibleBanks;
    std::vector<juce::File> wavPads, mp3Pads;
};

// Built on the first call and kept until exit. The benchmarks call it ahead of their loops, so the
// building is not in their figures.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The thread that makes the first call becomes JUCE's message thread, and JUCE stays initialised
// until exit.
juce::ScopedJuceInitialiser_GUI& messageThread()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

//==============================================================================
void BM_SetReadOnLoaderThread (benchmark::State& state)
{
    auto& f = fixture();
    SetLoader loader (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));
    size_t pads = 0;
    for (auto _ : state)
    {
        loader.request (f.setFile, nullptr, f.visibleBanks, juce::Time::currentTimeMillis(),
                        static_cast<std::int32_t> (SetLoadKind::Open));
        std::vector<LoadedSet> results;
        // Yields instead of sleeping, so the time of a read is not rounded up to a sleep interval.
        while (results.empty())
        {
            results = loader.takeResults();
            if (results.empty())
                std::this_thread::yield();
        }
        if (! results[0].ok)
            std::abort();
        pads = results[0].decodePriorities.size();
    }
    state.counters["pads"] = (double) pads;
}

// Opens a new store in each iteration and reads only the snapshot, without the visible Banks and
// the time that the loader's request carries.
void BM_SetReadBaselineDirect (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        SQLiteSetStore store;
        SetSnapshot snapshot;
        if (! store.open (f.setFile, SQLiteSetStore::OpenMode::ReadOnly) || ! store.readSnapshot (snapshot, "main", {}))
            std::abort();
        benchmark::DoNotOptimize (snapshot.carts.data());
    }
}

//==============================================================================
// Heads of every pad queued first, then every full decode; the clock stops
// when the last head is stored in the cache.
void runHeadsBeforeFulls (benchmark::State& state, const std::vector<juce::File>& pads)
{
    messageThread();
    for (auto _ : state)
    {
        // New in each iteration, so no head is left over from the last one. The worker holds on to
        // the cache and is declared after it, so it is destroyed first.
        SampleCache cache;
        PreloadWorker worker (cache);
        int headsStored = 0;
        // A head counts once the cache has accepted it, not when its decode ends. The counter is a
        // plain int, so this handler has to run on the thread that polls below.
        worker.onHeadResult = [&] (PreloadWorker::Result&& r) {
            if (r.buffer != nullptr && cache.storeHead (r.cartId, std::move (r.buffer)) != nullptr)
                ++headsStored;
        };
        worker.onFullResult = [&] (PreloadWorker::Result&& r) { cache.storeFull (r.cartId, std::move (r.buffer)); };

        // Taken before the first enqueue, so the cost of queueing 200 jobs is part of the figure.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (int pad = 0; pad < padCount; ++pad)
            worker.enqueueHead (pad, pads[(size_t) pad], headFrames, thresholdSeconds, 0, -1);
        for (int pad = 0; pad < padCount; ++pad)
            worker.enqueueFull (pad, pads[(size_t) pad]);
        while (headsStored < padCount)
        {
            worker.deliverResults();
            // Leaves the core to the decoding threads; the price is about a millisecond of
            // resolution in the result.
            juce::Thread::sleep (1);
        }
        // Reported before cancelAll() and the destructors, which keeps the wait for running full
        // decodes out of the time.
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
        state.counters["threads"] = worker.sharedThreadCount();
        worker.cancelAll(); // running full decodes finish; the rest never start
    }
}

// Same files, head length and threshold as the worker's jobs, but the heads are dropped instead of
// stored. The formats are registered once, outside the timed loop.
void runHeadsBaseline (benchmark::State& state, const std::vector<juce::File>& pads)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    for (auto _ : state)
        for (int pad = 0; pad < padCount; ++pad)
            if (decodeHeadSampleBuffer (formats, pads[(size_t) pad], 48000.0, headFrames, 0, -1, thresholdSeconds) == nullptr)
                std::abort();
}

// The decode lines of 200 heads per run would drown the figures.
struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
// JUCE keeps only the pointer it is given, so the logger needs static storage.
QuietLogger quiet;

void BM_HeadsBeforeFulls_Wav (benchmark::State& s) { juce::Logger::setCurrentLogger (&quiet); runHeadsBeforeFulls (s, fixture().wavPads); }
void BM_HeadsBaselineOneThread_Wav (benchmark::State& s) { juce::Logger::setCurrentLogger (&quiet); runHeadsBaseline (s, fixture().wavPads); }
void BM_HeadsBeforeFulls_Mp3 (benchmark::State& s) { juce::Logger::setCurrentLogger (&quiet); runHeadsBeforeFulls (s, fixture().mp3Pads); }
void BM_HeadsBaselineOneThread_Mp3 (benchmark::State& s) { juce::Logger::setCurrentLogger (&quiet); runHeadsBaseline (s, fixture().mp3Pads); }

BENCHMARK (BM_SetReadOnLoaderThread)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SetReadBaselineDirect)->Unit (benchmark::kMillisecond);
// Manual time is needed because the function reports its own interval through SetIterationTime().
// The baselines have no such call and are timed by the library.
BENCHMARK (BM_HeadsBeforeFulls_Wav)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_HeadsBaselineOneThread_Wav)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_HeadsBeforeFulls_Mp3)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_HeadsBaselineOneThread_Mp3)->Unit (benchmark::kMillisecond)->Iterations (3);

} // namespace

BENCHMARK_MAIN();
