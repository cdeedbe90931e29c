#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The legal base name of an imported Set: its name with the characters no
// file name may hold dropped, cut to 128 characters and trimmed; else the
// package's name without extension likewise; else "Imported Set".
juce::String importedSetBaseName (const juce::String& setName, const juce::File& packageFile);

// The file an imported Set is published as, in the import folder: the base
// name + ".tarvelo", else the first free base name + " (imported n).tarvelo"
// from n = 2 on, numbering on past 99 as far as needed. Never an existing
// file: publication then moves the Set in only where nothing is, so a file
// that appears meanwhile fails the import instead of being replaced.
juce::File chooseImportedSetDestination (const juce::String& setName, const juce::File& packageFile,
                                         const juce::File& importFolder);

} // namespace tarvelo
