#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// What the operator auditions, shown while the preview player holds it:
// "Preview: " and the title, where it plays ("On Headphones/Cue", or
// "Preview on Master" in the warning colour when the audition plays on air
// because the Headphones/Cue bus has no output), its time and a Stop button. Owned by the preview flows; the main
// window places it. Message thread only.
class PreviewStripComponent final : public juce::Component
{
public:
    static constexpr int preferredHeight = 40;

    struct State
    {
        bool active = false;  // loading, playing or paused: the strip shows
        bool loading = false;
        bool paused = false;
        juce::String title;
        double positionSeconds = 0.0;
        double lengthSeconds = 0.0;
        // The bus the preview plays on: 1 Headphones/Cue, 0 Master, -1 none.
        int bus = 1;

        bool operator== (const State&) const = default;
    };

    PreviewStripComponent();

    std::function<void()> onStop;

    // Shows the state (and the strip itself while it is active).
    void setState (const State& state);
    const State& getState() const noexcept { return state; }

    // The texts drawn: "Preview: <title>", the time, and the routing note
    // ("Preview on Master", "Preview not heard: no output"; else empty).
    juce::String titleText() const;
    juce::String timeText() const;
    juce::String routeText() const;
    juce::Button& getStopButton() noexcept { return stopButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Rectangle<int> textArea() const;

    State state;
    FooterButton stopButton { FooterButton::secondary, "Stop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewStripComponent)
};

} // namespace tarvelo
