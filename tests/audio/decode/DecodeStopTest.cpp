// Every long step of a decode asks its stop predicate as it goes, so a
// worker thread told to stop (its job cancelled, its pool going away) ends
// within one block of work instead of running the step to its end.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/LoudnessAnalysis.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/decode/MediaFoundationAudioFormat.h"
#include "audio/decode/Mp3LengthProbe.h"

#include "ByteFixtures.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Answers true from its `stopAt`-th question on (never when 0), counting them.
struct Stopper
{
    explicit Stopper (int at) : stopAt (at) {}
    // The predicate holds a pointer to this object, so the Stopper must outlive every step given
    // it.
    DecodeStopPredicate predicate()
    {
        // The count goes up before the comparison, so questions are counted even when `stopAt` is
        // 0. With `stopAt` 2 the first answer is false and the second true.
        return [this] { return ++asked >= stopAt && stopAt > 0; };
    }
    int stopAt;
    int asked = 0;
};
} // namespace

// Runs each step twice, first stopped at its second question and then to the end. The inputs are
// large enough that a whole run asks more than twice.
TEST (DecodeStopTest, LongStepsStopWhenAskedAndRunWholeOtherwise)
{
    ASSERT_TRUE (haveProgram ("lame"));
    TempDir dir;

    const auto blob = dir.file ("blob.bin");
    {
        Bytes bytes (1 << 20, 0x5A);
        ASSERT_TRUE (writeBytes (blob, bytes));
    }
    const auto frames = dir.file ("frames.mp3");
    {
        Bytes bytes;
        for (int i = 0; i < 3000; ++i)
        {
            // An MPEG-1 Layer III header for 128 kbit/s at 44.1 kHz without padding: 144 * 128000
            // / 44100 rounds down to 417 bytes a frame. The walk needs that exact spacing to find
            // each next header.
            Bytes f { 0xFF, 0xFB, 0x90, 0x44 };
            f.resize (417, 0);
            append (bytes, f);
        }
        ASSERT_TRUE (writeBytes (frames, bytes));
    }
    const auto wav = dir.file ("minute.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 60, whiteNoise (0.3f)));
    const auto mp3 = dir.file ("minute.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-b", "96", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats); // installs the measuring decoder

    SampleBuffer tenSeconds;
    tenSeconds.sampleRate = 48000.0;
    tenSeconds.audio.setSize (2, 480000);
    // A steady tone at a quarter of full scale, so a finished analysis gives a loudness far above
    // the -100 dB used below to tell that it ran.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 480000; ++i)
            tenSeconds.audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));

    const struct
    {
        const char* step;
        // Runs the step with the predicate; true when it came back whole.
        std::function<bool (const DecodeStopPredicate&)> run;
    } steps[] = {
        { "cache key", [&] (const DecodeStopPredicate& stop) { return computeMediaCacheKey (blob, stop).length() == 16; } },
        { "MP3 frame walk", [&] (const DecodeStopPredicate& stop) { return probeMp3ExactLength (frames, stop).frameCount == 3000; } },
        { "length measurement", [&] (const DecodeStopPredicate& stop) {
              // Starts at 0 so that a stopped measurement can be seen to leave the rate unset: the
              // count and the rate must be filled in together or not at all.
              double rate = 0.0;
              const auto counted = measureLengthWithMediaFoundation (mp3, rate, stop);
              EXPECT_EQ (counted > 0, rate == probeMp3ExactLength (mp3).sampleRate);
              return counted == probeMp3ExactLength (mp3).totalSamples;
          } },
        { "length probe", [&] (const DecodeStopPredicate& stop) {
              // Walked without the predicate, so the questions counted belong to the measurement
              // alone.
              const double rate = probeMp3ExactLength (mp3).sampleRate;
              const auto counted = probeExactLengthWithDecoder (mp3, rate, stop);
              EXPECT_EQ (lookupProbedExactLength (mp3, rate), counted) << "only a whole measurement is kept";
              return counted > 0;
          } },
        { "loudness analysis", [&] (const DecodeStopPredicate& stop) {
              // Both runs share this buffer, and a stopped analysis must leave its loudness at or
              // below -100 dB, so the stopped run has to come before the whole one.
              const bool whole = tenSeconds.analyseLevels (2, stop);
              EXPECT_EQ (whole, tenSeconds.lufsDb > -100.0f);
              return whole;
          } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        // The stopped run goes first for the length probe too: a whole run leaves its result in
        // the probe cache, and the lookup after a stopped run would then find it.
        Stopper second (2);
        EXPECT_FALSE (s.run (second.predicate()));
        // Exactly 2 also means that no step asks again after being told to stop.
        EXPECT_EQ (second.asked, 2) << "asked again once under way, then given up";
        Stopper never (0);
        EXPECT_TRUE (s.run (never.predicate()));
        EXPECT_GT (never.asked, 2) << "asked all along the way";
    }
}
