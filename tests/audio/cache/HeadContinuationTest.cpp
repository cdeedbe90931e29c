// The audio after a hot-start head, read from the file while a voice plays
// the head: real files written by the test, the real decoders, and a voice
// rendered block by block as the audio thread would.
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/HeadContinuation.h"
#include "audio/engine/MixerVoice.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace tarvelo;

namespace
{
// Heads, continuations and full buffers are all decoded to this rate, so a frame number means the
// same moment in each of them.
constexpr double continuationRate = 48000.0;
constexpr VoiceTargets continuationTargets { 0, 1, -1, -1 };

// Never silent, so a gap in what a voice renders shows as zeros.
test::SampleGenerator neverSilentSine (double hz, double rate)
{
    // The values lie between 0.25 and 0.76. The 0.01 added on the second channel makes swapped
    // channels show up too.
    return [hz, rate] (int channel, juce::int64 frame)
    {
        return 0.5f + 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) frame / rate)
             + 0.01f * (float) channel;
    };
}

// Makes both the short heads and, with a very large frame count, the whole-range reference, so the
// two differ in length only.
std::unique_ptr<SampleBuffer> decodeTestHead (const juce::File& file, int frames, int trimStartMs, int trimEndMs)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    return decodeHeadSampleBuffer (formats, file, continuationRate, frames, trimStartMs, trimEndMs, 0.0);
}

// Everything the continuation makes, both channels, read as one voice would.
std::array<std::vector<float>, 2> readContinuation (HeadContinuation& continuation)
{
    // Plays the voice's part: take what is readable, copy it, then report it as consumed. Frame
    // numbers count from the start of the head, so reading begins at the head's length and not at
    // 0.
    std::array<std::vector<float>, 2> out;
    auto frame = continuation.getFirstFrame();
    test::waitUntil ([&]
    {
        const float* l = nullptr;
        const float* r = nullptr;
        // A run stops at the ring's end, so several may be needed to catch up. Zero only means
        // nothing is ready now; endsAt below tells a pause from the real end.
        for (int n; (n = continuation.readable (frame, l, r)) > 0;)
        {
            out[0].insert (out[0].end(), l, l + n);
            out[1].insert (out[1].end(), r, r + n);
            frame += n;
            // Must follow the copies, because it gives the frames up and the reading thread may
            // write over them. Without it the thread would stop at a full ring.
            continuation.consumedTo (frame);
        }
        return continuation.endsAt (frame);
    }, 60000);
    return out;
}

juce::AudioBuffer<float> renderVoice (MixerVoice& voice, int frames, int block = 256)
{
    // Cleared first, so frames the voice leaves alone read as zero.
    juce::AudioBuffer<float> mix (2, frames);
    mix.clear();
    for (int done = 0; done < frames; done += block)
        voice.render (mix, done, std::min (block, frames - done), continuationTargets);
    return mix;
}
} // namespace

