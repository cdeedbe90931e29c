#pragma once

#include "analysis/IngestAnalysisService.h"
#include "analysis/WaveformProvider.h"
#include "deck/DeckPlaylistPlayback.h"

namespace tarvelo
{

// The deck's playback steps read the stored overview peaks through the main
// component's waveform provider. Message thread only.
class WaveformDeckPeaks final : public deck::DeckPeaksSource
{
public:
    explicit WaveformDeckPeaks (WaveformProvider& provider) : provider (provider) {}

    std::vector<deck::DeckPeakBucket> overviewPeaks (const juce::String& assetId) override
    {
        std::vector<deck::DeckPeakBucket> buckets;
        const auto data = provider.getWaveform (assetId, (int) WaveformResolution::overview);
        if (! data.valid)
            return buckets;
        buckets.reserve (data.bins.size());
        for (const auto& b : data.bins)
            buckets.push_back ({ b.min, b.max, b.rms, b.low, b.lowMid, b.highMid, b.high });
        return buckets;
    }

private:
    WaveformProvider& provider;
};

// The deck's next-track step asks the analysis service for a tempo, which
// schedules the analysis when none is stored. Message thread only.
class AnalysisDeckTempo final : public deck::DeckTempoSource
{
public:
    explicit AnalysisDeckTempo (IngestAnalysisService& service) : service (service) {}

    int requestTempo (const juce::String& assetId, const juce::String& file) override
    {
        return (int) service.getOrScheduleBpm (assetId, file).state;
    }

private:
    IngestAnalysisService& service;
};

} // namespace tarvelo
