#pragma once

#include "deck/views/DeckScene.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// The deck's zoomed waveform (the "overview" strip of the deck view): a few
// seconds around the playhead, which stays in the middle while the waveform
// scrolls, with the hot cue markers. Dragged to scrub (dragging right goes
// back in time), the wheel changes the zoom, a right click on a marker's
// label reports it. While playing, a 60 Hz timer repaints when the playhead
// crosses a pixel. Owned by the deck view; message thread.
class DeckOverviewWaveformStrip final : public juce::Component, private juce::Timer
{
public:
    DeckOverviewWaveformStrip();
    ~DeckOverviewWaveformStrip() override;

    std::function<void (const deck::DeckMarker&)> onMarkerRightClick;
    std::function<void (double seconds)> onScrubStart;
    std::function<void (double seconds)> onScrub;
    std::function<void()> onScrubEnd;

    void setPeaks (std::shared_ptr<const DeckScenePeaks> newPeaks, int newPeakState);
    void setPlayedFraction (double fraction);
    void setTimeline (double position, double duration, bool playing, double publishedAtMs, double advanceSeconds,
                      double blockSeconds);
    void setHasTrack (bool hasTrack);
    void setMarkers (std::shared_ptr<const DeckMarkerList> newMarkers);
    void setOverridePosition (double seconds);
    void setZoomIndex (int index);

    int getZoomIndex() const noexcept { return zoomIndex; }
    double getOverridePosition() const noexcept { return overridePosition; }
    bool isPlayingTimerRunning() const noexcept { return isTimerRunning(); }

    // The strip's part of a scene: peaks, peak state, played fraction, zoom,
    // has-track, markers, the timeline's override, and theme colours 20 and
    // 13. No beat grid.
    void fillScene (DeckScene& scene) const;

    void paint (juce::Graphics& g) override;
    // Paints on the message thread so far.
    std::int64_t getPaintCount() const noexcept { return paints; }
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    void timerCallback() override;
    double secondsPerPixel() const noexcept;
    double positionToDraw() const noexcept;

    std::shared_ptr<const DeckScenePeaks> peaks;
    int peakState = 0;
    double playedFraction = 0.0;
    DeckTimeline timeline;
    double overridePosition = -1.0;
    std::shared_ptr<const DeckMarkerList> markers;
    int zoomIndex = defaultDeckZoomIndex;
    bool hasTrack = false;
    std::int64_t paints = 0;
    bool dragging = false;
    float pressX = 0.0f;
    double pressPosition = 0.0;
    double lastPlayheadPixel = -1.0;
};

} // namespace tarvelo
