/*
 * Draws a whole track across the component and turns mouse actions on it into callbacks. The
 * setters store shared peaks and markers and the playback values, then ask for a repaint; those
 * for progress, duration, track presence and hover do so only on a change. Painting and hit
 * testing share markerBox and the same 3 px side margins, so a click meets what is drawn. A plain
 * left press off the markers starts a drag that moves only the hover line, and the seek is sent
 * once, on release.
 */
#include "deck/views/DeckWaveformStrip.h"

#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

void DeckWaveformStrip::setPeaks (std::shared_ptr<const DeckScenePeaks> newPeaks, int newPeakState)
{
    peaks = std::move (newPeaks);
    peakState = newPeakState;
    repaint();
}

void DeckWaveformStrip::setProgress (double fraction)
{
    if (fraction != progress)
    {
        progress = fraction;
        repaint();
    }
}

void DeckWaveformStrip::setDuration (double seconds)
{
    if (seconds != duration)
    {
        duration = seconds;
        repaint();
    }
}

void DeckWaveformStrip::setHasTrack (bool newHasTrack)
{
    if (newHasTrack != hasTrack)
    {
        hasTrack = newHasTrack;
        repaint();
    }
}

void DeckWaveformStrip::setMarkers (std::shared_ptr<const DeckMarkerList> newMarkers)
{
    markers = std::move (newMarkers);
    repaint();
}

void DeckWaveformStrip::setHoverFraction (double fraction)
{
    if (fraction != hoverFraction)
    {
        hoverFraction = fraction;
        repaint();
    }
}

// Divides by duration, so both callers first check that it is above 0.
juce::Rectangle<int> DeckWaveformStrip::markerBox (const deck::DeckMarker& marker) const noexcept
{
    const int innerWidth = getWidth() - 6;
    const int left = 3;
    // The shift by 4 centres the 9 px box on the marker: at width 306 the inner width is 300, and
    // a marker halfway through gets 3 + 150 - 4 = 149.
    const int mx = left
                   + static_cast<int> (nearestDeckPixel (
                       innerWidth * std::clamp (marker.positionSeconds / duration, 0.0, 1.0)))
                   - 4;
    // Near either end the box is pushed back inside the margins. The marker's line is painted at
    // box x + 4, so it moves with the box.
    const int boxLeft = mx >= left ? std::min (std::max (left, left + innerWidth - 9), mx) : left;
    return { boxLeft, 0, 9, 10 };
}

void DeckWaveformStrip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Below these sizes the margins leave no width or no bar height, and the divisions by iw rely
    // on a positive value.
    if (w <= 6 || h < 13)
        return;
    const int x = 0, y = 0;
    const int iw = w - 6, ih = h - 12;
    const int left = x + 3, waveTop = y + 11;
    const int played = static_cast<int> (nearestDeckPixel (iw * progress));

    if (peakState == 1 && peaks != nullptr && ! peaks->overview.empty())
    {
        const auto& bins = peaks->overview;
        const auto count = static_cast<std::int64_t> (bins.size());
        for (int barX = left; barX < left + iw - 2; barX += 3)
        {
            // The product is formed in 64 bits so that many bins cannot overflow it. With 1000
            // bins over 300 px, the bar at offset 150 shows bin 500; bins between two bars are
            // skipped.
            const auto index = std::clamp<std::int64_t> (static_cast<std::int64_t> (barX - left) * count / iw, 0,
                                                         count - 1);
            const auto& bin = bins[static_cast<size_t> (index)];
            const float peak = std::clamp (std::max (std::abs (bin.min), std::abs (bin.max)), 0.0f, 1.0f);
            int barHeight = static_cast<int> (nearestDeckPixel (ih * peak));
            // Heights below 3 become 2, so silent passages still show a thin line.
            if (barHeight < 3)
                barHeight = 2;
            g.setColour (waveformBandColour (bin, left + played >= barX));
            g.fillRect (barX, waveTop + ih / 2 - barHeight / 2, 2, barHeight);
        }
    }
    else if (peakState == 2)
    {
        g.setColour (currentTheme().colour (13).withAlpha (0.5f));
        g.fillRect (left, y + ih / 2 + 11, iw, 1);
    }

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    // The upper bound x + iw + 2 equals left + iw - 1, the last inner pixel, so the line stays
    // visible at the very end.
    g.fillRect (std::clamp (left + played, left, x + iw + 2), waveTop, 1, ih);

    if (duration > 0.0 && iw > 0 && markers != nullptr)
    {
        static const juce::Font labelFont ("Segoe UI", 9.333334f, juce::Font::bold);
        for (const auto& marker : *markers)
        {
            const auto box = markerBox (marker);
            const juce::Colour colour (marker.colour);
            g.setColour (colour.withAlpha (0.85f));
            g.fillRect (box.getX() + 4, waveTop, 1, ih);
            g.setColour (colour);
            g.fillRect (box);
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            g.setFont (labelFont);
            g.drawText (marker.label, box, juce::Justification::centred, false);
        }
    }

    if (hoverFraction >= 0.0 && duration > 0.0)
    {
        static const juce::Font hoverFont ("Segoe UI", 12.666667f, juce::Font::bold);
        const int seconds = static_cast<int> (nearestDeckPixel (duration * hoverFraction));
        const juce::String text = juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
        const int labelX = left + std::clamp (static_cast<int> (nearestDeckPixel (hoverFraction * iw)), 0, iw - 1);
        // The 34 px label sits 4 px right of the hover line and flips to its left where it would
        // pass the right margin: with iw 300, from labelX 266 on.
        const int textX = labelX + 38 > x + iw + 3 ? labelX - 38 : labelX + 4;
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (hoverFont);
        g.drawText (text, juce::Rectangle<int> (textX, waveTop, 34, 12), juce::Justification::centredLeft, false);
    }
}

