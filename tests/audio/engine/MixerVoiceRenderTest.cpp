/*
 * Renders voices and compares their output frame by frame. Constant buffers make the gain visible,
 * while index buffers, whose samples hold their own frame number, make the play position visible.
 * Simple cases drive a MixerVoice directly through startFromBuffer, renderVoice and requestStop.
 * Cases that depend on commands or on other voices go through a MixerRig, whose output arrives
 * delayed by its latency. Pin counts show when a voice lets go of its buffer.
 */
#include "EngineTestSupport.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Mix channels for main left, main right, cue left and cue right; -1 means no target.
constexpr VoiceTargets stereoMain { 0, 1, -1, -1 };

// Renders a voice alone into a fresh 12-channel mix, `block` frames at a time.
juce::AudioBuffer<float> renderVoice (MixerVoice& voice, int frames, VoiceTargets targets = stereoMain,
                                      int block = 256)
{
    // The mix has to be cleared, because AudioBuffer does not zero its memory and the tests expect
    // 0 in the frames after a voice has ended.
    juce::AudioBuffer<float> mix (12, frames);
    mix.clear();
    // The last block is shortened to what is left: 8001 frames are 31 blocks of 256 and one of 65.
    // The voice keeps its position between calls, so a second renderVoice continues where the
    // first one stopped.
    for (int done = 0; done < frames; done += block)
        voice.render (mix, done, std::min (block, frames - done), targets);
    return mix;
}

std::vector<float> left (const juce::AudioBuffer<float>& mix, int channel = 0)
{
    return { mix.getReadPointer (channel), mix.getReadPointer (channel) + mix.getNumSamples() };
}

TEST (MixerVoiceRenderTest, FadesRunFrameByFrame)
{
    auto ones = makeConstantBuffer (100, 1.0f, 1.0f);
    MixerVoice voice;
    ASSERT_TRUE (voice.startFromBuffer (ones.get(), 1, 1.0f, 4, 4, false, 0, 0, -1, 0, 0, false));
    // With a fade of 4 frames, frame n has gain n / 4: the first is silent and the fifth is at
    // full level.
    EXPECT_THAT (left (renderVoice (voice, 6)), testing::ElementsAre (0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f));

    voice.requestStop();
    EXPECT_EQ (voice.state.load(), MixerVoice::stopping);
    // The fade-out mirrors this. The first frame after the stop is still at full level, and the
    // voice becomes idle and drops its pin during the render that reaches 0.
    EXPECT_THAT (left (renderVoice (voice, 6)), testing::ElementsAre (1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f));
    EXPECT_TRUE (voice.isIdle());
    EXPECT_EQ (ones->pinCount.load(), 0);

    // Without a fade-out a stop frees the voice at once.
    ASSERT_TRUE (voice.startFromBuffer (ones.get(), 1, 0.5f, 0, 0, false, 0, 0, -1, 0, 0, false));
    EXPECT_EQ (ones->pinCount.load(), 1);
    // No render follows here: with a fade-out of 0 frames, requestStop itself frees the voice and
    // releases the pin.
    voice.requestStop();
    EXPECT_TRUE (voice.isIdle());
    EXPECT_EQ (ones->pinCount.load(), 0);
}

TEST (MixerVoiceRenderTest, LoopWrapsToTrimStartWithoutGapAndAStoppingVoiceEndsInstead)
{
    auto index = makeIndexBuffer (6000);
    MixerVoice voice;
    ASSERT_TRUE (voice.startFromBuffer (index.get(), 1, 1.0f, 0, 100000, true, 0, 1000, 5000, 0, 0, false));
    // The trim end is exclusive, so one pass is the 4000 frames 1000 to 4999. Frame 3999 reads
    // 4999 and frame 4000 reads 1000 again. Two passes fill 8000 frames, and the extra one leaves
    // the voice at position 1001.
    const auto out = left (renderVoice (voice, 8001));
    for (int i = 0; i < 8001; ++i)
        ASSERT_EQ (out[(size_t) i], (float) (1000 + i % 4000)) << "frame " << i;

    // Stopped (with a long fade) inside its loop: it plays to 4999 and ends.
    voice.requestStop();
    const auto tail = left (renderVoice (voice, 4100));
    // From 1001 the voice has 3999 frames left, so index 3998 is file frame 4999. The fade of
    // 100000 frames has come down to about 0.96 by then, which the tolerance of 0.05 allows. Index
    // 3999 is silent because a stopping voice does not wrap.
    EXPECT_GT (tail[3998], 0.0f);
    EXPECT_NEAR (tail[3998] / (float) 4999, 1.0f, 0.05f);
    EXPECT_EQ (tail[3999], 0.0f);
    EXPECT_TRUE (voice.isIdle());
}

