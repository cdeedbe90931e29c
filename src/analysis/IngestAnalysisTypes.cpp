/*
 * Builds the canceled, failed and scalar READY results, each from a default record, so that
 * whatever a maker does not set stays empty and no artifact counts as staged.
 */
#include "analysis/IngestAnalysisTypes.h"

namespace tarvelo
{

IngestAnalysisResult IngestAnalysisResult::canceled (const juce::String& message)
{
    IngestAnalysisResult r;
    r.status = ingestStatusCanceled;
    r.error = message;
    return r;
}

IngestAnalysisResult IngestAnalysisResult::failed (const juce::String& message)
{
    IngestAnalysisResult r;
    r.status = ingestStatusFailed;
    r.error = message;
    return r;
}

IngestAnalysisResult IngestAnalysisResult::readyScalar (const juce::String& json)
{
    IngestAnalysisResult r;
    r.status = ingestStatusReady;
    r.scalarJson = json;
    return r;
}

} // namespace tarvelo
