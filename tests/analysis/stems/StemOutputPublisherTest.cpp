/*
 * Publishes small made-up stems into a temporary directory and looks at what is really on disk.
 * The first test reads the WAV files back with JUCE, ffmpeg and soxi to show that float samples
 * above full scale survive. The second makes publishing fail and counts directory entries, so that
 * a partial set or a stray file would show.
 */
#include "analysis/stems/StemOutputPublisher.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace tarvelo::test
{
namespace
{

// The samples are planar, all of the left channel and then all of the right. The odd second sample
// tells frames and channels apart after reading back, and needs at least two frames to fall in the
// left channel.
OnnxRuntimeStemOutputTensor stem (const juce::String& name, std::int64_t frames, float value)
{
    OnnxRuntimeStemOutputTensor t;
    t.name = name;
    t.channels = 2;
    t.frames = frames;
    t.shape = { 1, 2, frames };
    t.data.assign ((size_t) (2 * frames), value);
    t.data[1] = -value * 2.0f; // left, second frame
    return t;
}

TEST (StemOutputPublisherTest, PublishesTheWholeSetOfFloatWavs)
{
    TempDir dir;
    const auto target = dir.file ("staging/stems");
    juce::String error;
    ASSERT_TRUE (publishStemOutputs ({ stem ("vocals", 10, 1.5f), stem ("other", 10, 0.1f), stem ("vocals", 10, 0.25f) },
                                     48000, target, error)) << error;
    // Three tensors but two names, so two files. The count includes directories and hidden files,
    // so leftovers of the publishing would show here or in the parent below.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (dir.file ("staging").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A ten-frame stem is on the disk, unclipped, in 32-bit float; the second
    // tensor named vocals replaced the first.
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, and the true argument has the stream deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target.getChildFile ("vocals.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 10);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    juce::AudioBuffer<float> samples (2, 10);
    reader->read (&samples, 0, 10, 0, true, true);
    // 0.25 belongs to the third tensor; the first would have given 1.5.
    EXPECT_EQ (samples.getSample (0, 0), 0.25f);
    EXPECT_EQ (samples.getSample (0, 1), -0.5f);

    std::unique_ptr<juce::AudioFormatReader> loud (wav.createReaderFor (new juce::FileInputStream (target.getChildFile ("other.wav")), true));
    ASSERT_NE (loud, nullptr);
    // ffmpeg reads the float samples as stored (sox would clip them to 1.0).
    ASSERT_TRUE (writeStemWav (dir.file ("loud.wav"), stem ("loud", 100, 1.5f), 44100, error));
    const auto decoded = ffmpegDecodeF32 (dir.file ("loud.wav"), 2);
    ASSERT_EQ (decoded.size(), 200u);
    EXPECT_EQ (decoded[0], 1.5f);
    EXPECT_EQ (decoded[2], -3.0f); // interleaved: left, second frame
    const auto info = runCommand ({ "soxi", dir.file ("loud.wav").getFullPathName().toStdString() });
    EXPECT_NE (info.output.find ("32-bit Floating Point PCM"), std::string::npos) << info.output;
}

TEST (StemOutputPublisherTest, FailuresLeaveTheTargetEmpty)
{
    TempDir dir;
    const auto target = dir.file ("stems");
    // Creating the file also creates the missing target directory. A hidden file is enough for the
    // directory to count as not empty.
    ASSERT_TRUE (target.getChildFile (".hidden").create().wasOk());
    juce::String error;
    EXPECT_FALSE (publishStemOutputs ({ stem ("vocals", 10, 0.1f) }, 44100, target, error));
    EXPECT_EQ (error, "ONNX Runtime stem staging directory is not empty");
    EXPECT_TRUE (target.getChildFile (".hidden").existsAsFile());
    ASSERT_TRUE (target.getChildFile (".hidden").deleteFile());

    auto truncated = stem ("drums", 10, 0.1f);
    // 19 samples are left where 2 channels of 10 frames need 20.
    truncated.data.pop_back();
    for (const auto& bad : { truncated, stem ("../escape", 10, 0.1f) })
    {
        // The good stem comes first in the set, so it too must be gone after the bad one is
        // refused.
        EXPECT_FALSE (publishStemOutputs ({ stem ("vocals", 10, 0.1f), bad }, 44100, target, error));
        EXPECT_FALSE (error.isEmpty());
        EXPECT_TRUE (target.isDirectory());
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // "../escape" would land next to the target, so the parent must hold the target alone.
        EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
    EXPECT_EQ (stemSampleBytes (10, 2), 80);
    EXPECT_EQ (stemSampleBytes (0, 2), 0);
    // Twice this frame count still fits in 64 bits, but four bytes per sample overflow it, and the
    // answer is 0 rather than a wrapped size.
    EXPECT_EQ (stemSampleBytes (std::numeric_limits<std::int64_t>::max() / 2, 2), 0);
}

} // namespace
} // namespace tarvelo::test
