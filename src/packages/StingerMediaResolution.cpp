/*
 * Finds an audio file on this machine for each button of a bank and sorts the buttons by outcome.
 * The search folders are scanned once into an index by lower-cased name; then each button runs
 * through a fixed chain of attempts, and the first that gives an answer ends it. Paths beside the
 * bank file are tried before the index, which is the last resort. The cancel check and the file
 * limit on the scan do not stop the matching: buttons are then looked up in what was indexed so
 * far.
 */
#include "packages/StingerMediaResolution.h"

#include "library/ImportService.h"
#include "platform/PathText.h"

namespace tarvelo
{

namespace
{
// Every existing file below `start` whose path parts match `parts`
// ignoring case, the way Windows would have found it. Each folder on the
// way is listed entry by entry, at most `maxEntries` entries in all.
juce::StringArray matchStingerPathIgnoringCase (const juce::File& start, const juce::StringArray& parts, int maxEntries)
{
    // No parts means there is no file name to look for; without this the start folder itself would
    // be returned as a match.
    if (parts.isEmpty())
        return {};
    // The walk goes one path part per round. `level` holds every path matched so far, since on a
    // case-sensitive disk "Sfx" and "sfx" can both exist and both must be followed.
    std::vector<juce::File> level { start };
    int listed = 0;
    for (int i = 0; i < parts.size() && ! level.empty(); ++i)
    {
        const bool lastPart = i == parts.size() - 1;
        std::vector<juce::File> next;
        for (const auto& folder : level)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                // The count runs on across folders and levels, so it bounds the whole walk and not
                // one folder. Matches made before the limit are kept.
                if (++listed > maxEntries)
                    break;
                // A middle part must be a folder and the last part a file: the two flags differ in
                // just those two cases.
                if (entry.isDirectory() != lastPart && entry.getFile().getFileName().equalsIgnoreCase (parts[i]))
                    next.push_back (entry.getFile());
            }
        }
        level = std::move (next);
    }
    juce::StringArray paths;
    for (const auto& file : level)
        paths.add (file.getFullPathName());
    // Directory listing order is not fixed, so sorting gives the candidates a stable order.
    paths.sort (false);
    return paths;
}

juce::StringArray pathParts (const juce::String& absolutePathText)
{
    juce::StringArray parts;
    parts.addTokens (absolutePathText, "/", "");
    parts.removeEmptyStrings (false);
    return parts;
}

// A path beside the ".stg" file: the joined text as it stands, else its
// parts below the ".stg" folder matched ignoring case.
juce::StringArray findBesideStingerFile (const juce::File& stingerFolder, const juce::String& joinedText, int maxEntries)
{
    const juce::File exact (joinedText);
    if (exact.existsAsFile())
        return { exact.getFullPathName() };

    // Only the parts below the folder both paths share are matched loosely
    // ("..\" may climb above the ".stg" folder).
    const auto folderParts = pathParts (platform::joinPathAsText (stingerFolder.getFullPathName(), {}));
    const auto joinedParts = pathParts (joinedText);
    // For the folder "/home/a/shows" and the joined path "/home/a/audio/Hit.wav" two parts are
    // shared, so the loose search starts at "/home/a" with the parts "audio" and "Hit.wav".
    int shared = 0;
    while (shared < folderParts.size() && shared < joinedParts.size() && folderParts[shared] == joinedParts[shared])
        ++shared;
    juce::StringArray below;
    for (int i = shared; i < joinedParts.size(); ++i)
        below.add (joinedParts[i]);
    juce::StringArray sharedParts;
    for (int i = 0; i < shared; ++i)
        sharedParts.add (folderParts[i]);
    // Splitting dropped the leading "/", so it is put back here; with nothing shared the search
    // starts at the root.
    return matchStingerPathIgnoringCase (juce::File ("/" + sharedParts.joinIntoString ("/")), below, maxEntries);
}
} // namespace

juce::String stingerLookupKey (const juce::String& path)
{
    // Must fold names the same way as the keys made in indexStingerSearchFolders, or lookups would
    // miss.
    return platform::lastPathPart (path).toLowerCase();
}

