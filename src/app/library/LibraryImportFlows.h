#pragma once

#include "app/library/ImportGate.h"
#include "app/library/LibraryFolderMaintenance.h"
#include "app/library/LibraryImportTally.h"
#include "app/library/LibraryImportTexts.h"
#include "app/library/StagedImportDriver.h"
#include "app/library/StagedMediaImport.h"
#include "library/views/FolderShowing.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class SetHistoryLog;
namespace platform
{
class FileChoosers;
}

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

// How the Media Library takes in audio: Add files, Add folder, drops on the
// library panel, the development import (Ctrl+Alt+Shift+I), the review of
// rejected media, the refresh and removal of library folders, watched
// folders. Imports are one at a time (the import gate); their staging runs
// on the import worker and stage workers, their commits on the message
// thread, at most 2 per turn (StagedImportDriver), with the progress badge,
// its Cancel, one summary and, when files were refused, the rejected-media
// review. The upkeep of library folders is LibraryFolderMaintenance's.
//
// Owned by the main component. Message thread, apart from the staging jobs.
class LibraryImportFlows final
{
public:
    // What the folder upkeep uses, and what the imports use besides.
    struct Services : LibraryFolderMaintenance::Services
    {
        SetHistoryLog& setHistory;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<juce::Component*()> dialogParent;
        // Installs the main window's keys on another window.
        std::function<void (juce::Component&)> attachWindowShortcuts;
        // Starts the file manager on a folder (see showFolderOrSaySo);
        // empty: xdg-open.
        FolderLauncher openFolder;
    };

    static constexpr int queueCapacity = StagedImportRun::queueCapacity;
    static constexpr int commitsPerTurn = StagedImportDriver::commitsPerTurn;
    static constexpr int defaultScanLimit = 50000;
    static constexpr const char* deleteOnRemoveKey = LibraryFolderMaintenance::deleteOnRemoveKey;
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
    // The log line (with canceled=1 and limitReached=1 added as they
    // apply), the status, the tally kept and its rejections offered.
    void reportEnd (Run& run, juce::String logText, bool canceled, bool scanLimitReached);
    bool requireOpenLibrary();
    void status (const juce::String& text);
    juce::Component* dialogParent() const;

    Services services;
    Callbacks callbacks;
    StagedImportDriver driver;
    LibraryFolderMaintenance maintenance;
    std::shared_ptr<Run> current;
    LibraryImportTally lastTally;
    int scanLimit = defaultScanLimit;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryImportFlows)
};

} // namespace tarvelo
