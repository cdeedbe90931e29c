// MediaLibrary: staging of imports (the slow half, on import workers), the
// title of package media and the quarantine of rejected files.
#include "library/MediaLibrary.h"

#include "analysis/CancellableFileCopy.h"
#include "audio/decode/AudioFormatSet.h"
#include "library/MediaProbe.h"
#include "platform/AtomicRename.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

juce::String systemReason (int code)
{
    return juce::String (std::strerror (code));
}

// Why the asset folder `folder` could not be made: the first missing level
// is made again to learn the system's answer; a file where a folder belongs
// is named as such.
juce::String folderFailureReason (const juce::File& folder)
{
    const auto prefix = "could not make folder " + folder.getFullPathName() + ": ";
    auto missing = folder;
    auto existing = folder.getParentDirectory();
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        missing = existing;
        existing = existing.getParentDirectory();
    }
    if (folder.exists() && ! folder.isDirectory())
        return prefix + folder.getFullPathName() + " is a file: " + systemReason (ENOTDIR);
    if (! existing.isDirectory())
        return prefix + existing.getFullPathName() + " is a file: " + systemReason (ENOTDIR);
    if (::mkdir (missing.getFullPathName().toRawUTF8(), 0755) != 0)
    {
        const int code = errno;
        if (code == EEXIST && ! missing.isDirectory())
            return prefix + missing.getFullPathName() + " is a file: " + systemReason (ENOTDIR);
        return prefix + systemReason (code);
    }
    return prefix.trimEnd().dropLastCharacters (1);
}

// Why copying `source` to `copy` failed. The copy reports no cause, so the
// step that failed is tried once more where it stopped: the source opened
// and read, and the next block appended to the partial copy (which is
// removed with its folder afterwards), so the system names the reason (a
// full disk, a file size limit, a read error). A pipe is never read again.
juce::String copyFailureReason (const juce::File& source, const juce::File& copy, const juce::File& mediaFolder)
{
    const auto into = "could not copy into " + mediaFolder.getFullPathName();
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return "could not read " + source.getFullPathName() + ": " + systemReason (errno);
    juce::String reason;
    struct stat sourceInfo {};
    const int out = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat copyInfo {};
    if (out < 0)
        reason = into + ": " + systemReason (errno);
    else if (::fstat (in, &sourceInfo) == 0 && S_ISREG (sourceInfo.st_mode) && ::fstat (out, &copyInfo) == 0)
    {
        constexpr size_t probeBytes = 262144;
        juce::HeapBlock<char> block (probeBytes);
        const auto got = ::pread (in, block.get(), probeBytes, copyInfo.st_size);
        if (got < 0)
            reason = "could not read " + source.getFullPathName() + ": " + systemReason (errno);
        else if (got == 0 && ::fsync (out) != 0)
            reason = "could not write " + copy.getFullPathName() + " to disk: " + systemReason (errno);
        for (ssize_t done = 0; got > 0 && done < got && reason.isEmpty();)
        {
            const auto written = ::write (out, block.get() + done, (size_t) (got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                reason = into + ": " + systemReason (errno);
            if (written <= 0)
                break;
            done += written;
        }
    }
    if (out >= 0)
        ::close (out);
    ::close (in);
    if (reason.isEmpty())
        reason = into + " (" + juce::String (copy.getSize()) + " of " + juce::String (source.getSize())
                 + " bytes copied)";
    return reason;
}

// Why a staged file's facts fall short of a usable import.
juce::String analysisFailureReason (const StagedImport& staged)
{
    // A deferred MP3 is measured later, on its frame walk.
    if (staged.deferredAnalysis)
        return {};
    if (staged.sampleRate <= 0 || staged.frames <= 0)
        return "not a readable audio file";
    if (! staged.hasReadyFacts())
        return "its loudness and waveform could not be measured";
    return {};
}

} // namespace

MediaLibrary::StagedImport MediaLibrary::stageImport (const juce::File& source, const juce::String& parentFolderPath,
                                                      const std::function<bool()>& isCancelled) const
{
    // The one piece of library state staging reads, copied under the list lock.
    const auto storage = getUploadsDirectory();

    StagedImport staged;
    staged.parentFolderPath = parentFolderPath;
    if (stagingCancelled (isCancelled))
    {
        staged.discard();
        return staged;
    }
    if (storage == juce::File() || ! storage.isDirectory())
        staged.error = "the media folder " + storage.getFullPathName() + " is missing";
    else if (! source.exists())
        staged.error = "file not found: " + source.getFullPathName();
    else if (! platform::isRegularFileOrPipe (source))
        staged.error = "not a regular file: " + source.getFullPathName();
    if (staged.error.isNotEmpty())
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
        if (! stagingCancelled (isCancelled))
            staged.error = folderFailureReason (staged.assetDirectory);
        staged.discard();
        return staged;
    }
    staged.stagedFile = staged.assetDirectory.getChildFile ("original" + source.getFileExtension());
    if (! copyFileWithCancel (source, staged.stagedFile, isCancelled) || stagingCancelled (isCancelled))
    {
        if (! stagingCancelled (isCancelled))
            staged.error = copyFailureReason (source, staged.stagedFile, staged.assetDirectory.getParentDirectory());
        staged.discard();
        return staged;
    }

    staged.codec = codecNameForExtension (source.getFileExtension());
    probeWithFreshFormats (staged, isCancelled);
    if (! stagingCancelled (isCancelled))
        staged.error = analysisFailureReason (staged);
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
    if (! stagingCancelled (isCancelled))
        staged.error = analysisFailureReason (staged);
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
