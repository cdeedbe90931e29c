/*
 * Collects the waveform, markers, zoom and timeline for a scrolling view around the playhead, and
 * turns mouse input on it into scrub, zoom and marker events. The setters store state and ask for
 * a repaint, and paint assembles a fresh scene from it. Between published timelines the position
 * is estimated from the clock; scrubbing, marker hits and the playback timer share that estimate
 * through positionToDraw. Scrubbing reports seconds through callbacks and leaves the stored
 * timeline alone.
 */
#include "deck/views/DeckOverviewWaveformStrip.h"

#include "deck/views/DeckPainters.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

DeckOverviewWaveformStrip::DeckOverviewWaveformStrip() = default;

DeckOverviewWaveformStrip::~DeckOverviewWaveformStrip()
{
    // Stops the callbacks before the members they read are destroyed; the Timer base is torn down
    // after those members.
    stopTimer();
}

void DeckOverviewWaveformStrip::setPeaks (std::shared_ptr<const DeckScenePeaks> newPeaks, int newPeakState)
{
    peaks = std::move (newPeaks);
    peakState = newPeakState;
    repaint();
}

void DeckOverviewWaveformStrip::setPlayedFraction (double fraction)
{
    if (fraction != playedFraction)
    {
        playedFraction = fraction;
        repaint();
    }
}

void DeckOverviewWaveformStrip::setTimeline (double position, double duration, bool playing, double publishedAtMs,
                                             double advanceSeconds, double blockSeconds)
{
    // The publish time is left out of the comparison: it moves the base of the estimate, and the
    // running timer takes care of the scrolling.
    const bool changed = position != timeline.position || duration != timeline.duration
                         || playing != timeline.playing;
    timeline = { position, duration, publishedAtMs, playing, advanceSeconds, blockSeconds };
    // Starting a running timer again would reset its countdown, and frequent timeline updates
    // could then keep it from firing.
    if (playing && ! isTimerRunning())
        startTimerHz (60);
    else if (! playing && isTimerRunning())
        stopTimer(); // takes JUCE's timer lock even when none runs: not on every tick
    if (changed)
        repaint();
}

void DeckOverviewWaveformStrip::setHasTrack (bool newHasTrack)
{
    if (newHasTrack != hasTrack)
    {
        hasTrack = newHasTrack;
        repaint();
    }
}

void DeckOverviewWaveformStrip::setMarkers (std::shared_ptr<const DeckMarkerList> newMarkers)
{
    markers = std::move (newMarkers);
    repaint();
}

void DeckOverviewWaveformStrip::setOverridePosition (double seconds)
{
    if (seconds != overridePosition)
    {
        overridePosition = seconds;
        repaint();
    }
}

void DeckOverviewWaveformStrip::setZoomIndex (int index)
{
    // Clamping comes before the comparison, so a step beyond the last zoom level changes nothing
    // and costs no repaint.
    index = clampDeckZoomIndex (index);
    if (index != zoomIndex)
    {
        zoomIndex = index;
        repaint();
    }
}

// Leaves the timeline fields alone; paint fills those with applyDeckTimeline first.
void DeckOverviewWaveformStrip::fillScene (DeckScene& scene) const
{
    scene.peaks = peaks;
    scene.peakState = peakState;
    scene.playedFraction = playedFraction;
    scene.zoomIndex = zoomIndex;
    scene.hasTrack = hasTrack;
    scene.markers = markers;
    scene.overridePosition = overridePosition;
    scene.backgroundColour = currentTheme().colour (20).getARGB();
    scene.placeholderColour = currentTheme().colour (13).getARGB();
}

double DeckOverviewWaveformStrip::secondsPerPixel() const noexcept
{
    // Zero means there is no usable width; timerCallback checks for it before dividing. A 606
    // pixel strip spanning 6 s gives 0.01 s per pixel.
    return getWidth() > 6 ? deckZoomSpanSeconds (zoomIndex) / (getWidth() - 6) : 0.0;
}

double DeckOverviewWaveformStrip::positionToDraw() const noexcept
{
    DeckScene scene;
    applyDeckTimeline (scene, timeline);
    scene.overridePosition = overridePosition;
    return extrapolateDeckPosition (scene, juce::Time::getMillisecondCounterHiRes());
}

