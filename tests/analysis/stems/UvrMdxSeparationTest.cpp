/*
 * Runs the UVR MDX separation on generated WAV files with callbacks in place of the model, so the
 * expected stems are known exactly. An echoing callback must give the source back as vocals and
 * silence as instrumental, and a callback of zeros must do the reverse. Two tests use large
 * windows to check how closely chunks and windows join; the others use a small configuration. The
 * last test goes through the refusals and expects an exact message and an emptied output for each.
 */
#include "analysis/stems/UvrMdxSeparation.h"

#include "FakeStemExecutionSession.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::test
{
namespace
{

// A model that hands back its input spectrum: the vocals are the source.
const UvrMdxRunCallback identityRun = echoSpectrogramRun;

// The channels differ in their lower tone, so swapped channels would show as errors. The two
// amplitudes add up to 0.5 at most, well below full scale.
SampleGenerator twoSines()
{
    return [] (int channel, juce::int64 frame) {
        const double t = (double) frame / 44100.0;
        return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 220.0 : 330.0) * t)
                        + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
    };
}

// The frame limit is set to the source's own length, so the successful runs also show that a
// source exactly at the limit is accepted.
UvrMdxProcessorConfig configFor (juce::int64 frames)
{
    UvrMdxProcessorConfig config;
    config.maxSourceFrames = frames;
    return config;
}

// The model's proportions at a small scale (hop a quarter of the FFT,
// frequency bins half of it, windows of 4,064 frames), for the cases that
// check what happens around the model rather than how closely the spectra
// give the source back: a run costs a few thousand frames instead of a
// quarter million.
UvrMdxProcessorConfig smallConfigFor (juce::int64 frames)
{
    auto config = configFor (frames);
    // These values depend on each other: 127 hops of 32 frames between 128 time bins make the
    // 4,064 frames of a window. The sources of 3,000 and 5,000 frames used with it are shorter
    // than one chunk.
    config.fftSize = 128;
    config.hop = 32;
    config.frequencyBins = 64;
    config.timeBins = 128;
    config.chunkFrames = 10116;
    config.margin = 670;
    return config;
}

