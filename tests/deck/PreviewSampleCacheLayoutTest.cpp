// The preview's sample cache over files of every channel layout: a file of
// more than two channels is auditioned through the stereo fold a decode for
// pads and the deck takes, at the file's rate sample for sample as that
// decode, and resampled to another rate at the same levels; mono and stereo
// files exactly as their reader gives them.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/SampleDecoding.h"
#include "deck/PreviewSampleCache.h"

#include "support/ChannelLayoutFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double fileRate = 48000.0;

SampleBuffer* decodedForPreview (PreviewSampleCache& cache, const juce::File& file)
{
    PreviewSampleCache::LoadOutcome outcome;
    double seconds = 0.0;
    return cache.decodeForPreload (file, outcome, seconds);
}
} // namespace

TEST (PreviewSampleCacheLayoutTest, EveryLayoutPlaysThroughTheFoldPadsAndTheDeckTake)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    PreviewSampleCache atFileRate, resampling;
    atFileRate.setSampleRate (fileRate);
    resampling.setSampleRate (44100.0);

    int index = 0;
    for (const auto& layout : channelLayoutCases())
    {
        SCOPED_TRACE (layout.name);
        const auto file = dir.file ("layout" + juce::String (++index) + ".wav");
        ASSERT_TRUE (writeChannelLayoutFile (layout, file, fileRate, 0.5));

        const auto* preview = decodedForPreview (atFileRate, file);
        ASSERT_NE (preview, nullptr);
        const auto cache = decodeFullSampleBuffer (formats, file, fileRate);
        ASSERT_NE (cache, nullptr);
        const auto& audio = preview->audio;
        ASSERT_EQ (audio.getNumChannels(), 2);
        ASSERT_EQ (audio.getNumSamples(), cache->audio.getNumSamples());
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_EQ (std::memcmp (audio.getReadPointer (side), cache->audio.getReadPointer (side),
                                    sizeof (float) * (size_t) audio.getNumSamples()), 0) << "side " << side;
            const double expected = layout.amplitude * (side == 0 ? layout.left : layout.right);
            EXPECT_NEAR (channelPeak (audio, side), expected, 1e-4) << "side " << side;
        }

        // Mono and stereo: exactly the samples their reader gives.
        if (layout.channels <= 2)
        {
            std::unique_ptr<juce::AudioFormatReader> plain (formats.createReaderFor (file));
            ASSERT_NE (plain, nullptr);
            juce::AudioBuffer<float> raw (2, audio.getNumSamples());
            ASSERT_TRUE (plain->read (&raw, 0, raw.getNumSamples(), 0, true, true));
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ (std::memcmp (raw.getReadPointer (side), audio.getReadPointer (side),
                                        sizeof (float) * (size_t) raw.getNumSamples()), 0) << "side " << side;
        }

        // Resampled to 44.1 kHz: the same levels, past the resampler's start.
        const auto* resampled = decodedForPreview (resampling, file);
        ASSERT_NE (resampled, nullptr);
        ASSERT_EQ (resampled->audio.getNumChannels(), 2);
        for (int side = 0; side < 2; ++side)
        {
            const double expected = layout.amplitude * (side == 0 ? layout.left : layout.right);
            EXPECT_NEAR (channelPeak (resampled->audio, side, 1000), expected, 0.02 * layout.amplitude + 1e-4)
                << "side " << side;
        }
    }
}
