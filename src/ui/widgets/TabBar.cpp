#include "ui/widgets/TabBar.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

void TabBarBase::setTabNames (const juce::StringArray& names)
{
    tabNames = names;
    layoutTabs();
    repaint();
}

void TabBarBase::setSelectedIndex (int index)
{
    if (index != selectedIndex)
    {
        selectedIndex = index;
        repaint();
    }
}

void HorizontalTabBar::layoutTabs()
{
    tabRects.clear();
    const int n = tabNames.size();
    const int w = getWidth();

    if (equalWidths && n > 0 && w > 0)
    {
        int x = 0;
        for (int i = 0; i < n; ++i)
        {
            const int width = w / n + (i < w % n ? 1 : 0);
            tabRects.emplace_back (x, 0, width, getHeight());
            x += width;
        }
        return;
    }

    const auto font = uiFontOfHeight (16.0f, true);
    int x = 0;
    for (auto& name : tabNames)
    {
        const int width = (int) std::ceil (font.getStringWidthFloat (name)) + 32;
        tabRects.emplace_back (x, 0, width, getHeight());
        x += width;
    }
}

void HorizontalTabBar::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    g.setColour (t.divider);
    g.fillRect (0, getHeight() - 2, getWidth(), 2);

    for (size_t i = 0; i < tabRects.size() && (int) i < tabNames.size(); ++i)
    {
        const bool selected = (int) i == selectedIndex;
        const auto& r = tabRects[i];
        g.setFont (uiFontOfHeight (16.0f, selected));
        g.setColour (selected ? t.textPrimary : t.textSecondary);
        g.drawText (tabNames[(int) i], r, juce::Justification::centred, true);
        if (selected)
        {
            g.setColour (t.accent);
            g.fillRect (r.getX(), r.getBottom() - 2, r.getWidth(), 2);
        }
    }
}

void HorizontalTabBar::mouseDown (const juce::MouseEvent& e)
{
    for (size_t i = 0; i < tabRects.size(); ++i)
    {
        if (! tabRects[i].contains (e.getPosition()))
            continue;
        const int index = juce::jmin ((int) i, tabNames.size() - 1);
        if (index == selectedIndex || index < 0)
            return;
        selectedIndex = index;
        repaint();
        if (onTabSelected)
            onTabSelected (index);
        return;
    }
}

} // namespace tarvelo
