/*
 * Turns audio into waveform peaks by reading it block by block into a WaveformPeaksAccumulator.
 * generateWaveformPeaks checks a JUCE reader and wraps it in a read function, directly for one or
 * two channels and through a stereo fold for more. generateWaveformPeaksFrom then calls that
 * function from frame 0 onwards, until the declared frames are in or a read delivers nothing, and
 * lets the accumulator build the result.
 */
#include "analysis/WaveformPeaks.h"

#include "analysis/WaveformPeaksAccumulator.h"
#include "audio/decode/StereoFold.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
constexpr int peaksReadBlockFrames = 65536;

bool isPeaksRate (double rate)
{
    return std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0
           && rate <= (double) std::numeric_limits<std::int32_t>::max();
}
} // namespace

juce::String waveformResolutionName (int resolution)
{
    switch (resolution)
    {
        case (int) WaveformResolution::overview: return "overview";
        case (int) WaveformResolution::seeker: return "seeker";
        default: return "detail";
    }
}

void WaveformPeaksResult::logSubstitutedFrames (const juce::String& name) const
{
    if (substitutedFrames <= 0)
        return;
    juce::Logger::writeToLog ("[waveform-fault] " + name + " substitutedFrames=" + juce::String (substitutedFrames)
                              + " of " + juce::String (frames) + " declared frames"
                              + " - non-finite media samples were replaced with silence in the rendered waveform");
}

WaveformPeaksResult generateWaveformPeaksFrom (const WaveformReadFunction& read, std::int64_t frames, int sampleRate,
                                               int channels)
{
    if (read == nullptr || frames <= 0 || sampleRate <= 0 || channels <= 0)
        return {};
    WaveformPeaksAccumulator accumulator;
    if (! accumulator.prepare ((double) sampleRate, channels, frames))
        return {};

    juce::AudioBuffer<float> buffer (channels, peaksReadBlockFrames);
    for (std::int64_t e = 0; e < frames;)
    {
        // The buffer is reused, so clearing it keeps the previous block's samples out of whatever
        // a read leaves unwritten.
        buffer.clear();
        const int h = read (e, buffer);
        if (h < 1)
        {
            if (e == 0)
                return {};
            // Leaving the loop instead of returning lets finish build a result from the blocks
            // already added.
            break;
        }
        // The count a read reports is capped by the buffer and by the frames still due, so
        // addBlock stays within both. 100000 frames arrive as 65536 and then 34464.
        const int m = (int) std::min<std::int64_t> ({ frames - e, (std::int64_t) peaksReadBlockFrames, (std::int64_t) h });
        accumulator.addBlock (buffer, m, e);
        e += m;
    }
    return accumulator.finish();
}

WaveformPeaksResult generateWaveformPeaks (juce::AudioFormatReader& reader, std::int64_t length)
{
    const std::int64_t total = length > 0 ? length : reader.lengthInSamples;
    const int channels = (int) reader.numChannels;
    if (total <= 0 || ! isPeaksRate (reader.sampleRate) || channels < 1 || channels > 64)
        return {};
    const auto readerLength = reader.lengthInSamples;
    if (channels <= 2)
    {
        const WaveformReadFunction readBlock = [&reader, readerLength] (std::int64_t start, juce::AudioBuffer<float>& buffer)
        {
            // The request ends at the reader's own length, because a JUCE reader fills frames
            // beyond it with silence. If 80000 frames are asked of a reader holding 70000, the
            // blocks are 65536 and 4464, then 0 ends the loop.
            const auto count = (int) std::min<std::int64_t> (buffer.getNumSamples(), readerLength - start);
            if (count <= 0 || ! reader.read (&buffer, 0, count, start, true, true))
                return 0;
            return count;
        };
        return generateWaveformPeaksFrom (readBlock, total, (int) reader.sampleRate, channels);
    }

    // More channels: the peaks of the stereo fold every decode of the file
    // takes, so the waveform shows what plays.
    const auto fold = stereoFoldFor (reader);
    // Holds the unfolded channels and is allocated once for all reads. The lambda may capture it
    // and the fold by reference because its calls finish before this function returns.
    juce::AudioBuffer<float> block (channels, peaksReadBlockFrames);
    const WaveformReadFunction readFolded = [&reader, readerLength, &fold, &block] (std::int64_t start,
                                                                                    juce::AudioBuffer<float>& buffer)
    {
        // The count must fit both buffers, since the frames are read into block and then folded
        // into buffer.
        const auto count = (int) std::min<std::int64_t> ({ buffer.getNumSamples(), block.getNumSamples(), readerLength - start });
        block.clear();
        if (count <= 0 || ! reader.read (&block, 0, count, start, true, true))
            return 0;
        foldToStereo (block, count, buffer, 0, fold);
        return count;
    };
    // Passes 2, the channels of the folded buffer, not the reader's own count.
    return generateWaveformPeaksFrom (readFolded, total, (int) reader.sampleRate, 2);
}

} // namespace tarvelo