StingerSearchIndex indexStingerSearchFolders (const juce::Array<juce::File>& folders, bool recursive,
                                              const StingerCancelCheck& isCancelled, int maxFiles)
{
    StingerSearchIndex index;
    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            // Asked before folders are passed over, so a tree with many folders and few files can
            // still be canceled promptly.
            if (isCancelled && isCancelled())
            {
                index.canceled = true;
                return index;
            }
            if (entry.isDirectory())
                continue;
            // Tested before a file is added, so the flag means that a further file was met. With a
            // limit of 3, three files leave it false and a fourth sets it.
            if (index.fileCount >= maxFiles)
            {
                index.reachedFileLimit = true;
                return index;
            }
            const auto& file = entry.getFile();
            index.filesByName[file.getFileName().toLowerCase()].push_back (file);
            ++index.fileCount;
        }
    }
    return index;
}

BsiStingerMediaResolution resolveBsiStingerMedia (const BsiStingerBankFile& bankFile, const juce::File& stingerFile,
                                                  const juce::Array<juce::File>& searchFolders, bool recursive,
                                                  const StingerCancelCheck& isCancelled, int maxIndexedFiles)
{
    BsiStingerMediaResolution resolution;
    resolution.bankName = bankFile.bankName;

    const auto stingerFolder = stingerFile.getParentDirectory();
    const bool stingerFolderExists = stingerFolder.isDirectory();
    // The working directory only helps to form the candidate text whose extension is checked; the
    // search beside the bank file below runs only when its own folder exists.
    const auto baseFolder = stingerFolderExists ? stingerFolder : juce::File::getCurrentWorkingDirectory();
    const auto index = indexStingerSearchFolders (searchFolders, recursive, isCancelled, maxIndexedFiles);
    resolution.searchIncomplete = index.reachedFileLimit;

    for (const auto& button : bankFile.buttons)
    {
        // Handled first because without a name there is neither an extension to check nor a key to
        // look up.
        if (button.file.isEmpty())
        {
            resolution.missing.push_back ({ button, "No source file referenced." });
            continue;
        }
        const bool absolute = isBsiStingerAbsolutePath (button.file);
        const auto candidate = absolute ? button.file : platform::joinPathAsText (baseFolder.getFullPathName(), button.file);
        const auto extension = ImportService::extensionOfFileName (platform::lastPathPart (candidate));
        if (! ImportService::isSupportedAudioExtension (extension))
        {
            resolution.unsupported.push_back ({ button, "Unsupported file type: " + extension });
            continue;
        }

        // Tried for relative and absolute paths alike: an existing local file wins over any match
        // in the search folders.
        if (const auto local = localFileOfBsiStingerPath (button.absoluteFile); local.existsAsFile())
        {
            resolution.resolved.push_back ({ button, local });
            continue;
        }
        if (! absolute && stingerFolderExists)
        {
            // One match resolves the button and several make it ambiguous, both without asking the
            // index. Only when nothing matches does the button go on to the lookup by name.
            const auto found = findBesideStingerFile (stingerFolder, candidate, maxIndexedFiles);
            if (found.size() == 1)
            {
                resolution.resolved.push_back ({ button, juce::File (found[0]) });
                continue;
            }
            if (found.size() > 1)
            {
                resolution.ambiguous.push_back ({ button, found });
                continue;
            }
        }

        // Only the file name counts here, so the folders in the written path play no part:
        // "Sfx\Hit.wav" is looked up as "hit.wav".
        const auto named = index.filesByName.find (stingerLookupKey (button.file));
        if (named == index.filesByName.end() || named->second.empty())
        {
            resolution.missing.push_back ({ button, "File not found: " + button.file });
        }
        else if (named->second.size() == 1)
        {
            resolution.resolved.push_back ({ button, named->second.front() });
        }
        else
        {
            juce::StringArray candidates;
            for (const auto& file : named->second)
                candidates.add (file.getFullPathName());
            resolution.ambiguous.push_back ({ button, candidates });
        }
    }
    return resolution;
}

} // namespace tarvelo
