#include "deck/views/RightSidebarComponent.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

RightSidebarComponent::RightSidebarComponent() : DockableSidebar (true)
{
    addAndMakeVisible (collapseButton);
    addAndMakeVisible (swapButton);
    collapseButton.onClick = [this]
    {
        setCollapsed (! collapsed);
        if (onCollapsedChanged)
            onCollapsedChanged (collapsed);
    };
    swapButton.onClick = [this]
    {
        if (onSwapSidebars)
            onSwapSidebars();
    };
}

void RightSidebarComponent::setDeckSurface (juce::Component* surface)
{
    if (deckSurface != nullptr)
        removeChildComponent (deckSurface);
    deckSurface = surface;
    if (deckSurface != nullptr)
        addAndMakeVisible (deckSurface, 0);
    resized();
}

void RightSidebarComponent::setDrawerHost (juce::Component* host)
{
    if (drawerHost != nullptr)
        removeChildComponent (drawerHost);
    drawerHost = host;
    if (drawerHost != nullptr)
    {
        // Hidden until a drawer opens; its empty parts let clicks through.
        drawerHost->setInterceptsMouseClicks (false, true);
        addChildComponent (drawerHost);
    }
    resized();
}

void RightSidebarComponent::setSwapped (bool swapped)
{
    if (swapButton.active == swapped)
        return;
    swapButton.active = swapped;
    swapButton.repaint();
}

void RightSidebarComponent::resized()
{
    const int w = juce::jmax (0, getWidth());
    auto header = juce::Rectangle<int> (0, 0, w, 30);
    if (dockedOnRight)
    {
        collapseButton.setBounds (header.removeFromLeft (juce::jmin (28, header.getWidth())));
        swapButton.setBounds (header.removeFromLeft (juce::jmin (28, header.getWidth())));
    }
    else
    {
        swapButton.setBounds (header.removeFromRight (juce::jmin (28, header.getWidth())));
        collapseButton.setBounds (header.removeFromRight (juce::jmin (28, header.getWidth())));
    }
    const auto content = collapsed ? juce::Rectangle<int>() : juce::Rectangle<int> (0, 31, w, juce::jmax (0, getHeight() - 31));
    for (auto* part : { deckSurface, drawerHost })
        if (part != nullptr)
            part->setBounds (content);
}

void RightSidebarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.panelBackground);
    g.setColour (theme.divider);
    g.fillRect (dockedOnRight ? 0 : getWidth() - 1, 0, 1, getHeight());
    g.fillRect (0, 30, getWidth(), 1);
    if (collapsed)
        return;
    // The title beside the button rails, towards the outer edge.
    const int w = juce::jmax (0, getWidth());
    const int r1 = juce::jmin (w, 28);
    const int r2 = juce::jmin (w - r1, 28);
    const int c = w - r1 - r2;
    const int outer = juce::jmin (c, 8);
    const int inner = juce::jmin (c - outer, 10);
    const int textW = c - outer - inner;
    g.setColour (theme.colour (11));
    g.setFont (juce::Font ("Segoe UI", 16.0f, juce::Font::bold));
    if (dockedOnRight)
        g.drawText ("DJ Deck", r1 + r2 + outer, 0, textW, 30, juce::Justification::centredRight, true);
    else
        g.drawText ("DJ Deck", inner, 0, textW, 30, juce::Justification::centredLeft, true);
}

} // namespace tarvelo
