#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <thread>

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
    // What the reset is doing while its file work runs off the message
    // thread (the status bar); the finish or failure goes to
    // showStatusMessage.
    std::function<void (const juce::String&)> showProgress;
    // After every reset that started, whether it went through or not.
    std::function<void (bool ok)> onFinished;
};

// Reset Library, behind the Library page's "Reset Library..." button: asks,
// then empties media.db, sets.db, the watched folders, the imported copies
// and the media cache, leaving the open Set, its file, the original audio,
// Set files, settings, backups and logs alone. It refuses, deleting nothing,
// while a package operation or an import runs, while another Tarvelo
// instance is running or another process has sets.db or media.db open
// (deleting a registry another process still writes would lose its writes),
// and while a reset is still running; from its start to its end it holds the
// import gate, so an import asked for meanwhile is refused with a message.
// The file work (the cache's files,
// media.db with the imported copies, sets.db) runs on a worker thread of its
// own, in the same order, with the cache detached, the planner's reader and
// the Sets registry closed meanwhile; everything else runs on the message
// thread. Owned by the main component; message thread. The destructor
// waits for a running worker.
class ResetLibraryFlows final
{
public:
    static constexpr const char* packageBusyConfirmText =
        "Finish or cancel the current package operation before resetting Library.";
    static constexpr const char* packageBusyResetText = "Package operation is still running.";
    static constexpr const char* otherInstanceText = "Close the other Tarvelo instances before resetting Library.";
    static constexpr const char* doneText =
        "Library reset: media.db, sets.db, uploads, watched folders, and cache cleared.";
    static constexpr const char* alreadyRunningText = "Reset Library is already running.";
    static constexpr const char* clearingCacheText = "Resetting Library: clearing the media cache...";
    static constexpr const char* resettingDatabasesText = "Resetting Library: clearing media.db, uploads and sets.db...";

    ResetLibraryFlows (ResetLibraryServices services, ResetLibraryCallbacks callbacks);
    ~ResetLibraryFlows();

    // The refusals, then "Reset Library?"; its "Reset Library" runs
    // resetLibrary.
    void confirmResetLibrary();
    // Starts the reset (refused the same way): true when it started. Its
    // end is shown in the status bar and reported through onFinished, on
    // the message thread.
    bool resetLibrary();
    bool isResetRunning() const noexcept { return worker.joinable(); }

    // Another live instance's session, or another process holding sets.db
    // or media.db (or their write-ahead logs).
    bool otherInstanceUsesLibrary() const;

private:
    // Shows the refusal and answers true when the reset may not run now.
    bool refuseNow (const char* packageBusyText);
    void showStatus (const juce::String& text);
    static void call (const std::function<void()>& callback);
    void showProgress (const juce::String& text);

    // What the worker did, handed back to the message thread.
    struct FileWork
    {
        juce::File cacheFolder, registryFile;
        bool mediaReset = false;
        juce::String mediaError;
        bool registryDeleted = false;
    };
    static void runFileWork (FileWork& work, MediaLibrary& library,
                             const std::function<void (const juce::String&)>& postProgress);
    void finishReset (const FileWork& work);
    void joinWorker();

    ResetLibraryServices services;
    ResetLibraryCallbacks host;
    std::thread worker;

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
