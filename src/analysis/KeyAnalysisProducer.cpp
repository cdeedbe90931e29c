/*
 * Turns mono audio into one key estimate and wraps it as a scalar JSON result. produce decodes,
 * hands the samples to estimateKey and formats the outcome; estimateKey folds note powers into
 * twelve pitch classes and compares them with the 24 major and minor keys. The cancel query is
 * polled down into the innermost loop, and a cancel travels back as its own flag so that it does
 * not look like a failure.
 */
#include "analysis/KeyAnalysisProducer.h"

#include "analysis/AnalysisDecode.h"
#include "analysis/AnalysisJson.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
constexpr int keyBlockLength = 4096;
// The 48 notes from 65.4 to 987.8 Hz give four to each pitch class, so no class gains from being
// counted more often.
constexpr int keyLowestNote = 36;
constexpr int keyHighestNote = 83;
constexpr int keyCancelSpacing = 1024;

// Index 0 is the tonic and index 7 the fifth. The sums below are separate constants, so a changed
// entry needs a new sum.
constexpr double majorProfile[12] = { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double minorProfile[12] = { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
constexpr double majorProfileSum = 41.79;
constexpr double minorProfileSum = 44.51;

KeyEstimate noKey (bool cancelled = false)
{
    KeyEstimate e;
    e.cancelled = cancelled;
    return e;
}
} // namespace

juce::String keyTonicName (int pitchClass)
{
    static const char* const names[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    // The second modulo brings negatives into range: -1 becomes 11, which is B.
    return names[((pitchClass % 12) + 12) % 12];
}

KeyEstimate estimateKey (const std::vector<float>& x, double rate, const IngestShouldCancel& shouldCancel)
{
    if (ingestCancelRequested (shouldCancel))
        return noKey (true);
    const auto N = x.size();
    if (N == 0 || ! (rate > 0.0) || N < (size_t) keyBlockLength)
        return noKey();

    double chroma[12] = {};
    // Blocks do not overlap and a partial last one is ignored: 10000 samples give two blocks and
    // leave 1808 unused.
    for (size_t b = 0; b + keyBlockLength <= N; b += keyBlockLength)
    {
        if (ingestCancelRequested (shouldCancel))
            return noKey (true);
        for (int m = keyLowestNote; m <= keyHighestNote; ++m)
        {
            const double f = 440.0 * std::pow (2.0, (m - 69) / 12.0);
            double power = 0.0;
            if (f < rate / 2.0)
            {
                // Goertzel recursion: s1 and s2 end up holding enough to give the squared
                // magnitude at f without a full transform. Notes at or above half the rate skip it
                // and add 0.
                const double c = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * f / rate);
                double s1 = 0.0, s2 = 0.0;
                for (int k = 0; k < keyBlockLength; ++k)
                {
                    if (k % keyCancelSpacing == 0 && ingestCancelRequested (shouldCancel))
                        return noKey (true);
                    const double s = (double) x[b + (size_t) k] + c * s1 - s2;
                    s2 = s1;
                    s1 = s;
                }
                power = s1 * s1 + s2 * s2 - c * s1 * s2;
            }
            chroma[m % 12] += power;
        }
    }

    double total = 0.0;
    for (double v : chroma)
        total += v;
    if (total <= 1e-9)
        return noKey();
    for (double& v : chroma)
        v /= total;

    double best = -1.0, second = -1.0;
    int bestTonic = 0;
    bool bestMajor = true;
    // Keeps the two highest scores. On a tie for first place the earlier key stays and the equal
    // score becomes second, which makes the confidence 0.
    auto consider = [&] (double score, int tonic, bool major) {
        if (score > best)
        {
            second = best;
            best = score;
            bestTonic = tonic;
            bestMajor = major;
        }
        else if (score > second)
            second = score;
    };
    for (int t = 0; t < 12; ++t)
    {
        if (ingestCancelRequested (shouldCancel))
            return noKey (true);
        double majorScore = 0.0, minorScore = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            // Rotates the profile so that its index 0 falls on t: for t = 9 (A), class 4 (E) meets
            // index 7.
            majorScore += chroma[k] * majorProfile[(k - t + 12) % 12];
            minorScore += chroma[k] * minorProfile[(k - t + 12) % 12];
        }
        // The profiles have different sums; without this division the larger minor sum would
        // favour minor keys.
        consider (majorScore / majorProfileSum, t, true);
        consider (minorScore / minorProfileSum, t, false);
    }
    // Written as a negation so that NaN input, whose scores fail the comparisons and leave best at
    // -1, also ends without a key.
    if (! (best > 0.0))
        return noKey();

    KeyEstimate e;
    e.ok = true;
    e.tonic = bestTonic;
    e.major = bestMajor;
    // A chroma of C alone scores 6.35 / 41.79 = 0.152 for C major and 6.33 / 44.51 = 0.142 for C
    // minor, a confidence of about 0.064.
    e.confidence = std::clamp ((best - std::max (second, 0.0)) / std::max (best, 1e-9), 0.0, 1.0);
    return e;
}

juce::String formatKeyJson (const KeyEstimate& e, double analysisSeconds)
{
    const auto tonic = escapeJsonText (keyTonicName (e.tonic));
    const auto mode = escapeJsonText (e.major ? "major" : "minor");
    return juce::String ("{\"producer\":\"") + KeyAnalysisProducer::producerId + "\",\"version\":"
           + juce::String (KeyAnalysisProducer::producerVersion) + ",\"key\":\"" + tonic + " " + mode
           + "\",\"tonic\":\"" + tonic + "\",\"mode\":\"" + mode
           + "\",\"confidence\":" + formatFixedDecimal (e.confidence, 3)
           + ",\"analysis_seconds\":" + formatFixedDecimal (analysisSeconds, 2) + "}";
}

IngestAnalysisProducerDescriptor KeyAnalysisProducer::descriptor() const
{
    return { producerId, producerVersion, ingestOutputScalar, "Key Analysis Producer" };
}

IngestAnalysisResult KeyAnalysisProducer::produce (const IngestAnalysisRequest& request,
                                                   const IngestShouldCancel& shouldCancel)
{
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled before key analysis");
    const auto decode = decodeMonoForAnalysis (request, shouldCancel, "key");
    // Asked before decode.complete, so that a decode cut short by a cancel is not reported as
    // failed.
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled during key analysis");
    if (! decode.complete)
        return IngestAnalysisResult::failed (decode.error);
    const auto estimate = estimateKey (decode.mono, decode.sampleRate, shouldCancel);
    if (estimate.cancelled || ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled during key estimation");
    if (! estimate.ok)
        return IngestAnalysisResult::failed ("Could not estimate key");
    // The seconds are the length of the audio decoded, not the time spent. The rate is above 0
    // here, since estimateKey does not set ok otherwise.
    return IngestAnalysisResult::readyScalar (
        formatKeyJson (estimate, (double) decode.framesDecoded / decode.sampleRate));
}

} // namespace tarvelo
