/*
 * Deletes a Set file before its sidecars, so that a failed delete can stop early with the "-wal"
 * and "-shm" still beside the file they belong to.
 */
#include "packages/SetFileRemoval.h"

namespace tarvelo
{

SetFileRemoval removeSetFileWithCompanions (const juce::File& setFile)
{
    SetFileRemoval removal;
    // A Set file that is already missing passes this test, so sidecars orphaned earlier are still
    // cleared.
    if (setFile.exists() && ! setFile.deleteFile())
    {
        removal.primaryKept = true;
        removal.message = "the rejected Set file could not be removed, so its -wal/-shm were kept with it rather than severed: "
                          + setFile.getFullPathName();
        juce::Logger::writeToLog ("[package.discard] " + removal.message);
        return removal;
    }

    removal.primaryRemoved = true;
    juce::StringArray leftBehind;
    for (const auto* suffix : { "-wal", "-shm" })
    {
        // The suffix follows the whole path: "Live.tarvelo" has "Live.tarvelo-wal", not
        // "Live-wal".
        const juce::File sidecar (setFile.getFullPathName() + suffix);
        if (sidecar.exists() && ! sidecar.deleteFile())
            leftBehind.add (sidecar.getFileName());
    }
    if (! leftBehind.isEmpty())
    {
        removal.message = "the rejected Set file was removed but left " + leftBehind.joinIntoString (", ")
                          + " behind (they describe nothing now)";
        juce::Logger::writeToLog ("[package.discard] " + removal.message);
        return removal;
    }
    removal.clean = true;
    return removal;
}

} // namespace tarvelo
