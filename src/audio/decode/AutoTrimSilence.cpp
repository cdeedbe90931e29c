/*
 * Measures how much silence stands before and after the sound in a decoded buffer, a file or an
 * open reader. Each way in checks rate, size and channel count, then blocks go in order to one
 * SilenceTrimDetector, which keeps only a peak and a few frame positions between calls. finish()
 * turns those positions into padded millisecond trims. Input that fails a check gives the empty
 * result, so a caller sees no trim rather than an error.
 */
#include "audio/decode/AutoTrimSilence.h"

#include "audio/decode/LongAudioStream.h"
#include "audio/decode/Mp3LengthProbe.h"
#include "audio/cache/SampleBuffer.h"
#include "audio/decode/WavChunkChecks.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
constexpr double maxRate = 768000.0;
// Counted over all channels: stereo gets 16,777,216 frames, about 349 seconds at 48 kHz.
constexpr std::int64_t maxAnalysedSamples = 33554432;
constexpr std::int64_t maxAnalysedFileBytes = 67108864;
constexpr std::int64_t intMax = std::numeric_limits<std::int32_t>::max();

bool isUsableRate (double rate) { return std::isfinite (rate) && rate > 0.0 && rate <= maxRate; }

// Saturates at 2147483647 ms, because converting a larger double to int32 is undefined.
std::int32_t capToInt (double ms) { return (std::int32_t) std::min<double> (ms, (double) intMax); }
} // namespace

SilenceTrimDetector::SilenceTrimDetector (double rate, const AutoTrimSilenceOptions& opts) : options (opts)
{
    // Leaving sampleRate at 0 is what switches process() and finish() off.
    if (! isUsableRate (rate))
        return;
    sampleRate = rate;
    thresholdGain = std::pow (10.0f, options.thresholdDb / 20.0f);
    // The default 5 ms is 240 frames at 48 kHz and, rounded from 220.5, 221 at 44.1 kHz. At least
    // one frame is needed for the loop in process() to advance.
    windowFrames = std::max<std::int64_t> (1, std::llround (std::max (1, options.windowMs) * rate / 1000.0));
}

void SilenceTrimDetector::process (const juce::AudioBuffer<float>& block, std::int32_t frames)
{
    const int channels = block.getNumChannels();
    if (sampleRate <= 0.0 || channels <= 0)
        return;
    const std::int64_t n = std::max (0, std::min (frames, (std::int32_t) block.getNumSamples()));

    for (std::int64_t pos = 0; pos < n;)
    {
        // A window may span blocks. With 240-frame windows and 100-frame blocks, the third block
        // has framesProcessed at 200, so the open window ends at its frame 40 and the next one
        // starts there. framesProcessed must therefore stay unchanged until the loop is done.
        const std::int64_t windowEnd = windowStart + windowFrames - framesProcessed; // block-relative
        const std::int64_t pieceEnd = std::min (n, windowEnd);
        for (int c = 0; c < channels; ++c)
        {
            const float* data = block.getReadPointer (c);
            for (auto i = pos; i < pieceEnd; ++i)
                windowPeak = std::max (windowPeak, std::abs (data[i]));
        }
        if (pieceEnd == windowEnd)
        {
            if (windowPeak >= thresholdGain)
            {
                if (firstLoudFrame < 0)
                    firstLoudFrame = windowStart;
                loudEnd = windowStart + windowFrames;
            }
            windowStart += windowFrames;
            windowPeak = 0.0f;
        }
        pos = pieceEnd;
    }
    framesProcessed += n;
}

AutoTrimSilenceResult SilenceTrimDetector::finish (std::int64_t total) const
{
    if (sampleRate <= 0.0 || total <= 0)
        return {};

    auto firstLoud = firstLoudFrame;
    auto lastLoudEnd = loudEnd;
    // The last, partly filled window did not reach its end in process(), so it is judged here on
    // copies, which keeps finish() const.
    if (windowStart < framesProcessed && windowPeak >= thresholdGain)
    {
        if (firstLoud < 0)
            firstLoud = windowStart;
        lastLoudEnd = std::min (windowStart + windowFrames, total);
    }

    AutoTrimSilenceResult result;
    result.durationMs = capToInt (std::ceil ((double) total * 1000.0 / sampleRate));
    // All silence: the duration is reported but found stays false.
    if (firstLoud < 0 || firstLoud >= lastLoudEnd)
        return result;

    const auto startPad = std::llround (std::max (0, options.startPadMs) * sampleRate / 1000.0);
    const auto endPad = std::llround (std::max (0, options.endPadMs) * sampleRate / 1000.0);
    const auto leadFrames = firstLoud - startPad;
    // The start rounds down and the end rounds up, so rounding only widens the kept range. At 48
    // kHz with default pads, sound in frames 24000 to 72000 of 96000 gives a start of 23616
    // frames, 492 ms, and an end of 73920 frames, 1540 ms, of 2000.
    const std::int32_t lead = leadFrames > 0 ? capToInt (std::floor ((double) leadFrames * 1000.0 / sampleRate)) : 0;
    std::int64_t end = (std::int64_t) std::ceil ((double) std::min<std::int64_t> (lastLoudEnd + endPad, total) * 1000.0 / sampleRate);

    const auto minTrim = std::max (0, options.minTrimMs);
    result.found = true;
    result.leadingSilenceMs = std::max (0, lead);
    result.trailingSilenceMs = (std::int32_t) std::max<std::int64_t> (0, result.durationMs - end);
    result.trimStartMs = lead < minTrim ? 0 : lead;
    // An end trim shorter than minTrimMs is dropped by moving the end to the duration, which
    // leaves trimEndMs at -1.
    if (result.durationMs - end < minTrim)
        end = result.durationMs;
    if (end < result.durationMs)
        result.trimEndMs = std::max ((std::int32_t) std::max<std::int64_t> (0, end), result.trimStartMs);
    return result;
}

