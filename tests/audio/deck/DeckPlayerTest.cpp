#include "audio/engine/DeckPlayer.h"

#include "support/SoxFixtures.h"
#include "support/AudioFixtures.h"
#include "support/RealTimeGuard.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr ChannelPair mainPair { 0, 1 };

// Loads `file` into `player` and waits until it is attached.
bool loadAndAttach (DeckPlayer& player, const juce::File& file, std::int64_t key)
{
    player.setStreamingEnabled (true);
    player.load (file, key);
    return waitUntil ([&] { return player.pollAttach(); });
}

// Renders one block into `out` (cleared first). A block whose frames the
// reader has not decoded yet is silent and leaves the player where it was,
// so it is rendered again until the cache holds them.
bool renderBlock (DeckPlayer& player, juce::AudioBuffer<float>& out, int frames, int timeoutMs = 60000)
{
    return waitUntil (
        [&] {
            out.clear();
            player.render (out, mainPair, frames);
            return ! player.isPublishedStarved();
        },
        timeoutMs);
}

// Rising zero crossings per second of a channel.
double frequencyOf (const std::vector<float>& samples, double rate)
{
    int first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (first < 0)
                first = (int) i;
            else
                ++crossings;
            last = (int) i;
        }
    return crossings > 0 ? crossings * rate / (double) (last - first) : 0.0;
}

float maxAbs (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (b.getSample (channel, i)));
    return peak;
}
} // namespace

// A seek from rest or while playing. From rest, a block whose target the
// reader has not decoded yet is silent and leaves the player at the target.
// While playing, every block until the jump still plays the old position (no
// silent, starved block) and the views are shown the target at once. Either
// way the first block that reaches the target plays the file from there after
// the interpolator's two samples of history, and the deck plays on in step
// with the file; a later seek past the end stops it at once.
struct DeckSeekCase
{
    const char* name;
    int fileFrames;
    double toneHz;
    double toneLevel;
    int blockFrames;
    int blocksPlayedBeforeTheSeek; // 0: the deck is at rest when it seeks
    std::int64_t target;
    bool targetIsPastTheFirstWindow; // so the first block after the seek starves
    int blocksCompared;
};

// The case's name in test names and messages.
static void PrintTo (const DeckSeekCase& row, std::ostream* out)
{
    *out << row.name;
}

class DeckPlayerSeekTest : public ::testing::TestWithParam<DeckSeekCase>
{
};

