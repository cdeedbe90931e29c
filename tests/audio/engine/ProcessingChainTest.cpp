// The output processing: preset records, the output gain on Master's cue
// pads, the leveler and compressor on Master, and the limiter and soft
// clipper on every bus.
#include "EngineTestSupport.h"

#include "audio/engine/OutputProcessing.h"
#include "audio/engine/ProcessingConfig.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// These tests check the output stages by driving the processors directly and by rendering cue pads
// through a whole mixer. The direct tests feed constant levels, so the result a stage should
// settle at can be worked out by hand from its threshold, ratio, target or ceiling. The rendered
// tests allow for the limiter's delay before they read a sample. Processors keep their gain,
// envelope and delay line from one block to the next, so the order of the blocks within a test
// matters. Results that must be untouched or bit-identical are compared with EXPECT_EQ, and
// computed ones within a tolerance.
float dbOf (float linear) { return 20.0f * std::log10 (linear); }

// Each table row is a whole expected record, so a change to a preset has to be made here too.
// Preset 7 differs from preset 0 in two fields: the gain stage is on and its target is -12.
TEST (ProcessingChainTest, PresetRecordsMapTheAutomaticGainOntoTheLeveler)
{
    struct Case
    {
        int preset;
        float outputGainDb;
        bool compressor;
        float threshold, ratio, knee, attack, release, makeup;
        bool leveler;
        float target, attackMs, releaseMs;
        bool gainStage;
        float targetLufs;
    };
    // Given by its bits (about 6.646), because the comparison below is exact and a rounded decimal
    // could miss by the last bit.
    const float partyMakeup = std::bit_cast<float> (std::uint32_t { 0x40D4AD4A });
    const Case cases[] = {
        { 0, 0, false, -18, 1, 0, 10, 200, 0, false, -18, 10000, 200000, false, 0 },
        { 1, 0, true, -12, 2, 2, 5, 1000, 2.52f, true, -18, 10000, 200000, false, -12 },
        { 2, 3, true, -12, 2, 2, 5, 1000, 4.2f, true, -15, 10000, 200000, false, -12 },
        { 3, 3, true, -15, 2.6f, 3, 5, 1000, partyMakeup, true, -15, 10000, 200000, false, -12 },
        { 4, 6, true, -9, 9, 3, 1, 100, 3.6f, true, -12, 5000, 35000, false, -12 },
        { 5, 6, true, -6, 6, 18, 1, 300, 3.75f, true, -12, 10000, 120000, false, -12 },
        { 7, 0, false, -18, 1, 0, 10, 200, 0, false, -18, 10000, 200000, true, -12 },   // any other number
    };
    for (const auto& k : cases)
    {
        // Adds the preset number to any failure inside the loop, since the checks themselves don't
        // name it.
        SCOPED_TRACE (k.preset);
        const auto c = makeProcessingPresetConfig (k.preset);
        EXPECT_EQ (c.outputGainDb, k.outputGainDb);
        EXPECT_EQ (c.compressorEnabled, k.compressor);
        EXPECT_EQ (c.compressorThresholdDb, k.threshold);
        EXPECT_EQ (c.compressorRatio, k.ratio);
        EXPECT_EQ (c.compressorKneeDb, k.knee);
        EXPECT_EQ (c.compressorAttackMs, k.attack);
        EXPECT_EQ (c.compressorReleaseMs, k.release);
        EXPECT_EQ (c.compressorMakeupDb, k.makeup);
        // The automatic gain block, in its order: target, boost, threshold,
        // attack, release, then the two values 2 and -42.
        EXPECT_EQ (c.levelerEnabled, k.leveler);
        EXPECT_EQ (c.levelerTargetDb, k.target);
        // The leveler's gain range, hysteresis and gate, and the boost and cut limits below, are
        // the same for every row, so they are written here rather than as table columns.
        EXPECT_EQ (c.levelerMaxGainDb, 15.0f);
        EXPECT_EQ (c.levelerMinGainDb, -15.0f);
        EXPECT_EQ (c.levelerAttackMs, k.attackMs);
        EXPECT_EQ (c.levelerReleaseMs, k.releaseMs);
        EXPECT_EQ (c.levelerHysteresisDb, 2.0f);
        EXPECT_EQ (c.levelerGateDb, -42.0f);
        EXPECT_EQ (c.gainStageEnabled, k.gainStage);
        EXPECT_EQ (c.targetLufs, k.targetLufs);
        EXPECT_EQ (c.maxBoostDb, 9.0f);
        EXPECT_EQ (c.maxCutDb, -18.0f);
    }

    // The engine takes the record as it is.
    juce::ScopedJuceInitialiser_GUI juce;
    // The JUCE initialiser is declared before the engine, so it is destroyed after it.
    AudioEngine engine;
    applyProcessingConfig (engine, makeProcessingPresetConfig (4));
    const auto& mixer = engine.cartMixer;
    // The record holds decibels and the mixer a linear factor: 6 dB becomes 10^(6/20) = 1.9952623.
    // The other values are passed on unconverted, so they are compared exactly.
    EXPECT_NEAR (mixer.outputGainTarget.load(), 1.9952623f, 1e-6f);
    EXPECT_TRUE (mixer.compressor.enabled.load());
    EXPECT_EQ (mixer.compressor.ratio.load(), 9.0f);
    EXPECT_EQ (mixer.leveler.releaseMs.load(), 35000.0f);
    EXPECT_EQ (mixer.leveler.gateDb.load(), -42.0f);
}

