/*
 * Turns decoded mono audio into a tempo row and reads such rows back. The estimate reduces samples
 * to loudness frames, keeps the rises as onsets, and finds the lag at which onsets repeat best.
 * That lag is refined against a grid laid over the onsets, then the grid's phase and the strongest
 * beat of four are chosen. Periods and phases are counted in hops until they are multiplied by the
 * hop duration. Cancellation is polled in the longer loops and reported apart from a failed
 * estimate.
 */
#include "analysis/BpmAnalysisProducer.h"

#include "analysis/AnalysisDecode.h"
#include "analysis/AnalysisJson.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
constexpr int tempoFewestFrames = 16;
constexpr double tempoSmallestOnsetTotal = 1e-9;
constexpr double tempoPriorCentreBpm = 120.0;
constexpr double tempoPriorWidthOctaves = 0.6;
constexpr int tempoRefinementSteps = 800;
constexpr double tempoLeastConfidence = 0.1;
constexpr int tempoDownbeatLeastBeats = 16;
constexpr double tempoLeastDownbeatConfidence = 0.15;

// The cancelled flag lets produce report a cancellation instead of a failure.
TempoEstimate noTempo (bool cancelled = false)
{
    TempoEstimate e;
    e.cancelled = cancelled;
    return e;
}

// Fits a parabola through three neighbouring values and returns how far its vertex lies from the
// middle one. For 2, 4, 3 the denominator is -3 and the offset is -0.5 / -3, about 0.17 towards
// the right. A flat triple gives 0, and the clamp keeps the vertex within half a step.
double parabolicOffset (double ym, double y0, double yp)
{
    const double d = ym - 2.0 * y0 + yp;
    if (! std::isfinite (d) || std::abs (d) < 1e-18)
        return 0.0;
    const double offset = (ym - yp) * 0.5 / d;
    if (! std::isfinite (offset))
        return 0.0;
    return std::clamp (offset, -0.5, 0.5);
}

// Sum of the onsets on the grid phase + k x period.
double gridSum (const std::vector<double>& onset, double phase, double period)
{
    // The period must be positive, or the index would not reach n and the loop would not end. Each
    // point is rounded from phase + k * period afresh, so rounding errors do not pile up along the
    // track.
    const auto n = (long long) onset.size();
    double sum = 0.0;
    for (long long k = 0;; ++k)
    {
        const long long index = std::llround (phase + (double) k * period);
        if (index >= n)
            break;
        if (index >= 0)
            sum += onset[(size_t) index];
    }
    return sum;
}

// Best grid sum over the whole-hop phases below the period. Periods under 2 hops or not shorter
// than the onset list score 0, which also keeps gridSum's loop finite.
double combScore (const std::vector<double>& onset, double period)
{
    const auto n = (double) onset.size();
    if (! (period >= 2.0 && period < n))
        return 0.0;
    const int phases = (int) std::ceil (period);
    double best = 0.0;
    bool first = true;
    for (int phi = 0; phi < phases; ++phi)
    {
        const double s = gridSum (onset, (double) phi, period);
        if (first || s > best)
            best = s;
        first = false;
    }
    return best;
}

// Does not convert other types: a number stored as text, or a boolean, gives the fallback just
// like a missing key.
double numberMember (const juce::var& object, const char* key, double otherwise)
{
    const auto v = object.getProperty (key, {});
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;
    return otherwise;
}
} // namespace

