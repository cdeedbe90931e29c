#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// A strip of named tabs with one selected; subclasses lay the tabs out.
class TabBarBase : public juce::Component
{
public:
    // Replaces the tab names and lays the tabs out again.
    void setTabNames (const juce::StringArray& names);
    // Selects without calling onTabSelected.
    void setSelectedIndex (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    const juce::StringArray& getTabNames() const noexcept { return tabNames; }

    virtual void layoutTabs() {}

    std::function<void (int)> onTabSelected;
    bool equalWidths = false;

protected:
    juce::StringArray tabNames;
    int selectedIndex = 0;
    std::vector<juce::Rectangle<int>> tabRects;
};

class HorizontalTabBar final : public TabBarBase
{
public:
    void layoutTabs() override;
    void paint (juce::Graphics&) override;
    void resized() override { layoutTabs(); }
    void mouseDown (const juce::MouseEvent&) override;

    const std::vector<juce::Rectangle<int>>& getTabRects() const noexcept { return tabRects; }
};

} // namespace tarvelo
