// MediaLibrary: staging of imports (the slow half, on import workers), the
// title of package media and the quarantine of rejected files.
#include "library/MediaLibrary.h"

#include "analysis/CancellableFileCopy.h"
#include "audio/decode/AudioFormatSet.h"
#include "library/MediaProbe.h"
#include "platform/AtomicRename.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"

namespace tarvelo
{

namespace
{
bool stagingCancelled (const std::function<bool()>& isCancelled)
{
    return isCancelled && isCancelled();
}

// Probes with a format manager made for this call alone: stage workers run
// side by side and share no reader state.
void probeWithFreshFormats (StagedImport& staged, const std::function<bool()>& isCancelled)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    probeMediaFile (staged, staged.stagedFile, formats, isCancelled);
}

bool isOriginalName (const juce::String& name)
{
    return name.equalsIgnoreCase ("original");
}

} // namespace

MediaLibrary::StagedImport MediaLibrary::stageImport (const juce::File& source, const juce::String& parentFolderPath,
                                                      const std::function<bool()>& isCancelled) const
{
    // The one piece of library state staging reads, copied under the list lock.
    const auto storage = getUploadsDirectory();

    StagedImport staged;
    staged.parentFolderPath = parentFolderPath;
    if (storage == juce::File() || ! storage.isDirectory() || ! platform::isRegularFileOrPipe (source)
        || stagingCancelled (isCancelled))
    {
        staged.discard();
        return staged;
    }

    staged.importedAtMs = juce::Time::currentTimeMillis();
    staged.assetId = newAssetId();
    staged.assetDirectory = assetDirectoryIn (storage, staged.assetId, juce::Time (staged.importedAtMs));
    // Known before it exists, so the orphan purge never meets it unlisted.
    noteStagingFolder (staged.assetDirectory);
    staged.originalSourcePath = source.getFullPathName();
    staged.originalFilename = source.getFileName();
    staged.sourcePathKey = makeSourcePathKey (staged.originalSourcePath);
    staged.fileSizeBytes = source.getSize();
    staged.title = source.getFileNameWithoutExtension();

    // Stage workers may make a new year or month folder side by side; each
    // folder made is synced into its parent, so the copy survives a power loss.
    if (! platform::createFolderSyncingNewEntries (staged.assetDirectory))
    {
        staged.discard();
        return staged;
    }
    staged.stagedFile = staged.assetDirectory.getChildFile ("original" + source.getFileExtension());
    if (! copyFileWithCancel (source, staged.stagedFile, isCancelled) || stagingCancelled (isCancelled))
    {
        staged.discard();
        return staged;
    }

    staged.codec = codecNameForExtension (source.getFileExtension());
    probeWithFreshFormats (staged, isCancelled);
    staged.ok = true;
    return staged;
}

MediaLibrary::StagedImport MediaLibrary::stageImportForPackage (const juce::File& localFile,
                                                                const juce::String& originalSourcePath,
                                                                const juce::String& parentFolderPath,
                                                                const std::function<bool()>& isCancelled,
                                                                const juce::String& originalFilename,
                                                                const juce::String& title)
{
    StagedImport staged;
    staged.ownsFiles = false;
    staged.parentFolderPath = parentFolderPath;
    if (! localFile.existsAsFile() || originalSourcePath.isEmpty() || stagingCancelled (isCancelled))
        return staged;

    staged.importedAtMs = juce::Time::currentTimeMillis();
    staged.assetId = newAssetId();
    staged.stagedFile = localFile;
    staged.originalSourcePath = originalSourcePath;

    const auto sourceName = importFileNamePart (originalSourcePath);
    if (const auto given = importFileNamePart (originalFilename); given.isNotEmpty())
        staged.originalFilename = given;
    else if (sourceName.isNotEmpty())
        staged.originalFilename = sourceName;
    else
        staged.originalFilename = localFile.getFileName();

    staged.sourcePathKey = makeSourcePathKey (originalSourcePath);
    staged.fileSizeBytes = localFile.getSize();

    if (title.isNotEmpty())
        staged.title = title;
    else if (sourceName.isNotEmpty())
        staged.title = fileNameWithoutExtension (sourceName);
    else
        staged.title = localFile.getFileNameWithoutExtension();

    staged.codec = codecNameForExtension (localFile.getFileExtension());
    probeWithFreshFormats (staged, isCancelled);
    staged.ok = true;
    return staged;
}

juce::String MediaLibrary::deriveAssetTitle (const juce::String& originalFilename, const juce::String& fallbackPath,
                                             const juce::String& proposedTitle)
{
    const auto nameOf = [] (const juce::String& text)
    { return fileNameWithoutExtension (platform::lastPathPart (text)); };
    const auto name = nameOf (originalFilename).trim();
    if (name.isNotEmpty() && ! isOriginalName (name))
        return name;
    const auto proposed = proposedTitle.trim();
    if (proposed.isNotEmpty() && ! isOriginalName (proposed))
        return proposed;
    if (name.isNotEmpty())
        return name;
    return nameOf (fallbackPath).trim();
}

void MediaLibrary::quarantineRejectedMedia (const juce::File& file, const juce::String& preferredName)
{
    const auto storage = getUploadsDirectory();
    if (storage == juce::File() || ! storage.isDirectory() || ! file.existsAsFile())
        return;
    const auto today = juce::Time::getCurrentTime();
    const auto folder = storage.getChildFile ("bad media")
                            .getChildFile (juce::String::formatted ("%04d-%02d-%02d", today.getYear(),
                                                                    today.getMonth() + 1, today.getDayOfMonth()));
    if (! platform::createFolderSyncingNewEntries (folder))
        return;
    auto name = importFileNamePart (preferredName);
    if (name.isEmpty())
        name = file.getFileName();
    const juce::File wanted = folder.getChildFile (name);
    const auto target = wanted.exists()
                            ? folder.getNonexistentChildFile (wanted.getFileNameWithoutExtension(),
                                                              wanted.getFileExtension(), false)
                            : wanted;
    file.moveFileTo (target);
}

} // namespace tarvelo
