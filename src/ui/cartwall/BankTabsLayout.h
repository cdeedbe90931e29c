#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tarvelo
{

// What the Bank tabs need to know of one Bank.
struct BankTabSource
{
    juce::String name;
    int midiNote = -1; // -1 = unbound
};

// Where the Bank tabs go in a strip of a given width: one row, or two above
// ten Banks, with room for the "+" button while the Set can take more Banks.
struct BankTabsLayout
{
    static constexpr int rowHeight = 34;

    int rows = 1;
    bool canAdd = true;
    std::vector<juce::Rectangle<int>> tabs;
    juce::StringArray displayNames;
    juce::StringArray midiLabels;  // empty where none
    std::vector<int> reservedWidths;
    juce::Rectangle<int> addArea;
};

// The font tab names are measured in.
juce::Font bankTabNameFont (bool bold = true);

BankTabsLayout layoutBankTabs (const std::vector<BankTabSource>& banks, int width);

// Height the strip needs for this many Banks.
int bankTabsPreferredHeight (int bankCount) noexcept;

// Bars of the playing mark on a tab of this width: 4 from 58 px, 2 from
// 42 px, none below.
int playingMarkBarCount (int tabWidth) noexcept;

// The playing mark's bars on a tab: with a MIDI label they sit centred under
// it in the lower part of the tab, else at the tab's right. Empty when they
// do not fit.
std::vector<juce::Rectangle<int>> layoutPlayingMarkBars (juce::Rectangle<int> tab, int reservedWidth,
                                                         const juce::Rectangle<int>* midiLabelArea);

// WCAG relative luminance and contrast ratio of two opaque colours.
double relativeLuminance (juce::Colour) noexcept;
double contrastRatio (juce::Colour, juce::Colour) noexcept;

// The playing mark's colour on a face: the theme's success colour when it
// stands out enough (ratio 4.5), else that colour mixed towards black or
// white in steps of 0.1 until it does.
juce::Colour playingMarkColour (juce::Colour success, juce::Colour face) noexcept;

} // namespace tarvelo
