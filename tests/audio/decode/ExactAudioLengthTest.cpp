#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/MediaFoundationAudioFormat.h"

#include "ByteFixtures.h"
#include "ShapeOnlyReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// 10 MPEG-1 Layer III frames at 44.1 kHz (417 bytes each), `tail` bytes after them.
Bytes mp3Bytes (int frames, size_t tail = 0)
{
    Bytes out;
    for (int i = 0; i < frames; ++i)
    {
        // At 128 kbit/s and 44.1 kHz an unpadded frame is 417 bytes and holds 1152 samples, so ten
        // of them are 4170 bytes and 11520 samples.
        Bytes f { 0xFF, 0xFB, 0x90, 0x44 };
        f.resize (417, 0);
        append (out, f);
    }
    // Even one byte that belongs to no frame keeps the walk from being exact, which is how the
    // tests make a damaged file.
    out.resize (out.size() + tail, 0x00);
    return out;
}

// A decoder stand-in installed for one test; puts the real one back after.
struct ScopedDecoder
{
    explicit ScopedDecoder (ExactLengthDecoder d) { setExactLengthDecoder (d); }
    // Runs also when a failed ASSERT leaves the test early. It restores the real decoder, not the
    // one installed before, so these objects must not be nested.
    ~ScopedDecoder() { setExactLengthDecoder (&measureLengthWithMediaFoundation); }
};

// Atomic because the decoder may be called from several threads; tests that read it set it to 0
// first.
std::atomic<int> slowDecoderCalls { 0 };
std::int64_t slowDecoder (const juce::File&, double& rate, const DecodeStopPredicate&)
{
    ++slowDecoderCalls;
    // Long enough for the threads of the shared-file test to overlap, so a second measurement
    // would show in the call count.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    rate = 44100.0;
    return 99999;
}

std::int64_t growingDecoder (const juce::File& file, double& rate, const DecodeStopPredicate&)
{
    // Changes the size while the measurement is under way, so the file no longer matches what it
    // was at the start.
    file.appendText ("more bytes");
    rate = 44100.0;
    return 4242;
}
} // namespace

TEST (ExactAudioLengthTest, NonMp3TakesTheReadersLength)
{
    // The paths below do not exist: for names other than .mp3 the reader's length is taken without
    // needing the file. Status 0 means that the length is settled.
    const ShapeOnlyReader reader (2, 16, 48000.0, 123456);
    EXPECT_EQ (exactLengthInSamples (juce::File ("/nowhere/a.wav"), reader), 123456);
    const auto r = resolveExactLengthForReader (juce::File ("/nowhere/a.flac"), reader);
    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (r.frames, 123456);
}

// A clean walk wins; otherwise the table, then the probe cache, then the
// reader's own length.
TEST (ExactAudioLengthTest, Mp3FallsBackFromWalkToTableToProbeCache)
{
    TempDir dir;
    const auto clean = dir.file ("clean.mp3");
    const auto damaged = dir.file ("damaged.mp3");
    ASSERT_TRUE (writeBytes (clean, mp3Bytes (10)));
    ASSERT_TRUE (writeBytes (damaged, mp3Bytes (10, 1)));
    const ShapeOnlyReader reader (2, 16, 44100.0, 777);
    clearExactLengthCache();

    // Ten frames of 1152 samples; the reader's 777 is overruled because the walk is clean and the
    // rates agree.
    EXPECT_EQ (exactLengthInSamples (clean, reader), 11520);
    EXPECT_EQ (resolveExactLengthForReader (clean, reader).frames, 11520);
    EXPECT_EQ (exactLengthInSamples (clean, ShapeOnlyReader (2, 16, 48000.0, 777)), 777) << "walk rate differs from the reader's";

    // With no clean walk and nothing remembered, the reader's own length is all that is left.
    // Status 2 marks a length the walk could not settle.
    EXPECT_EQ (exactLengthInSamples (damaged, reader), 777);
    EXPECT_EQ (resolveExactLengthForReader (damaged, reader).status, 2);

    {
        ScopedDecoder decoder (&growingDecoder); // would change the file: not consulted here
        rememberExactLength (damaged.getFullPathName(), { 5000, 44100.0 });
        EXPECT_EQ (exactLengthInSamples (damaged, reader), 5000);
        // Still 10 * 417 + 1 bytes; the installed decoder would have added ten more had it been
        // called.
        EXPECT_EQ (damaged.getSize(), 4171);
        // The table comes before the probe cache, so its 5000 must go before the measured length
        // can show through.
        forgetExactLength (damaged.getFullPathName());
    }

    double unused = 0.0;
    const auto measured = measureLengthWithMediaFoundation (damaged, unused);
    EXPECT_EQ (probeExactLengthWithDecoder (damaged, 44100.0), measured);
    // The real decoder may give no count for these empty frames, and then there is nothing cached
    // to compare.
    if (measured > 0)
    {
        EXPECT_EQ (exactLengthInSamples (damaged, reader), measured);
    }
    EXPECT_EQ (resolveExactLengthForReader (damaged, reader).status, 2) << "the resolution never consults the caches";
}

