#pragma once

#include "runtime/SetLockService.h"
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

// Why a copy of the open Set (Save As, "Duplicate Set...") may not be written
// at `target`, the file it would write: it is `source`, the Set's own file
// (the copy would replace the Set and throw its history away), or a Set file
// this instance or another live one holds. Files compare as Set files do
// everywhere (sameFile, the lock key). Nothing refused: an empty message.
struct DuplicateTargetRefusal
{
    juce::String title;
    juce::String message;

    bool refused() const noexcept { return message.isNotEmpty(); }
};

DuplicateTargetRefusal duplicateTargetRefusal (const juce::File& target, const juce::File& source,
                                               const SetLockService& locks, const juce::String& ownInstanceId);

// "\"Show\" is open in Studio B. Nothing was saved." and what to do instead:
// a Save As onto a Set file another live instance holds.
juce::String saveAsLockRefusedText (const juce::File& target, const juce::String& ownerName);

} // namespace tarvelo
