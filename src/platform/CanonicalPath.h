#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// The path with every link and ".." resolved; empty text when it does not
// exist or cannot be resolved.
juce::String canonicalPathOf (const juce::File& file);

} // namespace tarvelo::platform