TEST (ProcessingChainTest, OutputGainSlewsAndReachesMastersCuePadsOnly)
{
    // Settings of -100 dB and below mean silence, not a tiny gain. By the plain formula -100 dB
    // would be 0.00001 and -120 dB 0.000001, and both would fail the 1e-7 tolerance used here.
    for (auto [db, linear] : { std::pair { -6.0f, 0.5011872f }, std::pair { -100.0f, 0.0f }, std::pair { -120.0f, 0.0f },
                               std::pair { 0.0f, 1.0f } })
    {
        CartMixer mixer;
        ProcessingConfig c;
        c.outputGainDb = db;
        mixer.applyProcessingConfig (c);
        EXPECT_NEAR (mixer.outputGainTarget.load(), linear, 1e-7f) << db << " dB";
    }

    // 0 dB to -100 dB at 48 kHz in 480-frame blocks: 0.667 per block at most.
    {
        auto halves = makeConstantBuffer (48000, 0.5f, 0.5f);
        auto rig = std::make_unique<MixerRig> (2);
        // The pad plays one block at unity before the gain changes, so the slew below starts from
        // 1.0.
        rig->post (trigger (1, halves.get()));
        rig->render (480);
        ProcessingConfig c;
        c.outputGainDb = -100.0f;
        rig->mixer.applyProcessingConfig (c);
        rig->render (480);
        // The slew takes 720 samples for the full travel from 1 to 0, so one 480-sample block
        // brings the gain to 1 - 0.6667 = 0.3333.
        EXPECT_NEAR (rig->mixer.outputGain, 1.0f - 480.0f / 720.0f, 1e-6f);
        rig->render (480);
        // The remaining 0.3333 is less than one block's largest step, so the gain lands on exactly
        // 0 and doesn't overshoot.
        EXPECT_EQ (rig->mixer.outputGain, 0.0f);
        const auto& out = rig->render (480);
        // Output lags the mix by latency() samples, so the start of this block can still hold the
        // end of the fade. This index is the first sample mixed after the gain reached 0.
        EXPECT_EQ (out[0][(size_t) rig->latency()], 0.0f);
    }

    // -6 dB lowers a pad on Master, not a pad on Matrix 1 nor the preview
    // voice that shares Master's pair (no Headphones/Cue output to take it).
    auto pad = makeConstantBuffer (48000, 0.4f, 0.4f);
    auto preview = makeConstantBuffer (48000, 0.3f, 0.3f);
    auto rig = std::make_unique<MixerRig> (8);
    // With this output off, the preview falls back to channels 0 and 1, where it adds to the
    // Master pad.
    rig->routing.enabled[1] = false;
    PreviewMixer previewMixer;
    previewMixer.setSampleRate (48000.0);
    rig->mixer.previewMixer = &previewMixer;
    ProcessingConfig c;
    c.outputGainDb = -6.0f;
    rig->mixer.applyProcessingConfig (c);
    rig->post (trigger (1, pad.get()));
    auto matrix = trigger (2, pad.get());
    // Matrix 1 is on channels 4 and 5, so its pad can be read without the other two sources.
    matrix.outputBus = matrix1Bus;
    rig->post (matrix);
    previewMixer.requestLoad (preview.get());
    previewMixer.requestPlay();
    const auto out = rig->renderAligned (4800);
    // The sum is 0.2005 + 0.3 = 0.5005, low enough for the limiter and soft clipper to leave it
    // alone. Had the gain also reached the preview, the result would be about 0.351. Sample 4000
    // lies well after the slew has ended.
    EXPECT_NEAR (out[0][4000], 0.4f * 0.5011872f + 0.3f, 1e-5f);
    EXPECT_NEAR (out[1][4000], 0.4f * 0.5011872f + 0.3f, 1e-5f);
    // Exact, because a pad on another bus must not be multiplied by the output gain at all.
    EXPECT_EQ (out[4][4000], 0.4f);
    // The preview mixer was declared after the rig and so is destroyed first. Clearing the pointer
    // keeps the rig's mixer from holding a dangling one.
    rig->mixer.previewMixer = nullptr;
}

