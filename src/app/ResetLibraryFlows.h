#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class ImportGate;
class MediaLibrary;
class MessageBoxes;
class PackageWorker;
class SampleCache;
class SetsRegistry;
class WatchedFolders;

// What Reset Library works on, lent by the main component (or a test).
struct ResetLibraryServices
{
    SampleCache& sampleCache;
    MediaLibrary& mediaLibrary;
    WatchedFolders& watchedFolders;
    SetsRegistry& setsRegistry;
    ImportGate& importGate;
    PackageWorker& packageWorker;
    std::unique_ptr<MessageBoxes>& messageBoxes;
    // Where the running instances keep their session files.
    juce::File instancesFolder;
};

// Into the rest of the main component; an empty one is skipped.
struct ResetLibraryCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<juce::Component*()> dialogParent;
    // Cancels every queued preload job and drops late results
    // (PreloadWorker::cancelAll).
    std::function<void()> cancelPreloads;
    // Empties the main component's in-memory media look-up tables.
    std::function<void()> clearMediaLookups;
    // The planner's reader of media.db lets go of it before the database is
    // deleted, and opens the new one after.
    std::function<void()> closePlannerMetaReader;
    std::function<void()> reopenPlannerMetaReader;
    // Forgets the active instance profile's last Set.
    std::function<void()> forgetLastSetInProfile;
    std::function<void()> refreshSetsList;
    std::function<void()> refreshPads;
};

// Reset Library, behind the Library page's "Reset Library..." button: asks,
// then empties media.db, sets.db, the watched folders, the imported copies
// and the media cache, leaving the open Set, its file, the original audio,
// Set files, settings, backups and logs alone. It refuses, deleting nothing,
// while a package operation or an import runs, and while another Tarvelo
// instance is running or another process has sets.db or media.db open:
// deleting a registry another process still writes would lose its writes.
// Owned by the main component; message thread.
class ResetLibraryFlows final
{
public:
    static constexpr const char* packageBusyConfirmText =
        "Finish or cancel the current package operation before resetting Library.";
    static constexpr const char* packageBusyResetText = "Package operation is still running.";
    static constexpr const char* otherInstanceText = "Close the other Tarvelo instances before resetting Library.";
    static constexpr const char* doneText =
        "Library reset: media.db, sets.db, uploads, watched folders, and cache cleared.";

    ResetLibraryFlows (ResetLibraryServices services, ResetLibraryCallbacks callbacks);
    ~ResetLibraryFlows();

    // The refusals, then "Reset Library?"; its "Reset Library" runs
    // resetLibrary.
    void confirmResetLibrary();
    // The reset itself (refused the same way). True when every step ran.
    bool resetLibrary();

    // Another live instance's session, or another process holding sets.db
    // or media.db (or their write-ahead logs).
    bool otherInstanceUsesLibrary() const;

private:
    // Shows the refusal and answers true when the reset may not run now.
    bool refuseNow (const char* packageBusyText);
    void showStatus (const juce::String& text);
    static void call (const std::function<void()>& callback);

    ResetLibraryServices services;
    ResetLibraryCallbacks host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ResetLibraryFlows)
    JUCE_DECLARE_NON_COPYABLE (ResetLibraryFlows)
};

// The Tools page's "Open Diagnostics Folder": creates `documents` plus
// "Tarvelo Diagnostics" and shows it in the file manager (xdg-open, no
// shell). Reports "Opened diagnostics folder: " + path, or why it could not.
// `documents` empty: the user's Documents folder.
void openDiagnosticsFolder (const std::function<void (const juce::String&)>& showStatus,
                            const juce::File& documents = {});

} // namespace tarvelo