TEST_P (DeckPlayerSeekTest, TheFirstBlockAtTheTargetPlaysTheFileAfterTheInterpolatorDelay)
{
    const auto& row = GetParam();
    TempDir dir;
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, row.fileFrames, row.toneHz, row.toneLevel));
    const auto reference = soxF32 (file, dir.file ("tone.f32"));
    ASSERT_EQ (reference.size(), 2u * (size_t) row.fileFrames);
    const int delay = (int) MultiChannelResampler::latencySamples();
    ASSERT_EQ (delay, 2);

    DeckPlayer player;
    player.prepareToPlay (48000.0, row.blockFrames);
    ASSERT_TRUE (loadAndAttach (player, file, 5));
    juce::AudioBuffer<float> out (4, row.blockFrames);
    const bool playing = row.blocksPlayedBeforeTheSeek > 0;
    if (playing)
    {
        player.seek (0);
        for (int block = 0; block < row.blocksPlayedBeforeTheSeek; ++block)
            ASSERT_TRUE (renderBlock (player, out, row.blockFrames)) << block;
        ASSERT_EQ (player.getPublishedFrame(), (std::int64_t) row.blocksPlayedBeforeTheSeek * row.blockFrames);
    }

    player.seek (row.target);
    ASSERT_TRUE (player.isPlaying());
    EXPECT_EQ (player.pendingSeekFrame(), playing ? row.target : -1);
    if (playing)
    {
        EXPECT_EQ (player.getPublishedFrame(), row.target) << "the views show the target at once";
        // Blocks at the pace of the device until the jump.
        int blocksBeforeJump = 0;
        while (player.pendingSeekFrame() >= 0)
        {
            ASSERT_LT (blocksBeforeJump, 400) << "never jumped (2 s of blocks)";
            out.clear();
            player.render (out, mainPair, row.blockFrames);
            ASSERT_FALSE (player.isPublishedStarved()) << "block " << blocksBeforeJump;
            ASSERT_GT (maxAbs (out, 0, 0, row.blockFrames), 0.3f) << "silence in block " << blocksBeforeJump;
            if (player.pendingSeekFrame() >= 0)
            {
                EXPECT_EQ (player.getPublishedFrame(), row.target);
                EXPECT_EQ (player.readPlayhead().ticks, 0) << "not fresh while waiting";
                ++blocksBeforeJump;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }
        EXPECT_NE (player.readPlayhead().ticks, 0);
    }
    else
    {
        out.clear();
        player.render (out, mainPair, row.blockFrames);
        if (row.targetIsPastTheFirstWindow)
        {
            EXPECT_TRUE (player.isPublishedStarved());
        }
        if (player.isPublishedStarved())
        {
            EXPECT_EQ (player.getPublishedFrame(), row.target);
            EXPECT_TRUE (player.isPlaying());
            EXPECT_EQ (maxAbs (out, 0, 0, row.blockFrames), 0.0f);
            ASSERT_TRUE (renderBlock (player, out, row.blockFrames));
        }
    }

    // `out` holds the first block at the target; the ones after it follow.
    float worst = 0.0f;
    for (int block = 0; block < row.blocksCompared; ++block)
    {
        if (block > 0)
        {
            ASSERT_TRUE (renderBlock (player, out, row.blockFrames)) << "block " << block;
        }
        const auto first = row.target + (std::int64_t) block * row.blockFrames;
        for (int i = 0; i < row.blockFrames; ++i)
        {
            const auto n = first + i - delay;
            for (int c = 0; c < 2; ++c)
            {
                const float expected = n >= row.target ? reference[(size_t) (2 * n + c)] : 0.0f;
                worst = std::max (worst, std::abs (out.getSample (c, i) - expected));
            }
        }
        EXPECT_EQ (player.getPublishedFrame(), first + row.blockFrames) << "block " << block;
    }
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_EQ (maxAbs (out, 2, 0, row.blockFrames), 0.0f) << "only the deck's pair is touched";

    player.seek (row.fileFrames + 100000);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.pendingSeekFrame(), -1);
}

INSTANTIATE_TEST_SUITE_P (
    Seeks, DeckPlayerSeekTest,
    ::testing::Values (DeckSeekCase { "FromRestToTheStart", 96000, 997.0, 0.7, 512, 0, 0, false, 120 },
                       DeckSeekCase { "FromRestPastTheFirstWindow", 200000, 523.0, 0.6, 256, 0, 150000, true, 1 },
                       DeckSeekCase { "WhilePlaying", 400000, 523.0, 0.6, 256, 40, 300000, false, 2 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (DeckPlayerTest, FasterTempoOnASlowerDeviceConsumesMoreSourceAndRaisesThePitch)
{
    TempDir dir;
    const auto file = dir.file ("k1.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 96000, 1000.0));

    DeckPlayer player;
    player.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (loadAndAttach (player, file, 4));
    player.setTempoRatio (1.16f);
    player.seek (0);

    juce::AudioBuffer<float> out (2, 512);
    std::vector<float> left;
    std::int64_t previous = 0;
    for (int block = 0; block < 60; ++block)
    {
        ASSERT_TRUE (renderBlock (player, out, 512));
        const auto consumed = player.getPublishedFrame() - previous;
        previous = player.getPublishedFrame();
        EXPECT_NEAR ((double) consumed, 512.0 * 48000.0 / 44100.0 * 1.16, 1.0) << "block " << block;
        left.insert (left.end(), out.getReadPointer (0), out.getReadPointer (0) + 512);
    }
    EXPECT_NEAR ((double) previous / 60.0, 646.4, 0.2);
    EXPECT_NEAR (frequencyOf (left, 44100.0), 1160.0, 3.0);
}

TEST (DeckPlayerTest, GainChangeRampsOverTenMilliseconds)
{
    TempDir dir;
    const auto file = dir.file ("dc.wav");
    ASSERT_TRUE (writeWav (file, 48000.0, 2, 48000, [] (int, juce::int64) { return 0.5f; }, 32, true));

    DeckPlayer player;
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (loadAndAttach (player, file, 2));
    player.seek (0);
    juce::AudioBuffer<float> out (2, 512);
    ASSERT_TRUE (renderBlock (player, out, 512));
    EXPECT_FLOAT_EQ (out.getSample (0, 300), 0.5f);

    player.setOutputGain (0.0f);
    ASSERT_TRUE (renderBlock (player, out, 512));
    EXPECT_EQ (player.rendererForTesting().getRampLength(), 480);
    for (int i = 0; i < 512; ++i)
    {
        const float expected = 0.5f * std::max (0.0f, 1.0f - (float) (i + 1) / 480.0f);
        ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-4f) << "sample " << i;
        ASSERT_NEAR (out.getSample (1, i), expected, 1.0e-4f) << "sample " << i;
    }
    EXPECT_EQ (maxAbs (out, 0, 479, 512), 0.0f) << "silent from the 480th sample on";
}

// Unloaded, the player holds no track: a later seek (a play) plays nothing.
TEST (DeckPlayerTest, AnUnloadedPlayerPlaysNothingOnTheNextSeek)
{
    TempDir dir;
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 96000, 440.0, 0.6));
    DeckPlayer player;
    player.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (loadAndAttach (player, file, 2));
    player.seek (0);
    juce::AudioBuffer<float> out (2, 256);
    ASSERT_TRUE (renderBlock (player, out, 256));

    ASSERT_TRUE (player.unload());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.readerStatus().state, DeckReaderState::Idle);
    EXPECT_FALSE (player.pollAttach());
    player.seek (0);
    EXPECT_FALSE (player.isPlaying());
    out.clear();
    player.render (out, mainPair, 256);
    EXPECT_EQ (maxAbs (out, 0, 0, 256), 0.0f);

    // A new load plays again.
    ASSERT_TRUE (loadAndAttach (player, file, 3));
    player.seek (0);
    ASSERT_TRUE (renderBlock (player, out, 256));
    EXPECT_GT (maxAbs (out, 0, 0, 256), 0.3f);
}

