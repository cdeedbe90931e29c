#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The one answer to "do these two paths name the same file?", used wherever
// Set files, media files or folders are compared. Files are told apart by
// their identity on this computer: two paths that name one existing file
// (through a symbolic link, a hard link, or "." and ".." steps) are the same;
// for a path that names nothing yet, the absolute path with its links
// resolved counts. Linux file names are case-sensitive and a backslash is an
// ordinary character in them, so nothing is folded. Empty paths only equal
// each other; relative paths compare as text.
bool pathsNameSameFile (const juce::String& a, const juce::String& b);

// The same for file objects: two empty files are the same, an empty file and
// a real one are not.
bool sameFile (const juce::File& a, const juce::File& b);

} // namespace tarvelo
