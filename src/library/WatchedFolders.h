#pragma once

#include "library/MediaLibrary.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace tarvelo
{

// The folders on disk the operator watches as import sources, kept in the
// media library's "watched_folders" table, each with the list of its audio
// files from its last scan. Shares the library's connection, under its
// connection lock: the main component hands it the library right after the
// library opened and again after a library reset. A change broadcaster the
// library views listen to. Message thread.
class WatchedFolders final : public juce::ChangeBroadcaster
{
public:
    struct Folder
    {
        juce::String id;
        juce::File folder;
        juce::String displayName;
        bool enabled = true;
        bool recursive = true;
        juce::Time lastScanTime;
        std::vector<juce::File> files;
    };

    // The library whose connection the folders are kept in (or none); reloads.
    void setDatabase (MediaLibrary* library);
    void reload();
    // The folder's index in the list, or -1 (not a folder, no database, or
    // its row could not be stored: getLastError says why). A folder already
    // listed under the same path gives its index; one another instance
    // stored meanwhile is listed under that instance's row.
    int addFolder (const juce::File& folder);
    const juce::String& getLastError() const noexcept { return lastError; }
    void removeFolder (int index);
    void rescanFolder (int index);
    int getTotalFileCount() const;
    const std::vector<Folder>& getFolders() const noexcept { return folders; }

    // The folder's audio files, one level, sorted by name ignoring case.
    static void scanFolder (Folder& folder);
    void markScanned (const Folder& folder);

    // The key a folder is stored under: its path with forward slashes.
    // Linux paths that differ in case name different folders.
    static juce::String folderKey (const juce::File& folder);

private:
    MediaLibrary* library = nullptr;
    std::vector<Folder> folders;
    juce::String lastError; // why the last addFolder stored nothing
};

} // namespace tarvelo
