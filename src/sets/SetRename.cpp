/*
 * Renames a closed Set file in a fixed order: refuse a blank name, refuse a file another live
 * instance holds, write the name into the file, then mirror it into the registry. Each exit after
 * the first sets both an outcome and a status text.
 */
#include "sets/SetRename.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetFileNames.h"
#include "sets/SetLockOwnerCheck.h"
#include "sets/SetNaming.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

SetRenameResult renameClosedSetFile (SetRenameServices& services, const juce::File& file, const juce::String& newName)
{
    SetRenameResult result;
    const auto name = newName.trim();
    // The untouched result already says nothingToDo with an empty status.
    if (name.isEmpty() || file == juce::File())
        return result;

    const auto owner = findLiveOtherLockOwner (services.locks, file, services.ownInstanceId);
    if (owner.held)
    {
        result.outcome = SetRenameResult::Outcome::heldElsewhere;
        result.status = setHeldElsewhereText (storedSetDisplayName (file), owner.ownerName, "renamed");
        return result;
    }

    // The name the file had, for the failure text.
    const auto oldName = storedSetDisplayName (file);
    juce::String error;
    // The call also hands back the file's stable id, which decides below whether the registry is
    // told.
    if (! SQLiteSetStore::renameSetFile (file, name, error, &result.stableSetId))
    {
        result.outcome = SetRenameResult::Outcome::failed;
        result.status = "Could not rename " + oldName + (error.isNotEmpty() ? " (" + error + ")" : juce::String());
        juce::Logger::writeToLog ("sets_sidebar.rename_failed " + file.getFileName() + " " + error);
        return result;
    }

    result.outcome = SetRenameResult::Outcome::renamed;
    // When this is skipped, registryUpToDate keeps its default of true, so a draft gets the plain
    // "Renamed to" text. A registry refusal changes only the text: the outcome stays renamed, as
    // the file already has the new name.
    if (result.stableSetId.isNotEmpty() && ! isDraftSetFile (file, services.draftsFolder))
        result.registryUpToDate = services.registry.setDisplayName (result.stableSetId, name);
    result.status = result.registryUpToDate
                        ? "Renamed to \"" + name + "\""
                        : juce::String ("Renamed, but the Set list couldn't be updated (it refreshes when the Set is "
                                        "next opened).");
    return result;
}

} // namespace tarvelo
