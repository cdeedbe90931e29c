#pragma once

#include <functional>

namespace tarvelo::app
{

// Start-up work that must wait for the main window. The application builds
// the main component while the splash shows, so that the window maps with
// its content the moment the splash ends; what would open dialogs or show
// a Set (the deferred start-up restore) waits until the window is there.
// Without a held window (a main component built on its own, in tests) the
// work is posted at once. Message thread only.

// From now on, work handed to runWhenMainWindowShows waits.
void holdUntilMainWindowShows();
// The main window shows: the waiting work is posted, in the order given, and
// later work is posted at once.
void mainWindowShown();
// Posts `work` to the message loop now, or once the held window shows.
void runWhenMainWindowShows (std::function<void()> work);

} // namespace tarvelo::app
