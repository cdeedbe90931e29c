#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// The path with every backslash turned into a slash, so that a path written
// on Windows (in a Set file, a playlist, a manifest) reads as one of this
// system's. Nothing else changes: case stays, since on Linux two paths that
// differ in case name two files.
juce::String withForwardSlashes (const juce::String& path);

// The last part of a path whose parts are separated by slashes or
// backslashes: "c.wav" of "a/b\\c.wav"; the whole text when it has neither.
juce::String lastPathPart (const juce::String& path);

} // namespace tarvelo::platform
