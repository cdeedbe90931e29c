/*
 * Draws a cue's waveform with its trim handles, fades, hot cues and cursor, and turns mouse input
 * into trimming, panning and zooming. Painting, hit testing and dragging all take the shown
 * stretch of time from visibleRange() and map it with waveformPixelForTime(), so what is drawn and
 * what can be grabbed agree. A press picks a dragMode that later drag and release events follow. A
 * trim drag works on dragStart and dragEnd and reports them through callbacks; trimStart and
 * trimEnd change when the owner calls setTrimRegion().
 */
#include "ui/editor/WaveformView.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvelo
{

namespace
{
// Seconds, sorted from narrow to wide: zoomLevelCount() counts the usable spans and
// zoomSpanForLevel() uses levels below that count as indexes, which works only in this order.
constexpr std::array<double, 6> zoomSpans { 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
const juce::Colour endColour (0xff3aa0e0);
constexpr int handleReachPx = 8;
} // namespace

// The result is not limited to the view: a time before start gives a negative pixel and one past
// the end gives more than width, so callers that draw must clamp or clip. With start 2, span 4 and
// width 800, time 3 lands on pixel 200.
int waveformPixelForTime (double t, int width, double start, double span) noexcept
{
    if (width < 1 || span <= 0.0)
        return 0;
    return (int) std::lround ((t - start) / span * width);
}

juce::String formatTrimTime (double seconds)
{
    // Rounding once, before the split, lets the carry reach the minutes: 59.996 s becomes 6000
    // hundredths and reads 1:00.00, where rounding the seconds alone could read 0:60.00.
    const auto hundredths = (juce::int64) std::llround (std::max (0.0, seconds) * 100.0);
    const auto minutes = hundredths / 6000;
    const auto secs = (hundredths / 100) % 60;
    return juce::String (minutes) + ":" + juce::String (secs).paddedLeft ('0', 2) + "."
           + juce::String (hundredths % 100).paddedLeft ('0', 2);
}

WaveformView::WaveformView() = default;

void WaveformView::setAudio (const WaveformAudio& newAudio)
{
    audio = newAudio;
    // The two summaries are used as a pair with one index, so unless both are there, filled and
    // equally long, both are dropped. Later code can then test overviewMin alone.
    if (audio.overviewMin == nullptr || audio.overviewMax == nullptr || audio.overviewMin->empty()
        || audio.overviewMin->size() != audio.overviewMax->size())
        audio.overviewMin = audio.overviewMax = nullptr;
    repaint();
}

void WaveformView::setMessage (const juce::String& text)
{
    if (text == message)
        return;
    message = text;
    repaint();
}

void WaveformView::setWaveformColour (juce::Colour colour)
{
    if (colour == waveformColour)
        return;
    waveformColour = colour;
    repaint();
}

void WaveformView::setTrimRegion (double startSeconds, double endSeconds, double lengthSeconds)
{
    // A change of more than 1 ms counts as another cue length and shows the whole cue again;
    // otherwise zoom and position survive, so a trim edit doesn't move the view.
    const bool lengthChanged = lengthSeconds <= 0.0 || std::abs (lengthSeconds - length) > 0.001;
    trimStart = startSeconds;
    trimEnd = endSeconds;
    length = lengthSeconds;
    if (lengthChanged)
    {
        visibleStart = 0.0;
        visibleSpan = std::max (0.0, length);
    }
    clampVisibleWindow();
    if (length <= 0.0)
        cursor = -1.0;
    // A drag in progress ends here: called from within onTrimDragged, this would stop the handle
    // after one step and onTrimReleased would not follow.
    dragMode = none;
    repaint();
    if (onVisibleRangeChanged)
        onVisibleRangeChanged();
}

// The window in seconds. A stored span of 0 means the whole cue, and the span stays between 0.5 s
// (or the length, if shorter) and the length. With a fixed window, length 10, span 4 and a stored
// start of 8 give 6 to 10.
std::pair<double, double> WaveformView::visibleRange() const
{
    if (length <= 0.0)
        return { 0.0, 0.0 };
    auto span = visibleSpan > 0.0 ? visibleSpan : length;
    span = juce::jlimit (std::min (0.5, length), length, span);
    if (! followCursor)
    {
        const auto start = juce::jlimit (0.0, std::max (0.0, length - span), std::max (0.0, visibleStart));
        return { start, start + span };
    }
    if (std::abs (span - length) <= 1e-9)
        return { 0.0, length };
    // A following window is centred on the cursor, or on the trim start while the cursor is
    // negative, and may reach past the cue: cursor 1 with span 4 shows -1 to 3.
    const auto centre = cursor >= 0.0 ? cursor : trimStart;
    return { centre - span / 2.0, centre + span / 2.0 };
}

// Stores the same limits that visibleRange() applies when reading, so a pan or zoom past an end
// doesn't leave a start value that has to be undone first.
void WaveformView::clampVisibleWindow()
{
    if (length <= 0.0)
    {
        visibleSpan = 0.0;
        visibleStart = 0.0;
        return;
    }
    auto span = visibleSpan > 0.0 ? visibleSpan : length;
    visibleSpan = juce::jlimit (std::min (0.5, length), length, span);
    visibleStart = juce::jlimit (0.0, std::max (0.0, length - visibleSpan), std::max (0.0, visibleStart));
}

bool WaveformView::canPan() const
{
    if (length <= 0.0 || getWidth() < 1)
        return false;
    const auto [start, end] = visibleRange();
    // When following, a drag moves the needle, which makes sense even with the whole cue in view;
    // a fixed window needs more than 1 ms hidden.
    return followCursor || (end - start) < length - 0.001;
}

// Returns 0 for the start handle, 1 for the end handle and -1 for neither. A handle outside the
// view can't be hit, even within reach of the edge.
int WaveformView::hitTestTrimHandle (int x) const
{
    const int width = getWidth();
    if (length <= 0.0 || width <= 0)
        return -1;
    const auto [start, end] = visibleRange();
    const auto span = end - start;
    const int s = waveformPixelForTime (trimStart, width, start, span);
    const int e = waveformPixelForTime (trimEnd, width, start, span);
    const bool hitS = s >= 0 && s <= width && std::abs (s - x) <= handleReachPx;
    const bool hitE = e >= 0 && e <= width && std::abs (e - x) <= handleReachPx;
    // When both are in reach the nearer wins and a tie goes to the start: with handles at 100 and
    // 104, x = 102 takes the start and 103 the end.
    if (hitS && hitE)
        return std::abs (e - x) < std::abs (s - x) ? 1 : 0;
    return hitS ? 0 : (hitE ? 1 : -1);
}

// Spans close to the full length are left out, because the whole cue is itself the last level. A
// 10 s cue uses 0.5 to 8, five levels numbered 0 to 4, and level 5 shows everything.
int WaveformView::zoomLevelCount() const
{
    int k = 0;
    for (auto s : zoomSpans)
        if (s < 0.98 * length)
            ++k;
    return k;
}

double WaveformView::zoomSpanForLevel (int level) const
{
    return level >= 0 && level < zoomLevelCount() ? zoomSpans[(size_t) level] : length;
}

int WaveformView::zoomLevelForSpan (double span) const
{
    const int k = zoomLevelCount();
    if (span >= 0.99 * length)
        return k;
    // The nearest level wins and a tie keeps the narrower one: in a 10 s cue, a span of 3 is as
    // far from 2 as from 4 and gives level 2.
    int best = 0;
    for (int i = 1; i <= k; ++i)
        if (std::abs (zoomSpanForLevel (i) - span) < std::abs (zoomSpanForLevel (best) - span))
            best = i;
    return best;
}

//==============================================================================
void WaveformView::applyPointer (int x)
{
    const auto [start, end] = visibleRange();
    const auto width = std::max (1, getWidth());
    // A pointer outside the view counts as its edge. Each handle is then limited by the other one,
    // so they can meet but not cross.
    const auto t = start + (end - start) * juce::jlimit (0.0, 1.0, (double) x / width);
    if (dragMode == startHandle)
        dragStart = juce::jlimit (0.0, dragEnd, t);
    else if (dragMode == endHandle)
        dragEnd = juce::jlimit (dragStart, length, t);
}

void WaveformView::panTo (int x)
{
    const auto [start, end] = visibleRange();
    // Measured from the press and not from the last event, so limits met on the way don't add up.
    // Dragging right shows earlier audio: 200 px in a view 800 wide and 4 s long is 1 s back.
    const auto dt = (double) (x - pressX) * (end - start) / std::max (1, getWidth());
    if (followCursor)
    {
        // The view doesn't move its own cursor here; it asks the owner to, and the window follows
        // once the cursor has changed.
        if (onNeedleMoved)
            onNeedleMoved (juce::jlimit (0.0, length, cursorAtPress - dt));
        return;
    }
    visibleStart = windowStartAtPress - dt;
    clampVisibleWindow();
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    if (length <= 0.0)
        return;
    // Handles come before panning, and can be grabbed only if someone listens for the trim.
    const int handle = (onTrimDragged || onTrimReleased) ? hitTestTrimHandle (e.x) : -1;
    if (handle >= 0)
    {
        dragMode = handle == 0 ? startHandle : endHandle;
        dragStart = trimStart;
        dragEnd = trimEnd;
        applyPointer (e.x);
        repaint();
        if (onTrimDragged)
            onTrimDragged (dragStart, dragEnd);
        return;
    }
    if (canPan())
    {
        dragMode = pan;
        pressX = e.x;
        windowStartAtPress = visibleRange().first;
        // The same fallback as the window centre in visibleRange(), so a needle drag starts from
        // the time shown in the middle.
        cursorAtPress = cursor >= 0.0 ? cursor : trimStart;
    }
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == pan)
    {
        panTo (e.x);
        repaint();
    }
    else if (dragMode == startHandle || dragMode == endHandle)
    {
        applyPointer (e.x);
        repaint();
        if (onTrimDragged)
            onTrimDragged (dragStart, dragEnd);
    }
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    if (dragMode == pan)
    {
        panTo (e.x);
        dragMode = none;
        repaint();
    }
    else if (dragMode == startHandle || dragMode == endHandle)
    {
        applyPointer (e.x);
        // Cleared before the callback, so the owner finds the drag finished. From here paint()
        // uses trimStart and trimEnd again, so the new trim stays on screen once the owner has
        // passed it to setTrimRegion().
        dragMode = none;
        repaint();
        if (onTrimReleased)
            onTrimReleased (dragStart, dragEnd);
    }
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    // Tests in the same order as mouseDown(), so the pointer shape shows what a press would do.
    if (length > 0.0 && (onTrimDragged || onTrimReleased) && hitTestTrimHandle (e.x) >= 0)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (length > 0.0 && canPan())
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void WaveformView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (length <= 0.0 || getWidth() <= 0 || std::abs (wheel.deltaY) < 0.05f)
        return;
    const auto [start, end] = visibleRange();
    // One level per event, however large the movement; up goes to a narrower span. At either end
    // the level stays put and the span check below returns without a repaint.
    int level = zoomLevelForSpan (end - start) + (wheel.deltaY > 0 ? -1 : 1);
    level = juce::jlimit (0, zoomLevelCount(), level);
    const auto span = zoomSpanForLevel (level);
    if (std::abs (span - (end - start)) < 0.001)
        return;
    visibleSpan = span;
    // Zooming centres on the trim start, not on the pointer. With the trim start at 3 and a span
    // of 8 this gives -1, which the clamp makes 0.
    visibleStart = trimStart - span / 2.0;
    clampVisibleWindow();
    repaint();
    if (onVisibleRangeChanged)
        onVisibleRangeChanged();
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent&)
{
    visibleStart = 0.0;
    visibleSpan = std::max (0.0, length);
    repaint();
    if (onVisibleRangeChanged)
        onVisibleRangeChanged();
}

//==============================================================================
void WaveformView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W < 1 || H < 1)
        return;
    const auto& theme = currentTheme();
    g.fillAll (theme.deckBackground);

    const bool hasSamples = audio.hasSamples();
    const bool hasOverview = audio.overviewMin != nullptr;
    if (! hasSamples && ! hasOverview)
    {
        if (message.isNotEmpty())
        {
            g.setColour (theme.textSecondary);
            g.setFont (uiFontOfHeight (16.0f));
            g.drawText (message, getLocalBounds(), juce::Justification::centred, true);
        }
        if (length > 0.0)
        {
            const auto [start, end] = visibleRange();
            paintHotCues (g, W, H, start, end - start);
        }
        return;
    }

    const auto [start, end] = visibleRange();
    const auto span = end - start;
    const bool valid = length > 0.0 && span > 0.0;
    const bool dragging = dragMode == startHandle || dragMode == endHandle;
    // During a trim drag the picture follows the dragged values, while trimStart and trimEnd still
    // hold the old ones.
    const auto ts = dragging ? dragStart : trimStart;
    const auto te = dragging ? dragEnd : trimEnd;
    const int s = juce::jlimit (0, W, waveformPixelForTime (ts, W, start, span));
    const int e = juce::jlimit (0, W, waveformPixelForTime (te, W, start, span));

    if (valid && s < e)
    {
        g.setGradientFill (juce::ColourGradient (theme.success.withAlpha (0.16f), (float) s, 0.0f,
                                                 endColour.withAlpha (0.16f), (float) e, 0.0f, false));
        g.fillRect (s, 0, e - s, H);
        g.setColour (theme.deckBackground.withAlpha (0.55f));
        g.fillRect (0, 0, s, H);
        g.fillRect (e, 0, W - e, H);
    }
    if (valid && ts < cursor)
    {
        // Times are limited to the window before the conversion, so the played stretch is cut off
        // at the view's edges.
        const int a = waveformPixelForTime (juce::jlimit (start, end, ts), W, start, span);
        const int b = waveformPixelForTime (juce::jlimit (start, end, cursor), W, start, span);
        if (b > a)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.04f), (float) a, 0.0f,
                                                     juce::Colours::white.withAlpha (0.15f), (float) b, 0.0f, false));
            g.fillRect (a, 0, b - a, H);
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.fillRect (a, 0, b - a, 1);
        }
    }

    if (valid)
    {
        // Up to 16 s, the widest fixed zoom span, the samples give the finer picture. For longer
        // windows the summary needs just one bucket per column instead of a scan through the
        // samples.
        if (hasSamples && (span <= 16.0 || ! hasOverview))
            paintFromSamples (g, W, H, start, span);
        else if (hasOverview)
            paintFromOverview (g, W, H, start, span);
        if (ts < te)
            paintFades (g, W, H, start, span, ts, te);
        // paintHandle() clamps to the view, so without this check a handle outside the window
        // would stick to the edge.
        if (ts >= start && ts <= end)
            paintHandle (g, W, H, ts, start, span, theme.success, true);
        if (te >= start && te <= end)
            paintHandle (g, W, H, te, start, span, endColour, false);
        if (cursor >= start && cursor <= end)
        {
            const auto p = (float) juce::jlimit (0, W - 1, waveformPixelForTime (cursor, W, start, span));
            g.setColour (juce::Colours::black.withAlpha (0.75f));
            g.fillRect (p - 2.0f, 0.0f, 5.0f, (float) H);
            g.setColour (juce::Colours::white);
            g.fillRect (p, 0.0f, 1.0f, (float) H);
            juce::Path tri;
            tri.addTriangle (p - 3.5f, 0.0f, p + 3.5f, 0.0f, p, 5.0f);
            tri.addTriangle (p - 3.5f, (float) H, p + 3.5f, (float) H, p, (float) H - 5.0f);
            g.fillPath (tri);
        }
    }
    paintHotCues (g, W, H, start, span);
}