TEST (ExactAudioLengthTest, TableKeysOnTheExactPathAndRate)
{
    clearExactLengthCache();
    rememberExactLength ("/media/Show/Intro.mp3", { 1000, 44100.0 });
    EXPECT_EQ (lookupKnownExactLength ("/media/Show/Intro.mp3", 44100.0), 1000);
    EXPECT_EQ (lookupKnownExactLength ("/media/show/intro.mp3", 44100.0), 0) << "case-distinct paths are distinct files";
    EXPECT_EQ (lookupKnownExactLength ("/media/Show/Intro.mp3", 48000.0), 0);
    // A rate of 0 matches an entry of any rate, and the next lookup shows that tiny rounding
    // differences in the rate are tolerated.
    EXPECT_EQ (lookupKnownExactLength ("/media/Show/Intro.mp3", 0.0), 1000);
    EXPECT_EQ (lookupKnownExactLength ("/media/Show/Intro.mp3", 44100.0000005), 1000);

    rememberExactLength ("/media/bad.mp3", { 0, 44100.0 });
    rememberExactLength ("/media/bad.mp3", { 10, std::nan ("") });
    rememberExactLength ("", { 10, 44100.0 });
    // Asked with rate 0, which would find an entry of any rate, so the 0 shows that neither the
    // zero length nor the NaN rate was stored.
    EXPECT_EQ (lookupKnownExactLength ("/media/bad.mp3", 0.0), 0);

    // Seeding follows the same rule as remembering: the row with a negative length is dropped, not
    // stored.
    seedExactLengthCache ({ { "/a.mp3", 1, 8000.0 }, { "/a.mp3", 2, 8000.0 }, { "/b.mp3", -5, 8000.0 }, { "", 3, 8000.0 } });
    EXPECT_EQ (lookupKnownExactLength ("/a.mp3", 0.0), 2) << "a later row overwrites an earlier one";
    EXPECT_EQ (lookupKnownExactLength ("/b.mp3", 0.0), 0);
    EXPECT_EQ (lookupKnownExactLength ("/media/Show/Intro.mp3", 0.0), 0) << "seeding replaces the table";
    clearExactLengthCache();
    EXPECT_EQ (lookupKnownExactLength ("/a.mp3", 0.0), 0);
}

TEST (ExactAudioLengthTest, ProbeCacheIsValidWhileTheFileIsUnchanged)
{
    TempDir dir;
    const auto file = dir.file ("x.mp3");
    ASSERT_TRUE (writeBytes (file, mp3Bytes (10, 3)));
    ScopedDecoder decoder (&slowDecoder);
    slowDecoderCalls = 0;

    EXPECT_EQ (lookupProbedExactLength (file, 44100.0), 0);
    EXPECT_EQ (probeExactLengthWithDecoder (file, 44100.0), 99999);
    EXPECT_EQ (lookupProbedExactLength (file, 44100.0), 99999);
    EXPECT_EQ (lookupProbedExactLength (file, 0.0), 99999);
    EXPECT_EQ (lookupProbedExactLength (file, 48000.0), 0);
    // One call for the probe and all the lookups: a lookup reads the cache and never starts a
    // measurement.
    EXPECT_EQ (slowDecoderCalls, 1);
    EXPECT_EQ (probeExactLengthWithDecoder (file, 48000.0), 0) << "measured at another rate";

    // One more frame makes the file 4590 bytes instead of 4173, so the remembered length no longer
    // applies.
    ASSERT_TRUE (writeBytes (file, mp3Bytes (11, 3))); // rewritten
    EXPECT_EQ (lookupProbedExactLength (file, 44100.0), 0);
    EXPECT_EQ (lookupProbedExactLength (dir.file ("missing.mp3"), 0.0), 0);
}

TEST (ExactAudioLengthTest, OneMeasurementPerPathAtATime)
{
    TempDir dir;
    const auto file = dir.file ("shared.mp3");
    ASSERT_TRUE (writeBytes (file, mp3Bytes (5, 1)));
    ScopedDecoder decoder (&slowDecoder);
    slowDecoderCalls = 0;

    std::int64_t results[4] {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, and the joins come before the results are read. Threads
    // that find a measurement running wait for it and take its result, so all four get 99999 from
    // one call.
    for (auto& r : results)
        threads.emplace_back ([&r, file] { r = probeExactLengthWithDecoder (file, 44100.0); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (slowDecoderCalls, 1);
    for (auto r : results)
        EXPECT_EQ (r, 99999);
}

TEST (ExactAudioLengthTest, AFileThatChangesDuringMeasurementIsNotCached)
{
    TempDir dir;
    const auto file = dir.file ("growing.mp3");
    ASSERT_TRUE (writeBytes (file, mp3Bytes (5, 1)));
    ScopedDecoder decoder (&growingDecoder);
    // The decoder did answer 4242, but that count may describe neither the old file nor the new
    // one, so the probe returns 0 and keeps nothing.
    EXPECT_EQ (probeExactLengthWithDecoder (file, 0.0), 0);
    EXPECT_EQ (lookupProbedExactLength (file, 0.0), 0);

    // Without a decoder the probe also answers 0; the scoped object still puts the real one back
    // at the end.
    setExactLengthDecoder (nullptr);
    EXPECT_EQ (probeExactLengthWithDecoder (file, 0.0), 0);
}

TEST (ExactAudioLengthTest, Mp3Over256MiBKeepsTheReadersLength)
{
    TempDir dir;
    const auto file = dir.file ("huge.mp3");
    ASSERT_TRUE (writeBytes (file, mp3Bytes (20)));
    // Grows the file to 300 MiB without writing data, past the size up to which MP3 files are
    // walked.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 300ll << 20), 0);
    // A remembered length that must be ignored: above the size limit even the table is passed over
    // for the reader's length.
    rememberExactLength (file.getFullPathName(), { 5, 44100.0 });
    const ShapeOnlyReader reader (2, 16, 44100.0, 31337);
    EXPECT_EQ (exactLengthInSamples (file, reader), 31337);
    const auto r = resolveExactLengthForReader (file, reader);
    // Status 1 sets a file over the limit apart from a damaged one (2), and its frame count of 0
    // is not a length.
    EXPECT_EQ (r.status, 1);
    EXPECT_EQ (r.frames, 0);
    clearExactLengthCache();
}
