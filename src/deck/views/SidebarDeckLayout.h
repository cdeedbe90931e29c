#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tarvelo
{

// Where the parts of a sidebar deck view of a given size sit. Pure
// arithmetic, so it can be checked alone; everything is empty below 21 px.
struct SidebarDeckLayout
{
    juce::Rectangle<int> header, overview, infoRow, title, subtitle, loadingBadge, tempo, time, waveform;
    juce::Rectangle<int> jogBlock, jog, gain, pitch, listen, modeBadge;
    juce::Rectangle<int> transportBlock, cue, play, padArea;
    std::array<juce::Rectangle<int>, 8> pads;
    juce::Rectangle<int> playlist, card;

    // `badgeWidth` and `badgeHeight`: the loading badge's size in its font.
    static SidebarDeckLayout compute (int width, int height, int badgeWidth, int badgeHeight);
};

} // namespace tarvelo
