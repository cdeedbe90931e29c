// The preview's own sample cache against files the tests make: eviction by
// recency with protected entries kept, rates within 1 Hz, two decoders of one
// file, a protected entry at an old rate, tags read through FFmpeg, frame
// counts against sox, and files that lie about their length.
#include "deck/PreviewSampleCache.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/SoxFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;
using Outcome = PreviewSampleCache::LoadOutcome;

namespace
{
// Bytes of a stereo float buffer of one second at 48 kHz.
constexpr std::int64_t previewCacheSecondBytes = 48000 * 2 * 4;

// The frame count is rate times seconds, so the defaults give 48,000 stereo frames, one
// previewCacheSecondBytes once decoded at 48 kHz. A failed write is reported without stopping the
// test, and the file is returned anyway.
juce::File makePreviewCacheTone (const TempDir& dir, const juce::String& name, double rate = 48000.0,
                                 double seconds = 1.0, int channels = 2)
{
    auto file = dir.file (name);
    EXPECT_TRUE (writeWav (file, rate, channels, (juce::int64) (rate * seconds), sine (440.0, rate)));
    return file;
}

// Goes in through the preload path, which leaves the entry unprotected, unlike acquire, which
// makes it the player's current one. Null means the decode gave nothing, and the outcome then says
// why. The length in seconds is dropped.
SampleBuffer* previewDecode (PreviewSampleCache& cache, const juce::File& file, Outcome* outcomeOut = nullptr)
{
    Outcome outcome;
    double seconds = 0.0;
    auto* buffer = cache.decodeForPreload (file, outcome, seconds);
    if (outcomeOut != nullptr)
        *outcomeOut = outcome;
    return buffer;
}
} // namespace

TEST (PreviewSampleCacheTest, EvictionDropsTheLeastRecentlyUsedUnprotectedEntriesFirst)
{
    TempDir dir;
    // Four files of equal length, so each entry costs the same 384,000 bytes and only recency and
    // protection decide which one goes.
    const auto a = makePreviewCacheTone (dir, "a.wav"), b = makePreviewCacheTone (dir, "b.wav"),
               c = makePreviewCacheTone (dir, "c.wav"), d = makePreviewCacheTone (dir, "d.wav");
    // Room for two one-second entries.
    PreviewSampleCache cache (previewCacheSecondBytes * 2 + 1000);

    Outcome outcome;
    double seconds = 0.0;
    ASSERT_NE (cache.acquire (a, 1, outcome, seconds), nullptr);   // a is the player's current entry
    EXPECT_NEAR (seconds, 1.0, 1e-9);
    ASSERT_NE (previewDecode (cache, b), nullptr);
    // A third entry would bring the total to 1,152,000 bytes against a budget of 769,000, so one
    // of the two before it has to go.
    ASSERT_NE (previewDecode (cache, c), nullptr);
    // a is the oldest but current: b goes instead.
    EXPECT_EQ (cache.residentPaths(), juce::StringArray (a.getFullPathName(), c.getFullPathName()));

    // Released, a is the least recently used and goes first; a lookup of c
    // made it the most recent.
    cache.releaseCurrent();
    ASSERT_NE (cache.lookupResident (c, outcome), nullptr);
    ASSERT_NE (previewDecode (cache, c), nullptr);   // a hit touches it
    ASSERT_NE (previewDecode (cache, d), nullptr);
    EXPECT_EQ (cache.residentPaths(), juce::StringArray (c.getFullPathName(), d.getFullPathName()));
    // The match is exact: the count is made of sample data alone, 48,000 frames times 2 channels
    // times 4 bytes for each of the two entries, with nothing added for tags or overviews.
    EXPECT_EQ (cache.bytesInUse(), previewCacheSecondBytes * 2);

    // A pinned entry (a voice plays it) and one the in-use predicate names stay too.
    auto* pinned = previewDecode (cache, c);
    // The pin is set by hand because no voice runs in this test. It is taken back at the end, so
    // the cache is destroyed with no entry pinned.
    pinned->pinCount = 1;
    const juce::String heldPath = d.getFullPathName();
    // The predicate holds its own copy of the path and compares paths, so it needs no pointer to
    // the buffer of d.
    cache.setInUsePredicate ([heldPath] (const SampleBuffer* buffer) { return buffer->sourcePath == heldPath; });
    ASSERT_NE (previewDecode (cache, a), nullptr);
    // With c pinned and d in use, a still goes in and the total reaches 1,152,000 bytes. The
    // budget is a target for eviction, not a limit that makes a decode fail.
    EXPECT_EQ (cache.residentPaths().size(), 3) << "nothing could be freed: the insert goes over budget";
    pinned->pinCount = 0;
}