TEST (MixerVoiceRenderTest, TrimEndBeyondTheBufferOrNegativePlaysToItsEnd)
{
    for (std::int64_t trimEnd : { (std::int64_t) -1, (std::int64_t) 999999 })
    {
        SCOPED_TRACE (trimEnd);
        auto index = makeIndexBuffer (300);
        MixerVoice voice;
        ASSERT_TRUE (voice.startFromBuffer (index.get(), 1, 1.0f, 0, 0, false, 0, 10, trimEnd, 0, 0, false));
        // The voice stores the trim end as given. The limit to the buffer's length applies while
        // rendering: 300 frames from 10 on give 290, the last reading 299.
        EXPECT_EQ (voice.trimEnd, trimEnd);
        const auto out = left (renderVoice (voice, 400));
        EXPECT_EQ (out[0], 10.0f);
        EXPECT_EQ (out[289], 299.0f);
        EXPECT_EQ (out[290], 0.0f);
        EXPECT_TRUE (voice.isIdle());
    }
}

TEST (MixerVoiceRenderTest, ChannelsLandOnTheirTargets)
{
    struct Case
    {
        const char* what;
        int channels;           // of the source buffer
        VoiceTargets targets;
        std::vector<float> expected; // mix channels 0..3 at frame 0
    };
    // Source frame: left 0.8, right 0.2 (mono buffer: 0.8).
    const Case cases[] = {
        { "stereo main pair", 2, { 0, 1, -1, -1 }, { 0.8f, 0.2f, 0.0f, 0.0f } },
        { "main pair on one channel takes the mono mix", 2, { 0, 0, -1, -1 }, { 0.5f, 0.0f, 0.0f, 0.0f } },
        { "only a main left takes the mono mix", 2, { 0, -1, -1, -1 }, { 0.5f, 0.0f, 0.0f, 0.0f } },
        { "main and cue pairs", 2, { 0, 1, 2, 3 }, { 0.8f, 0.2f, 0.8f, 0.2f } },
        { "mono cue pair", 2, { 0, 1, 2, 2 }, { 0.8f, 0.2f, 0.5f, 0.0f } },
        { "mono buffer feeds both sides", 1, { 0, 1, -1, -1 }, { 0.8f, 0.8f, 0.0f, 0.0f } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        auto b = makeConstantBuffer (16, 0.8f, 0.2f);
        // Keeps the existing content while dropping to one channel, so the mono buffer holds the
        // left value 0.8. Where two channels share one target, the expected value is their
        // average, (0.8 + 0.2) / 2 = 0.5.
        if (k.channels == 1)
            b->audio.setSize (1, 16, true);
        MixerVoice voice;
        ASSERT_TRUE (voice.startFromBuffer (b.get(), 1, 1.0f, 0, 0, false, 0, 0, -1, 0, 0, false));
        const auto mix = renderVoice (voice, 4, k.targets);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_FLOAT_EQ (mix.getSample (ch, 2), k.expected[(size_t) ch]) << "channel " << ch;
    }
}

// A head buffer holding file frames [headStart, headStart + frames) of `full`.
std::unique_ptr<SampleBuffer> makeHead (const SampleBuffer& full, int headStart, int frames)
{
    // The samples are copied, so the head does not depend on the full buffer's lifetime. The
    // source needs two channels and at least headStart + frames frames.
    auto head = std::make_unique<SampleBuffer>();
    head->sampleRate = full.sampleRate;
    head->audio.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        head->audio.copyFrom (ch, 0, full.audio, ch, headStart, frames);
    head->isHead = true;
    head->headFrames = frames;
    head->headStartFrame = headStart;
    return head;
}

TEST (MixerVoiceRenderTest, HandoverFromAHeadIsSampleContinuous)
{
    auto full = makeIndexBuffer (200000);
    auto head = makeHead (*full, 48000, 9600);
    MixerVoice voice;
    ASSERT_TRUE (voice.startFromBuffer (head.get(), 1, 1.0f, 0, 0, false, 0, 0, -1, 0, 0, false));
    renderVoice (voice, 1000);
    // The trim start of 0 counts from the head's own start, while playPosition() counts in file
    // frames: 48000 + 1000 = 49000. That lets the full buffer join at the same file frame.
    voice.attachHandoff (full.get(), voice.playPosition(), 480);
    // During the crossfade both buffers supply the same sample, so the value stays 49000 + i as
    // long as the two gains add up to 1. The tolerance covers float rounding.
    const auto out = left (renderVoice (voice, 2000));

    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR (out[(size_t) i], (float) (49000 + i), 0.05f) << "frame " << i;
    EXPECT_EQ (voice.buffer, full.get());
    EXPECT_EQ (voice.handoffState, MixerVoice::noHandoff);
    EXPECT_EQ (voice.playPosition(), 51000);
    // The head is released once the crossfade is over, and the one pin left belongs to the buffer
    // now playing.
    EXPECT_EQ (head->pinCount.load(), 0);
    EXPECT_EQ (full->pinCount.load(), 1);

    // A head whose range runs out before the crossfade ends switches at once.
    MixerVoice late;
    auto shortHead = makeHead (*full, 48000, 100);
    ASSERT_TRUE (late.startFromBuffer (shortHead.get(), 2, 1.0f, 0, 0, false, 0, 0, -1, 0, 0, false));
    renderVoice (late, 90);
    // Ten frames of the head remain, far fewer than the 480 of the crossfade. Output has to go on
    // at file frame 48100 from the full buffer, without a gap.
    late.attachHandoff (full.get(), late.playPosition(), 480);
    const auto tail = left (renderVoice (late, 50));
    for (int i = 0; i < 50; ++i)
        ASSERT_NEAR (tail[(size_t) i], (float) (48090 + i), 0.05f) << "frame " << i;
    EXPECT_EQ (late.buffer, full.get());
}

TEST (MixerVoiceRenderTest, LoopingTrimmedPadStartedFromItsHeadWrapsToItsTrimStartAfterTheHandover)
{
    // A 6 s file; the pad plays 1000..5000 ms. Its head holds the first
    // 500 ms of the pad; the trigger counts the trim end in file frames.
    auto full = makeIndexBuffer (288000, 48000.0, 2, indexScale);
    auto head = makeHead (*full, 48000, 24000);
    auto rig = std::make_unique<MixerRig> (2);

    auto c = trigger (1, head.get());
    // The two trims count from different origins: the start from the head's first frame, which is
    // file frame 48000, and the end from the start of the file, 5000 ms x 48 = 240000.
    c.trimStartFrame = 0;
    c.trimEndFrame = 240000;
    rig->post (c);
    rig->render (4800);
    // A handoff addresses one run by slot and generation, so the generation is read only after the
    // render that started the voice.
    auto handoff = voiceCommand (postHandoffCommand, 0, rig->voice (0).generation.load());
    handoff.buffer = full.get();
    handoff.crossfadeFrames = 480;
    rig->post (handoff);
    auto looping = command (setCartLoopingCommand, 1);
    looping.loop = 1;
    rig->post (looping);

    // The voice stands at 52800 and reaches the trim end after 187200 frames. The remaining 62800
    // are less than one pass of 192000, so exactly one wrap is expected.
    const auto scaled = rig->renderLong (250000, 512)[0];
    int wraps = 0;
    for (size_t i = 0; i < scaled.size(); ++i)
    {
        const float frame = scaled[i] / indexScale;
        ASSERT_GE (frame, 47999.5f) << "frame " << i << " replays the trimmed intro";
        ASSERT_LT (frame, 240000.0f) << "frame " << i << " passes the trim end";
        if (i > 0 && scaled[i] < scaled[i - 1])
        {
            ++wraps;
            EXPECT_NEAR (scaled[i - 1] / indexScale, 239999.0f, 0.5f);
            // The wrap goes to file frame 48000, the head's start. A trim start of 0 taken as a
            // file frame would land in the intro instead.
            EXPECT_NEAR (frame, 48000.0f, 0.5f);
        }
    }
    EXPECT_EQ (wraps, 1);
    EXPECT_EQ (head->pinCount.load(), 0);
}

TEST (MixerVoiceRenderTest, DuckedVoiceFallsToAQuarterAndRisesWhenTheDuckerStops)
{
    auto halves = makeConstantBuffer (96000, 0.5f, 0.5f);
    auto rig = std::make_unique<MixerRig> (8);
    auto ducked = trigger (1, halves.get());
    ducked.role = 2;
    auto ducker = trigger (2, halves.get());
    ducker.role = 1;
    ducker.outputBus = matrix1Bus;
    // The long fade keeps the ducker sounding during the whole rise measured below, so the rise
    // comes from the stop and not from the ducker falling silent.
    ducker.fadeOutFrames = 48000;
    rig->post (ducked);
    rig->post (ducker);

    // Levels of a half-scale source, read through the output stage's delay.
    const auto all = rig->renderAligned (4800);
    const auto& down = all[0];
    // The gain falls by 1/4800 per frame, starting with the first one. The drop from 1 to 0.25
    // takes 0.75 x 4800 = 3600 frames, which puts its end at index 3599.
    EXPECT_NEAR (down[0], 0.5f * (1.0f - 1.0f / 4800.0f), 1e-6f);
    EXPECT_GT (down[3500], 0.5f * 0.26f);
    EXPECT_NEAR (down[3599], 0.5f * 0.25f, 1e-4f);
    EXPECT_EQ (down[3700], 0.5f * 0.25f);
    EXPECT_EQ (down.back(), 0.5f * 0.25f);
    EXPECT_EQ (all[4][3700], 0.5f) << "the ducking voice itself keeps its level";

    // A fading-out ducker ducks no more: the rise starts in the block that
    // executes the stop.
    rig->post (command (stopCartCommand, 2));
    const auto up = rig->renderLong (12000)[0];
    const auto delay = (size_t) rig->latency();
    // The rise is three times slower, 1/14400 per frame: 0.75 x 14400 = 10800 frames, complete at
    // index 10799 past the delay.
    EXPECT_NEAR (up[delay], 0.5f * (0.25f + 1.0f / 14400.0f), 1e-6f);
    EXPECT_NEAR (up[delay + 10799], 0.5f, 1e-3f);
    EXPECT_EQ (up.back(), 0.5f);
}

} // namespace
} // namespace tarvelo
