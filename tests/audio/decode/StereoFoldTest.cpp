/*
 * Checks the gains used to fold multichannel audio to stereo, first as numbers and then as heard
 * in decoded files. The first test asks for the fold of a list of speaker positions and compares
 * its gains exactly. The second sends one mono tone through ffmpeg into a single surround channel,
 * decodes the result and measures the level on each side. It ends with a six-channel file written
 * through JUCE with discrete channels, which has to come out with the plain gains instead.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/SampleDecoding.h"
#include "audio/decode/StereoFold.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The gain vectors are compared exactly, so this literal has to be the same float the fold holds.
constexpr float h = 0.70710678f; // -3 dB

// `to` is exclusive and must be greater than `from`, since the sum is divided by their difference.
double rms (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (to - from));
}

double db (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

TEST (StereoFoldTest, GainsOfTheStandardDownmixAndThePlainFold)
{
    using namespace speaker;
    // Entry i of `left` and `right` is the gain of the channel at `positions[i]`, so the gains
    // move with the channel order: in the Vorbis row centre comes second, and so does its h on
    // both sides.
    const struct
    {
        const char* name;
        std::vector<int> positions;
        bool downmix;
        std::vector<float> left, right;
    } cases[] = {
        { "5.1", { frontLeft, frontRight, centre, lfe, backLeft, backRight }, true,
          { 1, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h } },
        { "5.1 with side surrounds", { frontLeft, frontRight, centre, lfe, sideLeft, sideRight }, true,
          { 1, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h } },
        { "5.1 in Vorbis order", { frontLeft, centre, frontRight, backLeft, backRight, lfe }, true,
          { 1, h, 0, h, 0, 0 }, { 0, h, 1, 0, h, 0 } },
        { "7.1", { frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight }, true,
          { 1, 0, h, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h, 0, h } },
        // Anything else keeps the plain fold.
        { "5.0", { frontLeft, frontRight, centre, backLeft, backRight }, false,
          { 1, 0, 0.5f, 0, 0.5f }, { 0, 1, 0, 0.5f, 0 } },
        { "quad", { frontLeft, frontRight, backLeft, backRight }, false, { 1, 0, 0.5f, 0 }, { 0, 1, 0, 0.5f } },
        { "mono", { centre }, false, { 1 }, { 1 } },
        { "stereo", { frontLeft, frontRight }, false, { 1, 0 }, { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fold = stereoFoldForPositions (c.positions);
        EXPECT_EQ (fold.standardDownmix, c.downmix);
        EXPECT_EQ (fold.left, c.left);
        EXPECT_EQ (fold.right, c.right);
    }
    // With only a channel count to go by, the third channel goes to the left at half gain and adds
    // nothing to the right.
    EXPECT_EQ (plainStereoFold (3).left, (std::vector<float> { 1, 0, 0.5f }));
    EXPECT_EQ (plainStereoFold (3).right, (std::vector<float> { 0, 1, 0 }));
}

// Surround files whose layout the file declares, with a tone in one channel
// only: the decode puts it where the standard downmix does. A file that
// does not say where its channels play keeps the plain fold.
TEST (StereoFoldTest, DeclaredSurroundLayoutsTakeTheStandardDownmix)
{
    ASSERT_TRUE (haveProgram ("ffmpeg"));
    TempDir dir;
    const struct
    {
        const char* name;
        const char* pan;      // ffmpeg pan filter from one mono tone
        const char* file;
        std::vector<std::string> codec;
        double left, right;   // expected gains of the tone on each side
        double toleranceDb;   // lossy codecs move levels a little
    } cases[] = {
        { "5.1 WAV, centre", "5.1|FC=c0", "c51.wav", {}, h, h, 0.01 },
        { "5.1(side) WAV, centre", "5.1(side)|FC=c0", "c51side.wav", {}, h, h, 0.01 },
        { "7.1 WAV, centre", "7.1|FC=c0", "c71.wav", {}, h, h, 0.01 },
        { "5.1 FLAC, centre", "5.1|FC=c0", "c51.flac", {}, h, h, 0.01 },
        { "5.1 M4A, centre", "5.1|FC=c0", "c51.m4a", { "-c:a", "aac", "-b:a", "384k" }, h, h, 0.3 },
        { "5.1 Ogg Vorbis, centre", "5.1|FC=c0", "c51.ogg", { "-c:a", "libvorbis", "-q:a", "8" }, h, h, 0.3 },
        { "5.1 Ogg Vorbis, back right", "5.1|BR=c0", "br51.ogg", { "-c:a", "libvorbis", "-q:a", "8" }, 0.0, h, 0.3 },
        { "5.1 WAV, back left", "5.1|BL=c0", "bl51.wav", {}, h, 0.0, 0.01 },
        { "7.1 WAV, side right", "7.1|SR=c0", "sr71.wav", {}, 0.0, h, 0.01 },
        { "5.1 WAV, LFE", "5.1|LFE=c0", "lfe51.wav", {}, 0.0, 0.0, 0.01 },
    };
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    constexpr double rate = 48000.0;
    constexpr float amplitude = 0.5f;
    const auto tone = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (tone, rate, 1, 96000, sine (1000.0, rate, amplitude), 32, true));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (c.file);
        // The name before the first bar sets the output layout, and channels the filter does not
        // name are silent. "pan=5.1|BR=c0" gives six channels with the tone in back right alone.
        std::vector<std::string> args { "-af", std::string ("pan=") + c.pan };
        args.insert (args.end(), c.codec.begin(), c.codec.end());
        // Float samples keep rounding well below the 0.01 dB tolerance and the 1e-4 silence limit
        // of the WAV rows.
        if (juce::String (c.file).endsWith (".wav"))
            args.insert (args.end(), { "-c:a", "pcm_f32le" });
        ASSERT_TRUE (ffmpegConvert (tone, file, args));

        const auto buffer = decodeFullSampleBuffer (formats, file, rate);
        ASSERT_NE (buffer, nullptr);
        const int n = buffer->audio.getNumSamples();
        // Leaves more than 24000 samples between the two 12000-sample margins trimmed below, so
        // the range given to rms is never empty.
        ASSERT_GT (n, 48000);
        // Away from the codec's edges.
        const double expectedRms = amplitude / std::sqrt (2.0);
        const auto l = rms (buffer->audio.getReadPointer (0), 12000, n - 12000);
        const auto r = rms (buffer->audio.getReadPointer (1), 12000, n - 12000);
        // Lossy codecs leave a trace of a coupled channel on the other side.
        const double silent = c.toleranceDb > 0.1 ? expectedRms / 100.0 : 1e-4;
        // A gain of zero has no finite decibel value, so a silent side is held under an absolute
        // limit instead.
        const auto expectSide = [&] (double measured, double gain) {
            if (gain > 0.0)
            {
                EXPECT_NEAR (db (measured / expectedRms), db (gain), c.toleranceDb);
            }
            else
            {
                EXPECT_LT (measured, silent);
            }
        };
        expectSide (l, c.left);
        expectSide (r, c.right);
        if (c.left > 0.0 && c.right > 0.0)
        {
            // Far tighter than the codec tolerance: both sides take the same centre channel at the
            // same gain, so codec loss cancels in the ratio.
            EXPECT_NEAR (db (l / r), 0.0, 0.001) << "equal on both sides";
        }
    }

    // Six channels with no layout in the file: the plain fold, the third
    // channel at half gain on the left only.
    juce::AudioBuffer<float> six (6, 4800);
    // A new AudioBuffer's samples are not initialised, and the other five channels must be exactly
    // zero.
    six.clear();
    for (int i = 0; i < 4800; ++i)
        six.setSample (2, i, amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    const auto discrete = dir.file ("discrete6.wav");
    {
        // The writer owns the output stream, and leaving this block destroys both, which completes
        // the file before it is decoded.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (discrete), rate, juce::AudioChannelSet::discreteChannels (6), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (six, 0, 4800));
    }
    const auto plain = decodeFullSampleBuffer (formats, discrete, rate);
    ASSERT_NE (plain, nullptr);
    // At 48 samples a period the sine peaks exactly on sample 12, so the magnitude is 0.5 * 0.5 =
    // 0.25. Treated as a 5.1 centre, the same channel would give about 0.354 on both sides.
    EXPECT_NEAR (plain->audio.getMagnitude (0, 0, 4800), 0.5f * amplitude, 1e-4f);
    EXPECT_EQ (plain->audio.getMagnitude (1, 0, 4800), 0.0f);
}
