#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

// Looks after the main window when one of the program's other windows (a
// menu, a dialog, a tool window) goes away. Without a compositor or window
// manager the window system may leave the uncovered part unpainted and the
// keyboard focus nowhere, so keys reach nothing until a click. At each check
// (the heartbeat) a window that is gone makes the main window repaint what it
// covered and, when it had the focus, take the focus back (unless another of
// the program's windows has it). Owned by the main component; message thread.
class ClosedWindowRepair final
{
public:
    explicit ClosedWindowRepair (juce::Component& mainContent) : main (mainContent) {}

    void check();

    // What the last check saw of the other windows.
    int watchedWindowCount() const noexcept { return (int) watched.size(); }

private:
    struct Watched
    {
        juce::Component::SafePointer<juce::Component> window;
        juce::Rectangle<int> screenBounds;
        bool hadFocus = false;
    };

    static bool hasFocus (juce::Component& window);

    juce::Component& main;
    std::vector<Watched> watched;
};

} // namespace tarvelo
