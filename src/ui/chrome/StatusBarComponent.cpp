/*
 * Draws one row made of system readings, a status text, an activity indicator and the version, and
 * reports clicks on two spots in it. Changed readings reach the screen through repaintIfChanged,
 * while the setters repaint by themselves. computeLayout shares out the width and buildSegments
 * lists the readings; paint uses both and records the hit areas that the mouse methods test later,
 * so clicks go by what was last painted. One timer drives the queued notifications and another the
 * activity animation, and each is stopped when it has nothing left to show.
 */
#include "ui/chrome/StatusBarComponent.h"

#include "platform/ProgramVersion.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
int statusBarTextWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so that a fraction of a pixel does not make the text too wide for its own area.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::Font statusSegmentFont (bool bold = false)
{
    return uiFontOfHeight (14.0f, bold);
}

juce::Font statusLineFont (bool bold = false)
{
    return uiFontOfHeight (16.0f, bold);
}

// A read-only accessible value: the audio device's status line.
class AudioStatusLineValue final : public juce::AccessibilityTextValueInterface
{
public:
    explicit AudioStatusLineValue (const StatusBarComponent& barToRead) : bar (barToRead) {}

    bool isReadOnly() const override { return true; }
    // Read from the bar at each request, so no copy here has to be kept up to date.
    juce::String getCurrentValueAsString() const override { return bar.audioStatusLine; }
    void setValueAsString (const juce::String&) override {}

private:
    const StatusBarComponent& bar;
};
} // namespace

StatusBarComponent::StatusBarComponent()
{
    notificationTimer.onTick = [this] { onNotificationTick(); };
}

StatusBarComponent::~StatusBarComponent()
{
    // Both timers call into this object, so they are stopped before its members are destroyed.
    notificationTimer.stopTimer();
    stopTimer();
}

juce::String StatusBarComponent::versionText()
{
    return juce::String ("Tarvelo v") + platform::programVersion();
}

int StatusBarComponent::statusMinimumWidth()
{
    // Room for the label and a bold ellipsis, the least that computeLayout tries to keep for the
    // status.
    return statusBarTextWidth (statusLineFont(), "Status: ") + statusBarTextWidth (statusLineFont (true), "...");
}

int StatusBarComponent::measureSegmentText (const juce::String& text)
{
    return statusBarTextWidth (statusSegmentFont(), text) + 14;
}

juce::Colour StatusBarComponent::midiDotColour (int inputs, juce::uint32 lastActivityMs, juce::uint32 nowMs)
{
    const auto& theme = currentTheme();
    if (inputs <= 0)
        return theme.textMuted;
    float lit = 0.0f;
    // A time of 0 stands for no activity yet. Otherwise the highlight fades out over 400 ms: 100
    // ms after a message lit is 0.75 and the blend towards the text colour 0.21.
    if (lastActivityMs != 0)
        lit = juce::jlimit (0.0f, 1.0f, 1.0f - (float) millisecondsSince (nowMs, lastActivityMs) / 400.0f);
    return theme.success.interpolatedWith (theme.textPrimary, 0.28f * lit);
}

bool StatusBarComponent::repaintIfChanged()
{
    // The snapshot holds the dot's computed colour rather than the activity time, so the bar keeps
    // repainting while the dot fades and stops once its colour has settled.
    Shown shown { outputLatencyMs, midiInputCount, statusText, cpuPercent, ramMegabytes, diskMegabytesPerSecond,
                  audioOn, audioStatusLine, instanceText, missingMediaCount, auxSegmentText1, auxSegmentText2,
                  midiDotColour (midiInputCount, lastMidiActivityMs, clock()).getARGB() };
    if (lastShown == shown)
        return false;
    lastShown = std::move (shown);
    repaint();
    return true;
}

//==============================================================================
bool StatusBarComponent::pushNotification (const juce::String& text)
{
    // A text the queue turns down changes nothing: no timer is started and nothing is repainted.
    if (! messageQueue.push (text, clock()))
        return false;
    updateMessageVisibility();
    showAudioStatusAsTooltip();
    // A running timer is left alone, so a burst of notifications does not keep restarting its
    // interval.
    if (! notificationTimer.isTimerRunning())
        notificationTimer.startTimerHz (60);
    repaint();
    return true;
}

void StatusBarComponent::setAudioStatusLine (const juce::String& line)
{
    audioStatusLine = line;
    showAudioStatusAsTooltip();
    repaint();
}

void StatusBarComponent::showAudioStatusAsTooltip()
{
    setTooltip (audioStatusLine);
    setHelpText (audioStatusLine);
}

