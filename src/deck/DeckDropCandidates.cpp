/*
 * Sorts dropped paths into import groups in one pass, leaving every outcome, including an early
 * stop, in the returned record. Folders go through a scanner of their own, while loose audio files
 * collect in a group that stays open until the next folder. A cancelled run returns the groups
 * gathered so far.
 */
#include "deck/DeckDropCandidates.h"

#include "library/ImportService.h"
#include "library/MediaFolderScanner.h"

namespace tarvelo::deckdrop
{

namespace
{
// A dropped path as a file; a relative one (never sent by a drop) names
// nothing rather than something below the working folder.
juce::File droppedFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

Candidates collectCandidates (const juce::StringArray& paths, std::int32_t fileLimit, std::int32_t folderLimit,
                              const std::function<bool()>& cancelCheck)
{
    Candidates result;
    bool looseGroupOpen = false;
    for (const auto& path : paths)
    {
        if (cancelCheck && cancelCheck())
        {
            result.cancelled = true;
            break;
        }
        const auto file = droppedFileOf (path);
        if (file != juce::File() && file.isDirectory())
        {
            // A folder closes the loose group, which keeps drop order: a.wav, a folder, then b.wav
            // give three groups.
            looseGroupOpen = false;
            // A new scanner for each folder means both limits apply per folder, not to the whole
            // drop.
            MediaFolderScanner scanner (fileLimit, folderLimit);
            const auto scan = scanner.scan (file, true, [&scanner, &cancelCheck] (int, int)
            {
                if (cancelCheck && cancelCheck())
                    scanner.cancelRequested = true;
            });
            // Added even when the scan was cut short or found no files, so a group's file list can
            // be empty.
            result.groups.push_back ({ file.getFullPathName(), scan.files });
            result.skippedCount += scan.unsupportedFiles;
            if (scan.limitReached)
                result.limitReached = true;
            if (scan.cancelled)
            {
                result.cancelled = true;
                break;
            }
            continue;
        }
        if (file != juce::File() && ImportService::isSupportedAudioFile (file))
        {
            if (! looseGroupOpen)
            {
                result.groups.push_back ({});
                looseGroupOpen = true;
            }
            result.groups.back().files.add (file);
            continue;
        }
        // The loose group stays open here, so audio files on either side of a skipped entry share
        // one group.
        ++result.skippedCount;
    }
    return result;
}

} // namespace tarvelo::deckdrop
