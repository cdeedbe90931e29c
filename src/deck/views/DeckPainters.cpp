/*
 * Paints the jog wheel and the zoomed waveform strip from one DeckScene. Both public painters
 * first turn the scene and the current time into a single draw position. The strip then layers
 * background, waveform columns, beat grid, markers and playhead, so later layers cover earlier
 * ones. Waveform, grid and markers each derive the visible window from the same formula, with the
 * position snapped to a whole pixel; a change to one copy must go into the others, or the layers
 * drift apart.
 */
#include "deck/views/DeckPainters.h"

#include "analysis/WaveformPeakRange.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
// Turns seconds into positions in peaks.detail, so it must equal the density those bins were
// computed at: 2.0 s is bin 300.
constexpr double detailBinsPerSecondOfDeck = 150.0;

// The jog wheel's outer circle; its inner disc, inset 8 px, is drawn over
// it, so this shows as the 8 px ring under the progress arc. Fixed: it does
// not follow the theme.
constexpr juce::uint32 jogWheelRimArgb = 0xff3a3a3a;

const juce::Font& deckMarkerLabelFont()
{
    // Made once per process; a function-local static is safe to reach
    // from the render threads too.
    static const juce::Font font ("Segoe UI", 12.0f, juce::Font::bold);
    return font;
}

bool deckSceneHasUsableBeatGrid (const DeckScene& scene) noexcept
{
    // NaN fails the > 0.0 tests as well. The confidence only has to be finite; its size is not
    // judged here.
    return scene.hasTrack && scene.duration > 0.0 && scene.sampleRate > 0.0 && std::isfinite (scene.bpm)
           && scene.bpm > 0.0 && std::isfinite (scene.anchorSeconds) && std::isfinite (scene.confidence)
           && scene.beatsPerBar > 0;
}

// The field-by-field blend of two bins.
WaveformBin blendDeckWaveformBins (const WaveformBin& a, const WaveformBin& b, float t) noexcept
{
    const auto mix = [t] (float x, float y) { return x + (y - x) * t; };
    return { mix (a.min, b.min),   mix (a.max, b.max),       mix (a.rms, b.rms),         mix (a.low, b.low),
             mix (a.lowMid, b.lowMid), mix (a.highMid, b.highMid), mix (a.high, b.high) };
}

// The bin a column shows, from its bin positions b0 and b1; nothing when
// the range holds no bin.
std::optional<WaveformBin> deckWaveformBinForColumn (const std::vector<WaveformBin>& bins, double b0, double b1) noexcept
{
    // Callers pass a non-empty vector; with count 0 the clamp below would get an upper bound of
    // -1, under its lower bound.
    const auto count = static_cast<std::int64_t> (bins.size());
    if (std::abs (b1 - b0) >= 1.0)
    {
        // A column covering one bin or more merges all it touches. The right edge is exclusive:
        // 3.2 to 5.5 gives bins 3 to 5, while 3.2 to 5.0 gives 3 and 4.
        const auto first = static_cast<std::int64_t> (std::floor (std::min (b0, b1)));
        const auto last = static_cast<std::int64_t> (std::ceil (std::max (b0, b1))) - 1;
        return reducePeakRange (bins, first, last);
    }
    // A column narrower than a bin blends the two neighbours of its middle, which avoids steps
    // when zoomed in: 3.2 to 3.6 has its middle at 3.4, so bin 3 moves 0.4 of the way to bin 4. At
    // the last bin both neighbours are the same one.
    const double middle = std::clamp ((b0 + b1) * 0.5, 0.0, static_cast<double> (count - 1));
    const auto lower = static_cast<std::int64_t> (std::floor (middle));
    const auto upper = std::min (lower + 1, count - 1);
    return blendDeckWaveformBins (bins[static_cast<size_t> (lower)], bins[static_cast<size_t> (upper)],
                      static_cast<float> (middle - static_cast<double> (lower)));
}