void StatusBarComponent::setActivityText (const juce::String& text)
{
    activityText = text;
    if (activityText.isEmpty())
    {
        stopTimer();
        // The next activity starts its animation from the left end again. Replacing one text with
        // another leaves the timer and the pulse as they are, so the movement does not jump.
        activityPulse = 0.0f;
    }
    else if (! isTimerRunning())
    {
        startTimerHz (24);
    }
    // The activity area takes its width from the status area, so a new text can squeeze the status
    // out or give it room again.
    updateMessageVisibility();
    repaint();
}

void StatusBarComponent::setPageIconVisible (bool visible)
{
    if (visible == pageIconVisible)
        return;
    pageIconVisible = visible;
    updateMessageVisibility();
    repaint();
}

juce::String StatusBarComponent::shownStatusText() const
{
    // A queued notification hides the regular status text for as long as it is current.
    if (messageQueue.current.isNotEmpty())
        return messageQueue.current;
    return statusText.isNotEmpty() ? statusText : juce::String ("Idle");
}

void StatusBarComponent::updateMessageVisibility()
{
    const auto status = computeLayout().status;
    // The queue is told whether the status area has at least one pixel in each direction, which in
    // a narrow bar may not be so.
    messageQueue.noteVisibility (status.getWidth() >= 1 && status.getHeight() >= 1, clock());
}

void StatusBarComponent::onNotificationTick()
{
    // Visibility is reported before the rotation, so the queue decides with the state of this
    // tick.
    updateMessageVisibility();
    messageQueue.rotateIfDue (clock());
    showAudioStatusAsTooltip();
    // With no message left the timer ends here; pushNotification starts it again.
    if (messageQueue.current.isEmpty())
        notificationTimer.stopTimer();
    repaint();
}

void StatusBarComponent::timerCallback()
{
    // At 24 ticks a second one pass takes 25 steps, a little over a second. Subtracting 1 instead
    // of resetting to 0 keeps the remainder, so the speed stays even.
    activityPulse += 0.04f;
    if (activityPulse > 1.0f)
        activityPulse -= 1.0f;
    repaint();
}

//==============================================================================
std::vector<StatusBarComponent::Segment> StatusBarComponent::buildSegments() const
{
    // Each entry holds the text, the kind (0 plain, 1 the MIDI dot, 2 missing media), whether it
    // is clickable, and a minimum width. The minimum is measured from a long sample text, so
    // changing digits do not shift the segments to the right. The order here is the order on
    // screen.
    std::vector<Segment> segments;
    if (instanceText.isNotEmpty())
        segments.push_back ({ instanceText, 0, false, measureSegmentText ("Instance 99 - R/W") });
    if (midiInputCount > 0)
        segments.push_back ({ "MIDI", 1, false, 0 });
    if (auxSegmentText1.isNotEmpty())
        segments.push_back ({ auxSegmentText1, 0, false, 0 });
    if (missingMediaCount > 0)
        segments.push_back ({ "Missing Media: " + juce::String (missingMediaCount), 2, true, 0 });
    if (auxSegmentText2.isNotEmpty())
        segments.push_back ({ auxSegmentText2, 0, false, 0 });
    segments.push_back ({ audioOn ? "Audio: ON" : "Audio: OFF", 0, false, measureSegmentText ("Audio: OFF") });
    segments.push_back ({ "Latency: " + juce::String (outputLatencyMs, 1) + " ms", 0, false,
                          measureSegmentText ("Latency: 999.9 ms") });
    segments.push_back ({ "CPU: " + juce::String (cpuPercent, 1) + "%", 0, false, measureSegmentText ("CPU: 100.0%") });
    segments.push_back ({ "RAM: " + juce::String (ramMegabytes, 1) + " MB", 0, false,
                          measureSegmentText ("RAM: 99999.9 MB") });
    segments.push_back ({ "Disk: " + juce::String (diskMegabytesPerSecond, 3) + " MB/s", 0, false,
                          measureSegmentText ("Disk: 999.999 MB/s") });
    return segments;
}

int StatusBarComponent::segmentsWidth (const std::vector<Segment>& segments) const
{
    // These sums have to match the steps x takes in paint and drawMidiSegment: 12 at the start, 12
    // for each divider, 14 after a text and 21 around the MIDI label. Otherwise the last segment
    // is cut off or a gap is left.
    int width = 12;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        if (i > 0)
            width += 12;
        if (segment.kind == 1)
            width += statusBarTextWidth (statusSegmentFont(), segment.text) + 21;
        else
            width += juce::jmax (segment.minimumWidth, statusBarTextWidth (statusSegmentFont (segment.clickable), segment.text) + 14);
    }
    return width;
}

