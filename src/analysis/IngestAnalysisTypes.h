#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

// The records every analysis producer, the scheduler and the media library
// share. Output classes say which table a READY result goes to; statuses are
// the status values of the media library's analysis rows.
enum IngestAnalysisOutputClass : std::int32_t
{
    ingestOutputScalar = 0,
    ingestOutputRegions = 1,
    ingestOutputArtifact = 2,
};

enum IngestAnalysisStatus : std::int32_t
{
    ingestStatusReady = 1,
    ingestStatusFailed = 2,
    ingestStatusCanceled = 3,
};

// Describes a producer: dotted id (the registry's key and the rows'
// producer_id), the version stored results must match, the output class
// and a display name.
struct IngestAnalysisProducerDescriptor
{
    juce::String id;
    std::int32_t version = 0;
    std::int32_t outputClass = ingestOutputScalar;
    juce::String displayName;

    // Id and display name set, version above 0; any class is accepted.
    bool isValid() const noexcept { return id.isNotEmpty() && version > 0 && displayName.isNotEmpty(); }
};

struct IngestAnalysisRequest
{
    juce::String mediaAssetId;
    juce::String mediaFile; // full path
};

// What a producer hands back. Build one with the makers below; an artifact
// producer fills the artifact fields of a READY result of class 2 itself.
struct IngestAnalysisResult
{
    std::int32_t status = ingestStatusFailed;
    std::int32_t outputClass = ingestOutputScalar;
    juce::String scalarJson;
    juce::String regionsJson;
    juce::String artifactPath;
    bool artifactStaged = false;
    juce::String artifactRoot;
    juce::StringArray requiredFiles;
    std::int64_t artifactBudgetBytes = 0;
    juce::String error;

    // Each starts from a cleared result.
    static IngestAnalysisResult canceled (const juce::String& message);
    static IngestAnalysisResult failed (const juce::String& message);
    static IngestAnalysisResult readyScalar (const juce::String& json);
};

// Asked between long steps; an empty callback never cancels.
using IngestShouldCancel = std::function<bool()>;

inline bool ingestCancelRequested (const IngestShouldCancel& shouldCancel)
{
    return shouldCancel && shouldCancel();
}

// A READY analysis row read back from the media library: the asset, the
// producer and version it was filed under, and its payload text.
struct AnalysisRowRead
{
    juce::String assetId, producerId;
    std::int32_t producerVersion = 0;
    juce::String payload;
};

} // namespace tarvelo
