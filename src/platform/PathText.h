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

// A folder joined with a relative path, as text, never through juce::File
// (which would read a leading "~" as the home folder and a leading "/" as
// a path of its own): both kinds of separator split segments, "." segments
// go and ".." takes the one before it away (never above the root). The
// result is absolute ("/" and the segments).
juce::String joinPathAsText (const juce::String& folder, const juce::String& relative);

// The folder's child of that file name, joined as text: juce::File's own
// getChildFile reads a name that begins with "~" as a home folder, so a Set
// or a backup named "~Show" would land outside the folder. The folder itself
// for an empty name.
juce::File childFileNamed (const juce::File& folder, const juce::String& fileName);

} // namespace tarvelo::platform
