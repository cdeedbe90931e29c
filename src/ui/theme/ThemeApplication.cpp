/*
 * Switches the current theme and carries the change to the look-and-feel and the open windows. The
 * current values must change first, since the later steps work from them.
 */
#include "ui/theme/ThemeApplication.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

void repaintComponentTree (juce::Component& root)
{
    root.repaint();
    for (auto* child : root.getChildren())
        repaintComponentTree (*child);
}

void applyThemeAtStartup (const juce::String& themeId, TarveloLookAndFeel& lookAndFeel)
{
    findThemeById (themeId).makeCurrent();
    lookAndFeel.applyThemeColours();
}

void applyThemeToOpenWindows (const juce::String& themeId, TarveloLookAndFeel& lookAndFeel)
{
    applyThemeAtStartup (themeId, lookAndFeel);

    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        // Restyling a window may run code that closes others, so the count is checked again before
        // the index is used.
        if (i >= desktop.getNumComponents())
            continue;
        auto* window = desktop.getComponent (i);
        applyThemeColoursToTree (*window);
        window->repaint();
        for (auto* child : window->getChildren())
            repaintComponentTree (*child);
    }
}

} // namespace tarvelo
