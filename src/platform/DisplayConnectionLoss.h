#pragma once

#include <functional>

namespace tarvelo::platform
{

// The last step before the process ends because its X server went away.
// Xlib ends the process (exit) as soon as its I/O error handler returns, and
// JUCE's handler only asks the message loop to stop, which never comes to
// run: without this, what was not written by then is lost. The handler
// installed here runs `lastStep` when the loss is found on the message
// thread (elsewhere the message thread may be in the middle of a change, and
// nothing is run), then hands over to the handler it replaced (JUCE's) and
// returns, and the process ends as before. `lastStep` must make no X call
// (the connection is gone) and must not wait for another thread.
//
// Install after the window system has opened its display (JUCE installs its
// own handler then); a second install replaces the step and keeps the
// handler it first replaced. Message thread.
void runBeforeDisplayConnectionLossExit (std::function<void()> lastStep);
// Puts back the handler that was replaced.
void clearDisplayConnectionLossStep();

} // namespace tarvelo::platform
