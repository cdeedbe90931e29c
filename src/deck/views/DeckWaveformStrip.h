#pragma once

#include "deck/views/DeckScene.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// The deck's whole-track strip: bars of the overview peaks, the played part
// bright and the rest dim, the markers, a playhead line and, while the mouse
// drags, a hover line with its time. A click and drag seeks on release,
// Ctrl+click adds a hot cue, a marker click jumps to it and a right click
// on a marker reports it. Owned by the deck view; message thread.
class DeckWaveformStrip final : public juce::Component
{
public:
    std::function<void (double fraction)> onSeek;
    std::function<void (double fraction)> onAddHotCue;
    std::function<void (const deck::DeckMarker&)> onMarkerClick;
    std::function<void (const deck::DeckMarker&)> onMarkerRightClick;

    void setPeaks (std::shared_ptr<const DeckScenePeaks> newPeaks, int newPeakState);
    void setProgress (double fraction);
    void setDuration (double seconds);
    void setHasTrack (bool hasTrack);
    void setMarkers (std::shared_ptr<const DeckMarkerList> newMarkers);
    // -1 hides the hover line.
    void setHoverFraction (double fraction);
    double getHoverFraction() const noexcept { return hoverFraction; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    double fractionAt (float mouseX) const noexcept;
    const deck::DeckMarker* markerAt (juce::Point<int> point) const noexcept;
    juce::Rectangle<int> markerBox (const deck::DeckMarker& marker) const noexcept;

    std::shared_ptr<const DeckScenePeaks> peaks;
    int peakState = 0;
    double progress = 0.0;
    double duration = 0.0;
    bool hasTrack = false;
    std::shared_ptr<const DeckMarkerList> markers;
    double hoverFraction = -1.0;
    bool dragging = false;
};

} // namespace tarvelo