TEST (ProcessingChainTest, CompressorFollowsItsCurveWithMakeUpGain)
{
    struct Case
    {
        const char* what;
        float threshold, ratio, knee, envelopeDb, gainDb;
    };
    // Above the knee the gain change is (1/ratio - 1) times the overshoot: at 4:1, 12 dB over
    // gives -0.75 * 12 = -9. Inside the knee it is quadratic: at the threshold with a 6 dB knee, 3
    // * 3 / (2 * 6) = 0.75, times -0.75, gives -0.5625. That knee begins at -21 dB, so -21.5 dB is
    // left alone.
    const Case cases[] = {
        { "4:1 at -6 dB over -18 dB: 12 dB over, 9 dB less", -18, 4, 0, -6, -9 },
        { "ratio 1 never reduces", -18, 1, 0, 0, 0 },
        { "below the threshold", -18, 4, 0, -24, 0 },
        { "in the middle of a 6 dB knee", -18, 4, 6, -18, -0.5625f },
        { "above the knee: the full slope", -18, 4, 6, -6, -9 },
        { "below the knee's start", -18, 4, 6, -21.5f, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        Compressor c;
        c.thresholdDb = k.threshold;
        c.ratio = k.ratio;
        c.kneeDb = k.knee;
        // The curve takes a linear envelope and returns a linear gain, so the decibel values are
        // converted on the way in and back on the way out.
        EXPECT_NEAR (dbOf (c.gainForEnvelope (std::pow (10.0f, k.envelopeDb / 20.0f))), k.gainDb, 1e-4f);
    }

    // Processing: a steady level settles at the curve's reduction; a ratio
    // of 1 still applies the make-up gain; off leaves the signal alone.
    auto runSteady = [] (Compressor& c, float level)
    {
        juce::AudioBuffer<float> block (2, 480);
        float reduction = 0.0f;
        // One hundred blocks of 480 samples are one second at 48 kHz, time enough for the envelope
        // to settle.
        for (int b = 0; b < 100; ++b)
        {
            // Refilled for every block because process() works in place; otherwise the next block
            // would compress output that was already reduced.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, 480);
            reduction = c.process (block, 0, 2, 480);
        }
        // The last sample of the second channel is the most settled one, and it also shows that
        // the gain reaches both channels.
        return std::pair { reduction, block.getSample (1, 479) };
    };
    Compressor fourToOne;
    fourToOne.prepare (48000.0);
    fourToOne.enabled = true;
    fourToOne.thresholdDb = -18.0f;
    fourToOne.ratio = 4.0f;
    // 0.5011872 is -6 dB, which is 12 dB over the threshold. The reduction is therefore 9 dB and
    // the output -15 dB, with no make-up gain set.
    const auto [reduction, out] = runSteady (fourToOne, 0.5011872f);
    EXPECT_NEAR (reduction, -9.0f, 0.01f);
    EXPECT_NEAR (dbOf (out), -15.0f, 0.01f);

    Compressor makeUpOnly;
    makeUpOnly.prepare (48000.0);
    makeUpOnly.enabled = true;
    makeUpOnly.makeupDb = 6.0f;
    const auto [none, louder] = runSteady (makeUpOnly, 0.25f);
    // The returned reduction leaves out the make-up gain: it stays 0 although the output is 6 dB
    // louder.
    EXPECT_EQ (none, 0.0f);
    EXPECT_NEAR (louder, 0.25f * 1.9952623f, 1e-6f);

    Compressor off;
    off.prepare (48000.0);
    // Strong settings on a compressor that is not enabled: if either were applied, the exact
    // comparison below would fail.
    off.ratio = 10.0f;
    off.makeupDb = 6.0f;
    EXPECT_EQ (runSteady (off, 0.7f).second, 0.7f);
}

TEST (ProcessingChainTest, LevelerSettlesInsideItsRangeWithGateAndHysteresis)
{
    // One leveler runs through all the steps below, so each step starts from the gain and target
    // that the previous one left.
    Leveler leveler;
    leveler.prepare (48000.0);
    leveler.enabled = true;
    leveler.targetDb = -18.0f;
    leveler.maxGainDb = 6.0f;
    leveler.minGainDb = -12.0f;
    leveler.hysteresisDb = 2.0f;
    leveler.gateDb = -55.0f;

    // Blocks at a steady mean square (dB), processed for `seconds`.
    juce::AudioBuffer<float> block (2, 480);
    auto feed = [&] (float meanSquareDb, double seconds)
    {
        float gainDb = 0.0f;
        // For a constant signal the mean square is the level squared, so its decibel value equals
        // 20 * log10 of the level. That is why the divisor is 20 and not 10.
        const float level = std::pow (10.0f, meanSquareDb / 20.0f);
        // A 480-sample block lasts 10 ms at 48 kHz, so there are 100 blocks to a second.
        for (int b = 0; b < (int) (seconds * 100); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, 480);
            gainDb = leveler.process (block, 0, 2, 480);
        }
        return gainDb;
    };

    EXPECT_NEAR (feed (-30.0f, 20.0), 6.0f, 0.01f) << "+12 dB needed, +6 dB allowed";
    EXPECT_EQ (leveler.targetGainDb, 6.0f);
    // The signal leaves at -30 + 6 = -24 dB, so the gain is applied to the samples and not merely
    // reported.
    EXPECT_NEAR (block.getSample (0, 479), std::pow (10.0f, -24.0f / 20.0f), 1e-4f);

    feed (-60.0f, 1.0);
    EXPECT_EQ (leveler.targetGainDb, 6.0f) << "below the gate nothing is measured";
    feed (-22.5f, 1.0);
    EXPECT_EQ (leveler.targetGainDb, 6.0f) << "4.5 dB wanted: within the 2 dB hysteresis of 6";
    feed (-21.0f, 1.0);
    // At -21 dB the wanted gain is 3 dB. That is 3 dB away from the held target of 6, more than
    // the 2 dB hysteresis, so the target moves.
    EXPECT_NEAR (leveler.targetGainDb, 3.0f, 1e-4f);
    EXPECT_NEAR (feed (0.0f, 20.0), -12.0f, 0.01f) << "-18 dB needed, -12 dB allowed";

    leveler.enabled = false;
    EXPECT_NEAR (feed (0.0f, 20.0), 0.0f, 0.01f) << "off: the gain returns to unity";

    // Switched off while it holds a gain (as the preset "Off" chosen while a
    // pad plays), it is back at unity within one block, ramping through it,
    // whatever its release time.
    for (const float heldDb : { -12.0f, 6.0f })
    {
        leveler.enabled = true;
        leveler.releaseMs = 1.0f;
        leveler.attackMs = 1.0f;
        // Equal limits pin the target to the held gain whatever the input level, and the 1 ms
        // times let the leveler get there within the two seconds fed.
        leveler.maxGainDb = heldDb;
        leveler.minGainDb = heldDb;
        feed (-30.0f, 2.0);
        ASSERT_NEAR (leveler.currentGain, std::pow (10.0f, heldDb / 20.0f), 0.02f) << heldDb;
        // At these times an ordinary glide would hardly move in a 10 ms block, so reaching unity
        // shows that switching off ignores them.
        leveler.releaseMs = 600000.0f; // ten minutes
        leveler.attackMs = 600000.0f;
        leveler.enabled = false;
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 480);
        EXPECT_EQ (leveler.process (block, 0, 2, 480), 0.0f) << heldDb;
        EXPECT_EQ (leveler.currentGain, 1.0f) << heldDb;
        EXPECT_FLOAT_EQ (block.getSample (1, 479), 0.5f) << "unity by the block's end";
        // With -12 dB held, the first sample should be near 0.126 and rise to 0.5; with 6 dB held,
        // it should be near 0.998 and fall to 0.5. The middle sample has to lie between the two
        // ends.
        const float first = block.getSample (0, 0), middle = block.getSample (0, 240);
        EXPECT_LT (std::abs (first - 0.5f * std::pow (10.0f, heldDb / 20.0f)), 0.01f) << "no jump at the start";
        EXPECT_TRUE ((first < middle && middle < 0.5f) || (first > middle && middle > 0.5f)) << "a ramp";
        // The next block passes unchanged.
        EXPECT_EQ (leveler.process (block, 0, 2, 480), 0.0f);
        // The block was not refilled, so its input here is the previous ramp. Its first sample
        // keeping its value shows that the gain is already unity from the start of the block.
        EXPECT_FLOAT_EQ (block.getSample (0, 0), first);
    }
}