void paintDeckWaveformColumns (juce::Graphics& g, const DeckScene& scene, int ax, int ay, int aw, int ah,
                           double positionToDraw)
{
    const auto& peaks = *scene.peaks;
    const double span = deckZoomSpanSeconds (scene.zoomIndex);
    const double pps = (aw < 2 ? 1.0 : static_cast<double> (aw)) / span;
    // Snapping makes the strip scroll by whole logical pixels. With 800 px over 4 s, pps is 200;
    // position 1.2345 is pixel 246.9, drawn as 247, so p becomes 1.235.
    const double p = nearestDeckPixel (pps * positionToDraw) / pps;
    const double ws = p - span * 0.5;
    const bool hasDuration = scene.duration > 0.0;
    // Detail bins are addressed by seconds, which need a duration; without one the overview is
    // used.
    const bool useDetail = hasDuration && ! peaks.detail.empty();
    const auto& bins = useDetail ? peaks.detail : peaks.overview;
    const double count = static_cast<double> (bins.size());

    // One column per physical pixel keeps the waveform sharp on scaled displays: 800 px at scale
    // 1.5 gives 1200 columns. Scales below 1 count as 1.
    const double s = std::max (1.0, static_cast<double> (g.getInternalContext().getPhysicalPixelScaleFactor()));
    const int columns = std::max (1, static_cast<int> (nearestDeckPixel (aw * s)));
    const int half = ah / 2;
    const int yc = ay + ah / 2;
    const float devicePixel = static_cast<float> (1.0 / s);

    for (int i = 0; i < columns; ++i)
    {
        const double x0 = i / s;
        const double x1 = (i + 1) / s;
        double b0 = 0.0, b1 = 0.0;
        bool dimmed = false;
        if (hasDuration)
        {
            const double t0 = x0 / aw * span + ws;
            const double t1 = x1 / aw * span + ws;
            // Columns wholly before the start or after the end of the track keep the background,
            // as happens near both ends because the playhead stays in the middle.
            if (t1 <= 0.0 || t0 >= scene.duration)
                continue;
            // The part still to be played, right of the playhead, is drawn dimmed.
            dimmed = (t0 + t1) * 0.5 > p;
            if (useDetail)
            {
                b0 = t0 * detailBinsPerSecondOfDeck;
                b1 = t1 * detailBinsPerSecondOfDeck;
            }
            else
            {
                b0 = t0 / scene.duration * count;
                b1 = t1 / scene.duration * count;
            }
        }
        else
        {
            // With no duration the whole overview is stretched over the strip, and playedFraction
            // rather than the position sets where dimming begins.
            b0 = x0 / aw * count;
            b1 = x1 / aw * count;
            dimmed = x0 > aw * scene.playedFraction;
        }

        const auto bin = deckWaveformBinForColumn (bins, b0, b1);
        if (! bin)
            continue;
        // The peaks are clamped so that no column leaves its area. With yc 100, half 40 and a max
        // of 0.5, top is 80.
        float top = static_cast<float> (yc - std::clamp (bin->max, 0.0f, 1.0f) * half);
        float bottom = static_cast<float> (yc + std::clamp (-bin->min, 0.0f, 1.0f) * half);
        // Silence still leaves a line one device pixel high.
        if (bottom - top < devicePixel)
            bottom = top + devicePixel;
        g.setColour (waveformBandColour (*bin, ! dimmed));
        g.fillRect (juce::Rectangle<float> (static_cast<float> (ax + x0), top, devicePixel, bottom - top));
    }
}

