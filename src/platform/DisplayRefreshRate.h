#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace tarvelo::platform
{

// The rate taken for a display that reports no refresh rate of its own.
inline constexpr double commonDisplayRefreshHz = 60.0;

// JUCE repaints each window on a timer at its display's refresh rate, and at
// 100 Hz when the display reports none (Xvfb, VNC and other virtual
// displays, or a mode whose timings are missing). Gives every such display
// in `displays` the rate of a common monitor, so the repaint timer wakes the
// program 60 times a second rather than 100 and nothing draws less often
// than on a real 60 Hz screen. Displays with a rate keep it. Returns how
// many were given the common rate.
int giveRatelessDisplaysTheCommonRate (juce::Array<juce::Displays::Display>& displays);

// Each display's place and rate, as a list held them.
struct DisplayRate
{
    juce::Rectangle<int> area;
    std::optional<double> hz;
};

// Gives every display in `displays` the rate `hz`; returns what each had.
std::vector<DisplayRate> giveEveryDisplayTheRate (juce::Array<juce::Displays::Display>& displays, double hz);

// Undoes giveEveryDisplayTheRate: each display that still has `givenHz` takes
// back the rate `saved` holds for its place (none when its place is not
// there: the list was made anew meanwhile), and a display left without one
// then takes the common rate.
void giveBackDisplayRates (juce::Array<juce::Displays::Display>& displays, const std::vector<DisplayRate>& saved,
                           double givenHz);

// The desktop's own list of displays, from which a window's repaint timer
// takes its rate when the window is made or hears it may have moved.
// Message thread only.
juce::Array<juce::Displays::Display>& desktopDisplayList();

// The same for the desktop's own list of displays, before the first window
// is made (a window's repaint timer takes its display's rate when the window
// is made or moved). Logs "[display] ..." for each display it changed.
// Message thread only.
void giveTheDesktopsRatelessDisplaysTheCommonRate();

} // namespace tarvelo::platform
