#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo::test
{

// The GUI runtime for component tests: an Xvfb display of this process's own
// and the framework's GUI initialisation, started on first use and kept until
// the process ends. False (with the reason in `whyNot`) when no display could
// be started; tests then skip.
bool startGuiSession (juce::String* whyNot = nullptr);

// Runs the message loop until `done` is true or the time-out passes; true
// when `done` became true.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs);

// Runs the message loop for a while (lets timers and posted calls run).
void pumpMessagesFor (int milliseconds);

// A mouse event on `component` at a local position, from the desktop's main
// mouse source, for calling mouse handlers directly.
juce::MouseEvent syntheticMouseEvent (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys mods, int clicks = 1);

// Sends a mouse event through a window's peer, as the windowing system would
// (buttons and keyboard modifiers in `mods`), at a position within the peer.
void sendPeerMouse (juce::Component& window, juce::Point<float> positionInWindow, juce::ModifierKeys mods);

} // namespace tarvelo::test

#define TARVELO_REQUIRE_GUI_SESSION()                                            \
    do                                                                           \
    {                                                                            \
        juce::String guiSessionProblem;                                          \
        if (! tarvelo::test::startGuiSession (&guiSessionProblem))              \
            GTEST_SKIP() << guiSessionProblem;                                   \
    } while (false)