StatusBarComponent::Layout StatusBarComponent::computeLayout (int width, int height) const
{
    Layout layout;
    const int versionWidth = statusBarTextWidth (statusLineFont(), versionText()) + 2;
    int activityWidth = 0;
    if (activityText.isNotEmpty())
        activityWidth = statusBarTextWidth (statusLineFont (true), activityText) + 100;
    else if (pageIconVisible)
        activityWidth = 35;
    const int statusMinimum = statusMinimumWidth();

    // From here on b is the right end of the space still free. Example: width 1000, version 100,
    // segments 600, status minimum 70, activity 200. The version starts at 888 and b becomes 882.
    int b = width < 13 ? 0 : width - 12;
    const int v = juce::jmin (versionWidth, b);
    layout.version = { b - v, 0, v, height };
    b = juce::jmax (0, b - v - 6);

    const int allSegments = segmentsWidth (buildSegments());
    // The segments yield to the status minimum as long as that minimum fits at all; in a bar too
    // narrow for it they may take everything up to b. In the example 600 is below the limit of
    // 800, so they keep their full width.
    const int segments = juce::jmax (0, juce::jmax (0, b - 12) >= statusMinimum
                                             ? juce::jmin (allSegments, b - statusMinimum - 12)
                                             : juce::jmin (allSegments, b));
    layout.segments = { 0, 0, segments, height };

    const int statusStart = juce::jmin (b, segments + 12);
    int a = 0;
    if (activityWidth > 0)
    {
        // The activity gets only what the status minimum leaves over: the status starts at 612, so
        // 882 - 612 - 70 - 6 = 194 of the wanted 200. The status then ends at 682 and has exactly
        // its 70.
        a = juce::jmin (activityWidth, juce::jmax (0, b - statusStart - statusMinimum - 6));
        layout.activity = { b - a, 0, a, height };
    }
    const int statusEnd = a > 0 ? juce::jmax (statusStart, b - a - 6) : b;
    layout.status = { statusStart, 0, juce::jmax (0, statusEnd - statusStart), height };
    return layout;
}

//==============================================================================
bool StatusBarComponent::missingMediaClickActive (juce::Point<int> p) const
{
    // The callback is part of the test, so without one the pointing hand does not appear either.
    return missingMediaCount > 0 && missingMediaHitArea.contains (p) && onMissingMediaClicked != nullptr;
}

bool StatusBarComponent::pageIconClickActive (juce::Point<int> p) const
{
    // The hit area is set only while the icon is really painted, so an icon replaced by an
    // activity text cannot be clicked.
    return pageIconVisible && pageIconHitArea.contains (p) && onPageIconClicked != nullptr;
}

void StatusBarComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (pageIconClickActive (p))
        onPageIconClicked();
    else if (missingMediaClickActive (p))
        onMissingMediaClicked();
}

void StatusBarComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool overTarget = pageIconClickActive (p) || missingMediaClickActive (p);
    setMouseCursor (overTarget ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

std::unique_ptr<juce::AccessibilityHandler> StatusBarComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<AudioStatusLineValue> (*this) });
}

//==============================================================================
void StatusBarComponent::drawMidiSegment (juce::Graphics& g, int& x, bool first, juce::uint32 now) const
{
    const auto& theme = currentTheme();
    const int h = getHeight();
    if (! first)
    {
        g.setColour (theme.divider);
        g.fillRect (x, 6, 1, h - 12);
        // x is passed by reference and moves past the divider here and past the label at the end,
        // so the next segment starts in the right place.
        x += 12;
    }
    g.setColour (midiDotColour (midiInputCount, lastMidiActivityMs, now));
    g.fillEllipse ((float) x, (float) (h / 2 - 3), 6.0f, 6.0f);
    const auto font = statusSegmentFont();
    const int textWidth = statusBarTextWidth (font, "MIDI");
    g.setFont (font);
    g.setColour (midiInputCount > 0 ? theme.success : theme.textSecondary);
    g.drawText ("MIDI", x + 11, 0, textWidth + 10, h, juce::Justification::centredLeft, false);
    x += textWidth + 21;
}

void StatusBarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const int w = getWidth(), h = getHeight();
    const auto now = clock();

    g.fillAll (theme.barBackground);
    g.setColour (theme.divider);
    g.fillRect (0, 0, w, 1);

    const auto segments = buildSegments();
    const auto layout = computeLayout (w, h);
    // Cleared first, so that no old area stays clickable once the segment is gone.
    missingMediaHitArea = {};
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.segments);
        int x = 12;
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto& segment = segments[i];
            if (segment.kind == 1)
            {
                drawMidiSegment (g, x, i == 0, now);
                continue;
            }
            const int segmentStart = x;
            if (i > 0)
            {
                g.setColour (theme.divider);
                g.fillRect (x, 6, 1, h - 12);
                x += 12;
            }
            const auto font = statusSegmentFont (segment.clickable);
            // The bold font of a clickable segment is used for measuring as well as for drawing,
            // as in segmentsWidth.
            const int width = juce::jmax (segment.minimumWidth, statusBarTextWidth (font, segment.text) + 14);
            g.setFont (font);
            g.setColour (segment.clickable ? theme.textPrimary : theme.textSecondary);
            g.drawText (segment.text, x, 0, width, h, juce::Justification::centredLeft, true);
            x += width;
            // The area includes the gap before the text but is cut to the visible part, so a
            // segment that is clipped away cannot be clicked through the status text.
            if (segment.kind == 2)
                missingMediaHitArea = juce::Rectangle<int> (segmentStart, 0, x - segmentStart, h).getIntersection (layout.segments);
        }
    }

    // The bar may have been resized since the last report to the queue.
    updateMessageVisibility();

    g.setFont (statusLineFont());
    g.setColour (theme.textMuted);
    g.drawText (versionText(), layout.version, juce::Justification::centredRight, true);

    pageIconHitArea = {};
    if (! layout.activity.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.activity);
        paintActivity (g, layout.activity);
    }

    g.setColour (theme.divider);
    g.fillRect (layout.segments.getRight(), 6, 1, h - 12);

    if (! layout.status.isEmpty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.status);
        layoutStatusText (g, layout.status);
    }
}

