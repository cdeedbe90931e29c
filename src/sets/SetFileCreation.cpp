/*
 * Creates a new Set file in a folder, building it under a ".tmp" name and moving it to its final
 * name only after it has been saved, reloaded and closed. The deletion helper clears the working
 * name before the build and after a failure.
 */
#include "sets/SetFileCreation.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetNaming.h"

namespace tarvelo
{
namespace
{
juce::File sideFile (const juce::File& file, const char* suffix)
{
    return file.getSiblingFile (file.getFileName() + suffix);
}
} // namespace

void deleteSetFileAndSideFiles (const juce::File& file, bool includeMainFile)
{
    // SQLite names its side files by appending to the full name, as in "a.tarvelo-wal".
    sideFile (file, "-wal").deleteFile();
    sideFile (file, "-shm").deleteFile();
    if (includeMainFile)
        file.deleteFile();
}

juce::File createSetFile (const juce::File& folder, juce::String& error)
{
    error.clear();
    const auto displayName = nextUntitledSetName (setDisplayNamesInFolder (folder));

    const auto target = folder.getChildFile (newSetFileName());
    const auto working = target.getSiblingFile (target.getFileName() + ".tmp");
    deleteSetFileAndSideFiles (working);

    SQLiteSetStore store;
    const auto fail = [&] (const juce::String& text)
    {
        error = text;
        store.close();
        deleteSetFileAndSideFiles (working);
        return juce::File();
    };

    SetModel model;
    model.resetToNewSet();
    // Cleared so that the reload check below proves the store assigned an id.
    model.stableSetId.clear();
    model.displayName = displayName;

    if (! store.open (working, SQLiteSetStore::OpenMode::ReadWrite))
        return fail (store.openFailureMessage());
    if (! store.save (model))
        return fail ("Could not initialise the Set: " + store.lastSaveError());

    SetModel reloaded;
    if (! store.loadInto (reloaded) || reloaded.stableSetId.isEmpty())
        return fail ("Set verification failed: " + store.database().lastError());

    // The file is complete only once every page is in the main file: a close
    // that failed, or a write-ahead log left behind, would move an incomplete
    // database onto the Set's name.
    if (! store.close() || sideFile (working, "-wal").exists())
        return fail ("Could not finalise the Set file");
    // The "-shm" file is only an index over the log and holds no Set data, so it can go.
    sideFile (working, "-shm").deleteFile();
    if (! working.moveFileTo (target))
        return fail ("Could not finalise the Set file");
    return target;
}

} // namespace tarvelo