void DeckOverviewWaveformStrip::paint (juce::Graphics& g)
{
    ++paints;
    DeckScene scene;
    applyDeckTimeline (scene, timeline);
    fillScene (scene);
    paintZoomedWaveform (g, scene, getLocalBounds(), juce::Time::getMillisecondCounterHiRes());
}

void DeckOverviewWaveformStrip::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isRightButtonDown())
    {
        // A width of at least 7 leaves one inner pixel or more for the mapping below.
        if (! hasTrack || ! (timeline.duration > 0.0) || getWidth() < 7 || markers == nullptr)
            return;
        const double span = deckZoomSpanSeconds (zoomIndex);
        const int innerWidth = getWidth() - 6;
        const double pps = (innerWidth < 2 ? 1.0 : static_cast<double> (innerWidth)) / span;
        // The playhead is snapped to a whole pixel before half the span is taken off. With 600
        // inner pixels over 6 s, position 10.004 s snaps to pixel 1000, so the window starts at 7
        // s.
        const double windowStart = nearestDeckPixel (pps * positionToDraw()) / pps - span * 0.5;
        // Searched from the end, so where labels overlap the marker later in the list wins, and
        // one click reports one marker.
        for (auto it = markers->rbegin(); it != markers->rend(); ++it)
        {
            const double fraction = (it->positionSeconds - windowStart) / span;
            if (! (fraction >= 0.0 && fraction < 1.0))
                continue;
            // In a window starting at 7 s and spanning 6 s over 600 pixels, a marker at 8.5 s has
            // fraction 0.25 and x 150, so its box covers x 145 to 161.
            const juce::Rectangle<int> hitBox (static_cast<int> (nearestDeckPixel (innerWidth * fraction)) - 5, 1,
                                               17, 17);
            if (hitBox.contains (event.getPosition()))
            {
                if (onMarkerRightClick)
                    onMarkerRightClick (*it);
                return;
            }
        }
        // A right press that hits no marker ends here and does not start a scrub.
        return;
    }
    if (! event.mods.isLeftButtonDown() || ! (timeline.duration > 0.0))
        return;
    dragging = true;
    pressX = event.position.x;
    // The position is frozen at the press, because the playhead may go on moving during the drag.
    pressPosition = positionToDraw();
    if (onScrubStart)
        onScrubStart (pressPosition);
}

void DeckOverviewWaveformStrip::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging)
        return;
    // Worked out from the press point rather than the previous event, so rounding does not build
    // up. At 0.01 s per pixel, 50 pixels to the right of a press at 10 s gives 9.5 s. The inner
    // max keeps the upper bound from falling below the lower one, which clamp requires.
    const double seconds = std::clamp (pressPosition - (event.position.x - pressX) * secondsPerPixel(), 0.0,
                                       std::max (timeline.duration, 0.0));
    if (onScrub)
        onScrub (seconds);
}

void DeckOverviewWaveformStrip::mouseUp (const juce::MouseEvent&)
{
    // Keeps onScrubEnd paired with an earlier onScrubStart.
    if (! dragging)
        return;
    dragging = false;
    if (onScrubEnd)
        onScrubEnd();
}

void DeckOverviewWaveformStrip::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Purely horizontal wheel movement leaves the zoom alone.
    if (wheel.deltaY != 0.0f)
        setZoomIndex (stepDeckZoomIndex (zoomIndex, wheel.deltaY));
}

void DeckOverviewWaveformStrip::timerCallback()
{
    const double spp = secondsPerPixel();
    if (timeline.duration > 0.0 && spp > 0.0)
    {
        // Counts pixels from the start of the track, not of the window. At 0.05 s per pixel and
        // normal speed, about one tick in three reaches a new pixel and repaints.
        const double pixel = nearestDeckPixel (positionToDraw() / spp);
        if (pixel == lastPlayheadPixel)
            return;
        lastPlayheadPixel = pixel;
    }
    // Also reached when there is no duration or no width, in which case the pixel test is skipped
    // and the tick repaints.
    repaint();
}

} // namespace tarvelo
