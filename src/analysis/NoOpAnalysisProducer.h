#pragma once

#include "analysis/IngestAnalysisProducer.h"

namespace tarvelo
{

// A producer that analyses nothing: READY with a fixed text for any asset
// id. For checking the scheduler and the stored rows without decoding.
class NoOpAnalysisProducer final : public IngestAnalysisProducer
{
public:
    static constexpr const char* producerId = "tarvelo.analysis.noop";

    IngestAnalysisProducerDescriptor descriptor() const override;
    IngestAnalysisResult produce (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel) override;
};

} // namespace tarvelo
