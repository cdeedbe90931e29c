#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

class TarveloLookAndFeel;

// Asks a component and then, depth first, each of its descendants to repaint.
void repaintComponentTree (juce::Component& root);

// Makes the theme with this id current (Broadcast Dark when unknown) and
// pushes its colours into the look-and-feel. For start-up, before any window
// exists: no tree walk is needed.
void applyThemeAtStartup (const juce::String& themeId, TarveloLookAndFeel& lookAndFeel);

// A theme chosen by the user: makes it current, updates the look-and-feel,
// then re-styles and repaints every top-level window from the last to the
// first. The caller refreshes its title bar and stores the id.
void applyThemeToOpenWindows (const juce::String& themeId, TarveloLookAndFeel& lookAndFeel);

} // namespace tarvelo
