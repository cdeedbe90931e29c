#pragma once

#include "analysis/IngestAnalysisTypes.h"

namespace tarvelo
{

// One kind of analysis of one media asset (tempo, key, stems). Held by
// shared ownership in the producer registry; `produce` runs on the ingest
// analysis scheduler's thread, never touches the media library, and must
// not throw. It checks shouldCancel on entry and after each long step.
class IngestAnalysisProducer
{
public:
    virtual ~IngestAnalysisProducer() = default;
    // The same descriptor on every call.
    virtual IngestAnalysisProducerDescriptor descriptor() const = 0;
    virtual IngestAnalysisResult produce (const IngestAnalysisRequest& request,
                                          const IngestShouldCancel& shouldCancel) = 0;
};

} // namespace tarvelo
