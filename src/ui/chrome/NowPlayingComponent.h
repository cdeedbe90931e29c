#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The toolbar's strip that names what is on air: the title on the left, then
// elapsed / total / remaining on the right, the remaining time blinking in
// its last five seconds. The toolbar owns it and the heartbeat feeds it
// through ToolbarComponent::setNowPlayingInfo; a press calls onClick (the
// owner stops the voice shown). Message thread only.
class NowPlayingComponent final : public juce::Component
{
public:
    std::function<void()> onClick;

    juce::String title;
    double elapsed = 0.0, remaining = 0.0, total = 0.0;
    bool active = false;
    bool rightClickCounts = true;

    // The millisecond counter for the blink; tests put a clock of their own.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    // "elapsed / total / remaining", each as minutes:seconds.tenths.
    juce::String timesText() const;
    // The colour the times are drawn in now.
    juce::Colour timesColour() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// A time as "%lld:%02d.%d" (minutes, seconds, tenths), minutes never carried
// into hours; a time that is not a positive finite number shows 0:00.0.
juce::String formatNowPlayingTime (double seconds);

} // namespace tarvelo
