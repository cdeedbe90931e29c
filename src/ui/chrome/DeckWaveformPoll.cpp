#include "ui/chrome/DeckWaveformPoll.h"

namespace tarvelo
{

void DeckWaveformPoll::loadTrack (const juce::String& key)
{
    trackKey = key;
    state = waiting;
    peaks.reset();
    startMs = clock();
    tickCount = 0;
}

void DeckWaveformPoll::showOnStrips (std::shared_ptr<const DeckWaveformPeaks> shownPeaks, int display)
{
    if (setOverviewStrip)
        setOverviewStrip (shownPeaks, display);
    if (setDetailStrip)
        setDetailStrip (shownPeaks, display);
    if (publishDeckScene)
        publishDeckScene();
}

void DeckWaveformPoll::pollWaveform()
{
    if (! getWaveform || trackKey.isEmpty())
        return;

    if (state == shown)
    {
        if (++tickCount < 30)
            return;
        tickCount = 0;
        auto overview = getWaveform (trackKey, overviewResolution);
        if (! overview)
        {
            // The peaks went (a cache cleared): wait for them again.
            state = waiting;
            startMs = clock();
            showOnStrips (nullptr, loading);
            peaks.reset();
            return;
        }
        // Peaks that already hold their detail need nothing more: the
        // detail list is the large one, so it is only fetched while missing.
        if (peaks == nullptr || peaks->detail.empty())
        {
            auto detail = getWaveform (trackKey, detailResolution);
            if (peaks == nullptr || detail)
                peaks = std::make_shared<const DeckWaveformPeaks> (
                    DeckWaveformPeaks { std::move (*overview), detail ? std::move (*detail) : WaveformBins() });
        }
        showOnStrips (peaks, ready);
        return;
    }
    if (state != waiting)
        return;

    const bool idle = isBackfillIdle ? isBackfillIdle() : true;
    if (auto overview = getWaveform (trackKey, overviewResolution))
    {
        auto detail = getWaveform (trackKey, detailResolution);
        peaks = std::make_shared<const DeckWaveformPeaks> (
            DeckWaveformPeaks { std::move (*overview), detail ? std::move (*detail) : WaveformBins() });
        showOnStrips (peaks, ready);
        state = shown;
        tickCount = 0;
        return;
    }
    // No time limit while a backfill still runs.
    if (idle && clock() - startMs > 5000u)
    {
        state = unavailable;
        showOnStrips (nullptr, none);
        peaks.reset();
    }
}

} // namespace tarvelo
