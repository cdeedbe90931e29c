/*
 * Keeps the last published playback snapshot and draws the wheel from it, estimating the position
 * between two snapshots. Starting playback creates a display refresh attachment and stopping
 * destroys it, so a parked wheel gets no refresh callbacks. A refresh asks for a repaint when the
 * estimated position has moved far enough. On the mouse side, circular movement is summed into
 * degrees and handed to the callbacks; the wheel does not move its own timeline.
 */
#include "deck/views/DeckJogWheel.h"

#include "deck/views/DeckPainters.h"

#include <cmath>

namespace tarvelo
{

DeckJogWheel::DeckJogWheel()
{
    setOpaque (false);
}

DeckJogWheel::~DeckJogWheel() = default;

void DeckJogWheel::setTimeline (double position, double duration, bool playing, double publishedAtMs,
                                double advanceSeconds, double blockSeconds)
{
    // A new publish time alone asks for no repaint, but it is still stored below as the base for
    // the next estimate.
    const bool changed = position != timeline.position || duration != timeline.duration
                         || playing != timeline.playing;
    // Both edges must be taken before the timeline is overwritten, as they compare with the old
    // playing state.
    const bool startedPlaying = playing && ! timeline.playing;
    const bool stoppedPlaying = ! playing && timeline.playing;
    timeline = { position, duration, publishedAtMs, playing, advanceSeconds, blockSeconds };

    if (startedPlaying)
    {
        // Lies before the start of the track, so the first refresh at any position from 0 up
        // counts as a move.
        lastPaintedPosition = -1.0;
        gapLog.reset();
        vblank = std::make_unique<platform::DisplayFrameAttachment> (
            this, [this] { displayRefreshed (juce::Time::getMillisecondCounterHiRes()); });
    }
    else if (stoppedPlaying)
    {
        vblank.reset();
        gapLog.reset();
    }
    if (changed)
        repaint();
}

void DeckJogWheel::setPlayheadSource (DeckPlayer* source, double rate, std::int64_t stamp) noexcept
{
    player = source;
    sampleRate = rate;
    seekStamp = stamp;
}

void DeckJogWheel::fillTimeline (DeckScene& scene) const noexcept
{
    applyDeckTimeline (scene, timeline);
    scene.player = player;
    scene.sampleRate = sampleRate;
    scene.seekStamp = seekStamp;
}

double DeckJogWheel::refreshPeriodMs() const
{
    return platform::displayFramePeriodMs (*this);
}

void DeckJogWheel::displayRefreshed (double nowMs)
{
    gapLog.refreshed (nowMs, refreshPeriodMs());
    DeckScene scene;
    applyDeckTimeline (scene, timeline);
    const double position = extrapolateDeckPosition (scene, nowMs);
    // At 1.8 s a turn, 0.0005 s is a tenth of a degree. The last position is updated only when a
    // repaint is asked for, so slow movement adds up until it passes the threshold.
    if (std::abs (position - lastPaintedPosition) >= 0.0005)
    {
        lastPaintedPosition = position;
        repaint();
    }
}

void DeckJogWheel::paint (juce::Graphics& g)
{
    ++paints;
    DeckScene scene;
    fillTimeline (scene);
    scene.player = nullptr; // the message thread draws the published timeline
    paintJogWheel (g, scene, getLocalBounds().toFloat(), juce::Time::getMillisecondCounterHiRes());
}

double DeckJogWheel::angleOf (juce::Point<float> point) const noexcept
{
    return jogAngleDegrees (getLocalBounds().toFloat().getCentre(), point);
}

void DeckJogWheel::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;
    dragging = true;
    lastAngle = angleOf (event.position);
    accumulatedDegrees = 0.0;
    if (onDragStart)
        onDragStart();
}

void DeckJogWheel::mouseDrag (const juce::MouseEvent& event)
{
    if (! dragging)
        return;
    const double angle = angleOf (event.position);
    // Summing small wrapped steps lets the total pass a full turn: two turns clockwise give about
    // 720, which the difference from the press angle could not show.
    accumulatedDegrees += wrapJogDelta (angle - lastAngle);
    lastAngle = angle;
    if (onDragDegrees)
        onDragDegrees (accumulatedDegrees);
}

void DeckJogWheel::mouseUp (const juce::MouseEvent&)
{
    // A release without a left press before it, such as a right click, raises no onDragEnd.
    if (! dragging)
        return;
    dragging = false;
    if (onDragEnd)
        onDragEnd();
}

// Accepts the circle that fits the bounds, so the corners are not part of the wheel. At 100 by 60
// the radius is 30, and a point 35 to the right of the centre misses.
bool DeckJogWheel::hitTest (int x, int y)
{
    const float diameter = static_cast<float> (std::min (getWidth(), getHeight()));
    const auto centre = getLocalBounds().toFloat().getCentre();
    return centre.getDistanceFrom ({ static_cast<float> (x), static_cast<float> (y) }) <= diameter * 0.5f;
}

} // namespace tarvelo
