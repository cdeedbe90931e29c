#pragma once

#include "app/library/ImportGate.h"
#include "app/library/LibraryImportTexts.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class MessageBoxes;
class SerialJobThread;
class SetModel;
class SetsRegistry;
class WatchedFolders;

// The upkeep of the Media Library's folders: a folder's refresh (its new
// files imported on the import worker, then the assets whose source file is
// gone offered for removal), a watched folder's rescan and a folder's
// removal. Nothing is removed that a Set or the deck queue still uses: every
// Set of the Sets list counts, read from its file off the message thread;
// when one cannot be read nothing is removed and the status line names it.
//
// Owned by LibraryImportFlows. Message thread, apart from the refresh's
// import and the Set file reads.
class LibraryFolderMaintenance final
{
public:
    struct Services
    {
        MediaLibrary& library;
        ImportGate& gate;
        ImportProgressBadge& badge;
        SetModel& model;
        SetsRegistry& setsRegistry;
        WatchedFolders& watchedFolders;
        AppSettingsStore& settings;
        std::unique_ptr<MessageBoxes>& messageBoxes;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<juce::Component*()> dialogParent;
        // Imports a watched folder's files as one folder group.
        std::function<void (const juce::File& folder, bool recursive)> importWatchedFolder;
    };

    static constexpr const char* deleteOnRemoveKey = "mediaDeleteOnRemove";

    LibraryFolderMaintenance (Services services, Callbacks callbacks);
    // A Set file read still running finishes; its answer finds no one.
    ~LibraryFolderMaintenance();

    LibraryFolderMaintenance (const LibraryFolderMaintenance&) = delete;
    LibraryFolderMaintenance& operator= (const LibraryFolderMaintenance&) = delete;

    void refreshFolderInMediaLibrary (const juce::String& path);
    void refreshWatchedFolder (const juce::String& path);
    void removeFolderFromMediaLibrary (const juce::String& path);

    // Of these assets, the ones the open Set, a Set of the Sets list (as
    // its file says or as the library records its usage) or the deck queue
    // uses. The Set files are read on a worker thread; `onChecked` runs on
    // the message thread, and not at all once this object is gone.
    void findAssetsInUse (const juce::StringArray& assetIds, std::function<void (const AssetsInUse&)> onChecked);

private:
    void onMissingFilesChoice (int choice, const std::vector<MissingSourceAsset>& missing);
    void removeMissingSourceAssets (int choice, const std::vector<MissingSourceAsset>& missing, const AssetsInUse& inUse);
    void removeCheckedFolderAssets (const juce::String& path, const juce::String& name, bool deleteCopies,
                                    const juce::StringArray& checkedIds, const AssetsInUse& inUse);
    bool requireOpenLibrary();
    void status (const juce::String& text);
    juce::Component* dialogParent() const;

    Services services;
    Callbacks callbacks;
    // Reads the Sets' files for findAssetsInUse; made at its first use.
    std::unique_ptr<SerialJobThread> setFileReader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryFolderMaintenance)
};

} // namespace tarvelo
