#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace tarvelo::test
{

// Keys typed through the X server itself (XTest, by xdotool) into the window
// that has the X input focus, so that JUCE fills its key-state table from
// real events as it does in the running program.

// Runs `xdotool <args...>` on this process's display; true when it succeeded.
// The events are queued at the server; run the message loop to receive them.
bool xdotool (const std::vector<std::string>& args);

// Gives the X input focus to the component's top-level window and the JUCE
// keyboard focus to the component; true once JUCE reports it focused.
bool focusForKeys (juce::Component& component, int timeoutMs = 60000);

} // namespace tarvelo::test
