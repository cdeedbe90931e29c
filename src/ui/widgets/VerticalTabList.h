#pragma once

#include "ui/theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The column of tabs of the settings windows and the cue pad editor: one
// row of 34 pixels per name, the hovered row lit, the selected one in the
// page's colour with an accent bar. A click on a row calls onSelect; the
// owner then sets selectedIndex. Message thread only.
class VerticalTabList final : public juce::Component
{
public:
    VerticalTabList() = default;
    ~VerticalTabList() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int rowHeight = 34;
    std::function<void (int)> onSelect;
    juce::StringArray names;
    int selectedIndex = -1;
    int hoverIndex = -1;
    // The theme colour behind the selected row: the background of the page
    // beside the list.
    juce::Colour Theme::* selectedFill = &Theme::panelBackground;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalTabList)
};

} // namespace tarvelo
