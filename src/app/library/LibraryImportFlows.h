#pragma once

#include "app/library/ImportGate.h"
#include "app/library/StagedMediaImport.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class MessageBoxes;
class SetHistoryLog;
class SerialJobThread;
class SetModel;
class SetsRegistry;
class WatchedFolders;
namespace platform
{
class FileChoosers;
}

// The counts of one library import run, and the source path of every file
// the library refused to commit (in commit order).
struct LibraryImportTally
{
    int imported = 0;
    int duplicate = 0;
    int unsupported = 0;
    int inaccessible = 0;
    int failed = 0;
    juce::StringArray failedFiles;
};

// "<label>: 12 imported, 3 duplicate, 1 failed", "<label>: nothing imported".
juce::String formatImportSummary (const juce::String& label, const LibraryImportTally& tally);

// One group of a folder-group import: a folder to scan (an existing
// directory), else the loose `files`; `name` non-empty makes a library
// folder holding the group's assets at the end.
struct LibraryImportGroup
{
    juce::File folder;
    bool recursive = true;
    juce::Array<juce::File> files;
    juce::String name;
};

// The local date as "YYYY-MM-DD".
juce::String localDateText (juce::Time time);
// The text of the rejected-media dialog for `count` files set aside on `date`.
juce::String formatImportRejectionsMessage (int count, const juce::String& date);

// An asset whose source file a folder refresh found gone.
struct MissingSourceAsset
{
    juce::String assetId;
    juce::String title;
};
// "m missing source file(s):" and up to 8 title lines, then "  ... and n more".
juce::String formatMissingFilesDialogText (const std::vector<MissingSourceAsset>& missing);
// The question of a library folder removal.
juce::String formatRemoveFolderMessage (const juce::String& folderName, int assetCount, bool deleteCopies);

// What a check of assets about to be removed found: the ones still in use,
// and, when some Set could not be read, why nothing may be removed at all.
struct AssetsInUse
{
    juce::StringArray ids;
    juce::String refusal; // non-empty: remove nothing
};
// The refusal for a registry that could not be listed (`registryListed`
// false) or Set files that could not be read; empty when neither.
juce::String formatRemovalRefusal (bool registryListed, const juce::StringArray& unreadableSetFiles);

// How the Media Library takes in audio: Add files, Add folder, drops on the
// library panel, the development import (Ctrl+Alt+Shift+I), the review of
// rejected media, the refresh and removal of library folders, watched
// folders. Imports are one at a time (the import gate); their staging runs
// on the import worker and stage workers, their commits on the message
// thread, at most 2 per turn, with the progress badge, its Cancel, one
// summary and, when files were refused, the rejected-media review.
//
// Maintenance never removes an asset that a Set or the deck queue still
// uses: such assets are kept and counted in the status text. Every Set of
// the Sets list counts, read from its file off the message thread; when one
// cannot be read nothing is removed and the status line names it.
//
// Owned by the main component. Message thread, apart from the staging jobs.
class LibraryImportFlows final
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
        SetHistoryLog& setHistory;
        AppSettingsStore& settings;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<juce::Component*()> dialogParent;
        // Installs the main window's keys on another window.
        std::function<void (juce::Component&)> attachWindowShortcuts;
        // Shows a folder in the file manager; empty: xdg-open.
        std::function<bool (const juce::File&)> openFolder;
    };

    static constexpr int queueCapacity = 8;
    static constexpr int commitsPerTurn = 2;
    static constexpr int defaultScanLimit = 50000;
    static constexpr const char* deleteOnRemoveKey = "mediaDeleteOnRemove";
    static constexpr const char* audioPatterns = "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg;*.m4a;*.aac;*.m4b";

    LibraryImportFlows (Services services, Callbacks callbacks);
    // A run still going has its staged, uncommitted files removed.
    ~LibraryImportFlows();

    LibraryImportFlows (const LibraryImportFlows&) = delete;
    LibraryImportFlows& operator= (const LibraryImportFlows&) = delete;

    // The operator's choosers.
    void addFilesToMediaLibrary();
    void addFolderToMediaLibrary();
    void chooseLibraryFolder();
    // Ctrl+Alt+Shift+I: one chosen file, imported synchronously.
    void importToMediaLibraryDev();

    void importFolderAsGroup (const juce::File& folder, bool recursive, const juce::String& sourceWord);
    void runAsyncLibraryImport (const juce::Array<juce::File>& files, const juce::String& parentFolderPath,
                                const juce::String& label, int preFilteredUnsupported, bool scanLimitReached,
                                const juce::String& targetLibraryFolderId);
    void runAsyncLibraryImportGroups (std::vector<LibraryImportGroup> groups, const juce::String& label,
                                      const juce::String& looseParentFolderPath,
                                      const juce::String& targetLibraryFolderId);
    void fileImportedAssetsIntoLibraryFolder (const juce::Array<juce::File>& files, const juce::String& target);
    void handleLibraryDrop (const juce::StringArray& paths, const juce::String& folderPath,
                            const juce::String& libraryFolderId);

    void maybeShowImportRejections (const LibraryImportTally& tally);
    void showRejectedMediaReview (const juce::StringArray& paths);

    void refreshFolderInMediaLibrary (const juce::String& path);
    void refreshWatchedFolder (const juce::String& path);
    void removeFolderFromMediaLibrary (const juce::String& path);

    // Of these assets, the ones the open Set, a Set of the Sets list (as
    // its file says or as the library records its usage) or the deck queue
    // uses. The Set files are read on a worker thread; `onChecked` runs on
    // the message thread, and not at all once these flows are gone.
    void findAssetsInUse (const juce::StringArray& assetIds, std::function<void (const AssetsInUse&)> onChecked);

    // The file and folder limit of each folder scan (lowered by tests).
    void setScanLimit (int limit) noexcept { scanLimit = limit; }
    int getScanLimit() const noexcept { return scanLimit; }

    // The last run's tally once it completed (tests).
    const LibraryImportTally& getLastTally() const noexcept { return lastTally; }

private:
    struct Run;
    void launch (const std::shared_ptr<Run>& run, const juce::String& operationText);
    void commitTurn (Run& run);
    void completeFileRun (Run& run);
    void completeGroupRun (Run& run);
    void endForChangedTarget (Run& run);
    void onMissingFilesChoice (int choice, const std::vector<MissingSourceAsset>& missing);
    void removeMissingSourceAssets (int choice, const std::vector<MissingSourceAsset>& missing, const AssetsInUse& inUse);
    void removeCheckedFolderAssets (const juce::String& path, const juce::String& name, bool deleteCopies,
                                    const juce::StringArray& checkedIds, const AssetsInUse& inUse);
    bool requireOpenLibrary();
    void status (const juce::String& text);
    juce::Component* dialogParent() const;

    Services services;
    Callbacks callbacks;
    std::shared_ptr<Run> current;
    LibraryImportTally lastTally;
    int scanLimit = defaultScanLimit;
    // Reads the Sets' files for findAssetsInUse; made at its first use.
    std::unique_ptr<SerialJobThread> setFileReader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryImportFlows)
};

} // namespace tarvelo
