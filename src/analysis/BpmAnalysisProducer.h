#pragma once

#include "analysis/IngestAnalysisProducer.h"

#include <optional>
#include <vector>

namespace tarvelo
{

// Tempo, beat grid and (when clear enough) downbeat of a track's first 90
// seconds; when not ok everything is 0 except beatsPerBar 4.
struct TempoEstimate
{
    bool ok = false;
    bool cancelled = false;
    double bpm = 0.0;
    double confidence = 0.0;
    double anchorSeconds = 0.0;
    std::int32_t beatsPerBar = 4;
    std::int32_t downbeatOffset = 0;
    bool hasDownbeat = false;
    double downbeatConfidence = 0.0;
};

// What a stored tempo row reads back as (downbeat confidence and analysed
// seconds are not read back).
struct StoredTempo
{
    double bpm = 0.0, anchorSeconds = 0.0, confidence = 0.0, analysisSampleRate = 0.0;
    std::int32_t beatsPerBar = 4, downbeatOffset = 0;
    bool hasDownbeat = false;
};

TempoEstimate estimateTempo (const std::vector<float>& mono, double sampleRate, const IngestShouldCancel& shouldCancel);
juce::String formatTempoJson (const TempoEstimate& estimate, double sampleRate, double analysisSeconds);
std::optional<StoredTempo> parseTempoJson (const juce::String& json);

// Estimates the tempo of a media asset (onset autocorrelation with a prior
// around 120 BPM, refined by a comb over the onsets) and files one scalar
// JSON row. Registered by the ingest analysis service.
class BpmAnalysisProducer final : public IngestAnalysisProducer
{
public:
    static constexpr const char* producerId = "tarvelo.analysis.bpm";
    static constexpr int producerVersion = 2;

    IngestAnalysisProducerDescriptor descriptor() const override;
    IngestAnalysisResult produce (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel) override;
};

} // namespace tarvelo
