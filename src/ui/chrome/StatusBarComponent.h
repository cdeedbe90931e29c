#pragma once

#include "ui/chrome/StatusMessageQueue.h"
#include "ui/widgets/LambdaTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tarvelo
{

// The footer of the main window. Left to right: the status segments
// (instance, MIDI, missing media, audio on/off, latency, CPU, RAM, disk), the
// status line ("Status: " and the current notification, else the remembered
// status), an activity area (a running activity with a moving pulse, or the
// page icon of a minimised progress badge) and the product name with its
// version. It keeps the notification queue and offers the audio device's
// status line as its tooltip, help text and accessible value.
//
// Owned by the main component, which writes the display fields directly
// (most of them every heartbeat tick) and repaints; the bar itself calls
// back only for the two clicks. Message thread only.
class StatusBarComponent final : public juce::Component,
                                 public juce::SettableTooltipClient,
                                 private juce::Timer
{
public:
    StatusBarComponent();
    ~StatusBarComponent() override;

    std::function<void()> onMissingMediaClicked;
    std::function<void()> onPageIconClicked;

    // Written by the owner.
    double outputLatencyMs = 0.0;
    int midiInputCount = 0;
    juce::String statusText { "Idle" };
    double cpuPercent = 0.0, ramMegabytes = 0.0, diskMegabytesPerSecond = 0.0;
    bool audioOn = false;
    juce::String audioStatusLine;
    juce::uint32 lastMidiActivityMs = 0; // 0: no MIDI input seen yet
    juce::String instanceText;
    int missingMediaCount = 0;
    juce::String auxSegmentText1, auxSegmentText2;
    // The rest of the owner's snapshot, kept here and not shown: the
    // device's name ("No device" when none), the Set's cue pads and pad
    // slots, the held clip indicator, the smoothed output level in dB (-120
    // at silence) and the processing preset's figure (-120 when its stage
    // is off).
    juce::String deviceName;
    int cuePadCount = 0, padSlotCount = 0;
    bool clipIndicated = false;
    float outputLevelDb = -120.0f, processingPresetFigure = -120.0f;

    StatusMessageQueue messageQueue;

    // The millisecond counter (juce::Time::getMillisecondCounter); tests
    // put a clock of their own here.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    //==========================================================================
    // Offers a notification to the queue. When it is taken: the visible time
    // is accounted, the tooltip follows the audio status line, the 60 Hz
    // notification timer runs and the bar repaints. False when refused.
    bool pushNotification (const juce::String& text);

    // The owner's tick, after it wrote the fields above: repaints only when
    // something the bar shows differs from what it showed at the last call
    // (while the MIDI dot fades, every call). True when it repainted.
    bool repaintIfChanged();

    // The audio device's status line, also the tooltip and help text.
    void setAudioStatusLine (const juce::String& line);

    // A running activity's text with its pulse (empty ends it at phase 0).
    void setActivityText (const juce::String& text);
    const juce::String& getActivityText() const noexcept { return activityText; }
    void setPageIconVisible (bool visible);
    bool isPageIconVisible() const noexcept { return pageIconVisible; }
    float getActivityPulse() const noexcept { return activityPulse; }
    bool isActivityPulseRunning() const noexcept { return isTimerRunning(); }
    bool isNotificationTimerRunning() const noexcept { return notificationTimer.isTimerRunning(); }

    // What the status area shows: the current notification, else the
    // remembered status ("Idle" when empty).
    juce::String shownStatusText() const;

    // Accounts the visible time of the current notification against the
    // status area's size now.
    void updateMessageVisibility();
    // One step of the 60 Hz notification timer.
    void onNotificationTick();

    struct Segment
    {
        juce::String text;
        int kind = 0; // 0 plain, 1 MIDI, 2 missing media
        bool clickable = false;
        int minimumWidth = 0;
    };

    struct Layout
    {
        juce::Rectangle<int> segments, status, activity, version;
    };

    std::vector<Segment> buildSegments() const;
    int segmentsWidth (const std::vector<Segment>& segments) const;
    Layout computeLayout() const { return computeLayout (getWidth(), getHeight()); }
    Layout computeLayout (int width, int height) const;

    // The MIDI dot's colour: success, lit towards textPrimary for 400 ms
    // after an event; textMuted without open inputs.
    static juce::Colour midiDotColour (int midiInputCount, juce::uint32 lastActivityMs, juce::uint32 nowMs);
    // A text's width in "Segoe UI" 14 px plain, rounded up, plus 14.
    static int measureSegmentText (const juce::String& text);
    static juce::String versionText();
    // The narrowest status area the layout keeps: "Status: " and "...".
    static int statusMinimumWidth();

    juce::Rectangle<int> getMissingMediaHitArea() const noexcept { return missingMediaHitArea; }
    juce::Rectangle<int> getPageIconHitArea() const noexcept { return pageIconHitArea; }

    //==========================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void timerCallback() override;
    bool missingMediaClickActive (juce::Point<int> p) const;
    bool pageIconClickActive (juce::Point<int> p) const;
    void drawMidiSegment (juce::Graphics&, int& x, bool first, juce::uint32 now) const;
    void paintActivity (juce::Graphics&, juce::Rectangle<int> area);
    void layoutStatusText (juce::Graphics&, juce::Rectangle<int> area) const;
    void showAudioStatusAsTooltip();

    // What the fields showed at the last repaintIfChanged.
    struct Shown
    {
        double outputLatencyMs = 0.0;
        int midiInputCount = 0;
        juce::String statusText;
        double cpuPercent = 0.0, ramMegabytes = 0.0, diskMegabytesPerSecond = 0.0;
        bool audioOn = false;
        juce::String audioStatusLine, instanceText;
        int missingMediaCount = 0;
        juce::String auxSegmentText1, auxSegmentText2;
        juce::uint32 midiDot = 0;
        bool operator== (const Shown&) const = default;
    };
    std::optional<Shown> lastShown;

    juce::String activityText;
    LambdaTimer notificationTimer;
    float activityPulse = 0.0f;
    juce::Rectangle<int> missingMediaHitArea;
    bool pageIconVisible = false;
    juce::Rectangle<int> pageIconHitArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarComponent)
};

} // namespace tarvelo