TEST (HeadContinuationTest, FramesAfterTheHeadAreThoseOfOneDecodeOfTheWholeRange)
{
    struct Case
    {
        double fileRate;
        int trimStartMs, trimEndMs;
    };
    // Covers files at the device rate and files that need resampling, each with and without a
    // trim. The trim from 1500 to 7000 ms leaves 5.5 s, or 264000 frames: 9600 in the head and
    // 254400 from the continuation.
    for (const auto& c : { Case { 48000.0, 0, -1 }, Case { 48000.0, 1500, 7000 }, Case { 44100.0, 0, -1 },
                           Case { 44100.0, 1250, -1 }, Case { 32000.0, 700, 5000 } })
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz from " + juce::String (c.trimStartMs) + " ms");
        test::TempDir dir;
        const auto file = dir.file ("range.wav");
        ASSERT_TRUE (test::writeWav (file, c.fileRate, 2, (juce::int64) (9 * c.fileRate), neverSilentSine (330.0, c.fileRate),
                                     32, true));
        const int headFrames = 9600;
        auto head = decodeTestHead (file, headFrames, c.trimStartMs, c.trimEndMs);
        ASSERT_NE (head, nullptr);
        // The whole range as one head: the reference the continuation must match.
        auto whole = decodeTestHead (file, 48000 * 20, c.trimStartMs, c.trimEndMs);
        // The 20 s asked for exceed the 9 s file, so the trimmed range sets the length of the
        // reference.
        ASSERT_NE (whole, nullptr);

        // Takes the length the head really has, as an error of one frame here would shift each
        // sample compared below.
        HeadContinuation continuation ({ file, continuationRate, c.trimStartMs, c.trimEndMs, head->audio.getNumSamples() },
                                       0.5);
        const auto read = readContinuation (continuation);
        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_EQ ((int) read[(size_t) channel].size() + headFrames, whole->audio.getNumSamples());
            // For the 44100 and 32000 Hz files this also checks the join: a resampler started
            // afresh at the head's end would differ in its first frames.
            for (size_t i = 0; i < read[(size_t) channel].size(); ++i)
                ASSERT_NEAR (read[(size_t) channel][i], whole->audio.getSample (channel, headFrames + (int) i), 1.0e-6f)
                    << "channel " << channel << " frame " << i;
        }
        EXPECT_FALSE (continuation.hasFailed());
        // The end is counted from the start of the head, so it equals the whole range and not just
        // the part read here.
        EXPECT_EQ (continuation.endFrame(), whole->audio.getNumSamples());
    }
}

TEST (HeadContinuationTest, ABridgeVoicePlaysOnPastItsHeadAndHandsOverToTheFullBufferWithoutAGap)
{
    test::TempDir dir;
    const auto file = dir.file ("bed.wav");
    ASSERT_TRUE (test::writeWav (file, continuationRate, 2, (juce::int64) (6 * continuationRate), neverSilentSine (110.0, continuationRate), 32,
                                 true));
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    auto full = decodeFullSampleBuffer (formats, file, continuationRate);
    ASSERT_NE (full, nullptr);

    SampleCache cache;
    cache.setDeviceSampleRate (continuationRate);
    cache.setEpochSource ([] { return std::uint64_t { 1 }; });
    // A head of 4800 frames is 0.1 s, so nearly all of the two seconds heard below must come from
    // the file.
    ASSERT_NE (cache.storeHead (1, decodeTestHead (file, 4800, 0, -1)), nullptr);
    auto* bridge = cache.bridgeHead (1, file, 0, -1);
    ASSERT_NE (bridge, nullptr);

    MixerVoice voice;
    ASSERT_TRUE (voice.startFromBuffer (bridge, 1, 1.0f, 0, 0, false, 0, 0, -1, 0, 0, false));
    EXPECT_EQ (bridge->pinCount.load(), 1);

    // Rendered at once, the voice may outrun the reading thread: it then
    // waits in silence and goes on where it stopped, never skipping a frame.
    std::vector<float> heard;
    int silentFrames = 0;
    while (heard.size() < 48000 * 2)
    {
        const auto block = renderVoice (voice, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto v = block.getSample (0, i);
            // The source is never zero, so a zero sample can only be waiting. Leaving those out
            // makes the index in heard equal the frame in the file.
            if (v == 0.0f)
                ++silentFrames;
            else
                heard.push_back (v);
        }
        // An ended voice adds nothing to heard, so without this the loop would not finish.
        if (voice.isIdle())
            break;
    }
    ASSERT_FALSE (voice.isIdle()) << "the head alone lasts 0.1 s";
    ASSERT_GE (heard.size(), (size_t) 48000 * 2);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_NEAR (heard[i], full->audio.getSample (0, (int) i), 1.0e-6f) << "frame " << i;
    // Silence and the starved count must agree: both occur or neither does. Which one depends on
    // thread timing.
    EXPECT_EQ (silentFrames > 0, bridge->continuation->starvedBlockCount() > 0);

    // The full buffer takes over with its crossfade, sample for sample.
    auto* fullPtr = full.get();
    // Fades over 480 frames between two copies of the same audio. The match below holds only if
    // the two gains add up to one; an equal-power fade would reach about 1.41 times the level
    // halfway.
    voice.attachHandoff (fullPtr, voice.playPosition(), 480);
    // Read before rendering, which moves the play position on.
    const auto from = voice.playPosition();
    const auto after = renderVoice (voice, 4800);
    for (int i = 0; i < 4800; ++i)
        ASSERT_NEAR (after.getSample (0, i), full->audio.getSample (0, (int) from + i), 1.0e-5f) << "frame " << i;
    // 4800 frames go well past the crossfade, so the voice must have switched buffers and dropped
    // its pin on the bridge.
    EXPECT_EQ (voice.buffer, fullPtr);
    EXPECT_EQ (bridge->pinCount.load(), 0);
    voice.reset();
}

