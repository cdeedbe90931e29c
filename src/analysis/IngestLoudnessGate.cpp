/*
 * Measures one audio file in a single decode pass and turns the figures into a verdict that an
 * import can store. The pass hands each decoded block, in file order, to the waveform peaks, to
 * the silence detector when there is one, and to the loudness meter. The finishing steps then run
 * in sequence, and an early return among them leaves decided false. The fault flags and the
 * figures saved before any reset are what postFault reports later.
 */
#include "analysis/IngestLoudnessGate.h"

#include "analysis/IngestLoudnessMeter.h"
#include "analysis/WaveformPeaksAccumulator.h"
#include "audio/decode/LongAudioStream.h"
#include "audio/decode/StereoFold.h"
#include "model/ILoudnessFaultJournal.h"
#include "model/LoudnessBounds.h"

#include <cmath>

namespace tarvelo
{

namespace
{
constexpr std::int64_t maxGateSamples = 805306368;
constexpr std::int64_t maxTrimSamples = 33554432;
constexpr std::int64_t allowedShortfallFrames = 16384;
constexpr std::int64_t blockByteLimit = 16777216;
constexpr float truePeakLimitDb = 24.0f;
} // namespace

int ingestDecodeBlockFrames (int channels)
{
    if (channels < 1)
        return 0;
    // For 64 channels the overhead is 16 * 33 + 4424 = 4952 bytes, which leaves room for 65516
    // frames of 4-byte samples, already a multiple of 4. The 64-bit casts keep 8 * channels from
    // overflowing int.
    const std::int64_t header = 16 * ((8 * (std::int64_t) channels + 23) / 16) + 4424;
    if (header >= blockByteLimit)
        return 0;
    auto fit = (blockByteLimit - header) / (4 * (std::int64_t) channels);
    fit -= fit % 4;
    return (int) std::min<std::int64_t> (65536, fit);
}

AutoTrimSilenceOptions ingestTrimOptions()
{
    AutoTrimSilenceOptions options;
    options.thresholdDb = -50.0f;
    options.windowMs = 5;
    options.startPadMs = 8;
    options.endPadMs = 40;
    options.minTrimMs = 4;
    return options;
}

IngestLoudnessResult runIngestLoudnessGate (juce::AudioFormatReader& reader, std::int64_t lengthFrames,
                                            const IngestCancelQuery& isCancelled)
{
    IngestLoudnessResult result;
    const double fs = reader.sampleRate;
    const int c = (int) reader.numChannels;
    // The length is compared with a quotient because lengthFrames times c could overflow; stereo
    // may have up to 402653184 frames.
    if (! std::isfinite (fs) || fs <= 0.0 || fs > 768000.0 || c < 1 || c > 64 || lengthFrames <= 0
        || lengthFrames > maxGateSamples / c)
        return result;

    const int block = ingestDecodeBlockFrames (c);
    if (block <= 0)
        return result;

    WaveformPeaksAccumulator peaks;
    if (! peaks.prepare (fs, std::min (c, 2), lengthFrames))
        return result;

    std::unique_ptr<SilenceTrimDetector> trimDetector;
    if (lengthFrames <= maxTrimSamples / c)
        trimDetector = std::make_unique<SilenceTrimDetector> (fs, ingestTrimOptions());

    IngestLoudnessMeter meter (c, fs);
    juce::AudioBuffer<float> buffer (c, block);

    // The waveform of a file of more than two channels is that of the stereo
    // fold it plays through; the meter takes every channel as it is.
    const auto fold = c > 2 ? stereoFoldFor (reader) : StereoFold {};
    juce::AudioBuffer<float> folded (c > 2 ? 2 : 0, c > 2 ? block : 0);
    const auto feed = [&] (int n, std::int64_t position)
    {
        if (c > 2)
        {
            folded.clear();
            foldToStereo (buffer, n, folded, 0, fold);
        }
        peaks.addBlock (c > 2 ? folded : buffer, n, position);
        if (trimDetector != nullptr)
            trimDetector->process (buffer, n);
        meter.process (buffer, n);
    };

    std::int64_t p = 0;
    while (p < lengthFrames)
    {
        if (isCancelled && isCancelled())
            return {};
        const int n = (int) std::min<std::int64_t> (block, lengthFrames - p);
        buffer.clear();
        if (reader.read (&buffer, 0, n, p, true, true))
        {
            feed (n, p);
            p += n;
            continue;
        }

        // The longest readable prefix of the block, then read again from a
        // settled decoder.
        int lo = 0, hi = n;
        // Bisection: lo frames are known to read and hi frames are known to fail. If the first
        // 1000 of 65536 frames are readable, 16 probes end at lo = 1000 and hi = 1001.
        while (hi - lo > 1)
        {
            const int mid = lo + (hi - lo) / 2;
            buffer.clear();
            if (reader.read (&buffer, 0, mid, p, true, true))
                lo = mid;
            else
                hi = mid;
        }
        if (lo > 0)
        {
            // The last probe may have been a failed one, so the buffer cannot be used as it
            // stands.
            buffer.clear();
            if (readSamplesWithPreroll (reader, buffer, 0, p, lo))
            {
                feed (lo, p);
                p += lo;
            }
        }
        // A failed block ends the pass even if later ones would read, so the measured part is one
        // unbroken run from frame 0.
        break;
    }

    result.framesRead = p;
    // The second test matters for short files: 4000 of 20000 frames is just 16000 short, but 4 *
    // 4000 is below 20000, so the result stays undecided.
    if (p <= 0 || lengthFrames - p > allowedShortfallFrames || 4 * p < lengthFrames)
        return result;

    result.peaks = peaks.finish();
    if (! result.peaks.valid)
        return result;

    if (trimDetector != nullptr)
    {
        result.trim = trimDetector->finish (lengthFrames);
        result.trimFound = true;
    }

    float lufs = -200.0f, truePeakDb = 0.0f;
    const bool ok = meter.finish (lufs, truePeakDb);
    result.lufsDb = lufs;
    result.truePeakDb = truePeakDb;

    const auto limit = (float) storedLoudnessCeiling (c);
    result.nonFinite = meter.nonFiniteFrames() > 0;
    const bool plausible = result.lufsDb <= limit;
    // The true peak is judged once the loudness has held up, so this flag excludes the other two,
    // while nonFinite and finiteImplausible can be set together.
    result.truePeakImplausible = ok && ! result.nonFinite && plausible && result.truePeakDb > truePeakLimitDb;
    result.loudnessValid = ok && ! result.nonFinite && plausible && ! result.truePeakImplausible;
    result.finiteImplausible = ! plausible;

    result.channels = c;
    result.measuredLufsDb = result.lufsDb;
    result.measuredTruePeakDb = result.truePeakDb;
    if (! result.loudnessValid)
    {
        result.lufsDb = -200.0f;
        // An implausible true peak stays readable: a plausible -14 LUFS with a peak of +30 dB
        // leaves lufsDb at -200 and truePeakDb at 30.
        if (! result.truePeakImplausible)
            result.truePeakDb = 0.0f;
    }
    // A file whose frames were all non-finite makes finish answer false, yet it counts as decided,
    // so the fault can be acted on.
    result.decided = ok || result.nonFinite;
    return result;
}

void IngestLoudnessResult::postFault (const juce::String& subject) const
{
    if (! nonFinite && ! finiteImplausible && ! truePeakImplausible)
        return;
    LoudnessFaultRecord record;
    record.owner = "ingest";
    record.reason = nonFinite ? "non-finite" : finiteImplausible ? "finite-implausible" : "true-peak-implausible";
    record.action = truePeakImplausible ? "loudness-unverified" : "import-rejected";
    record.geometry = "summed";
    record.channels = channels;
    record.lufs = measuredLufsDb;
    record.truePeak = measuredTruePeakDb;
    record.subject = subject;
    ILoudnessFaultJournal::report (record);
}

} // namespace tarvelo
