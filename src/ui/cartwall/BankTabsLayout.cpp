/*
 * Splits the tab strip into rows and works out a rectangle, a name cut to fit and a text-free
 * width for each Bank, then the bars and colour of the playing mark. layoutBankTabs fills the tabs
 * first, in Bank order, and its second loop reads them back by the same index, so the per-Bank
 * lists run in parallel. layoutPlayingMarkBars takes a tab with its reserved width, so the width
 * limits in reservedWidthFor and playingMarkBarCount have to agree. No layout is kept between
 * calls.
 */
#include "ui/cartwall/BankTabsLayout.h"

#include "ui/cartwall/CartButtonGeometry.h"
#include "ui/theme/TextStyles.h"

#include <cmath>

namespace tarvelo
{
namespace
{

constexpr int maxBanks = 40;
constexpr int tabsLeft = 6;
constexpr int tabGap = 2;

const juce::String& ellipsis()
{
    static const juce::String text (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    return text;
}

// Each value is the bar pattern plus a 4 px margin: four bars take 14 px, so 18, and two take 6
// px, so 10. Zero also tells layoutPlayingMarkBars to draw no mark.
int reservedWidthFor (int tabWidth) noexcept
{
    if (tabWidth >= 58)
        return 18;
    return tabWidth < 42 ? 0 : 10;
}

} // namespace

juce::Font bankTabNameFont (bool bold)
{
    return uiFontOfPoints (12.5f, bold);
}

// Uses the same limit of ten as layoutBankTabs; if one changes alone, the strip's height no longer
// matches its rows.
int bankTabsPreferredHeight (int bankCount) noexcept
{
    return (bankCount > 10 ? 2 : 1) * BankTabsLayout::rowHeight;
}

BankTabsLayout layoutBankTabs (const std::vector<BankTabSource>& banks, int width)
{
    BankTabsLayout layout;
    const auto n = (int) banks.size();
    layout.canAdd = n < maxBanks;
    layout.rows = n > 10 ? 2 : 1;
    // Rounds up, so the first row takes the odd tab: 13 Banks give rows of 7 and 6.
    const auto perRow = (n + layout.rows - 1) / layout.rows;
    const auto font = bankTabNameFont();

    for (int r = 0; r < layout.rows; ++r)
    {
        const auto first = r * perRow;
        const auto count = std::min (n - first, perRow);
        // Reached with an empty Bank list; without it the width division below would divide by
        // zero.
        if (count <= 0)
            continue;

        auto available = width - 12;
        if (layout.canAdd && r == layout.rows - 1)
            available -= 28;
        available = std::max (1, available);

        const auto gaps = tabGap * (count - 1);
        // Pixels lost to the division go one each to the first tabs. With 588 px and 7 tabs, the 6
        // gaps take 12, each tab gets 82 and the 2 left over make the first two 83. Below 24 px
        // per tab the row runs past the strip instead of shrinking.
        const auto tabWidth = std::max (24, (available - gaps) / count);
        const auto leftover = std::max (0, available - count * tabWidth - gaps);

        auto x = tabsLeft;
        for (int c = 0; c < count; ++c)
        {
            const auto w = tabWidth + (c < leftover ? 1 : 0);
            layout.tabs.emplace_back (x, r * BankTabsLayout::rowHeight, w, BankTabsLayout::rowHeight);
            x += w + tabGap;
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& bank = banks[(size_t) i];
        const auto tabWidth = layout.tabs[(size_t) i].getWidth();

        auto base = bank.name;
        auto shortened = false;
        if (base.length() > 20)
        {
            base = base.substring (0, 19).trimEnd();
            shortened = true;
        }

        auto reserved = reservedWidthFor (tabWidth);
        juce::String midiLabel;
        if (bank.midiNote >= 0 && tabWidth >= 70)
        {
            midiLabel = midiNoteName (bank.midiNote);
            reserved = 30;
        }

        // An 82 px tab with a MIDI label leaves 82 - 30 - 16 = 36 px for the name.
        const auto room = (float) std::max (1, tabWidth - reserved - 16);
        auto display = shortened ? base + ellipsis() : base;
        if (font.getStringWidthFloat (display) > room)
        {
            // Stops at an empty name because the ellipsis alone can be wider than the room; the
            // tab then shows just the ellipsis.
            while (base.isNotEmpty() && font.getStringWidthFloat (base + ellipsis()) > room)
                base = base.dropLastCharacters (1);
            display = base.trimEnd() + ellipsis();
        }

        layout.displayNames.add (display);
        layout.midiLabels.add (midiLabel);
        layout.reservedWidths.push_back (reserved);
    }

    // Without tabs the button starts at tabsLeft. Otherwise its 2 px gap and 26 px width fill the
    // 28 px taken off the last row. The area is set even when canAdd is false, so check that flag
    // before using it.
    const auto lastRight = layout.tabs.empty() ? tabsLeft - tabGap : layout.tabs.back().getRight();
    layout.addArea = { lastRight + tabGap, (layout.rows - 1) * BankTabsLayout::rowHeight + 3, 26, 31 };
    return layout;
}

int playingMarkBarCount (int tabWidth) noexcept
{
    if (tabWidth >= 58)
        return 4;
    return tabWidth >= 42 ? 2 : 0;
}

std::vector<juce::Rectangle<int>> layoutPlayingMarkBars (juce::Rectangle<int> tab, int reservedWidth,
                                                         const juce::Rectangle<int>* midiLabelArea)
{
    std::vector<juce::Rectangle<int>> bars;
    const auto count = playingMarkBarCount (tab.getWidth());
    if (reservedWidth <= 0 || count == 0)
        return bars;

    static constexpr int twoBars[] { 11, 8 };
    static constexpr int fourBars[] { 6, 11, 8, 4 };
    const int* heights = count == 4 ? fourBars : twoBars;
    const auto tallest = 11;
    // Bars are 2 px wide and start every 4 px; the last has no gap after it.
    const auto patternWidth = 4 * count - 2;

    juce::Rectangle<int> area;
    int left = 0;
    if (midiLabelArea != nullptr)
    {
        area = juce::Rectangle<int>::leftTopRightBottom (tab.getX(), tab.getY() + 17, tab.getRight(), tab.getBottom());
        left = midiLabelArea->getCentreX() - patternWidth / 2;
    }
    else
    {
        area = tab;
        left = tab.getRight() - 4 - patternWidth;
    }

    // Under a MIDI label the top 17 px are not available, so a tab less than 28 px high gets no
    // bars.
    if (tab.getWidth() < patternWidth + 4 || area.getHeight() < tallest)
        return bars;

    for (int i = 0; i < count; ++i)
    {
        const auto h = heights[i];
        bars.emplace_back (left + 4 * i, area.getY() + (area.getHeight() - h) / 2, 2, h);
    }
    return bars;
}

double relativeLuminance (juce::Colour c) noexcept
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = relativeLuminance (a);
    const auto lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

juce::Colour playingMarkColour (juce::Colour success, juce::Colour face) noexcept
{
    constexpr double wanted = 4.5;
    if (contrastRatio (success, face) >= wanted)
        return success;

    const auto towards = contrastRatio (juce::Colours::black, face) >= contrastRatio (juce::Colours::white, face)
                             ? juce::Colours::black
                             : juce::Colours::white;
    for (int step = 1; step < 10; ++step)
    {
        const auto mixed = success.interpolatedWith (towards, (float) step * 0.1f);
        if (contrastRatio (mixed, face) >= wanted)
            return mixed;
    }
    // Pure black or white reaches at least about 4.58 against any opaque face, so this last choice
    // still meets the wanted ratio.
    return towards;
}

} // namespace tarvelo
