#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// Logical output buses, numbered the same everywhere: 0 Master,
// 1 Headphones, 2..5 Matrix 1..4. In the mixer, bus b owns channels 2b and
// 2b + 1 of the mix buffer.
enum OutputBus : std::int32_t
{
    masterBus = 0,
    headphonesBus = 1,
    matrix1Bus = 2,
    matrix2Bus = 3,
    matrix3Bus = 4,
    matrix4Bus = 5,
};

inline constexpr int outputBusCount = 6;

// The display name of an output bus: "Master", "Headphones", "Matrix 1" ..
// "Matrix 4"; "Unknown" for any other index.
juce::String outputBusName (int bus);

} // namespace tarvelo
