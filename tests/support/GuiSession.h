#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo::test
{

// Starts the GUI side of JUCE once per test process, on a display: the
// shared one in DISPLAY, or an Xvfb display of this process's own when there
// is none or when `ownDisplay` is asked for (tests that move the real
// pointer). The first call decides the display for the whole process.
// Returns false when no display could be had.
bool ensureGuiSession (bool ownDisplay = false);

// For a test that answers a real program's dialogs from this process: the
// session above, and this process's own connection to its display made now.
// Each program's display (which goes with the program) becomes DISPLAY when
// the program starts, and a connection made to it later would die with it.
bool ensureDialogAnsweringSession();

// The X display name the session uses (":123"), empty before the session.
std::string guiDisplayName();

// Runs the message loop until `done` answers true or the time-out passes;
// returns the last answer.
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 60000);

// Runs the message loop for about this long.
void runMessageLoopFor (int ms);

// Puts `window` on the desktop as a plain window at `bounds` (screen
// coordinates) and runs the message loop until it shows; false if it never
// did.
bool showOnDesktop (juce::Component& window, juce::Rectangle<int> bounds);

// Paints a component (and its children) into a new ARGB image at scale 1.
juce::Image paintComponent (juce::Component& component);
// The same over an opaque background colour.
juce::Image paintComponent (juce::Component& component, juce::Colour background);

// Whether two images are both valid, of one size, and the same in every
// pixel.
bool samePixels (const juce::Image& a, const juce::Image& b);

// Saves a picture for a reviewer as <build>/test-artifacts/<folder>/<name>.png.
juce::File savePicture (const juce::Image& image, const juce::String& folder, const juce::String& name);

// True when each of red, green, blue and alpha differ by at most `tolerance`.
bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 2);

// The colour `top` shows when painted over an opaque `below`.
juce::Colour composited (juce::Colour below, juce::Colour top);

// Counts the pixels of `area` (whole image when empty) close to `colour`.
int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 24,
                     juce::Rectangle<int> area = {});

// A mouse event for calling a component's mouse handlers directly.
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers = {});

} // namespace tarvelo::test
