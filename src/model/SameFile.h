#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The one answer to "do these two paths name the same file?", used wherever
// Set files, media files or folders are compared. Linux file names are
// case-sensitive and a backslash is an ordinary character in them, so the
// paths compare exactly as stored, after the framework's normalisation of an
// absolute path (a trailing separator, "." and ".." steps). Empty paths only
// equal each other; relative paths compare as text.
bool pathsNameSameFile (const juce::String& a, const juce::String& b);

// The same for file objects: two empty files are the same, an empty file and
// a real one are not.
bool sameFile (const juce::File& a, const juce::File& b);

} // namespace tarvelo
