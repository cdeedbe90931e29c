#pragma once

#include "library/StorageCleanup.h"
#include "library/views/StorageCleanupComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo
{

class MediaLibrary;
class MessageBoxes;
class PackageWorker;
class SetModel;
class SerialJobThread;
class SetsRegistry;

// What storage cleanup works on, lent by the main component (or a test).
struct StorageCleanupServices
{
    SetModel& setModel;
    SetsRegistry& setsRegistry;
    MediaLibrary& mediaLibrary;
    // While either runs a job a fresh key folder may not be referenced yet.
    PackageWorker& packageWorker;
    PackageWorker& importWorker;
    std::unique_ptr<MessageBoxes>& messageBoxes;
};

struct StorageCleanupCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<juce::Component*()> dialogParent;
    std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
    // The "imported-media" folder; empty: the application-data folder's.
    std::function<juce::File()> importedMediaFolder;
};

// The "Storage Cleanup" window's owner: lists the folders of imported media
// with their verdicts and removes the ones the operator confirms. What is
// referenced comes from the open Set's pads, every registry Set (active and
// deleted, read from its file) and the media library; when any of that
// cannot be read nothing is offered. Folder walks, library file look-ups,
// Set file reads and deletions run on one worker thread, one job at a time,
// the window showing that it is busy meanwhile; the references
// are taken again just before each folder is deleted, and a folder that is
// referenced by then stays. Owned by the main component; message thread
// except the worker's jobs.
class StorageCleanupFlows final
{
public:
    static constexpr const char* busyText =
        "Finish or cancel the current package operation before cleaning up storage.";

    StorageCleanupFlows (StorageCleanupServices services, StorageCleanupCallbacks callbacks);
    ~StorageCleanupFlows();

    // Opens a new "Storage Cleanup" window and lists the candidates into it.
    void showStorageCleanupView();

    // The window's callbacks, for a view that may go away at any time.
    using ViewPointer = juce::Component::SafePointer<StorageCleanupComponent>;
    void refreshView (ViewPointer view);
    // Totals the folders, asks "Confirm Storage Cleanup", then removes.
    void confirmCleanup (std::vector<juce::File> folders, ViewPointer view);
    // Removes without asking (the confirmation's "Clean Up"); refused while
    // a package worker is busy.
    void removeFolders (std::vector<juce::File> folders, ViewPointer view);

    // The open Set's pads and the registry's Set files as they are now;
    // message thread. The library's files and the Set files' contents are
    // read by collectReferences on the worker.
    StorageReferenceSources takeReferenceSources();
    static StorageReferences collectReferences (const StorageReferenceSources& taken, MediaLibrary& library);
    juce::File getImportedMediaFolder() const;

    // No job queued or running and no removal under way.
    bool isIdle() const;

private:
    struct Removal;

    void post (std::function<void()> job);
    void removeNext (std::shared_ptr<Removal> removal);
    void finishRemoval (const std::shared_ptr<Removal>& removal);
    bool packageWorkBusy() const;
    void showStatus (const juce::String& text);

    StorageCleanupServices services;
    StorageCleanupCallbacks host;
    // The cleanup's file work, one job at a time.
    std::unique_ptr<SerialJobThread> worker;
    int removalsRunning = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StorageCleanupFlows)
    JUCE_DECLARE_NON_COPYABLE (StorageCleanupFlows)
};

} // namespace tarvelo