TEST (UvrMdxSeparationTest, FrameworkInverseFftUndoesTheForwardTransform)
{
    // Order 12 means 2^12 = 4,096 points. The real-only transforms work in place and need twice
    // that many floats, hence the 8,192.
    juce::dsp::FFT fft (12);
    std::vector<float> data (8192, 0.0f), original (4096);
    // A fixed seed keeps the data the same from run to run.
    juce::Random random (3);
    for (int i = 0; i < 4096; ++i)
        data[(size_t) i] = original[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
    fft.performRealOnlyForwardTransform (data.data(), true);
    // No division by the FFT size follows, because the inverse already includes the scaling; the
    // comparison below depends on that.
    fft.performRealOnlyInverseTransform (data.data());
    for (int i = 0; i < 4096; ++i)
        ASSERT_NEAR (data[(size_t) i], original[(size_t) i], 1e-5f) << i;
}

// The largest difference from the source in the vocals and from silence in
// the instrumental.
std::pair<double, double> worstIdentityErrors (const UvrMdxSeparationOutput& output, juce::int64 frames)
{
    const auto gen = twoSines();
    double worstVocal = 0, worstRest = 0;
    for (int c = 0; c < 2; ++c)
        for (juce::int64 i = 0; i < frames; ++i)
        {
            // The output is planar: with 400,000 frames, the first frame of the right channel is
            // at index 400,000.
            const auto k = (size_t) (c * frames + i);
            // The source is computed again from the generator instead of being read from the file,
            // so errors in writing and decoding count as well.
            worstVocal = std::max (worstVocal, (double) std::abs (output.vocals.data[k] - gen (c, i)));
            worstRest = std::max (worstRest, (double) std::abs (output.instrumental.data[k]));
        }
    return { worstVocal, worstRest };
}

TEST (UvrMdxSeparationTest, IdentityModelGivesTheSourceAsVocalsAcrossChunks)
{
    // The model's own windows and context, in chunks of 150,000 frames:
    // 400,000 frames are a first, a middle and a last chunk of one window
    // each, every one cropped by its context. Several windows in one chunk
    // are the case below.
    const juce::int64 frames = 400000;
    auto config = configFor (frames);
    // 400,000 frames split into 150,000, 150,000 and 100,000, which gives the three runs expected
    // below.
    config.chunkFrames = 150000;
    TempDir dir;
    const auto source = dir.file ("mix.wav");
    ASSERT_TRUE (writeWav (source, 44100, 2, frames, twoSines(), 32, true));
    int runs = 0;
    UvrMdxSeparationOutput output;
    // Starts with a text so that the check after the run proves that success clears it.
    juce::String error = "stale";
    // The callback is wrapped to count the runs and check the input tensor before echoing it.
    ASSERT_TRUE (runUvrMdxSeparation (config, source, [&] (auto& in, auto& out, auto& e, auto& c) {
        ++runs;
        EXPECT_EQ (in.shape, (std::vector<std::int64_t> { 1, 4, 2048, 256 }));
        EXPECT_EQ (in.channels, 4);
        return identityRun (in, out, e, c);
    }, output, error, {})) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (runs, 3);
    EXPECT_EQ (output.vocals.name, "vocals");
    EXPECT_EQ (output.instrumental.name, "instrumental");
    EXPECT_EQ (output.vocals.shape, (std::vector<std::int64_t> { 1, 2, frames }));
    ASSERT_EQ (output.vocals.data.size(), (size_t) (2 * frames));
    ASSERT_EQ (output.instrumental.data.size(), (size_t) (2 * frames));
    const auto [worstVocal, worstRest] = worstIdentityErrors (output, frames);
    EXPECT_LT (worstVocal, 1e-4);
    EXPECT_LT (worstRest, 1e-4);
    // Follows from the peak of 0.5 in the generated source.
    EXPECT_EQ (output.fullScaleRiskSamples, 0u);
}

// Three model windows in one chunk: the source back whole.
TEST (UvrMdxSeparationTest, OneFrameOverAChunkIsStillOneChunkOfTheSourceLength)
{
    TempDir dir;
    const juce::int64 frames = 661501;
    const auto source = dir.file ("mix.wav");
    ASSERT_TRUE (writeWav (source, 44100, 2, frames, twoSines(), 32, true));
    int runs = 0;
    UvrMdxSeparationOutput output;
    juce::String error;
    ASSERT_TRUE (runUvrMdxSeparation (configFor (frames), source, [&] (auto& in, auto& out, auto& e, auto& c) {
        ++runs;
        EXPECT_EQ (in.shape, (std::vector<std::int64_t> { 1, 4, 2048, 256 }));
        return identityRun (in, out, e, c);
    }, output, error, {})) << error;
    EXPECT_EQ (runs, 3); // D = 661,501: pad to 3 windows of 257,024
    // Two windows cover 514,048 frames, too few for 661,501, and three cover 771,072. The padding
    // must be cut off again, so the length is the source's and not that of the windows.
    EXPECT_EQ (output.vocals.frames, frames);
    ASSERT_EQ (output.vocals.data.size(), (size_t) (2 * frames));
    ASSERT_EQ (output.instrumental.data.size(), (size_t) (2 * frames));
    const auto [worstVocal, worstRest] = worstIdentityErrors (output, frames);
    EXPECT_LT (worstVocal, 1e-4);
    EXPECT_LT (worstRest, 1e-4);
}

TEST (UvrMdxSeparationTest, ZeroModelLeavesTheSourceAsInstrumentalAndCountsFullScale)
{
    TempDir dir;
    const auto source = dir.file ("mix.wav");
    // Full scale on every 100th frame of the left channel.
    ASSERT_TRUE (writeWav (source, 44100, 2, 5000, [] (int c, juce::int64 i) { return c == 0 && i % 100 == 0 ? 1.0f : 0.25f; }, 32, true));
    UvrMdxSeparationOutput output;
    juce::String error;
    ASSERT_TRUE (runUvrMdxSeparation (smallConfigFor (5000), source, [] (auto& in, auto& out, auto&, auto&) {
        // The shape and the number of samples follow the input, since a wrong shape is refused.
        // The tensor's channels and frames fields are left unset, and the run still succeeds.
        OnnxRuntimeStemOutputTensor zero;
        zero.name = "output";
        zero.shape = in.shape;
        zero.data.assign (in.data.size(), 0.0f);
        out.push_back (zero);
        return true;
    }, output, error, {})) << error;
    // Exact comparison is possible because zeros transform to zeros, and the instrumental is then
    // the source with nothing taken away.
    for (float v : output.vocals.data)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (output.instrumental.data[0], 1.0f);
    // Index 5,001 is the second frame of the right channel, after 5,000 samples of the left.
    EXPECT_EQ (output.instrumental.data[5000 + 1], 0.25f);
    // Frames 0, 100 and so on up to 4,900 are 50 samples at 1.0 on the left; the right channel
    // stays at 0.25.
    EXPECT_EQ (output.fullScaleRiskSamples, 50u);
}

TEST (UvrMdxSeparationTest, RefusalsGiveOneMessageAndAnEmptyOutput)
{
    TempDir dir;
    const auto stereo = dir.file ("stereo.wav");
    const auto mono = dir.file ("mono.wav");
    const auto rate48 = dir.file ("48k.wav");
    ASSERT_TRUE (writeWav (stereo, 44100, 2, 3000, twoSines()));
    ASSERT_TRUE (writeWav (mono, 44100, 1, 3000, twoSines()));
    ASSERT_TRUE (writeWav (rate48, 48000, 2, 3000, twoSines()));
    const auto text = dir.file ("text.wav");
    text.replaceWithText ("not audio");

    using Run = UvrMdxRunCallback;
    const Run identity = identityRun;
    const Run none = [] (auto&, auto&, auto&, auto&) { return true; };
    // Calls the echo twice on the same output list, to return one spectrum too many.
    const Run two = [] (auto& in, auto& out, auto& e, auto& c) { identityRun (in, out, e, c); return identityRun (in, out, e, c); };
    // A failure without a text gets the general "Run failed" message, while the next callback's
    // own text must come through unchanged.
    const Run failsQuietly = [] (auto&, auto&, auto&, auto&) { return false; };
    const Run failsLoudly = [] (auto&, auto&, juce::String& e, auto&) { e = "session broke"; return false; };
    // Shortens the last dimension in the shape but leaves the samples alone, so the declared shape
    // itself must be checked.
    const Run wrongShape = [] (auto& in, auto& out, auto& e, auto& c) { identityRun (in, out, e, c); --out[0].shape.back(); return true; };
    // One NaN among otherwise good samples is enough for a refusal.
    const Run nonFinite = [] (auto& in, auto& out, auto& e, auto& c) { identityRun (in, out, e, c); out[0].data[5] = NAN; return true; };
    int polls = 0;
    // One row of the table: what goes in, the expected message and, where needed, a change to the
    // configuration.
    struct Case
    {
        juce::File source;
        Run run;
        std::function<bool()> cancel;
        juce::String error;
        std::function<void (UvrMdxProcessorConfig&)> edit = {};
    };
    // Each row departs from a good run in one respect. The budgets sit just below the need of a
    // 3,000-frame source: 2,999 frames, and 2 * 20 * 3000 - 1 = 119,999 bytes. The last row lets
    // three polls pass and cancels on the fourth, which gets it beyond source validation to the
    // chunk loop.
    const std::vector<Case> cases {
        { stereo, identity, [] { return true; }, "canceled before UVR MDX source validation" },
        { stereo, identity, {}, "UVR MDX processor configuration is unsupported", [] (auto& c) { c.fftSize = 3000; } },
        { stereo, identity, {}, "UVR MDX processor configuration is unsupported", [] (auto& c) { c.frequencyBins = 1024; } },
        { stereo, identity, {}, "UVR MDX processor configuration is unsupported", [] (auto& c) { c.margin = -1; } },
        { dir.file ("missing.wav"), identity, {}, "UVR MDX source or model execution callback is unavailable" },
        { stereo, {}, {}, "UVR MDX source or model execution callback is unavailable" },
        { text, identity, {}, "could not decode UVR MDX source audio" },
        { rate48, identity, {}, "UVR MDX source must be 44100 Hz" },
        { mono, identity, {}, "UVR MDX source must be stereo" },
        { stereo, identity, {}, "UVR MDX source exceeds the bounded frame budget", [] (auto& c) { c.maxSourceFrames = 2999; } },
        { stereo, identity, {}, "UVR MDX source exceeds the bounded memory budget", [] (auto& c) { c.memoryBudgetBytes = 2 * 20 * 3000 - 1; } },
        { stereo, none, {}, "UVR MDX ORT Run must return exactly one vocal spectrum" },
        { stereo, two, {}, "UVR MDX ORT Run must return exactly one vocal spectrum" },
        { stereo, failsQuietly, {}, "UVR MDX ORT Run failed" },
        { stereo, failsLoudly, {}, "session broke" },
        { stereo, wrongShape, {}, "UVR MDX output tensor is incomplete or has the wrong shape" },
        { stereo, nonFinite, {}, "UVR MDX output tensor contains non-finite samples" },
        { stereo, identity, [&] { return ++polls >= 4; }, "canceled between UVR MDX chunks" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        // The counter is shared through the capture, so it starts again for each case.
        polls = 0;
        // A fresh configuration per case keeps one row's edit from reaching the next.
        auto config = smallConfigFor (3000);
        if (c.edit)
            c.edit (config);
        UvrMdxSeparationOutput output;
        // A sample is put in beforehand, so an empty output afterwards proves that a refusal
        // clears old results, even when it comes before any audio is read.
        output.vocals.data = { 1.0f };
        juce::String error;
        EXPECT_FALSE (runUvrMdxSeparation (config, c.source, c.run, output, error, c.cancel));
        EXPECT_EQ (error, c.error);
        EXPECT_TRUE (output.vocals.data.empty());
        EXPECT_TRUE (output.instrumental.data.empty());
    }
}

} // namespace
} // namespace tarvelo::test