void WaveformView::paintHotCues (juce::Graphics& g, int W, int H, double start, double span) const
{
    if (length <= 0.0 || span <= 0.0)
        return;
    for (const auto& marker : markers)
    {
        // Markers outside the window are skipped, since the clamp below would otherwise pile them
        // up at the edges.
        if (marker.markerType != deck::DeckMarker::hotCueType || marker.positionSeconds < start
            || marker.positionSeconds > start + span)
            continue;
        const auto colour = juce::Colour (marker.colour);
        const int p = juce::jlimit (0, W - 1, waveformPixelForTime (marker.positionSeconds, W, start, span));
        g.setColour (colour.withAlpha (0.95f));
        g.fillRect (p, 0, 2, H);
        const auto tag = juce::Rectangle<int> (p, 0, 13, 13).getIntersection (getLocalBounds());
        g.setColour (colour);
        g.fillRect (tag);
        g.setColour (colour.getPerceivedBrightness() > 0.55f ? juce::Colours::black.withAlpha (0.9f)
                                                              : juce::Colours::white.withAlpha (0.95f));
        g.setFont (uiFontOfHeight (12.0f, true));
        g.drawText (juce::String (marker.hotIndex + 1), juce::Rectangle<int> (p, 0, 13, 13),
                    juce::Justification::centred, false);
    }
}