TempoEstimate estimateTempo (const std::vector<float>& x, double rate, const IngestShouldCancel& shouldCancel)
{
    if (ingestCancelRequested (shouldCancel))
        return noTempo (true);
    const auto N = (std::int64_t) x.size();
    if (N == 0 || ! (rate > 0.0))
        return noTempo();

    // At 44100 Hz a hop is 882 samples, or 0.02 s, and 90 seconds give 4500 frames. Samples after
    // the last whole hop are dropped.
    const std::int64_t hop = std::max<std::int64_t> (64, std::llround (rate * 0.02));
    const std::int64_t n = N / hop;
    if (n < tempoFewestFrames)
        return noTempo();
    const double T = (double) hop / rate;

    std::vector<double> energy ((size_t) n), onset ((size_t) n, 0.0);
    for (std::int64_t i = 0; i < n; ++i)
    {
        if (i % 16 == 0 && ingestCancelRequested (shouldCancel))
            return noTempo (true);
        double sum = 0.0;
        for (std::int64_t s = i * hop; s < (i + 1) * hop; ++s)
            sum += (double) x[(size_t) s] * (double) x[(size_t) s];
        energy[(size_t) i] = std::sqrt (sum / (double) hop);
    }
    double onsetTotal = 0.0;
    for (std::int64_t k = 1; k < n; ++k)
    {
        if (k % 16 == 0 && ingestCancelRequested (shouldCancel))
            return noTempo (true);
        const double d = energy[(size_t) k] - energy[(size_t) k - 1];
        // Falling loudness counts as 0, so note endings do not register as onsets. Frame 0 has no
        // predecessor and stays 0.
        onset[(size_t) k] = d > 0.0 ? d : 0.0;
        onsetTotal += onset[(size_t) k];
    }
    // Silence or a level that does not rise has no beat to find.
    if (onsetTotal <= tempoSmallestOnsetTotal)
        return noTempo();

    // Lags cover beats from a third of a second to one second. With 0.02 s hops that is 16 to 50,
    // or 187.5 down to 60 BPM. The n - 2 cap leaves at least two products for the longest lag.
    const std::int64_t minLag = std::max<std::int64_t> (2, (std::int64_t) std::floor ((1.0 / 3.0) / T));
    const std::int64_t maxLag = std::min<std::int64_t> (n - 2, (std::int64_t) std::ceil (1.0 / T));
    if (maxLag <= minLag)
        return noTempo();

    std::vector<double> ac ((size_t) (maxLag + 1), 0.0);
    for (std::int64_t L = minLag; L <= maxLag; ++L)
    {
        if (ingestCancelRequested (shouldCancel))
            return noTempo (true);
        double sum = 0.0;
        for (std::int64_t k = L; k < n; ++k)
            sum += onset[(size_t) k] * onset[(size_t) (k - L)];
        // Dividing by the number of products keeps short lags, which have more of them, from
        // winning on count alone.
        ac[(size_t) L] = sum / (double) (n - L);
    }

    std::int64_t best = -1;
    double bestScore = 0.0, acSum = 0.0;
    int lagCount = 0;
    for (std::int64_t L = minLag; L <= maxLag; ++L)
    {
        const double b = 60.0 / ((double) L * T);
        // The weight is a bell curve over octaves, so half and double tempo are penalised alike.
        // Lag 25 at 0.02 s is 120 BPM with weight 1; lag 50 is 60 BPM, z is about -1.67 and the
        // weight about 0.25.
        const double z = std::log2 (b / tempoPriorCentreBpm) / tempoPriorWidthOctaves;
        const double score = std::exp (-0.5 * z * z) * ac[(size_t) L];
        if (score > bestScore)
        {
            bestScore = score;
            best = L;
        }
        acSum += ac[(size_t) L];
        ++lagCount;
    }
    if (best < 0 || ! (ac[(size_t) best] > 0.0))
        return noTempo();

    double P = (double) best;
    // Lags at either end have a neighbour that was not computed, so they stay whole.
    if (best > minLag && best < maxLag)
        P += parabolicOffset (ac[(size_t) best - 1], ac[(size_t) best], ac[(size_t) best + 1]);

    double refinedScore = combScore (onset, P);
    double refinedPeriod = P;
    for (int i = 0; i <= tempoRefinementSteps; ++i)
    {
        if (i % 16 == 0 && ingestCancelRequested (shouldCancel))
            return noTempo (true);
        // Tries 801 periods from one hop below P to one above, 0.0025 hop apart. Near 25 hops of
        // 0.02 s one step moves the tempo by about 0.012 BPM. P itself stays on a tie.
        const double q = P - 1.0 + 2.0 * (double) i / (double) tempoRefinementSteps;
        if (q < (double) minLag || q > (double) maxLag)
            continue;
        const double s = combScore (onset, q);
        if (s > refinedScore)
        {
            refinedScore = s;
            refinedPeriod = q;
        }
    }
    const double period = refinedScore > 0.0 ? refinedPeriod : P;

    const double bpm = period > 0.0 ? 60.0 / (period * T) : 0.0;
    if (! std::isfinite (bpm) || bpm < 30.0 || bpm > 360.0)
        return noTempo();

    const double mean = lagCount > 0 ? acSum / lagCount : 0.0;
    // How far the peak stands above the average lag, without the tempo weighting: a peak of 4 over
    // a mean of 1 gives 0.75, equal lags give 0.
    const double confidence = std::clamp ((ac[(size_t) best] - mean) / std::max (ac[(size_t) best], 1e-12), 0.0, 1.0);
    if (confidence < tempoLeastConfidence)
        return noTempo();

    const auto K = (std::int64_t) std::ceil (period);
    if (K < 2 || K >= n)
        return noTempo();
    // One sum per whole-hop phase within a beat; a period of 24.5 hops gives phases 0 to 24. On a
    // tie the earliest phase wins.
    std::vector<double> phaseSums ((size_t) K, 0.0);
    std::int64_t Q = 0;
    for (std::int64_t phi = 0; phi < K; ++phi)
    {
        if (phi % 16 == 0 && ingestCancelRequested (shouldCancel))
            return noTempo (true);
        phaseSums[(size_t) phi] = gridSum (onset, (double) phi, period);
        if (phaseSums[(size_t) phi] > phaseSums[(size_t) Q])
            Q = phi;
    }
    if (! (phaseSums[(size_t) Q] > 0.0))
        return noTempo();
    // Phases are cyclic, so the neighbours wrap round; adding K keeps the left index from going
    // negative when Q is 0.
    double phase = (double) Q
                   + parabolicOffset (phaseSums[(size_t) ((Q - 1 + K) % K)], phaseSums[(size_t) Q],
                                      phaseSums[(size_t) ((Q + 1) % K)]);
    // With Q at 0 the offset can point before the start of the audio; the whole phase is used
    // then.
    if (! std::isfinite (phase) || phase < 0.0)
        phase = (double) Q;

    TempoEstimate e;
    e.ok = true;
    e.bpm = bpm;
    e.confidence = confidence;
    e.anchorSeconds = phase * T;
    e.beatsPerBar = 4;

    std::int64_t beats = 0;
    while (std::llround (phase + (double) beats * period) < n)
        ++beats;
    // Fewer than 16 beats, four bars, leave the downbeat fields at their defaults.
    if (beats >= tempoDownbeatLeastBeats)
    {
        double bins[4] = { 0.0, 0.0, 0.0, 0.0 };
        for (std::int64_t k = 0; k < beats; ++k)
        {
            const long long index = std::llround (phase + (double) k * period);
            if (index >= 0 && index < n)
                bins[k % 4] += onset[(size_t) index];
        }
        int winner = 0;
        for (int b = 1; b < 4; ++b)
            if (bins[b] > bins[winner])
                winner = b;
        const double all = bins[0] + bins[1] + bins[2] + bins[3];
        // The winner's lead over the average bin: sums 6, 2, 2, 2 average 3 and give (6 - 3) / 6 =
        // 0.5. Equal bins give 0. Below the threshold the offset is reset to 0, but the confidence
        // is still reported.
        e.downbeatConfidence = std::clamp ((bins[winner] - all / 4.0) / std::max (bins[winner], 1e-12), 0.0, 1.0);
        e.hasDownbeat = e.downbeatConfidence >= tempoLeastDownbeatConfidence;
        e.downbeatOffset = e.hasDownbeat ? winner : 0;
    }
    return e;
}