void paintDeckBeatGrid (juce::Graphics& g, const DeckScene& scene, double positionToDraw, int innerLeft, int innerTop,
                    int innerWidth, int innerHeight, int bandHeight)
{
    DeckBeatGrid grid;
    layoutDeckBeatGrid (scene, positionToDraw, innerLeft, innerWidth, grid);
    if (! grid.drawn)
        return;
    const juce::Colour beatColour (0xff29c7f5);
    for (int i = 0; i < grid.count; ++i)
    {
        const auto& line = grid.lines[static_cast<size_t> (i)];
        g.setColour (beatColour.withAlpha (line.downbeat ? 1.0f : 0.55f));
        g.fillRect (line.x, innerTop, line.downbeat ? 2 : 1, innerHeight);
        g.setColour (beatColour);
        // The tick is centred on its line but kept inside the strip. The inner max keeps the
        // clamp's upper bound from falling below its lower one when the strip is narrower than the
        // tick.
        const int tickLeft = std::clamp (line.x - bandHeight / 2, innerLeft,
                                         std::max (innerLeft, innerLeft + innerWidth - bandHeight));
        // A downbeat tick is twice as tall: with a band of 8 px, beats get 4 and downbeats 8.
        const int tickHeight = std::max (bandHeight / 2, 3) * (line.downbeat ? 2 : 1);
        g.fillRect (tickLeft, innerTop, bandHeight, tickHeight);
    }
}

void paintZoomedMarkers (juce::Graphics& g, const DeckScene& scene, double windowStart, double span, int x, int y,
                         int innerTop, int innerWidth, int innerHeight)
{
    for (const auto& marker : *scene.markers)
    {
        const double fraction = (marker.positionSeconds - windowStart) / span;
        // The negated form also rejects NaN. The right edge is excluded, so a marker exactly there
        // is not drawn.
        if (! (fraction >= 0.0 && fraction < 1.0))
            continue;
        // The 3 is the strip's inset, since x is the outer left edge. The marker is five pixels
        // wide around mx: a coloured core of three between two dark edges.
        const int mx = x + static_cast<int> (nearestDeckPixel (innerWidth * fraction)) + 3;
        const juce::Colour colour (marker.colour);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (mx - 2, innerTop, 1, innerHeight);
        g.fillRect (mx + 2, innerTop, 1, innerHeight);
        g.setColour (brightenDeckColour (colour, 0.55f));
        g.fillRect (mx - 1, innerTop, 3, innerHeight);

        const juce::Rectangle<float> box (static_cast<float> (mx - 6), static_cast<float> (y + 3), 13.0f, 13.0f);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // Moved by -1 and grown to 15, this leaves a dark border of 1 px on every side of the box.
        g.fillRoundedRectangle (box.translated (-1.0f, -1.0f).withSize (15.0f, 15.0f), 3.0f);
        g.setColour (brightenDeckColour (colour, 0.3f));
        g.fillRoundedRectangle (box, 2.5f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawRoundedRectangle (box, 2.5f, 1.0f);
        g.setColour (juce::Colours::black);
        g.setFont (deckMarkerLabelFont());
        // Hot cue indexes start at 0 but labels at 1; every other marker type shows "C".
        const juce::String label = marker.markerType == deck::DeckMarker::hotCueType
                                       ? juce::String (marker.hotIndex + 1)
                                       : juce::String ("C");
        g.drawText (label, box, juce::Justification::centred, false);
    }
}
} // namespace

int deckBeatBandHeight (const DeckScene& scene, int innerHeight) noexcept
{
    // The 0 also tells paintZoomedWaveform to skip the grid and give the waveform the full height.
    if (! deckSceneHasUsableBeatGrid (scene))
        return 0;
    const int ninth = innerHeight / 9;
    return ninth >= 7 ? ninth : 6;
}

