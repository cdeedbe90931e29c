/*
 * Builds the sentences that imports, folder refreshes and folder removals show, from plain values
 * passed in. The functions keep no state and call neither the library nor the interface, so each
 * result depends on its arguments alone.
 */
#include "app/library/LibraryImportTexts.h"

#include <algorithm>

namespace tarvelo
{

juce::String localDateText (juce::Time time)
{
    // JUCE counts months from 0, so January arrives as 0 and needs the + 1 to read "01".
    return juce::String::formatted ("%04d-%02d-%02d", time.getYear(), time.getMonth() + 1, time.getDayOfMonth());
}

juce::String formatImportRejectionsMessage (int count, const juce::String& date)
{
    juce::String text;
    // The dash is given as UTF-8 bytes through CharPointer_UTF8, because a juce::String made from
    // a plain char literal expects ASCII.
    text << count << (count == 1 ? " file couldn't be imported" : " files couldn't be imported")
         << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 Tarvelo couldn't read or analyse the audio. A copy of "
                                                  "each was set aside in your uploads \"bad media\" folder (dated "))
         << date << ")." << "\n\n"
         << "Choose Check now to review them and re-import once fixed.";
    return text;
}

juce::String formatFolderRefreshText (const juce::String& folderName, int added, bool cancelled)
{
    const auto files = juce::String (added) + " new file" + (added == 1 ? "" : "s");
    if (cancelled)
        return "Refresh of " + folderName + " cancelled: " + files + " imported";
    return "Refreshed " + folderName + ": " + files;
}

juce::String formatMissingFilesDialogText (const std::vector<MissingSourceAsset>& missing)
{
    const int m = (int) missing.size();
    juce::String text;
    text << m << " missing source file" << (m >= 2 ? "s" : "") << ":\n\n";
    // With 10 missing assets this lists the first 8 titles and the line below adds "... and 2
    // more"; with exactly 8 that line is left out.
    for (int i = 0; i < std::min (8, m); ++i)
        text << "  - " << missing[(size_t) i].title << "\n";
    if (m > 8)
        text << "  ... and " << (m - 8) << " more";
    return text;
}

juce::String formatRemoveFolderMessage (const juce::String& folderName, int assetCount, bool deleteCopies)
{
    juce::String text;
    text << "Remove the \"" << folderName << "\" folder (" << assetCount << " file" << (assetCount == 1 ? "" : "s")
         << ") from the Media Library?\n\nThe original audio files on your disk will not be touched.";
    if (deleteCopies)
        text << "\n\nThe Tarvelo-owned copies of these files will also be deleted (per the Media Library setting).";
    else
        text << "\n\nThe Tarvelo-owned copies will stay on disk so you can recover by re-importing the folder.";
    return text;
}

juce::String formatRemovalRefusal (bool registryListed, const juce::StringArray& unreadableSetFiles)
{
    // An unlisted registry is answered first: without the list, the unreadable files passed in
    // can't be the whole story.
    if (! registryListed)
        return "Nothing removed: the Sets list could not be read, so it is unknown which media the Sets play.";
    // The empty string is the go-ahead, so a caller must test for it before it removes assets.
    if (unreadableSetFiles.isEmpty())
        return {};
    if (unreadableSetFiles.size() == 1)
        return "Nothing removed: the Set " + unreadableSetFiles[0].quoted()
               + " could not be read, so it is unknown which media it plays.";
    juce::StringArray quoted;
    for (const auto& path : unreadableSetFiles)
        quoted.add (path.quoted());
    return "Nothing removed: " + juce::String (unreadableSetFiles.size()) + " Sets could not be read ("
           + quoted.joinIntoString (", ") + "), so it is unknown which media they play.";
}

} // namespace tarvelo