TEST (DeckPlayerTest, TrackAttachedBeforeTheDeviceStartOrBeforeALargerBlockPlays)
{
    TempDir dir;
    const auto file = dir.file ("t.wav");
    ASSERT_TRUE (soxSine (file, 44100.0, 60000, 440.0));

    for (const int firstBlock : { 0, 128 })
    {
        SCOPED_TRACE (firstBlock);
        DeckPlayer player;
        if (firstBlock > 0)
            player.prepareToPlay (48000.0, firstBlock);
        ASSERT_TRUE (loadAndAttach (player, file, 11));
        // The device starts (again) with a larger block than the one at attach.
        player.prepareToPlay (48000.0, 1024);
        player.seek (0);

        juce::AudioBuffer<float> out (2, 1024);
        ASSERT_TRUE (renderBlock (player, out, 1024, 20000)) << "the deck stays silent (Buffering)";
        EXPECT_GT (maxAbs (out, 0, 0, 1024), 0.3f);
        EXPECT_NEAR ((double) player.getPublishedFrame(), 1024.0 * 44100.0 / 48000.0, 1.0);
        EXPECT_GE (player.rendererForTesting().getScratchFrames(), (int) (1024.0 * 100.0 * 44100.0 / 48000.0));
    }
}

TEST (DeckPlayerTest, EndOfTrackAndSeekPastTheEndStopAtTheLength)
{
    TempDir dir;
    const auto file = dir.file ("short.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 1000, 440.0));

    DeckPlayer player;
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (loadAndAttach (player, file, 3));
    player.seek (0);
    juce::AudioBuffer<float> out (2, 512);
    ASSERT_TRUE (renderBlock (player, out, 512));
    ASSERT_TRUE (renderBlock (player, out, 512));
    EXPECT_EQ (player.getPublishedFrame(), 1000);
    EXPECT_FALSE (player.isPublishedActive());
    EXPECT_TRUE (player.isPlaying()) << "the end leaves playing set; the next block renders nothing";

    player.seek (5000);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.rendererForTesting().getPosition(), 1000);

    // Scratching backwards from frame 0 renders nothing and stays at 0.
    player.seek (0);
    player.setJogMode (true);
    player.setJogSpeed (-3.0f);
    for (int i = 0; i < 4; ++i)
    {
        out.clear();
        player.render (out, mainPair, 512);
        EXPECT_EQ (player.getPublishedFrame(), 0);
        EXPECT_EQ (maxAbs (out, 0, 0, 512), 0.0f);
    }
}

