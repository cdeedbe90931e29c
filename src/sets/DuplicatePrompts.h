#pragma once

#include "sets/SetsRegistry.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// What opening a Set file does once the registry has classified it
// (SetsRegistry::findDuplicate), and the texts of the questions it asks.
struct DuplicateHandling
{
    enum class Action
    {
        open,             // open the file at once
        openAndNoteLikely, // open it, then note the likely duplicate in the history
        askOpenExisting,  // "Open Existing" / "Register as Copy" / "Cancel"
        askRestore        // "Restore Existing" / "Register as Copy" / "Cancel"
    };

    Action action = Action::open;
    juce::String title;
    juce::String message;
    juce::StringArray buttons;
    // The history message noted after "Open Existing" (or at once for a
    // likely match): "<kind>_match: " + the registered Set's name.
    juce::String historyMessage;
};

DuplicateHandling duplicateHandlingFor (const SetsRegistry::DuplicateMatch& match);

// The Save As question when another registered Set already has the name:
// non-empty only for a name match whose file is not the target.
juce::String duplicateSetNameWarning (const SetsRegistry::DuplicateMatch& match, const juce::File& target);

} // namespace tarvelo