void WaveformView::paintFromSamples (juce::Graphics& g, int W, int H, double start, double span) const
{
    const auto& buffer = *audio.samples;
    const int total = buffer.getNumSamples();
    const auto rate = audio.sampleRate > 0.0 ? audio.sampleRate : 48000.0;
    const float centre = (float) (H / 2), half = (float) H * 0.5f;
    g.setColour (waveformColour);
    for (int i = 0; i < W; ++i)
    {
        const auto t0 = start + span * i / W;
        const auto t1 = start + span * (i + 1) / W;
        const int a = juce::jlimit (0, total, (int) std::floor (t0 * rate));
        // At least one sample per column, so a close zoom leaves no gaps. With 48000 Hz, 4 s and
        // 800 columns, each column covers about 240 samples.
        const int b = juce::jlimit (a + 1, std::max (a + 1, total), (int) std::ceil (t1 * rate));
        // Must come before the read: past the last sample there is nothing left to measure, and
        // later columns lie further on still.
        if (a >= total)
            break;
        // Starting at 0 ties each line to the centre, and the extra pixel below keeps silence
        // visible as a thin line.
        float lo = 0.0f, hi = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c, a),
                                                                           std::min (b, total) - a);
            lo = std::min (lo, range.getStart());
            hi = std::max (hi, range.getEnd());
        }
        g.drawVerticalLine (i, centre - juce::jlimit (0.0f, 1.0f, hi) * half,
                            centre + juce::jlimit (0.0f, 1.0f, -lo) * half + 1.0f);
    }
}

