#pragma once

#include <cstdint>
#include <string>

namespace tarvelo::test
{

// The 0xAARRGGBB colour the X display shows at a root-window point (alpha
// always 0xff), read straight from the server; 0 when it cannot be read.
std::uint32_t screenPixel (const std::string& display, int x, int y);

} // namespace tarvelo::test
