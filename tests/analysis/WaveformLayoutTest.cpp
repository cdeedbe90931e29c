// The waveform of files of every channel layout, from both of its makers
// (the reader entry the backfill and tools use, and the import's loudness
// gate): the peaks of the stereo fold the file plays through, so a 5.1 file
// with its tone in the centre alone shows the tone; mono and stereo files
// exactly as before, the peaks of their own channels.
#include "analysis/IngestLoudnessGate.h"
#include "analysis/WaveformPeaks.h"
#include "audio/decode/AudioFormatSet.h"

#include "support/ChannelLayoutFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvelo::test
{
namespace
{

float loudestBin (const std::vector<WaveformBin>& bins)
{
    float peak = 0.0f;
    for (const auto& bin : bins)
        peak = std::max ({ peak, bin.max, -bin.min });
    return peak;
}

bool sameBins (const std::vector<WaveformBin>& a, const std::vector<WaveformBin>& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const WaveformBin& x, const WaveformBin& y)
                          {
                              return x.min == y.min && x.max == y.max && x.rms == y.rms && x.low == y.low
                                     && x.lowMid == y.lowMid && x.highMid == y.highMid && x.high == y.high;
                          });
}

TEST (WaveformLayoutTest, PeaksAreThoseOfTheStereoFoldOfEveryLayout)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    int index = 0;
    for (const auto& layout : channelLayoutCases())
    {
        SCOPED_TRACE (layout.name);
        const auto file = dir.file ("layout" + juce::String (++index) + ".wav");
        ASSERT_TRUE (writeChannelLayoutFile (layout, file, 48000.0, 0.5));
        // The mono mix of the fold: the mean of its two sides.
        const auto expected = (float) (layout.amplitude * (layout.left + layout.right) / 2.0);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ ((int) reader->numChannels, layout.channels);
        const auto peaks = generateWaveformPeaks (*reader, 0);
        ASSERT_TRUE (peaks.valid);
        EXPECT_NEAR (loudestBin (peaks.overview), expected, 1e-4f);
        EXPECT_NEAR (loudestBin (peaks.detail), expected, 1e-4f);

        std::unique_ptr<juce::AudioFormatReader> gateReader (formats.createReaderFor (file));
        ASSERT_NE (gateReader, nullptr);
        const auto gate = runIngestLoudnessGate (*gateReader, gateReader->lengthInSamples, {});
        ASSERT_TRUE (gate.peaks.valid);
        EXPECT_TRUE (sameBins (gate.peaks.overview, peaks.overview));
        EXPECT_TRUE (sameBins (gate.peaks.detail, peaks.detail));
        EXPECT_NEAR (loudestBin (gate.peaks.overview), expected, 1e-4f);

        // Mono and stereo: the peaks of the reader's own channels.
        if (layout.channels <= 2)
        {
            const WaveformReadFunction raw = [&reader] (std::int64_t start, juce::AudioBuffer<float>& buffer)
            {
                const auto count = (int) std::min<std::int64_t> (buffer.getNumSamples(), reader->lengthInSamples - start);
                return count > 0 && reader->read (&buffer, 0, count, start, true, true) ? count : 0;
            };
            const auto plain = generateWaveformPeaksFrom (raw, reader->lengthInSamples, 48000, layout.channels);
            EXPECT_TRUE (sameBins (plain.overview, peaks.overview));
            EXPECT_TRUE (sameBins (plain.seeker, peaks.seeker));
            EXPECT_TRUE (sameBins (plain.detail, peaks.detail));
        }
    }
}

} // namespace
} // namespace tarvelo::test