TEST (ProcessingChainTest, LimiterHoldsTheCeilingOnEveryPairAndDelaysByItsWindow)
{
    // The window is 1.5 ms of samples: 48000 * 0.0015 = 72, and 66.15 gives 66 at 44.1 kHz. It is
    // held between 1 and 320, so 1 MHz (1500) and 100 Hz (0.15) land on those limits.
    for (auto [rate, window] : { std::pair { 48000.0, 72 }, std::pair { 44100.0, 66 }, std::pair { 96000.0, 144 },
                                 std::pair { 1.0e6, 320 }, std::pair { 100.0, 1 } })
    {
        LookaheadLimiter limiter;
        limiter.prepare (rate);
        EXPECT_EQ (limiter.getWindow(), window) << rate;
    }

    LookaheadLimiter limiter;
    limiter.prepare (48000.0);
    juce::AudioBuffer<float> mix (12, 512);
    mix.clear();
    mix.setSample (4, 10, 1.0f);       // a full-scale impulse on Matrix 1's left
    mix.setSample (6, 10, 0.5f);       // and a quiet one on Matrix 2's left
    for (int i = 0; i < 512; ++i)
        mix.setSample (0, i, 0.25f);   // Master under the ceiling: only delayed
    // The result is negative as soon as one pair is turned down; the Matrix 1 impulse is the one
    // signal here that needs it.
    EXPECT_LT (limiter.process (mix, 0, 12, 512), 0.0f);

    // The impulse went in at sample 10 and comes out at 82. Being the channel's maximum as well,
    // it shows that nothing louder appears elsewhere.
    EXPECT_EQ (mix.findMinMax (4, 0, 512).getEnd(), mix.getSample (4, 10 + 72));
    EXPECT_LE (mix.getSample (4, 82), LookaheadLimiter::ceiling);
    // A lower bound too, so that turning the impulse down much further than needed would also
    // fail.
    EXPECT_GT (mix.getSample (4, 82), 0.85f);
    EXPECT_EQ (mix.getSample (5, 82), 0.0f);
    EXPECT_EQ (mix.getSample (6, 82), 0.5f) << "each pair has its own gain";
    // The delay line starts out silent: 72 zeros come out before the first input sample, which
    // then passes at exactly its own value.
    EXPECT_EQ (mix.getSample (0, 71), 0.0f);
    EXPECT_EQ (mix.getSample (0, 72), 0.25f);
    EXPECT_EQ (mix.getSample (0, 511), 0.25f);
}