void WaveformView::paintFromOverview (juce::Graphics& g, int W, int H, double start, double span) const
{
    const auto& overviewMin = *audio.overviewMin;
    const auto& overviewMax = *audio.overviewMax;
    const auto bins = (int) overviewMin.size();
    const float centre = (float) (H / 2), half = (float) H * 0.5f;
    g.setColour (waveformColour);
    for (int i = 0; i < W; ++i)
    {
        const auto t = start + span * i / W;
        // The buckets span the whole cue, so the index comes from the time's share of the length:
        // 12.34 s of 60 s with 600 buckets gives bucket 123. At the very end the limit picks the
        // last bucket.
        const int bin = juce::jlimit (0, bins - 1, (int) std::floor (t / std::max (length, 0.001) * bins));
        const auto hi = juce::jlimit (-1.0f, 1.0f, overviewMax[(size_t) bin]);
        const auto lo = juce::jlimit (-1.0f, 1.0f, overviewMin[(size_t) bin]);
        g.drawVerticalLine (i, centre - std::max (hi, lo) * half, centre - std::min (hi, lo) * half + 1.0f);
    }
}

void WaveformView::paintFades (juce::Graphics& g, int W, int H, double start, double span, double ts, double te) const
{
    const auto& theme = currentTheme();
    const auto trimLength = te - ts;
    // Draws one fade between two times. The slope uses the unclipped ends, so that it stays right
    // when part of the fade is outside the view; the clip region cuts off the rest.
    const auto drawFade = [&] (double from, double to, juce::Colour colour, bool rising)
    {
        const int a = waveformPixelForTime (from, W, start, span);
        const int b = waveformPixelForTime (to, W, start, span);
        const auto area = juce::Rectangle<int> (a, 0, b - a, H).getIntersection (getLocalBounds());
        g.saveState();
        g.reduceClipRegion (getLocalBounds());
        if (! area.isEmpty())
        {
            g.setColour (colour.withAlpha (0.16f));
            g.fillRect (area);
            const auto dark = theme.deckBackground;
            // Darkest at the silent end of the fade and clear at the end with full level.
            g.setGradientFill (juce::ColourGradient (dark.withAlpha (rising ? 0.42f : 0.0f), (float) a, 0.0f,
                                                     dark.withAlpha (rising ? 0.0f : 0.42f), (float) b, 0.0f, false));
            g.fillRect (area);
        }
        g.setColour (colour.withAlpha (0.9f));
        const float bottom = (float) H - 5.0f, top = 5.0f;
        g.drawLine ((float) a, rising ? bottom : top, (float) b, rising ? top : bottom, 2.0f);
        g.setColour (colour.withAlpha (0.45f));
        // Marks the inner end of the fade, where full level is reached or left.
        g.drawVerticalLine (rising ? b : a, 0.0f, (float) H);
        g.restoreState();
    };
    // A fade can't be longer than the trimmed part: 3 s in a 2 s trim is drawn as 2 s.
    if (fadeIn > 0.001)
        drawFade (ts, ts + std::min (fadeIn, trimLength), theme.success, true);
    if (fadeOut > 0.001)
        drawFade (te - std::min (fadeOut, trimLength), te, endColour, false);
}

void WaveformView::paintHandle (juce::Graphics& g, int W, int H, double t, double start, double span,
                                juce::Colour colour, bool isStart) const
{
    // A time at the window's very end maps to pixel W, just outside the view; the limit brings the
    // line back to the last column.
    const int p = juce::jlimit (0, W - 1, waveformPixelForTime (t, W, start, span));
    g.setColour (colour);
    g.fillRect (p, 0, 1, H);
    // The time box sits on the inner side of its handle, to the right of the start and to the left
    // of the end, and is cut at the view's edges.
    const auto box = (isStart ? juce::Rectangle<int> (p + 1, 0, 50, 14) : juce::Rectangle<int> (p - 50, 0, 50, 14))
                         .getIntersection (getLocalBounds());
    if (box.isEmpty())
        return;
    g.fillRect (box);
    g.setColour (colour.darker (0.7f).contrasting (1.0f));
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (formatTrimTime (t), box.reduced (4, 0),
                isStart ? juce::Justification::centredLeft : juce::Justification::centredRight, false);
}

} // namespace tarvelo
