// The preview voice: requests written by the player, applied at the next
// block, state published back.
#include "EngineTestSupport.h"

#include "audio/engine/PreviewMixer.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// A preview mixer at 48 kHz rendering into a stereo buffer of its own.
struct PreviewRig
{
    PreviewRig() { preview.setSampleRate (48000.0); }

    // One block; returns the left channel.
    std::vector<float> render (int frames, int left = 0, int right = 1)
    {
        out.setSize (2, frames, false, false, true);
        out.clear();
        preview.render (out, left, right, frames);
        return { out.getReadPointer (0), out.getReadPointer (0) + frames };
    }

    std::unique_ptr<SampleBuffer> buffer = makeIndexBuffer (48000);   // outlives the voice
    PreviewMixer preview;
    juce::AudioBuffer<float> out;
};

TEST (PreviewMixerTest, PauseSeekAndPlayResumeWhereTheyShould)
{
    PreviewRig r;
    r.preview.requestPlay();
    r.render (64);
    EXPECT_FALSE (r.preview.playRequested.load()) << "play without a buffer is consumed";
    EXPECT_FALSE (r.preview.isPlaying.load());

    r.preview.requestLoad (r.buffer.get());
    r.render (64);
    EXPECT_EQ (r.preview.bufferFrames.load(), 48000);
    EXPECT_EQ (r.preview.currentBuffer.load(), r.buffer.get());
    EXPECT_EQ (r.preview.bufferSwapSequence.load(), 2) << "odd only while swapping";
    EXPECT_FALSE (r.preview.isPlaying.load()) << "loaded and idle";

    r.preview.requestPlay();
    auto out = r.render (1000);
    EXPECT_EQ (out[999], 999.0f);
    EXPECT_TRUE (r.preview.isPlaying.load());

    // Pause: a 20 ms fade, then idle at the frame where the pause came.
    r.preview.requestPause();
    out = r.render (2000);
    EXPECT_EQ (out[0], 1000.0f);
    EXPECT_FLOAT_EQ (out[1], 1001.0f * 959.0f / 960.0f);
    EXPECT_EQ (out[960], 0.0f);
    EXPECT_FALSE (r.preview.isPlaying.load());
    EXPECT_EQ (r.preview.position.load(), 1000);

    r.preview.requestPlay();
    EXPECT_EQ (r.render (10)[0], 1000.0f) << "play resumes at the paused frame";

    // Pause, seek, play: from the seek frame.
    r.preview.requestPause();
    r.render (2000);
    r.preview.requestSeek (30000);
    r.render (10);
    EXPECT_EQ (r.preview.position.load(), 30000);
    EXPECT_EQ (r.preview.seekSerialApplied.load(), r.preview.seekSerial.load());
    r.preview.requestPlay();
    EXPECT_EQ (r.render (10)[0], 30000.0f);

    // A seek while playing keeps playing; one past the end lands on the last frame.
    r.preview.requestSeek (5000);
    EXPECT_EQ (r.render (10)[0], 5000.0f);
    EXPECT_TRUE (r.preview.isPlaying.load());
    r.preview.requestSeek (999999);
    EXPECT_EQ (r.render (1)[0], 47999.0f);

    // Gain ramps over 10 ms.
    r.preview.requestSeek (0);
    r.render (10);
    r.preview.setGain (0.5f);
    out = r.render (1000);
    EXPECT_GT (out[400], 0.5f * 410.0f);
    EXPECT_EQ (out[600], 0.5f * 610.0f);
    r.preview.setGain (7.0f);
    EXPECT_EQ (r.preview.gain.load(), 2.0f);
}

TEST (PreviewMixerTest, OnlyANaturalEndCountsAsFinishedAndItIsSeenOnce)
{
    struct Case
    {
        const char* what;
        void (PreviewMixer::*request)() noexcept;
        bool finished;
        std::int64_t position;
    };
    const Case cases[] = {
        { "ran to its end", nullptr, true, 0 },
        { "stopped", &PreviewMixer::requestStop, false, 0 },
        { "paused", &PreviewMixer::requestPause, false, 1000 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PreviewRig r;
        r.buffer = makeIndexBuffer (3000);
        r.preview.requestLoad (r.buffer.get());
        r.preview.requestPlay();
        r.render (1000);
        if (k.request != nullptr)
            (r.preview.*k.request)();
        r.render (4000);
        EXPECT_FALSE (r.preview.isPlaying.load());
        EXPECT_EQ (r.preview.position.load(), k.position);
        EXPECT_EQ (r.preview.takeFinished(), k.finished);
        EXPECT_FALSE (r.preview.takeFinished()) << "taken once";
        EXPECT_EQ (r.buffer->pinCount.load(), 0);
    }
}

TEST (PreviewMixerTest, RendersOnlyIntoChannelsThatExist)
{
    struct Case
    {
        const char* what;
        int left, right;
        float outLeft, outRight;
    };
    // A buffer of 0.6 on the left and 0.2 on the right; its mono mix is 0.4.
    const Case cases[] = {
        { "a stereo pair", 0, 1, 0.6f, 0.2f },
        { "equal indices: the left one, with the mono mix", 1, 1, 0.0f, 0.4f },
        { "a right index outside the buffer: the mono mix on the left", 0, 5, 0.4f, 0.0f },
        { "no pair: the voice advances unheard", -1, -1, 0.0f, 0.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        PreviewRig r;
        r.buffer = makeConstantBuffer (4800, 0.6f, 0.2f);
        r.preview.requestLoad (r.buffer.get());
        r.preview.requestPlay();
        EXPECT_FLOAT_EQ (r.render (200, k.left, k.right)[100], k.outLeft);
        EXPECT_FLOAT_EQ (r.out.getSample (1, 100), k.outRight);
        EXPECT_EQ (r.preview.position.load(), 200);
    }
}

TEST (PreviewMixerTest, ANewLoadResetsThePlayingVoiceAndThePausedPosition)
{
    auto second = makeIndexBuffer (4800);  // declared first: it must outlive the voice
    PreviewRig r;
    r.preview.requestLoad (r.buffer.get());
    r.preview.requestSeek (2000);           // while loaded and idle: a paused position
    r.render (10);
    EXPECT_EQ (r.preview.position.load(), 2000);

    r.preview.requestPlay();
    r.render (100);
    EXPECT_EQ (r.buffer->pinCount.load(), 1);
    r.preview.requestLoad (second.get());
    r.render (10);
    EXPECT_FALSE (r.preview.isPlaying.load());
    EXPECT_EQ (r.buffer->pinCount.load(), 0);
    EXPECT_EQ (r.preview.position.load(), 0);
    EXPECT_EQ (r.preview.bufferFrames.load(), 4800);
    EXPECT_EQ (r.preview.bufferSwapSequence.load(), 4);

    r.preview.requestPlay();
    EXPECT_EQ (r.render (10)[0], 0.0f) << "from the top";
    EXPECT_FALSE (r.preview.takeFinished());

    // A seek without a buffer is dropped and not reported as applied.
    PreviewRig empty;
    empty.preview.requestSeek (10);
    empty.render (10);
    EXPECT_EQ (empty.preview.seekRequestFrame.load(), -1);
    EXPECT_EQ (empty.preview.seekSerialApplied.load(), 0);
}

} // namespace
} // namespace tarvelo
