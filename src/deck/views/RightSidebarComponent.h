#pragma once

#include "ui/chrome/DockableSidebar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The right sidebar: a header with its collapse and swap buttons at the end
// that faces the cart wall, below it the deck surface and, over it, the host
// of the saved-playlist drawer (both plain components the owner hands in).
// Collapsed, only the header's buttons remain; swapped, it sits at the left
// edge. The owner wires onCollapsedChanged and onSwapSidebars. Message thread
// only.
class RightSidebarComponent final : public DockableSidebar
{
public:
    RightSidebarComponent();

    // After the sidebar collapsed or expanded itself (its button).
    std::function<void (bool collapsed)> onCollapsedChanged;
    std::function<void()> onSwapSidebars;

    void setDeckSurface (juce::Component* surface);
    void setDrawerHost (juce::Component* host);

    // The swap button shows whether the sidebars are swapped.
    void setSwapped (bool swapped);

    IconButton& getSwapButton() noexcept { return swapButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    IconButton swapButton { 27, "Swap sidebars" };
    juce::Component* deckSurface = nullptr;
    juce::Component* drawerHost = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightSidebarComponent)
};

} // namespace tarvelo
