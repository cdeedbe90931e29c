#pragma once

#include "analysis/IngestAnalysisProducer.h"
#include "analysis/stems/StemInference.h"

#include <memory>

namespace tarvelo
{

struct StemAnalysisProducerSettings
{
    bool enabled = false;
    juce::String artifactRoot;           // the artifact store's root folder
    std::int64_t artifactBudgetBytes = 0; // handed on for the store's eviction
};

// Turns one media asset into a folder of stem files published as an analysis
// artifact: checks its inputs, asks the artifact store for a staging folder,
// lets its separator write the stems there and hands the folder back staged;
// the scheduler publishes it. No staging folder outlives a result that is
// not READY, and nothing a separator throws leaves `produce`.
class StemAnalysisProducer final : public IngestAnalysisProducer
{
public:
    static constexpr const char* producerId = "tarvelo.analysis.stems";
    static constexpr std::int32_t producerVersion = 1;

    StemAnalysisProducer (StemAnalysisProducerSettings settings, std::shared_ptr<StemSeparator> separator);

    IngestAnalysisProducerDescriptor descriptor() const override;
    IngestAnalysisResult produce (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel) override;

private:
    IngestAnalysisResult separateInto (const IngestAnalysisRequest& request, const juce::StringArray& files,
                                       const IngestShouldCancel& shouldCancel);

    const StemAnalysisProducerSettings settings;
    const std::shared_ptr<StemSeparator> separator;
};

} // namespace tarvelo
