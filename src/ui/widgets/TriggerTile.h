#pragma once

#include "ui/cartwall/TriggerSquare.h"
#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// A trigger binding on a settings or editor page: a square keycap with the
// current key or MIDI note, and a column of two buttons, "Learn" and
// "Clear". The owner assigns the buttons' callbacks and sets the keycap.
// Message thread only.
class TriggerTile final : public juce::Component
{
public:
    explicit TriggerTile (int squareSize);

    std::function<void()> onLearn, onClear;

    TriggerSquare& getKeycap() noexcept { return keycap; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }

    void resized() override;

private:
    int squareSize;
    TriggerSquare keycap;
    FooterButton learnButton { FooterButton::secondary, "Learn" };
    FooterButton clearButton { FooterButton::secondary, "Clear" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerTile)
};

} // namespace tarvelo