double DeckWaveformStrip::fractionAt (float mouseX) const noexcept
{
    if (getWidth() <= 6)
        return 0.0;
    // Undoes the left margin used in painting; the cap just under 1 keeps a seek short of the
    // track's end.
    return std::clamp ((mouseX - 3.0) / (getWidth() - 6), 0.0, 0.999999);
}

const deck::DeckMarker* DeckWaveformStrip::markerAt (juce::Point<int> point) const noexcept
{
    if (! (duration > 0.0) || getWidth() < 7 || markers == nullptr)
        return nullptr;
    // The hit area is 2 px larger than the box on each side, and where areas overlap the first
    // marker in the list wins. The result points into the current list, so it lasts only as long
    // as that list.
    for (const auto& marker : *markers)
    {
        const auto box = markerBox (marker);
        if (juce::Rectangle<int> (box.getX() - 2, box.getY() - 2, box.getWidth() + 4, box.getHeight() + 4)
                .contains (point))
            return &marker;
    }
    return nullptr;
}

void DeckWaveformStrip::mouseDown (const juce::MouseEvent& event)
{
    // Handled first and ended here even off a marker, so a right press cannot begin a drag.
    if (event.mods.isPopupMenu() || event.mods.isRightButtonDown())
    {
        if (const auto* marker = markerAt (event.getPosition()))
            if (onMarkerRightClick)
                onMarkerRightClick (*marker);
        return;
    }
    if (! event.mods.isLeftButtonDown() || ! (duration > 0.0))
        return;
    // Tested before the markers, so Ctrl+click on a marker adds a cue there instead of jumping to
    // it.
    if (event.mods.isCommandDown())
    {
        if (onAddHotCue)
            onAddHotCue (fractionAt (event.position.x));
        return;
    }
    if (const auto* marker = markerAt (event.getPosition()))
    {
        if (onMarkerClick)
            onMarkerClick (*marker);
        return;
    }
    dragging = true;
    setHoverFraction (fractionAt (event.position.x));
}

void DeckWaveformStrip::mouseDrag (const juce::MouseEvent& event)
{
    if (dragging)
        setHoverFraction (fractionAt (event.position.x));
}

void DeckWaveformStrip::mouseUp (const juce::MouseEvent& event)
{
    if (! dragging)
        return;
    // The drag state is cleared before onSeek runs, so the callback finds the strip at rest. A
    // press released without moving seeks too.
    dragging = false;
    setHoverFraction (-1.0);
    if (onSeek)
        onSeek (fractionAt (event.position.x));
}

} // namespace tarvelo
