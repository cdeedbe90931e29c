/*
 * Writes the model in memory to a new Set file by way of a working file, which is published only
 * after its ids are blanked and it has been read back. Also keeps the path and file identity noted
 * at opening, to tell later whether the path still names that file.
 */
#include "sets/SetRehome.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "sets/SetFileWork.h"

namespace tarvelo
{

juce::File writeModelToNewFile (const juce::File& folder, SetModel& model)
{
    if (! folder.isDirectory())
        return {};
    const auto target = folder.getChildFile (newSetFileName());
    const auto working = workingFileFor (target);
    deleteSetFileAndSideFiles (working);

    SQLiteSetStore scratch;
    // Every failure after the store exists leaves through here; the connection is closed before
    // its files are deleted.
    const auto fail = [&]
    {
        scratch.close();
        deleteSetFileAndSideFiles (working);
        return juce::File();
    };

    if (! scratch.open (working, SQLiteSetStore::OpenMode::ReadWrite) || ! scratch.save (model))
        return fail();
    // Blanked after the save, because saving fills in missing ids.
    if (! scratch.database().exec ("UPDATE sets  SET stable_set_id = '', content_fingerprint = '';")
        || ! scratch.database().exec ("UPDATE banks SET stable_bank_id = '';"))
        return fail();

    SetModel reread;
    if (! scratch.loadInto (reread) || reread.stableSetId.isNotEmpty())
        return fail();
    if (! publishWorkingSetFile (scratch, working, target))
        return fail();
    return target;
}

void OpenSetFileIdentity::noteOpened (const juce::File& file)
{
    noted = file;
    identity = platform::fileIdentityOf (file);
}

bool OpenSetFileIdentity::stillNamesOpenFile (const juce::File& file) const
{
    // The identity is read afresh on each call, so a different file put at the same path fails the
    // second test.
    return file != juce::File() && sameFile (file, noted)
           && platform::sameFileIdentity (identity, platform::fileIdentityOf (file));
}

} // namespace tarvelo
