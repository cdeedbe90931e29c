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

} // namespace tarvelo::test
