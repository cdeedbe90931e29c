#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetLockService;
class SetsRegistry;

// Renaming a Set file that is not open here: the name is written into the
// closed file, then mirrored into the registry (unless the file has no
// stable id yet or is a draft, which the registry does not list). A file
// another live instance holds is not touched: its next save would write its
// own name back over the rename. The open Set is renamed through its model
// and a save instead (the main controller's). Message thread.

struct SetRenameServices
{
    SetsRegistry& registry;
    const SetLockService& locks;
    juce::String ownInstanceId; // this instance's, to tell its own lock from others'
    juce::File draftsFolder;
};

struct SetRenameResult
{
    enum class Outcome
    {
        nothingToDo,   // a blank name or no file: nothing happens, nothing is shown
        heldElsewhere, // another live instance holds the file: unchanged
        renamed,       // the file has the name (the registry perhaps not: see the status)
        failed         // the file could not be renamed: unchanged
    };

    Outcome outcome = Outcome::nothingToDo;
    juce::String status;          // for the status line (empty for nothingToDo)
    bool registryUpToDate = true; // renamed only
    juce::String stableSetId;     // read from the file (renamed)

    bool renamed() const noexcept { return outcome == Outcome::renamed; }
};

// The name trimmed; the file renamed and mirrored. On success the status is
// "Renamed to \"<name>\"", or "Renamed, but the Set list couldn't be updated
// (it refreshes when the Set is next opened)." when the registry refused. On
// failure "Could not rename <display name> (<error>)" with the log line
// "sets_sidebar.rename_failed <file name> <error>". The caller refreshes the
// Set list after any attempt that reached the file.
SetRenameResult renameClosedSetFile (SetRenameServices& services, const juce::File& file, const juce::String& newName);

} // namespace tarvelo
