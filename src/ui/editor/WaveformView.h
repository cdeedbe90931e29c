#pragma once

#include "model/DeckMarker.h"
#include "ui/editor/WaveformAudio.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace tarvelo
{

// The waveform of one cue pad on the editor's Trim page: the trim region
// with its two handles and time labels, the fade ramps and a needle. It
// zooms by wheel in fixed steps, pans by dragging (or moves the needle under
// a fixed window in follow-cursor mode) and lets the operator drag the trim
// handles. It never changes the pad: it reports through its callbacks and
// its owner writes the data members back. Owned by the Trim page; message
// thread only.
class WaveformView final : public juce::Component
{
public:
    WaveformView();

    std::function<void (double startSeconds, double endSeconds)> onTrimDragged;
    std::function<void (double startSeconds, double endSeconds)> onTrimReleased;
    std::function<void (double seconds)> onNeedleMoved;
    std::function<void()> onVisibleRangeChanged;

    // The decoded audio (not owned, may have no samples); its peak summary
    // draws the whole cue when the window is wider than the samples are
    // drawn for.
    void setAudio (const WaveformAudio& audio);
    const WaveformAudio& getAudio() const noexcept { return audio; }
    void setMessage (const juce::String& text);
    const juce::String& getMessage() const noexcept { return message; }
    void setWaveformColour (juce::Colour colour);

    // A new trim region: the whole cue is shown again when the length
    // changed, else the zoom stays with the window clamped; a running drag
    // ends.
    void setTrimRegion (double startSeconds, double endSeconds, double lengthSeconds);

    // (start, end) of the window in seconds.
    std::pair<double, double> visibleRange() const;
    void clampVisibleWindow();
    bool canPan() const;
    // 0 start handle, 1 end handle, -1 none.
    int hitTestTrimHandle (int x) const;
    // The fixed zoom spans shorter than the cue; the level past them is the
    // whole cue.
    int zoomLevelCount() const;
    double zoomSpanForLevel (int level) const;
    int zoomLevelForSpan (double span) const;

    // Data the owner writes (then repaints).
    double trimStart = 0.0, trimEnd = 0.0, length = 0.0;
    double fadeIn = 0.0, fadeOut = 0.0;
    double visibleStart = 0.0, visibleSpan = 0.0;
    double cursor = -1.0;
    bool followCursor = false;
    // The cue's markers; only hot cues are drawn.
    std::vector<deck::DeckMarker> markers;

    int getDragMode() const noexcept { return dragMode; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    enum DragMode { none = 0, startHandle = 1, endHandle = 2, pan = 3 };

    void applyPointer (int x);
    void panTo (int x);
    void paintFromSamples (juce::Graphics&, int width, int height, double start, double span) const;
    void paintFromOverview (juce::Graphics&, int width, int height, double start, double span) const;
    void paintFades (juce::Graphics&, int width, int height, double start, double span, double ts, double te) const;
    void paintHandle (juce::Graphics&, int width, int height, double t, double start, double span, juce::Colour colour,
                      bool isStart) const;
    void paintHotCues (juce::Graphics&, int width, int height, double start, double span) const;

    WaveformAudio audio;
    juce::String message;
    juce::Colour waveformColour { 0xd9ffffff };

    int dragMode = none;
    double dragStart = 0.0, dragEnd = 0.0;
    int pressX = 0;
    double windowStartAtPress = 0.0, cursorAtPress = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};

// round((t - start) / span x width); 0 when width < 1 or span <= 0.
int waveformPixelForTime (double t, int width, double start, double span) noexcept;

// "m:ss.hh" (1:05.43) for a time in seconds.
juce::String formatTrimTime (double seconds);

} // namespace tarvelo
