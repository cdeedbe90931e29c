#pragma once

#include "analysis/IngestAnalysisProducer.h"

#include <vector>

namespace tarvelo
{

// Musical key of a track's first 90 seconds: tonic as a pitch class
// (0 = C), major or minor, and how far the best key beat the second.
struct KeyEstimate
{
    bool ok = false;
    bool cancelled = false;
    std::int32_t tonic = 0;
    bool major = true;
    double confidence = 0.0;
};

KeyEstimate estimateKey (const std::vector<float>& mono, double sampleRate, const IngestShouldCancel& shouldCancel);
juce::String formatKeyJson (const KeyEstimate& estimate, double analysisSeconds);
// "C", "C#", "D", "Eb", ... for pitch classes 0..11.
juce::String keyTonicName (int pitchClass);

// Estimates the key of a media asset (a Goertzel chroma over four octaves
// scored against the Krumhansl-Kessler profiles) and files one scalar JSON
// row. Part of the built-in producer set; the running program queues no
// key jobs.
class KeyAnalysisProducer final : public IngestAnalysisProducer
{
public:
    static constexpr const char* producerId = "tarvelo.analysis.key";
    static constexpr int producerVersion = 1;

    IngestAnalysisProducerDescriptor descriptor() const override;
    IngestAnalysisResult produce (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel) override;
};

} // namespace tarvelo