void layoutDeckBeatGrid (const DeckScene& scene, double positionToDraw, int innerLeft, int innerWidth,
                         DeckBeatGrid& grid) noexcept
{
    // Reset first, so that a reused grid never reports old lines. Entries at or beyond count are
    // not cleared and must not be read.
    grid.drawn = false;
    grid.count = 0;
    if (! deckSceneHasUsableBeatGrid (scene) || innerWidth <= 0)
        return;
    const double span = deckZoomSpanSeconds (scene.zoomIndex);
    const double pps = (innerWidth < 2 ? 1.0 : static_cast<double> (innerWidth)) / span;
    const double windowStart = nearestDeckPixel (pps * positionToDraw) / pps - span * 0.5;
    const double rate = scene.sampleRate;
    // At 44100 Hz and 120 bpm a beat is 22050 frames. A tiny bpm can overflow this to infinity,
    // hence the finite check below.
    const double framesPerBeat = rate * 60.0 / scene.bpm;
    const double anchorFrames = scene.anchorSeconds * rate;
    if (! std::isfinite (framesPerBeat) || ! std::isfinite (anchorFrames) || framesPerBeat <= 0.0)
        return;

    // Keeps the casts to int64 in range, and below 2^53 a double holds every whole number exactly.
    constexpr double limit = 9.0e15;
    // Beat numbers count from the anchor and are negative before it. For a window of 1 to 5 s, an
    // anchor at 0.1 s and the rates above, the bounds are 1.8 and 9.8, giving beats 2 to 9. The
    // 1.0e-9 keeps a beat lying right on an edge from being lost to division error.
    const double first = std::clamp (
        std::ceil ((nearestDeckPixel (std::max (windowStart, 0.0) * rate) - anchorFrames) / framesPerBeat - 1.0e-9),
        -limit, limit);
    const double last = std::clamp (
        std::floor ((nearestDeckPixel (std::min (windowStart + span, scene.duration) * rate) - anchorFrames)
                        / framesPerBeat
                    + 1.0e-9),
        -limit, limit);
    // A difference of 511 means 512 beats, which just fills the array; one more drops the whole
    // grid. The negated comparison covers an empty window and NaN.
    if (! (last >= first) || last - first >= maxDeckBeatLines)
        return;

    grid.drawn = true;
    const auto beatsPerBar = static_cast<std::int64_t> (std::max (scene.beatsPerBar, 1));
    // Without a known downbeat, bars are counted from the anchor beat.
    const auto offset = static_cast<std::int64_t> (scene.hasDownbeat ? scene.downbeatOffset : 0);
    for (auto i = static_cast<std::int64_t> (first); i <= static_cast<std::int64_t> (last); ++i)
    {
        const double frame = nearestDeckPixel (framesPerBeat * static_cast<double> (i) + anchorFrames);
        const double fraction = (frame / rate - windowStart) / span;
        if (! (fraction >= 0.0 && fraction < 1.0))
            continue;
        // Rounding can push a fraction just under 1 onto the column past the strip, so it is
        // pulled back to the last one.
        const int x = std::clamp (innerLeft + static_cast<int> (nearestDeckPixel (innerWidth * fraction)), innerLeft,
                                  innerLeft + innerWidth - 1);
        // The second modulo makes negative beats work: with four to a bar and offset 0, beat -1
        // gives 3 and beat -4 gives 0, a downbeat.
        const bool downbeat = ((i - offset) % beatsPerBar + beatsPerBar) % beatsPerBar == 0;
        grid.lines[static_cast<size_t> (grid.count++)] = { x, downbeat };
    }
}

