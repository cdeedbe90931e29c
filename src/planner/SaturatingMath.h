#pragma once

#include <cstdint>
#include <limits>

namespace tarvelo
{

// Byte sums and products of the planner saturate at 2^64 - 1 instead of
// wrapping.
constexpr std::uint64_t saturatingAdd (std::uint64_t a, std::uint64_t b) noexcept
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr std::uint64_t saturatingMultiply (std::uint64_t a, std::uint64_t b) noexcept
{
    if (a == 0 || b == 0)
        return 0;
    return a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// Frames times bytes per frame, 0 when either is 0 or negative.
constexpr std::uint64_t frameBytes (std::int64_t frames, std::int64_t bytesPerFrame) noexcept
{
    if (frames <= 0 || bytesPerFrame <= 0)
        return 0;
    return saturatingMultiply ((std::uint64_t) frames, (std::uint64_t) bytesPerFrame);
}

} // namespace tarvelo
