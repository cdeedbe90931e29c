/*
 * Holds at most one staging folder, deletes it when the guard ends or takes another, and forms the
 * paths of files staged inside it.
 */
#include "packages/TemporaryFolderGuard.h"

#include "packages/PackageEntryPath.h"

namespace tarvelo
{

TemporaryFolderGuard::TemporaryFolderGuard (juce::File guarded) : folder (std::move (guarded)) {}

TemporaryFolderGuard::~TemporaryFolderGuard() { cleanup(); }

void TemporaryFolderGuard::set (juce::File guarded)
{
    // Setting the folder already guarded must not delete it.
    if (guarded != folder)
        cleanup();
    folder = std::move (guarded);
}

void TemporaryFolderGuard::cleanup()
{
    if (folder == juce::File())
        return;
    // Tested first because a link to a folder also counts as a directory; only the link goes, its
    // target stays.
    if (folder.isSymbolicLink())
        folder.deleteFile();
    else if (folder.isDirectory())
        folder.deleteRecursively (false);
    folder = juce::File();
}

juce::File TemporaryFolderGuard::release()
{
    auto handedOn = folder;
    folder = juce::File();
    return handedOn;
}

juce::File TemporaryFolderGuard::resolveSafeStagingFile (const juce::String& entryPath) const
{
    if (folder == juce::File() || ! isSafePackageEntryPath (entryPath))
        return {};
    const juce::File staged (folder.getFullPathName() + "/" + entryPath);
    return staged.isAChildOf (folder) ? staged : juce::File();
}

} // namespace tarvelo