TEST (PreviewSampleCacheTest, RatesWithinOneHertzAreTheSameAndOnlyARealChangePurges)
{
    struct Case
    {
        double a, b;
        bool same;
    };
    // The limit is inclusive: a difference of exactly 1 Hz still counts as the same rate, while 2
    // Hz does not.
    for (const auto& c : { Case { 48000.4, 48000.0, true }, Case { 48001.0, 48000.0, true },
                           Case { 48002.0, 48000.0, false }, Case { 44100.0, 48000.0, false } })
        EXPECT_EQ (PreviewSampleCache::sameRate (c.a, c.b), c.same) << c.a << " vs " << c.b;

    TempDir dir;
    const auto a = makePreviewCacheTone (dir, "a.wav");
    PreviewSampleCache cache;
    ASSERT_NE (previewDecode (cache, a), nullptr);
    cache.setSampleRate (48000.4);
    Outcome outcome;
    EXPECT_NE (cache.lookupResident (a, outcome), nullptr) << "48000.4 is read as 48000";
    // This is 2 Hz from 48000 and 1.6 Hz from 48000.4, so it is a real change whichever of the two
    // the cache compares with.
    cache.setSampleRate (48002.0);
    EXPECT_EQ (cache.lookupResident (a, outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::NotResident) << "an unprotected entry is purged by a rate change";
    EXPECT_EQ (cache.bytesInUse(), 0);

    // A rate of zero is neither refused nor ignored: it is raised to the lowest rate, 8000 Hz,
    // which keeps later length calculations from working with zero.
    cache.setSampleRate (0.0);
    EXPECT_EQ (cache.getSampleRate(), 8000.0);
}

TEST (PreviewSampleCacheTest, TwoDecodersOfOneFileInsertItOnce)
{
    TempDir dir;
    const auto a = makePreviewCacheTone (dir, "a.wav");
    PreviewSampleCache cache;

    // Both decodes finish before either inserts.
    std::mutex mutex;
    std::condition_variable bothDecoded;
    int decoded = 0;
    // The hook runs on the decoding threads, between decode and insert. Without it one thread
    // could insert before the other looked, and the second call would be a plain hit instead of a
    // race.
    cache.setDecodedHook ([&]
    {
        std::unique_lock lock (mutex);
        ++decoded;
        bothDecoded.notify_all();
        // The first thread sleeps here until the second has counted itself; the second finds the
        // condition true and goes straight on. The wait gives up only this mutex, so a cache lock
        // held across the hook that both decoders need would hang the test.
        bothDecoded.wait (lock, [&] { return decoded >= 2; });
    });

    SampleBuffer* results[2] = {};
    Outcome outcomes[2] = { Outcome::Internal, Outcome::Internal };
    std::thread first ([&] { results[0] = previewDecode (cache, a, &outcomes[0]); });
    std::thread second ([&] { results[1] = previewDecode (cache, a, &outcomes[1]); });
    // Both joins come before the results are read: the arrays are plain memory written by the
    // threads, and join is what makes those writes visible here.
    first.join();
    second.join();

    ASSERT_NE (results[0], nullptr);
    EXPECT_EQ (results[0], results[1]) << "both callers get the inserted buffer";
    // Internal is what a successful load reports, both for the thread whose buffer went in and for
    // the one that was handed the other's.
    EXPECT_EQ (outcomes[0], Outcome::Internal);
    EXPECT_EQ (outcomes[1], Outcome::Internal);
    // One second's worth, not two: the decode that lost the race leaves nothing in the count.
    EXPECT_EQ (cache.bytesInUse(), previewCacheSecondBytes);
    EXPECT_EQ (cache.residentPaths().size(), 1);
}

TEST (PreviewSampleCacheTest, AnEntryHeldAcrossARateChangeIsRateStaleUntilReleasedThenDecodedAfresh)
{
    TempDir dir;
    const auto a = makePreviewCacheTone (dir, "a.wav", 44100.0);
    PreviewSampleCache cache;
    cache.setSampleRate (44100.0);
    Outcome outcome;
    double seconds = 0.0;
    ASSERT_NE (cache.acquire (a, 1, outcome, seconds), nullptr);

    cache.setSampleRate (48000.0);   // a is current: it survives at 44100
    // The entry is still in memory, but a lookup gives null rather than audio that would play at
    // the wrong speed. RateStale sets this apart from NotResident, where there is no entry at all.
    EXPECT_EQ (cache.lookupResident (a, outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::RateStale);
    EXPECT_EQ (cache.acquire (a, 1, outcome, seconds), nullptr) << "not replaced while the player holds it";
    EXPECT_EQ (outcome, Outcome::RateStale);

    cache.releaseCurrent();
    auto* fresh = cache.acquire (a, 1, outcome, seconds);
    ASSERT_NE (fresh, nullptr) << "once released, the new decode takes its place";
    EXPECT_EQ (outcome, Outcome::Internal);
    EXPECT_EQ (fresh->sampleRate, 48000.0);
    EXPECT_EQ (fresh->audio.getNumSamples(), 48000);
    // The old entry held 44,100 frames, 352,800 bytes. Only the new 384,000 are counted, so the
    // stale buffer was replaced and not kept beside the fresh one.
    EXPECT_EQ (cache.bytesInUse(), previewCacheSecondBytes);
}

TEST (PreviewSampleCacheTest, TitleArtistAndTempoComeFromTheTagsOfEveryFormat)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const auto source = makePreviewCacheTone (dir, "source.wav", 44100.0);
    struct Case
    {
        const char* extension;
        std::vector<std::string> tags;
        double bpm;
    };
    // The tempo is read as the number at the start of the text, so "99 bpm" gives 99.0, and
    // fractions are kept. A file without a tempo tag gives 0.0, which stands for unknown.
    const std::vector<Case> cases {
        { ".mp3", { "-metadata", "TBPM=128", "-metadata", "BPM=120" }, 128.0 },   // TBPM wins over BPM
        { ".flac", { "-metadata", "BPM=121.5" }, 121.5 },
        { ".ogg", { "-metadata", "BPM=99 bpm" }, 99.0 },
        { ".m4a", {}, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto args = c.tags;
        for (const char* tag : { "title=Tëst Title", "artist=Artie" })
        {
            args.push_back ("-metadata");
            args.push_back (tag);
        }
        const auto file = dir.file (juce::String ("tagged") + c.extension);
        ASSERT_TRUE (ffmpegConvert (source, file, args)) << c.extension;
        PreviewSampleCache cache;
        auto* buffer = previewDecode (cache, file);
        ASSERT_NE (buffer, nullptr) << c.extension;
        // The literal holds UTF-8 bytes, and JUCE's plain constructor from a char pointer expects
        // ASCII, so the expected title has to be converted explicitly.
        EXPECT_EQ (buffer->title, juce::String::fromUTF8 ("Tëst Title")) << c.extension;
        EXPECT_EQ (buffer->artist, "Artie") << c.extension;
        EXPECT_DOUBLE_EQ (buffer->bpm, c.bpm) << c.extension;
    }

    // No tags: an empty title (the player shows the file name then).
    PreviewSampleCache cache;
    auto* plain = previewDecode (cache, source);
    ASSERT_NE (plain, nullptr);
    EXPECT_TRUE (plain->title.isEmpty());
    EXPECT_EQ (plain->bpm, 0.0);
}

TEST (PreviewSampleCacheTest, FramesMatchWhatSoxCountsAndResampleToTheCacheRate)
{
    TempDir dir;
    struct Case
    {
        double fileRate;
        juce::int64 frames;
        int channels;
    };
    for (const auto& c : { Case { 48000.0, 123457, 2 }, Case { 48000.0, 4096 * 3, 1 }, Case { 44100.0, 100001, 2 },
                           Case { 96000.0, 96000, 1 } })
    {
        const auto file = dir.file ("f" + juce::String (c.fileRate, 0) + "_" + juce::String (c.frames) + ".wav");
        ASSERT_TRUE (writeWav (file, c.fileRate, c.channels, c.frames, sine (1000.0, c.fileRate)));
        // Without soxi the count that was written stands in, so the resampling checks below still
        // run.
        juce::int64 frames = c.frames;
        if (haveProgram ("soxi"))
            frames = soxiFrames (file);
        ASSERT_EQ (frames, c.frames);

        PreviewSampleCache cache;
        auto* buffer = previewDecode (cache, file);
        ASSERT_NE (buffer, nullptr);
        // A fraction of a frame is rounded up: 100,001 frames at 44.1 kHz come to 108,844.63 at 48
        // kHz, so 108,845 are expected.
        const auto expected = (int) std::ceil (48000.0 * (double) frames / c.fileRate);
        EXPECT_EQ (buffer->audio.getNumSamples(), expected) << c.fileRate << " Hz, " << frames << " frames";
        EXPECT_EQ (buffer->audio.getNumChannels(), 2);
        // The length comes from the file's own frames, not the resampled ones: 108,845 / 48,000
        // would be about 8 microseconds too long in the 44.1 kHz case, far outside this tolerance.
        EXPECT_NEAR (buffer->lengthSeconds, (double) frames / c.fileRate, 1e-9);
        // A mono file plays on both sides; the tone is there after resampling.
        const int middle = expected / 2;
        EXPECT_EQ (buffer->audio.getSample (0, middle), buffer->audio.getSample (1, middle));
        // A thousand frames at 48 kHz hold about 20 periods of the 1 kHz tone, so the window is
        // sure to contain peaks. The shortest buffer has 12,288 frames, which leaves room on both
        // sides.
        EXPECT_GT (buffer->audio.getMagnitude (0, middle - 500, 1000), 0.3f);
        EXPECT_FALSE (buffer->overviewMax.empty());
        EXPECT_EQ (buffer->fineBucketFrames, 64);
    }
}

TEST (PreviewSampleCacheTest, FilesThatCannotBePreviewedGiveTheirOutcomeAndNothingElse)
{
    TempDir dir;
    const auto empty = dir.file ("empty.wav");
    ASSERT_TRUE (writeWav (empty, 48000.0, 2, 0, silence()));
    const auto garbage = dir.file ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("RIFF this is not audio at all"));

    // A header claiming far more data than the file holds: only what is
    // there is decoded.
    const auto liar = dir.file ("liar.wav");
    ASSERT_TRUE (writeWav (liar, 48000.0, 2, 1000, sine (440.0, 48000.0)));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (liar.loadFileAsData (bytes));
        auto* data = static_cast<std::uint8_t*> (bytes.getData());
        // Starts after the 12 bytes of RIFF id, size and WAVE id, and stops while there is still
        // room for a chunk id and its four-byte size.
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
            {
                // Claims 2,147,483,632 bytes where the file holds 1000 frames. The copy uses the
                // host's byte order, which matches WAV on a little-endian machine.
                const std::uint32_t claimed = 0x7ffffff0u;
                std::memcpy (data + i + 4, &claimed, 4);
                break;
            }
        ASSERT_TRUE (liar.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    PreviewSampleCache cache;
    Outcome outcome;
    EXPECT_EQ (previewDecode (cache, dir.file ("missing.wav"), &outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::Missing);
    EXPECT_EQ (previewDecode (cache, empty, &outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::DecodeFailed);
    EXPECT_EQ (previewDecode (cache, garbage, &outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::DecodeFailed);
    auto* held = previewDecode (cache, liar, &outcome);
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (held->audio.getNumSamples(), 1000);

    // One frame above the budget's worth at the cache rate is refused before
    // anything is allocated: a one-second file at a rate of the cap plus one.
    const auto second = makePreviewCacheTone (dir, "second.wav", 8000.0, 1.0, 1);
    PreviewSampleCache huge;
    huge.setSampleRate ((double) PreviewSampleCache::maxDecodeFrames + 1.0);
    CapturingLogger log;
    // The outcome is the same DecodeFailed a broken file gives; only the log line tells that the
    // length was the reason.
    EXPECT_EQ (previewDecode (huge, second, &outcome), nullptr);
    EXPECT_EQ (outcome, Outcome::DecodeFailed);
    EXPECT_EQ (huge.bytesInUse(), 0);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[preview-decode] refused reason=too-long file=second.wav"));

    EXPECT_EQ (PreviewSampleCache::outcomeText (Outcome::RateStale), "Preview unavailable at the current device sample rate.");
    EXPECT_STREQ (PreviewSampleCache::outcomeLogName (static_cast<Outcome> (9)), "internal");
}
