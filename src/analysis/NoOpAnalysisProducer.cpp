/*
 * Answers an ingest request without reading the media: cancellation is tested first, then the
 * asset id, and a request that passes both gets one constant JSON text.
 */
#include "analysis/NoOpAnalysisProducer.h"

namespace tarvelo
{

IngestAnalysisProducerDescriptor NoOpAnalysisProducer::descriptor() const
{
    return { producerId, 1, ingestOutputScalar, "No-Op Ingest Analysis Producer" };
}

IngestAnalysisResult NoOpAnalysisProducer::produce (const IngestAnalysisRequest& request,
                                                    const IngestShouldCancel& shouldCancel)
{
    // A request that is both cancelled and without an id comes back as canceled, not failed.
    if (ingestCancelRequested (shouldCancel))
        return IngestAnalysisResult::canceled ("canceled before no-op analysis");
    if (request.mediaAssetId.isEmpty())
        return IngestAnalysisResult::failed ("missing media asset id");
    return IngestAnalysisResult::readyScalar (R"({"producer":"tarvelo.analysis.noop","status":"noop-ready"})");
}

} // namespace tarvelo
