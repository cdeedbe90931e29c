#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The deck's exclusivity badge: "O" in mode 1, else "M". A release of any
// button but the right one inside the badge raises onClick; the deck view
// switches the mode. Message thread only.
class DeckModeBadge final : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void()> onClick;
    int mode = 0;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

} // namespace tarvelo
