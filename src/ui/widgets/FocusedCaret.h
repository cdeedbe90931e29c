#pragma once

#include "ui/widgets/LambdaTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// A text field's caret that blinks only while its field has the keyboard
// focus. JUCE's own caret keeps its blink timer running for as long as its
// field exists, focused or not: each text field of the window then woke
// JUCE's timer thread a dozen times a second to leave a hidden caret hidden.
// This one starts its timer when the field takes the focus and stops it when
// the field loses it (the field places its caret at both). Made by the
// look-and-feel for each text field; owned by the field. Message thread.
class FocusedCaret final : public juce::CaretComponent
{
public:
    static constexpr int blinkIntervalMs = 380; // JUCE's own caret's

    explicit FocusedCaret (juce::Component* keyFocusOwner);

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    bool shows() const;
    void blinked();

    juce::Component* owner;
    LambdaTimer blink { [this] { blinked(); } };
};

} // namespace tarvelo
