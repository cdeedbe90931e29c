#pragma once

#include <cstdint>
#include <cstring>

namespace tarvelo
{

// False for NaN and the infinities (exponent bits all ones). Tested on the
// bits, so it holds whatever floating-point flags the build uses. Any
// thread, the audio thread included.
inline bool isFiniteSample (float x) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

} // namespace tarvelo