juce::String formatTempoJson (const TempoEstimate& e, double sampleRate, double analysisSeconds)
{
    // parseTempoJson looks values up by these key names, so both must change together.
    return juce::String ("{\"producer\":\"") + BpmAnalysisProducer::producerId + "\",\"version\":"
           + juce::String (BpmAnalysisProducer::producerVersion) + ",\"bpm\":" + formatFixedDecimal (e.bpm, 5)
           + ",\"anchor_seconds\":" + formatFixedDecimal (e.anchorSeconds, 6)
           + ",\"confidence\":" + formatFixedDecimal (e.confidence, 3)
           + ",\"analysis_sample_rate\":" + formatFixedDecimal (sampleRate, 1)
           + ",\"beats_per_bar\":" + juce::String (e.beatsPerBar) + ",\"downbeat_offset\":"
           + juce::String (e.downbeatOffset) + ",\"has_downbeat\":" + (e.hasDownbeat ? "true" : "false")
           + ",\"downbeat_confidence\":" + formatFixedDecimal (e.downbeatConfidence, 3)
           + ",\"analysis_seconds\":" + formatFixedDecimal (analysisSeconds, 2) + "}";
}

std::optional<StoredTempo> parseTempoJson (const juce::String& json)
{
    juce::var parsed;
    if (juce::JSON::parse (json, parsed).failed() || ! parsed.isObject())
        return std::nullopt;
    StoredTempo t;
    t.bpm = numberMember (parsed, "bpm", 0.0);
    // A missing anchor becomes NaN and is rejected at the end, as is a missing tempo through its
    // 0. A missing confidence is accepted as 0.
    t.anchorSeconds = numberMember (parsed, "anchor_seconds", std::nan (""));
    t.confidence = numberMember (parsed, "confidence", 0.0);
    t.analysisSampleRate = numberMember (parsed, "analysis_sample_rate", 0.0);
    const auto downbeat = parsed.getProperty ("has_downbeat", {});
    t.hasDownbeat = downbeat.isBool() && (bool) downbeat;

    // Rows come back from backups too: range-check before converting, so a
    // huge or NaN value never reaches an int.
    const double beats = std::trunc (numberMember (parsed, "beats_per_bar", 0.0));
    if (beats >= 1.0 && beats <= 32.0)
        t.beatsPerBar = (std::int32_t) beats;
    else
    {
        t.beatsPerBar = 4;
        t.hasDownbeat = false;
    }
    // The offset must lie inside the bar: with 4 beats, 3 is kept, while 4 becomes 0 and drops the
    // downbeat.
    const double offset = std::trunc (numberMember (parsed, "downbeat_offset", 0.0));
    if (offset >= 0.0 && offset <= (double) (t.beatsPerBar - 1))
        t.downbeatOffset = (std::int32_t) offset;
    else
    {
        t.downbeatOffset = 0;
        t.hasDownbeat = false;
    }

    if (! std::isfinite (t.bpm) || t.bpm <= 0.0 || ! std::isfinite (t.anchorSeconds) || ! std::isfinite (t.confidence))
        return std::nullopt;
    return t;
}

IngestAnalysisProducerDescriptor BpmAnalysisProducer::descriptor() const
{
    return { producerId, producerVersion, ingestOutputScalar, "BPM Analysis Producer" };
}

IngestAnalysisResult BpmAnalysisProducer::produce (const IngestAnalysisRequest& request,
                                                   const IngestShouldCancel& shouldCancel)
{
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled before BPM analysis");
    const auto decode = decodeMonoForAnalysis (request, shouldCancel, "BPM");
    // Tested before complete, because a cancelled decode also comes back incomplete and would
    // otherwise be filed as a failure.
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled during BPM analysis");
    if (! decode.complete)
        return IngestAnalysisResult::failed (decode.error);
    const auto estimate = estimateTempo (decode.mono, decode.sampleRate, shouldCancel);
    if (estimate.cancelled || ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled during BPM estimation");
    if (! estimate.ok)
        return IngestAnalysisResult::failed ("Could not estimate BPM");
    // A complete decode has a rate of at least 8000, so the division is defined.
    return IngestAnalysisResult::readyScalar (
        formatTempoJson (estimate, decode.sampleRate, (double) decode.framesDecoded / decode.sampleRate));
}

} // namespace tarvelo