void StatusBarComponent::paintActivity (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& theme = currentTheme();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int barHeight = getHeight();

    if (activityText.isNotEmpty())
    {
        const auto font = statusLineFont (true);
        // The track takes a third of the area, at most 80 pixels, and the text is shortened to fit
        // beside it. With an area 240 wide and a text of 140, the track is 80 and the text gets
        // 144.
        const float p = juce::jmin ((float) w / 3.0f, 80.0f);
        const int t = (int) juce::jmin ((float) statusBarTextWidth (font, activityText) + 4.0f,
                                        juce::jmax (0.0f, (float) w - p - 16.0f));
        const int textX = x + w - 4 - t;
        g.setFont (font);
        g.setColour (theme.textPrimary);
        g.drawText (activityText, textX, 0, t, barHeight, juce::Justification::centredRight, true);

        const float trackX = (float) textX - p - 8.0f;
        const float trackY = (float) (barHeight - 6) / 2.0f;
        g.setColour (theme.divider);
        g.fillRoundedRectangle (trackX, trackY, p, 6.0f, 2.0f);
        // The moving block is 35% of the track, 28 of 80 pixels. It rests at the left end until
        // the pulse passes 28 / 108, about 0.26, then moves right, and from about 0.74 it shrinks
        // against the right end until it is gone.
        const float q = 0.35f * p;
        const float left = juce::jmax (trackX, trackX + (q + p) * activityPulse - q);
        const float width = juce::jmin (q, trackX + p - left);
        if (width > 0.0f)
        {
            g.setColour (theme.textPrimary);
            g.fillRoundedRectangle (left, trackY, width, 6.0f, 2.0f);
        }
        return;
    }
    if (! pageIconVisible || area.isEmpty())
        return;

    // Of the usual 35 pixels 13 go to the divider and its margins and 22 to the icon. In an area
    // of 13 or less the hit area ends up empty.
    const int gap = juce::jmin (13, w);
    g.setColour (theme.divider);
    g.fillRect (x + gap / 2, 6, 1, barHeight - 12);
    pageIconHitArea = { x + gap, y, w - gap, h };

    const auto inner = pageIconHitArea.reduced (5);
    const auto page = juce::Rectangle<float> (13.0f, 15.0f).withCentre (inner.toFloat().getCentre());
    g.setColour (theme.textPrimary);
    g.drawRect (page, 1.0f);
    g.fillRect (page.getX() + 3.0f, page.getY() + 4.0f, page.getWidth() - 6.0f, 1.0f);
    g.fillRect (page.getX() + 3.0f, page.getY() + 8.0f, page.getWidth() - 7.0f, 1.0f);

    const juce::Rectangle<float> badge ((float) pageIconHitArea.getRight() - 10.0f,
                                        (float) pageIconHitArea.getBottom() - 12.0f, 10.0f, 10.0f);
    g.setColour (theme.accent);
    g.fillEllipse (badge);
    g.setColour (theme.barBackground);
    g.setFont (uiFontOfHeight (28.0f / 3.0f, true));
    g.drawText ("1", badge, juce::Justification::centred, false);
}

void StatusBarComponent::layoutStatusText (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto plain = statusLineFont();
    // In a very narrow area the label takes all the width and the status text gets an empty
    // rectangle.
    const int labelWidth = juce::jmin (area.getWidth(), statusBarTextWidth (plain, "Status: "));
    g.setColour (currentTheme().textSecondary);
    g.setFont (plain);
    g.drawText ("Status: ", area.getX(), area.getY(), labelWidth, area.getHeight(), juce::Justification::centredLeft, true);
    g.setFont (statusLineFont (true));
    g.drawText (shownStatusText(), area.withTrimmedLeft (labelWidth), juce::Justification::centredLeft, true);
}

} // namespace tarvelo
