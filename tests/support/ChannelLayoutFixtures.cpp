/*
 * Pairs a table of channel layouts with a writer that turns each row into a WAV file, so a test
 * can decode the file and hold the folded peaks against the row's gains. Rows with a pan string go
 * through ffmpeg, and the row without one is written directly by JUCE. The peak expected on a side
 * is the row's amplitude times that side's gain.
 */
#include "support/ChannelLayoutFixtures.h"

#include "support/AudioFixtures.h"

namespace tarvelo::test
{

namespace
{
constexpr double minus3dB = 0.70710678;
constexpr double toneHz = 1000.0;
} // namespace

const std::vector<ChannelLayoutCase>& channelLayoutCases()
{
    // Amplitudes shrink as channels add up, so no sum reaches full scale: six channels at 0.25
    // give 0.25 × 2.414 = 0.604 a side, and eight at 0.125 give 0.125 × 2.5 = 0.3125, where 2.5 is
    // 1 + 3 × 0.5.
    static const std::vector<ChannelLayoutCase> cases {
        { "mono", 1, "mono|c0=c0", 0.5f, 1.0, 1.0 },
        { "stereo, left only", 2, "stereo|FL=c0", 0.5f, 1.0, 0.0 },
        { "5.1 centre only", 6, "5.1|FC=c0", 0.5f, minus3dB, minus3dB },
        { "5.1 surrounds only", 6, "5.1|BL=c0|BR=c0", 0.5f, minus3dB, minus3dB },
        // Front, centre and surround on each side: 1 + 2 × -3 dB.
        { "6 equal channels, 5.1", 6, "5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0", 0.25f, 1.0 + 2 * minus3dB,
          1.0 + 2 * minus3dB },
        { "7.1 side right only", 8, "7.1|SR=c0", 0.5f, 0.0, minus3dB },
        // No layout: the front pair at full gain, the six others at half.
        { "8 equal discrete channels", 8, nullptr, 0.125f, 2.5, 2.5 },
    };
    return cases;
}

bool writeChannelLayoutFile (const ChannelLayoutCase& layout, const juce::File& file, double rate, double seconds)
{
    const auto frames = (juce::int64) (rate * seconds);
    if (layout.pan == nullptr)
    {
        juce::AudioBuffer<float> audio (layout.channels, (int) frames);
        const auto tone = sine (toneHz, rate, layout.amplitude);
        for (int c = 0; c < layout.channels; ++c)
            for (int i = 0; i < (int) frames; ++i)
                audio.setSample (c, i, tone (c, i));
        // A juce::FileOutputStream continues at the end of an existing file, so an old one has to
        // go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), rate, juce::AudioChannelSet::discreteChannels (layout.channels), 32, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    const auto tone = file.getSiblingFile (file.getFileNameWithoutExtension() + "-tone.wav");
    if (! writeWav (tone, rate, 1, frames, sine (toneHz, rate, layout.amplitude), 32, true))
        return false;
    // Float samples keep the amplitude free of integer rounding. The mono source is deleted
    // afterwards whether or not the conversion worked.
    const bool made = ffmpegConvert (tone, file, { "-af", std::string ("pan=") + layout.pan, "-c:a", "pcm_f32le" });
    tone.deleteFile();
    return made;
}

float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int from)
{
    const int n = buffer.getNumSamples() - from;
    // A start at or past the end of the buffer gives 0 instead of a read with a negative length.
    return n > 0 ? buffer.getMagnitude (channel, from, n) : 0.0f;
}

} // namespace tarvelo::test