AutoTrimSilenceResult detectSilenceTrimInBuffer (const SampleBuffer& buffer, const AutoTrimSilenceOptions& options)
{
    const auto channels = (std::int64_t) buffer.audio.getNumChannels();
    const auto frames = (std::int64_t) buffer.audio.getNumSamples();
    if (channels <= 0 || frames <= 0 || ! isUsableRate (buffer.sampleRate) || channels * frames > maxAnalysedSamples)
        return {};
    SilenceTrimDetector detector (buffer.sampleRate, options);
    detector.process (buffer.audio, (std::int32_t) frames);
    return detector.finish (frames);
}

AutoTrimSilenceResult analyseFileForAutoTrim (juce::AudioFormatManager& formats, const juce::File& file,
                                              const AutoTrimSilenceOptions& options)
{
    if (! file.existsAsFile())
        return {};
    const bool isWav = file.hasFileExtension ("wav") || file.hasFileExtension ("bwf");
    const bool isMp3 = file.hasFileExtension ("mp3");
    if (isWav && ! validateWavChunks (file))
        return {};
    const auto bytes = file.getSize();
    if (bytes <= 0 || bytes > maxAnalysedFileBytes)
        return {};

    Mp3LengthProbe probe;
    if (isMp3)
    {
        probe = probeMp3ExactLength (file);
        if (probe.frameCount < 1 || ! probe.exact)
            return {};
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels == 0 || reader->numChannels > 64 || ! isUsableRate (reader->sampleRate))
        return {};

    std::int64_t total = reader->lengthInSamples;
    std::int64_t allowance = 16384;
    if (isMp3)
    {
        if (probe.sampleRate != (std::int32_t) reader->sampleRate)
            return {};
        total = probe.totalSamples;
        // The walked length is exact, so no unreadable tail is tolerated.
        allowance = 0;
    }
    else if (isWav)
    {
        std::int64_t frames = 0;
        if (! exactWavFramesFromChunks (file, *reader, frames) || frames < reader->lengthInSamples)
            return {};
        total = frames;
    }
    return analyseReaderForAutoTrim (*reader, total, options, allowance);
}

AutoTrimSilenceResult analyseReaderForAutoTrim (juce::AudioFormatReader& reader, std::int64_t total,
                                                const AutoTrimSilenceOptions& options, std::int64_t allowance)
{
    const auto channels = (int) reader.numChannels;
    if (total <= 0 || ! isUsableRate (reader.sampleRate) || channels < 1 || channels > 64
        || (std::int64_t) channels * total > maxAnalysedSamples)
        return {};

    int blockFrames = (16772776 - 16 * (channels / 2)) / (4 * channels);
    // Stereo is capped at 65536 frames, while 64 channels give 65516; both are multiples of four.
    blockFrames = std::min (blockFrames - blockFrames % 4, 65536);
    juce::AudioBuffer<float> block (channels, blockFrames);
    SilenceTrimDetector detector (reader.sampleRate, options);

    std::int64_t framesRead = 0;
    for (std::int64_t position = 0; position < total;)
    {
        const int n = (int) std::min<std::int64_t> (blockFrames, total - position);
        block.clear();
        if (reader.read (&block, 0, n, position, true, true))
        {
            detector.process (block, n);
            framesRead += n;
            position += n;
            continue;
        }

        // The read failed, so a bisection looks for the longest readable prefix: lo frames are
        // known to read (0 at first), hi frames to fail.
        int lo = 0, hi = n;
        while (hi - lo > 1)
        {
            const int mid = lo + (hi - lo) / 2;
            block.clear();
            if (reader.read (&block, 0, mid, position, true, true))
                lo = mid;
            else
                hi = mid;
        }
        if (lo >= 1)
        {
            // The last probe may have been a failed one, so the prefix is read afresh before the
            // detector sees it.
            block.clear();
            if (readSamplesWithPreroll (reader, block, 0, position, lo))
            {
                detector.process (block, lo);
                framesRead += lo;
            }
        }
        break;
    }

    // The quarter rule matters for short files: with 20000 frames, 4000 read and an allowance of
    // 16384, the 16000 missing would pass, but fewer than 5000 read means no result.
    if (framesRead < 1 || total - framesRead > allowance || framesRead < (total + 3) / 4)
        return {};
    return detector.finish (total);
}

} // namespace tarvelo
