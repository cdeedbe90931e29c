/*
 * Brings a Set file from elsewhere into the Sets folder as a checked copy, and decides when that
 * is needed. The copy is built and verified under a working name, then published under its final
 * name, and registered last, so a failed attempt leaves neither a registry entry nor a working
 * file. Failures come back as an empty result with the reason in the error text. The source is
 * only read for its id or copied from.
 */
#include "sets/SetAdoption.h"

#include "model/DatabaseSnapshot.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "sets/SetFileWork.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

bool copySetDatabase (const juce::File& source, const juce::File& destination, juce::String& error)
{
    // Each failure deletes the destination, so a caller never finds a partial or unverified copy
    // there.
    const auto fail = [&] (const juce::String& text)
    {
        error = text;
        deleteSetFileAndSideFiles (destination);
        return false;
    };
    const auto copyFailure = "Could not copy \"" + source.getFileName() + "\" into the Sets folder";

    if (juce::String reason; ! snapshotDatabaseInto (source, destination, reason))
        return fail (copyFailure + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));

    SQLiteDatabase copy;
    if (! copy.openReadOnly (destination))
        return fail ("Adopted copy verification failed: " + copy.lastError());
    juce::String verdict;
    {
        // The argument 1 ends the check at the first problem; a sound database answers with the
        // single row "ok". The inner block ends the statement before close(), since SQLite doesn't
        // close a connection that still has open statements.
        auto check = copy.prepare ("PRAGMA integrity_check(1)");
        if (check.step())
            verdict = check.columnText (0);
    }
    copy.close();
    // No row at all leaves the verdict empty, which also counts as failure and is reported as "no
    // answer".
    if (verdict != "ok")
        return fail ("Adopted copy verification failed: integrity check: "
                     + (verdict.isEmpty() ? juce::String ("no answer") : verdict));
    return true;
}

AdoptedSet adoptSetIntoSetsFolder (const juce::File& source, const juce::File& setsFolder, SetsRegistry& registry,
                                   juce::String& error)
{
    error.clear();
    if (! setsFolder.isDirectory())
    {
        error = "Could not create the Default Sets folder";
        return {};
    }

    const auto target = setsFolder.getChildFile (newSetFileName());
    const auto working = workingFileFor (target);
    // Clears what an interrupted earlier attempt may have left under the working name.
    deleteSetFileAndSideFiles (working);

    SQLiteSetStore store;
    const auto fail = [&] (const juce::String& text)
    {
        error = text;
        // The store has to let go of the working file before it and its side files are deleted.
        store.close();
        deleteSetFileAndSideFiles (working);
        return AdoptedSet {};
    };

    if (! copySetDatabase (source, working, error))
        return fail (error);
    if (! store.open (working, SQLiteSetStore::OpenMode::ReadWrite))
        return fail (store.openFailureMessage());

    SetModel loaded;
    // A copy that loads but has no stable id is rejected too, because the registration below needs
    // one.
    if (! store.loadInto (loaded) || loaded.stableSetId.isEmpty())
        return fail ("Adopted copy verification failed: " + store.database().lastError());

    AdoptedSet adopted { target, loaded.stableSetId, loaded.displayName, loaded.contentFingerprint };
    if (! publishWorkingSetFile (store, working, target))
        return fail ("Could not finalise the adopted Set file");

    registry.registerAdoptedCopy (target, adopted.stableSetId, adopted.displayName, adopted.contentFingerprint,
                                  source);
    return adopted;
}

juce::String adoptionStatusText (const AdoptedSet& adopted, const juce::File& source)
{
    const auto name = adopted.displayName.isNotEmpty() ? adopted.displayName
                                                       : source.getFileNameWithoutExtension();
    return "Adopted \"" + name + "\" into your Sets";
}

bool isInsideSetsFolder (const juce::File& file, const juce::File& setsFolder)
{
    // Files at any depth below the folder count, but not the folder itself. Paths are compared as
    // written, without resolving links.
    return setsFolder != juce::File() && file.isAChildOf (setsFolder);
}

// A missing file, one that can't be opened and one without a row all give an empty id, which
// decideChosenSetFile() treats as unidentified.
juce::String readStableSetIdReadOnly (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    SQLiteDatabase db;
    if (! db.openReadOnly (file))
        return {};
    auto row = db.prepare ("SELECT stable_set_id FROM sets LIMIT 1;");
    return row.step() ? row.columnText (0) : juce::String();
}

ChosenSetDecision decideChosenSetFile (const juce::File& chosen, const juce::File& setsFolder, SetsRegistry& registry)
{
    using Action = ChosenSetDecision::Action;
    const auto stableSetId = readStableSetIdReadOnly (chosen);
    const bool identified = stableSetId.isNotEmpty();
    if (isInsideSetsFolder (chosen, setsFolder) || ! identified)
        return { Action::duplicateCheck, {} };

    // A deleted registration goes to the duplicate check instead of being adopted as if the Set
    // were new.
    const auto known = registry.findById (stableSetId);
    if (known.found && known.deleted)
        return { Action::duplicateCheck, {} };
    // All three conditions are needed. If the id is registered inside the Sets folder but that
    // file is gone, or registered somewhere outside, the chosen file is adopted.
    if (known.found && isInsideSetsFolder (known.file, setsFolder) && known.file.existsAsFile())
        return { Action::openRegistered, known.file };
    return { Action::adopt, {} };
}

} // namespace tarvelo