TEST (DeckPlayerTest, RenderNeverAllocatesOrLocksInPlayScratchOrCrossfade)
{
    TempDir dir;
    const auto a = dir.file ("a.wav");
    const auto b = dir.file ("b.wav");
    ASSERT_TRUE (soxSine (a, 48000.0, 96000, 440.0));
    ASSERT_TRUE (soxSine (b, 44100.0, 96000, 880.0));

    DeckPlayer outgoing, incoming;
    for (auto* p : { &outgoing, &incoming })
        p->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (loadAndAttach (outgoing, a, 1));
    ASSERT_TRUE (loadAndAttach (incoming, b, 2));
    outgoing.seek (0);
    incoming.setOutputGain (0.0f);
    incoming.seek (0);

    juce::AudioBuffer<float> out (2, 512);
    long allocations = 0, locks = 0;
    const auto renderGuarded = [&] (DeckPlayer& p) {
        ASSERT_EQ (p.readerStatus().state, DeckReaderState::Ready);
        ScopedRealTimeGuard guard;
        p.render (out, mainPair, 512);
        allocations += guard.allocations();
        locks += guard.locks();
    };

    for (int block = 0; block < 40; ++block) // crossfade: gains move every block
    {
        const double angle = block / 40.0 * juce::MathConstants<double>::halfPi;
        outgoing.setOutputGain ((float) std::cos (angle));
        incoming.setOutputGain ((float) std::sin (angle));
        renderGuarded (outgoing);
        renderGuarded (incoming);
    }
    outgoing.setJogMode (true);
    for (const float speed : { 3.0f, 20.0f, -5.0f, -100.0f, 0.0f })
    {
        outgoing.setJogSpeed (speed);
        for (int block = 0; block < 6; ++block)
            renderGuarded (outgoing);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    (void) realTimeHooksCoverLibc();
}

// The audio thread renders without pause while the message thread seeks,
// changes gains and tempo, scratches backwards past the decoded window (so
// that the reader refills behind it), reads the playhead and loads again
// and again. Every playhead read is a position of the track; the sanitizer
// build runs this to show the handshake and the cache hand-over are sound.
TEST (DeckPlayerTest, RenderRunsAgainstTransportCallsOnAnotherThread)
{
    TempDir dir;
    const auto file = dir.file ("busy.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 200000, 330.0));

    DeckPlayer player;
    player.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (loadAndAttach (player, file, 1));
    player.seek (60000);

    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 256);
        while (! done.load())
        {
            out.clear();
            player.render (out, mainPair, 256);
            ++blocks;
            std::this_thread::yield();
        }
    });
    const auto letBlocksPass = [&] (long count) {
        const auto from = blocks.load();
        return waitUntil ([&] { return blocks.load() >= from + count; });
    };

    for (int round = 0; round < 120; ++round)
    {
        player.setOutputGain (round % 2 == 0 ? 1.0f : 0.25f);
        player.setTempoRatio (round % 3 == 0 ? 1.16f : 0.84f);
        if (round % 20 == 0)
            player.seek (30000 + round * 1000);
        if (round % 20 == 5)
        {
            player.setJogMode (true);
            player.setJogSpeed (-60.0f); // backwards, past the window's start
        }
        if (round % 20 == 12)
            player.setJogSpeed (25.0f);
        if (round % 20 == 15)
            player.setJogMode (false);
        const auto playhead = player.readPlayhead();
        EXPECT_GE (playhead.frame, 0);
        EXPECT_LE (playhead.frame, 200000);
        if (! letBlocksPass (2))
        {
            ADD_FAILURE() << "the audio thread stopped rendering";
            break;
        }
    }

    for (std::int64_t key = 10; key < 16; ++key)
        player.load (file, key);
    EXPECT_TRUE (waitUntil ([&] { return player.pollAttach(); }));
    EXPECT_EQ (player.readerStatus().sessionKey, 15);
    player.seek (0);
    EXPECT_TRUE (letBlocksPass (4));
    EXPECT_TRUE (player.stop());

    done = true;
    audio.join();
}
