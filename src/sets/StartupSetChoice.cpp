/*
 * Candidates are tested against the disk one after another and the first that passes wins, so the
 * documents folder is listed only when every named file has failed.
 */
#include "sets/StartupSetChoice.h"

#include "model/SQLiteSetStore.h"

namespace tarvelo
{

bool isRestorableSetFile (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile() && ! SQLiteSetStore::isSoftDeleted (file);
}

juce::File newestRestorableSetFileIn (const juce::File& folder)
{
    juce::File newest;
    juce::Time newestTime;
    if (! folder.isDirectory())
        return newest;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.tarvelo", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto modified = file.getLastModificationTime();
        // Comparing times first means a file is opened only when it would replace the choice. The
        // time is stored only along with an accepted file, so a newer file marked deleted does not
        // hide an older restorable one.
        if ((newest == juce::File() || modified > newestTime) && isRestorableSetFile (file))
        {
            newest = file;
            newestTime = modified;
        }
    }
    return newest;
}

juce::File chooseStartupSetFile (const StartupSetCandidates& candidates)
{
    if (isRestorableSetFile (candidates.restoredFromBackup))
        return candidates.restoredFromBackup;
    if (isRestorableSetFile (candidates.profileLastSet))
        return candidates.profileLastSet;
    for (const auto& file : candidates.recentlyOpened)
        if (isRestorableSetFile (file))
            return file;
    return newestRestorableSetFileIn (candidates.documentsFolder);
}

} // namespace tarvelo