TEST (ProcessingChainTest, SoftClipperBendsOnlyAboveItsKnee)
{
    // The expected values are rounded to four decimals, hence the tolerance of half a unit in the
    // last one. Negative inputs keep their sign, and even an input of 100 stays below 1.
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f }, { 0.8911f, 0.8911f }, { -0.8f, -0.8f }, { 0.9f, 0.8993f },
        { 2.0f, 0.9898f }, { -0.95f, -0.9293f }, { 100.0f, 0.9994f },
    };
    for (auto [in, out] : cases)
        EXPECT_NEAR (softClipSample (in), out, 5e-5f) << in;
    // Below the knee the sample must come back bit for bit, which the tolerance above would not
    // show.
    EXPECT_EQ (softClipSample (0.5f), 0.5f);
}

TEST (ProcessingChainTest, FullScaleSquareAtPlus12DecibelsNeverLeavesAboveTheCeiling)
{
    auto square = std::make_unique<SampleBuffer>();
    square->audio.setSize (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 96000; ++i)
            square->audio.setSample (ch, i, (i / 24) % 2 == 0 ? 1.0f : -1.0f);   // 1 kHz

    // Preset 0 leaves the leveler and compressor off. Preset 4 turns both on and adds 6 dB of
    // output gain, which drives Master harder still.
    for (int preset : { 0, 4 })
    {
        SCOPED_TRACE (preset);
        auto rig = std::make_unique<MixerRig> (12);
        rig->mixer.applyProcessingConfig (makeProcessingPresetConfig (preset));
        for (int bus = 0; bus < outputBusCount; ++bus)
        {
            auto c = trigger (bus + 1, square.get());
            // 12 dB is a factor of about 3.98, so the full-scale square reaches the buses at
            // nearly four times full scale.
            c.gain = std::pow (10.0f, 12.0f / 20.0f);
            c.outputBus = bus;
            c.cueToHeadphones = bus == 0 ? 1 : 0;
            rig->post (c);
        }
        const auto out = rig->renderLong (96000, 480);
        float loudest = 0.0f;
        for (const auto& ch : out)
            for (float x : ch)
                loudest = std::max (loudest, std::abs (x));
        // The soft clipper passes values up to at least 0.8911 unchanged and can let louder ones
        // approach 1, so this bound depends on the limiter.
        EXPECT_LE (loudest, 0.8912f);
        // Silence would pass the check above; this one proves that the signal really arrived.
        EXPECT_GT (loudest, 0.85f);
    }
}

