#pragma once

#include "analysis/IngestAnalysisTypes.h"

#include <vector>

namespace tarvelo
{

// The first 90 seconds of a media file mixed to mono (the mean of all
// channels) at the file's own rate: what the tempo and key producers
// analyse. Made on the ingest analysis scheduler's thread.
struct AnalysisDecode
{
    bool complete = false; // every planned frame decoded
    juce::String error;
    double sampleRate = 0.0;
    std::int64_t framesDecoded = 0;
    std::vector<float> mono;
};

inline constexpr double analysisWindowSeconds = 90.0;
inline constexpr int analysisReadBlockFrames = 4096;

// Every failure comes back with complete false and a message naming the
// analysis (`analysisName`: "BPM", "key"). Never throws; the reader is
// released before it returns.
AnalysisDecode decodeMonoForAnalysis (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel,
                                      const juce::String& analysisName);

} // namespace tarvelo
