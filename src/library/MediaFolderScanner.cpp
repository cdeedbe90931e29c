/*
 * Walks a folder tree with an explicit stack, keeps the files that pass ImportService's extension
 * rule and returns them in path order. scan() sets the state and sorts, while walk() fills the
 * result and returns early on a cancel or a limit. What was found by then stays in the result and
 * is sorted like a full list, so callers must read the flags to know whether it is complete.
 */
#include "library/MediaFolderScanner.h"

#include "library/ImportService.h"
#include "platform/ByteNamedFiles.h"
#include "platform/CommandLineArguments.h"

#include <algorithm>
#include <vector>

namespace tarvelo
{

MediaFolderScanner::Result MediaFolderScanner::scan (const juce::File& folder, bool recursive, const Progress& progress)
{
    Result result;
    state = Running;
    if (cancelRequested.load())
    {
        result.cancelled = true;
        state = Cancelled;
        return result;
    }
    if (folder.isDirectory())
        walk (folder, recursive, result, progress);

    // By full path, upper-cased character by character (a prefix before its
    // extensions); equal keys keep their order.
    std::vector<std::pair<juce::String, juce::File>> keyed;
    keyed.reserve ((std::size_t) result.files.size());
    for (const auto& file : result.files)
        keyed.emplace_back (file.getFullPathName().toUpperCase(), file);
    // Keys are made once per file instead of in each comparison. "/m/b.wav" and "/m/A.wav" compare
    // as "/M/B.WAV" and "/M/A.WAV", so A comes first.
    std::stable_sort (keyed.begin(), keyed.end(),
                      [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
    result.files.clearQuick();
    for (const auto& [key, file] : keyed)
        result.files.add (file);

    state = result.cancelled ? Cancelled : Finished;
    return result;
}

void MediaFolderScanner::walk (const juce::File& folder, bool recursive, Result& result, const Progress& progress)
{
    const int folderLimit = std::max (1, maxFolders);
    std::vector<juce::File> stack { folder };
    while (! stack.empty())
    {
        if (cancelRequested.load())
        {
            result.cancelled = true;
            return;
        }
        const auto current = stack.back();
        stack.pop_back();
        if (result.foldersScanned >= folderLimit)
        {
            result.limitReached = true;
            return;
        }
        ++result.foldersScanned;

        // Hidden entries included.
        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findFilesAndDirectories))
        {
            if (cancelRequested.load())
            {
                result.cancelled = true;
                return;
            }
            auto file = entry.getFile();
            // An entry whose name is not UTF-8 is reached through a link the
            // rest of the import can carry (platform/ByteNamedFiles.h).
            if (byteNameLinks != juce::File() && ! entry.isDirectory()
                && ! platform::isValidUtf8 (file.getFullPathName().toRawUTF8()))
                if (const auto reached = platform::reachableFile (file, byteNameLinks); reached != juce::File())
                    file = reached;
            if (entry.isDirectory())
            {
                if (! recursive)
                    continue;
                // Not following links keeps a link to a parent folder from sending the walk round
                // in a circle.
                if (file.isSymbolicLink())
                {
                    ++result.skippedLinks;
                    continue;
                }
                // Counts folders waiting as well as folders entered. With a limit of 3, the root
                // (1) may queue two subfolders; a third finds 2 + 1 >= 3 and ends the whole walk,
                // the queued folders included.
                if ((int) stack.size() + result.foldersScanned >= folderLimit)
                {
                    result.limitReached = true;
                    return;
                }
                stack.push_back (file);
                continue;
            }
            ++result.filesSeen;
            if (ImportService::isSupportedAudioFile (file))
                result.files.add (file);
            else
                ++result.unsupportedFiles;
            // Tested after the file is added, so the file that reaches the limit is kept.
            // Unsupported files count towards it too.
            if (result.filesSeen >= maxFiles)
            {
                result.limitReached = true;
                return;
            }
        }
        if (progress)
            progress (result.foldersScanned, result.filesSeen);
    }
}

} // namespace tarvelo
