// The planner host's audio file reader factory over files of every channel
// layout and over cut-off MP3s: a file of more than two channels reaches the
// planner folded to stereo, sample for sample as a decode for the sample
// cache folds it (mono and stereo files exactly as their reader gives them);
// an MP3 cut short opens the way playback opens it, with no fault.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/SampleDecoding.h"
#include "planner/PlannerFaultLog.h"
#include "planner/ShadowAudioFileReaderFactory.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/ChannelLayoutFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tarvelo::test
{
namespace
{

constexpr double layoutRate = 48000.0;

class ReaderFactoryLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveProgram ("ffmpeg") || ! haveProgram ("lame"))
            GTEST_SKIP() << "ffmpeg and lame are needed";
        registerAudioFormatSet (formats);
        clearExactLengthCache();
    }
    void TearDown() override { clearExactLengthCache(); }

    // Every frame the factory's reader of `file` hands out, as planar
    // channels.
    juce::AudioBuffer<float> readAll (host::IAudioFileReader& reader)
    {
        const auto channels = reader.numChannels();
        const auto frames = reader.lengthInFrames();
        std::vector<float> interleaved ((size_t) (frames * channels));
        EXPECT_EQ (reader.read (interleaved.data(), 0, frames), frames);
        juce::AudioBuffer<float> planar (channels, (int) frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < (int) frames; ++i)
                planar.setSample (c, i, interleaved[(size_t) i * (size_t) channels + (size_t) c]);
        return planar;
    }

    TempDir dir;
    PlannerFaultLog faults;
    ShadowAudioFileReaderFactory factory { faults };
    juce::AudioFormatManager formats;
};

TEST_F (ReaderFactoryLayoutTest, EveryChannelLayoutReadsAsTheCacheDecodeFoldsIt)
{
    std::uint64_t mediaId = 0;
    for (const auto& layout : channelLayoutCases())
    {
        SCOPED_TRACE (layout.name);
        const auto file = dir.file ("layout" + juce::String (++mediaId) + ".wav");
        ASSERT_TRUE (writeChannelLayoutFile (layout, file, layoutRate, 0.5));
        factory.registerFile (mediaId, file);
        auto reader = factory.createReader (mediaId);
        ASSERT_NE (reader, nullptr);
        // A mono file stays one channel (the decoder service plays it on
        // both sides); every other file is two.
        ASSERT_EQ (reader->numChannels(), layout.channels == 1 ? 1 : 2);
        const auto planner = readAll (*reader);

        const auto cache = decodeFullSampleBuffer (formats, file, layoutRate);
        ASSERT_NE (cache, nullptr);
        ASSERT_EQ (cache->audio.getNumSamples(), planner.getNumSamples());
        for (int side = 0; side < 2; ++side)
        {
            const int plannerChannel = std::min (side, planner.getNumChannels() - 1);
            int differing = 0;
            for (int i = 0; i < planner.getNumSamples(); ++i)
                differing += planner.getSample (plannerChannel, i) != cache->audio.getSample (side, i) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "side " << side;

            const double expected = layout.amplitude * (side == 0 ? layout.left : layout.right);
            EXPECT_NEAR (channelPeak (planner, plannerChannel), expected, 1e-4) << "side " << side;
        }

        // Mono and stereo files: exactly the samples their reader gives.
        if (layout.channels <= 2)
        {
            std::unique_ptr<juce::AudioFormatReader> plain (formats.createReaderFor (file));
            ASSERT_NE (plain, nullptr);
            juce::AudioBuffer<float> raw (layout.channels, planner.getNumSamples());
            ASSERT_TRUE (plain->read (raw.getArrayOfWritePointers(), layout.channels, 0, raw.getNumSamples()));
            for (int c = 0; c < layout.channels; ++c)
                EXPECT_EQ (std::memcmp (raw.getReadPointer (c), planner.getReadPointer (c),
                                        sizeof (float) * (size_t) raw.getNumSamples()), 0) << "channel " << c;
        }
    }
    EXPECT_EQ (faults.openFaultCount(), 0u);
    EXPECT_EQ (faults.readFaultCount(), 0u);
}

// A tone encoded by lame and cut at a tenth, half and 99 % of its bytes.
// Before and after the media library knows its length (a restart seeds the
// table), the factory opens it as playback does: the same length, the tone
// in what it reads, and no "[planner.fault]" line.
TEST_F (ReaderFactoryLayoutTest, CutOffMp3sOpenAsPlaybackOpensThemWithNoFault)
{
    const auto wav = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 3 * 44100, sine (440.0, 44100.0, 0.5f)));
    const auto whole = dir.file ("whole.mp3");
    const auto lame = runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName().toStdString(),
                                    whole.getFullPathName().toStdString() });
    ASSERT_EQ (lame.exitCode, 0) << lame.output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));

    std::uint64_t mediaId = 100;
    for (const int percent : { 10, 50, 99 })
    {
        for (const bool tableKnows : { false, true })
        {
            SCOPED_TRACE (juce::String (percent) + " % of the bytes, " + (tableKnows ? "length known" : "length unknown"));
            const auto cut = dir.file ("cut" + juce::String (percent) + (tableKnows ? "-known" : "") + ".mp3");
            ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * (size_t) percent / 100));
            if (tableKnows)
            {
                // What import measures and stores.
                const auto measured = openDecodeSource (formats, cut, true);
                ASSERT_NE (measured.reader, nullptr);
                ASSERT_GT (measured.frames, 0);
                rememberExactLength (cut.getFullPathName(), { measured.frames, measured.reader->sampleRate });
            }
            const auto playback = openDecodeSourceOfKnownLength (formats, cut);
            ASSERT_NE (playback.reader, nullptr);
            ASSERT_GT (playback.frames, 0);

            CapturingLogger log;
            factory.registerFile (++mediaId, cut);
            auto reader = factory.createReader (mediaId);
            for (const auto& line : log.lines())
                EXPECT_FALSE (line.contains ("[planner.fault]")) << line;
            EXPECT_NE (reader, nullptr);
            if (reader == nullptr)
                continue;
            EXPECT_EQ (reader->lengthInFrames(), playback.frames);
            EXPECT_EQ (reader->sampleRate(), playback.reader->sampleRate);
            const auto heard = readAll (*reader);
            ASSERT_EQ (heard.getNumChannels(), 2);
            EXPECT_GT (channelPeak (heard, 0), 0.3f);
            EXPECT_GT (channelPeak (heard, 1), 0.3f);
        }
    }
    EXPECT_EQ (faults.openFaultCount(), 0u);
}

} // namespace
} // namespace tarvelo::test