// The mixer's silent blocks skip the processing once the limiter is at rest:
// the leveler's gain and the compressor's envelope then advance without the
// samples, and must land where processing the silence would have left them,
// bit for bit; a limiter at rest must turn silence into silence unchanged.
TEST (ProcessingChainTest, SilenceSkippedAtRestLeavesTheProcessorsAsProcessingItWould)
{
    juce::AudioBuffer<float> loud (2, 480), quiet (2, 480), silence (2, 480);
    silence.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
        {
            loud.setSample (ch, i, (i / 24) % 2 == 0 ? 0.9f : -0.9f);
            quiet.setSample (ch, i, (i / 24) % 2 == 0 ? 0.01f : -0.01f);
        }

    for (bool enabled : { true, false })
        for (const auto* before : { &loud, &quiet })
        {
            SCOPED_TRACE (testing::Message() << "enabled " << enabled << " loud " << (before == &loud));
            // In each pair, "processed" is given real silent blocks and "advanced" is just told
            // how many silent samples went by. Settings and warm-up are the same for both.
            Leveler processed, advanced;
            Compressor processedC, advancedC;
            for (auto* l : { &processed, &advanced })
            {
                l->prepare (48000.0);
                l->enabled = true;
                l->attackMs = 50.0f;
                l->releaseMs = 300.0f;
            }
            for (auto* c : { &processedC, &advancedC })
            {
                c->prepare (48000.0);
                c->enabled = true;
                c->ratio = 4.0f;
                c->thresholdDb = -30.0f;
            }
            // Three blocks are 30 ms, short of the 50 ms attack, so the leveler's gain is still on
            // its way when the silence begins.
            for (int block = 0; block < 3; ++block)
            {
                for (auto* l : { &processed, &advanced })
                {
                    // process() writes into its buffer, so each processor gets its own copy and
                    // the source stays intact for the next one.
                    auto mix = *before;
                    l->process (mix, 0, 2, 480);
                }
                for (auto* c : { &processedC, &advancedC })
                {
                    auto mix = *before;
                    c->process (mix, 0, 2, 480);
                }
            }
            // Had the gain already arrived, the two levelers would agree without showing anything
            // about how it advances.
            ASSERT_NE (processed.currentGain, processed.targetGain) << "the gain still moves";
            ASSERT_GT (processedC.envelope, 0.0f);
            // Switched after the warm-up, so the disabled case also covers a leveler that must
            // return to unity while silence is being skipped.
            for (auto* l : { &processed, &advanced })
                l->enabled = enabled;
            processedC.enabled = advancedC.enabled = enabled;

            for (int block = 0; block < 5; ++block)
            {
                auto mix = silence;
                processed.process (mix, 0, 2, 480);
                advanced.advanceThroughSilence (480);
                processedC.process (mix, 0, 2, 480);
                advancedC.advanceThroughSilence (480);
                EXPECT_EQ (processed.currentGain, advanced.currentGain) << block;
                EXPECT_EQ (processed.targetGain, advanced.targetGain) << block;
                EXPECT_EQ (processedC.envelope, advancedC.envelope) << block;
            }
        }

    // A limiter that limited, then silence until it rests (the release may
    // stall short of unity: rest is where a silent sample moves nothing).
    LookaheadLimiter limiter, skipped;
    for (auto* l : { &limiter, &skipped })
    {
        l->prepare (48000.0);
        auto mix = loud;
        // Doubling takes the 0.9 square to 1.8, well over the ceiling, so both limiters hold a
        // reduced gain and a filled delay line.
        mix.applyGain (2.0f);
        l->process (mix, 0, 2, 480);
        EXPECT_FALSE (l->isAtRest());
    }
    int blocks = 0;
    // The cap of 2000 blocks, 20 seconds, makes a limiter that never comes to rest fail the
    // assertion below instead of hanging the test.
    for (; blocks < 2000 && ! limiter.isAtRest(); ++blocks)
        for (auto* l : { &limiter, &skipped })
        {
            auto mix = silence;
            l->process (mix, 0, 2, 480);
        }
    ASSERT_TRUE (limiter.isAtRest());
    ASSERT_TRUE (skipped.isAtRest());
    // Blocks of a length that moves the delay line's place (500 mod 72).
    juce::AudioBuffer<float> longer (2, 500);
    // 500 is 6 * 72 + 68, so three blocks move this limiter's place by 204 samples, which is 60
    // around the delay line. The skipped limiter stays where it was.
    for (int block = 0; block < 3; ++block)
    {
        longer.clear();
        limiter.process (longer, 0, 2, 500);
        EXPECT_EQ (longer.findMinMax (0, 0, 500), juce::Range<float> (0.0f, 0.0f));
        EXPECT_EQ (longer.findMinMax (1, 0, 500), juce::Range<float> (0.0f, 0.0f));
        EXPECT_TRUE (limiter.isAtRest());
    }
    // Silent blocks processed by one and skipped by the other: the same
    // loud block then leaves both alike.
    auto a = loud, b = loud;
    a.applyGain (2.0f);
    b.applyGain (2.0f);
    // The delay lines now stand at different places, yet both hold nothing but silence, so the
    // place must not affect the reduction or the samples.
    EXPECT_EQ (limiter.process (a, 0, 2, 480), skipped.process (b, 0, 2, 480));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
}

} // namespace
} // namespace tarvelo