TEST (HeadContinuationTest, ABridgeWhoseFileIsGoneEndsWithItsHead)
{
    test::TempDir dir;
    const auto file = dir.file ("gone.wav");
    ASSERT_TRUE (test::writeWav (file, continuationRate, 2, (juce::int64) (4 * continuationRate), neverSilentSine (220.0, continuationRate)));
    SampleCache cache;
    cache.setDeviceSampleRate (continuationRate);
    ASSERT_NE (cache.storeHead (1, decodeTestHead (file, 2400, 0, -1)), nullptr);
    // Deleted after the head was decoded and before the bridge is made, so the head is good and
    // only the continuation finds no file.
    ASSERT_TRUE (file.deleteFile());
    auto* bridge = cache.bridgeHead (1, file, 0, -1);
    ASSERT_NE (bridge, nullptr);
    // The end frame is negative until it is known. Waiting here settles the failure before the
    // voice starts, so the result does not depend on timing.
    ASSERT_TRUE (test::waitUntil ([&] { return bridge->continuation->endFrame() >= 0; }));
    EXPECT_TRUE (bridge->continuation->hasFailed());

    MixerVoice voice;
    ASSERT_TRUE (voice.startFromBuffer (bridge, 1, 1.0f, 0, 0, false, 0, 0, -1, 0, 0, false));
    const auto out = renderVoice (voice, 4800);
    EXPECT_TRUE (voice.isIdle());
    // Frame 2399 is the last of the head and 2400 the first after it, so the head must play in
    // full and stop there.
    EXPECT_NE (out.getSample (0, 2399), 0.0f);
    EXPECT_EQ (out.getSample (0, 2400), 0.0f);
    EXPECT_EQ (bridge->pinCount.load(), 0);
}

TEST (HeadContinuationTest, TheReadingThreadStaysWithinItsRingUntilTheVoiceReads)
{
    test::TempDir dir;
    const auto file = dir.file ("long.wav");
    ASSERT_TRUE (test::writeWav (file, continuationRate, 2, (juce::int64) (20 * continuationRate), neverSilentSine (440.0, continuationRate)));
    HeadContinuation continuation ({ file, continuationRate, 0, -1, 1000 }, 0.5);
    const auto ring = continuation.ringFrames();
    // The first frame produced is number 1000, so a full ring reaches 1000 + ring, while the file
    // is far from its end.
    ASSERT_TRUE (test::waitUntil ([&] { return continuation.framesProduced() == 1000 + ring; }));
    // Nothing is read: the thread waits with a full ring.
    const float* l = nullptr;
    const float* r = nullptr;
    EXPECT_EQ (continuation.readable (999, l, r), 0) << "the head's own frames are not in the ring";
    // Frame 1000 sits at index 1000 of the ring, which leaves ring - 1000 frames before the wrap.
    // The other 1000 would come with a second call.
    EXPECT_EQ (continuation.readable (1000, l, r), ring - 1000) << "one run, up to the ring's end";
    continuation.consumedTo (1000 + 4096);
    // Giving up 4096 frames lets the thread write just as many, and no more.
    ASSERT_TRUE (test::waitUntil ([&] { return continuation.framesProduced() == 1000 + ring + 4096; }));
    EXPECT_EQ (continuation.readable (1000, l, r), 0) << "read frames are given up";
    // Still unknown, because the thread has not reached the end of the 20 s file.
    EXPECT_EQ (continuation.endFrame(), -1);
}
