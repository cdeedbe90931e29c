#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// Where the program looks for the Set to reopen at start-up, in order of
// preference.
struct StartupSetCandidates
{
    juce::File restoredFromBackup;          // the Set of a backup restored at this start
    juce::File profileLastSet;              // the active instance profile's last Set
    std::vector<juce::File> recentlyOpened; // the registry's, most recent first
    juce::File documentsFolder;             // its newest "*.tarvelo" file, not sub-folders
};

// A file that exists and is not marked deleted inside (reads the file).
bool isRestorableSetFile (const juce::File& file);

// The newest "*.tarvelo" file directly in the folder that is restorable; a
// later file replaces the choice only when strictly newer. Empty when none.
juce::File newestRestorableSetFileIn (const juce::File& folder);

// The first restorable candidate in the order of the fields; empty when
// there is none (the caller then makes a new untitled Set).
juce::File chooseStartupSetFile (const StartupSetCandidates& candidates);

} // namespace tarvelo