void paintJogWheel (juce::Graphics& g, const DeckScene& scene, juce::Rectangle<float> bounds, double nowMs)
{
    const float d = std::min (std::max (bounds.getWidth() - 6.0f, 0.0f), std::max (bounds.getHeight() - 6.0f, 0.0f));
    const float r = d * 0.5f;
    const auto square = bounds.reduced (3.0f).withSizeKeepingCentre (d, d);
    const float cx = square.getCentreX();
    const float cy = square.getCentreY();
    const double position = extrapolateDeckPosition (scene, nowMs);

    g.setColour (juce::Colour (jogWheelRimArgb));
    g.fillEllipse (square);

    if (scene.duration > 0.0)
    {
        const double progress = std::clamp (position / scene.duration, 0.0, 1.0);
        if (progress > 0.0)
        {
            juce::Path arc;
            // The arc begins at the top and runs clockwise, so a progress of 0.25 ends at the
            // right. Its 5 px stroke spans r - 6.5 to r - 1.5, clear of the inner disc that ends
            // at r - 8.
            arc.addCentredArc (cx, cy, r - 4.0f, r - 4.0f, 0.0f, 0.0f,
                               static_cast<float> (progress * juce::MathConstants<double>::twoPi), true);
            g.setColour (juce::Colour (0xff08a8e6));
            g.strokePath (arc, juce::PathStrokeType (5.0f));
        }
    }

    const float innerDiameter = std::max (d - 16.0f, 0.0f);
    g.setColour (juce::Colour (0xff171717));
    g.fillEllipse (square.withSizeKeepingCentre (innerDiameter, innerDiameter));

    // One turn takes 1.8 s of track: at 4.05 s that is 2.25 turns, so the line points right. Using
    // floor keeps the fraction in 0 to 1 for negative positions too.
    const double turns = position / 1.8;
    const double angle = (turns - std::floor (turns)) * juce::MathConstants<double>::twoPi;
    const float ri = innerDiameter * 0.5f;
    const float sinA = static_cast<float> (std::sin (angle));
    const float cosA = static_cast<float> (std::cos (angle));
    // Y grows downwards, so subtracting the cosine puts angle 0 at the top.
    const juce::Line<float> line (cx + 2.0f * sinA, cy - 2.0f * cosA, cx + ri * sinA, cy - ri * cosA);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawLine (line.getStartX() + 1.5f, line.getStartY() + 1.5f, line.getEndX() + 1.5f, line.getEndY() + 1.5f,
                4.0f);
    g.setColour (juce::Colour (0xfff2f2f2));
    g.drawLine (line, 3.0f);

    // Drawn last to cover the inner end of the line. Its 37 px do not scale with the wheel.
    g.setColour (juce::Colour (0xffff1515));
    g.fillEllipse (square.withSizeKeepingCentre (37.0f, 37.0f));
}

void paintZoomedWaveform (juce::Graphics& g, const DeckScene& scene, juce::Rectangle<int> bounds, double nowMs)
{
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const int iw = w - 6, ih = h - 6;
    if (iw <= 0 || ih <= 0)
        return;
    const int innerLeft = x + 3, innerTop = y + 3;
    const double position = extrapolateDeckPosition (scene, nowMs);

    g.setColour (juce::Colour (scene.backgroundColour));
    g.fillRect (innerLeft, innerTop, iw, ih);

    // The band stays reserved even if layoutDeckBeatGrid then finds too many beats and draws none.
    const int bh = deckBeatBandHeight (scene, ih);
    int areaHeight = std::max (ih - bh, 0);
    if (areaHeight < 1)
        areaHeight = 0;
    const int areaTop = innerTop + bh;

    // These checks are what lets paintDeckWaveformColumns dereference the peaks and index the
    // overview unchecked. A pending state gets a centre line instead, and other states only the
    // background.
    if (scene.peakState == 1 && scene.peaks != nullptr && ! scene.peaks->overview.empty() && areaHeight > 0)
        paintDeckWaveformColumns (g, scene, innerLeft, areaTop, iw, areaHeight, position);
    else if (scene.peakState == 2 && areaHeight > 0)
    {
        g.setColour (juce::Colour (scene.placeholderColour).withAlpha (0.5f));
        g.fillRect (innerLeft, areaTop + areaHeight / 2, iw, 1);
    }

    if (bh > 0)
        paintDeckBeatGrid (g, scene, position, innerLeft, innerTop, iw, ih, bh);

    if (scene.hasTrack && scene.duration > 0.0 && scene.markers != nullptr)
    {
        const double span = deckZoomSpanSeconds (scene.zoomIndex);
        const double pps = (iw < 2 ? 1.0 : static_cast<double> (iw)) / span;
        const double windowStart = nearestDeckPixel (pps * position) / pps - span * 0.5;
        paintZoomedMarkers (g, scene, windowStart, span, x, y, innerTop, iw, ih);
    }

    // The window is centred on the position, so the playhead never moves. It spans the full outer
    // height, and the triangle is centred on the seam of its two pixels, px + 1.
    const int px = innerLeft + iw / 2;
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRect (px, y, 2, h);
    juce::Path triangle;
    triangle.addTriangle (static_cast<float> (px - 5), static_cast<float> (y), static_cast<float> (px + 7),
                          static_cast<float> (y), static_cast<float> (px + 1), static_cast<float> (y + 7));
    g.fillPath (triangle);
}

} // namespace tarvelo
