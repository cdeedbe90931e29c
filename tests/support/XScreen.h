#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::test
{

// The 0xAARRGGBB colour the X display shows at a root-window point (alpha
// always 0xff), read straight from the server; 0 when it cannot be read.
std::uint32_t screenPixel (const std::string& display, int x, int y);

// The whole root window (every window shown on it) as 0xAARRGGBB pixels, row
// by row from the top left, read straight from the server in one request.
// False when the display cannot be read.
bool screenPixels (const std::string& display, int& width, int& height, std::vector<std::uint32_t>& argb);

// Does to every shown top-level window of the process what a window manager
// does when it minimises one (the test displays run none): unmaps it and
// marks it iconic in its WM_STATE. Returns how many windows it minimised.
int minimiseWindowsOf (const std::string& display, long pid);
// Undoes that: maps every window of the process minimised so and marks it
// normal again, as a window manager restores one. Returns how many.
int restoreWindowsOf (const std::string& display, long pid);

// xdotool arguments that put the pointer at (x, y) on the display of
// $DISPLAY before what follows them: "mousemove --sync x y" when it is
// elsewhere, and without --sync when it is there already (xdotool's --sync
// then waits 16 s for a motion that never comes: every second click on the
// same pad cost that much).
std::vector<std::string> pointerMoveArgs (int x, int y);
// The whole command: "xdotool", the move above, then `then`.
std::vector<std::string> xdotoolAt (int x, int y, const std::vector<std::string>& then);

} // namespace tarvelo::test
