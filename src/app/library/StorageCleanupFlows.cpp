/*
 * Lists folders of imported media that nothing refers to any more, and deletes the ones the
 * operator confirms. Work alternates between two threads: the message thread takes a snapshot of
 * pads and Set files, a job on the worker reads the disk and judges the folders, and the result
 * returns through callAsync. A removal goes through this loop once for each folder it may delete,
 * with a fresh snapshot each time. Jobs and callbacks hold weak references to the flows object and
 * the view, so either may go away while work is under way.
 */
#include "app/library/StorageCleanupFlows.h"

#include "app/shell/MaintenanceViews.h"
#include "app/support/SerialJobThread.h"
#include "app/support/MessageBoxes.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "packages/PackageWorker.h"
#include "platform/AppDataPaths.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

// The state of one removal pass, shared by its jobs and callbacks. The worker's jobs only carry it
// along; its fields are read and changed on the message thread, so it needs no lock.
struct StorageCleanupFlows::Removal
{
    std::vector<juce::File> folders;
    // Advanced as a folder is taken, before it is checked, so a folder that is kept is not tried
    // again.
    size_t next = 0;
    int removed = 0;
    std::int64_t reclaimed = 0;
    ViewPointer view;
};

StorageCleanupFlows::StorageCleanupFlows (StorageCleanupServices servicesToUse, StorageCleanupCallbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks)), worker (std::make_unique<SerialJobThread> ("Tarvelo storage cleanup"))
{
}

// Defined here because SerialJobThread is only declared in the header, and the unique_ptr needs
// the complete type to delete it.
StorageCleanupFlows::~StorageCleanupFlows() = default;

void StorageCleanupFlows::showStatus (const juce::String& text)
{
    if (host.showStatusMessage)
        host.showStatusMessage (text);
}

juce::File StorageCleanupFlows::getImportedMediaFolder() const
{
    if (host.importedMediaFolder)
        return host.importedMediaFolder();
    return platform::appDataRoot().getChildFile ("imported-media");
}

bool StorageCleanupFlows::isIdle() const
{
    // Between two folders the worker can be idle while a result is still on its way to the message
    // thread; removalsRunning covers that gap.
    return removalsRunning == 0 && worker->idle();
}

bool StorageCleanupFlows::packageWorkBusy() const
{
    return services.packageWorker.isBusy() || services.importWorker.isBusy();
}

void StorageCleanupFlows::post (std::function<void()> job)
{
    worker->post (std::move (job));
}

StorageReferenceSources StorageCleanupFlows::takeReferenceSources()
{
    StorageReferenceSources sources;
    for (const auto& cart : services.setModel.carts)
        if (cart != nullptr && cart->filePath.isNotEmpty())
            sources.padPaths.push_back (cart->filePath);

    auto listing = services.setsRegistry.listAllChecked();
    // A partly read registry still contributes the entries it has, but the flag travels with them
    // so that the gaps are not taken for unused folders.
    sources.registryComplete = listing.complete;
    for (auto& entry : listing.entries)
        sources.setFiles.push_back (entry.file);
    return sources;
}

StorageReferences StorageCleanupFlows::collectReferences (const StorageReferenceSources& taken, MediaLibrary& library)
{
    // Each asset's file on disk, looked up here rather than on the message
    // thread: every lookup checks the disk. A library that closes meanwhile
    // (Reset Library, shutdown) leaves the answer unknown, not empty.
    auto sources = taken;
    const bool libraryWasOpen = library.isOpen();
    for (const auto& asset : library.getAssets())
    {
        const auto path = library.findExistingMediaFile (asset.id);
        if (path.isNotEmpty())
            sources.libraryPaths.push_back (path);
    }
    auto refs = collectStorageReferences (sources);
    // Checked after the walk, since a close at any point during it may have cut the asset list or
    // the look-ups short.
    if (libraryWasOpen && ! library.isOpen())
        refs.complete = false;
    return refs;
}

void StorageCleanupFlows::showStorageCleanupView()
{
    MaintenanceViewWindow window;
    window.title = "Storage Cleanup";
    window.resizable = true;
    window.centreOn = host.dialogParent ? host.dialogParent() : nullptr;
    window.attachShortcuts = host.attachDetachedWindowShortcuts;
    showMaintenanceView<StorageCleanupComponent> (
        std::make_unique<StorageCleanupComponent>(), window,
        [this] (StorageCleanupComponent& view) { refreshView (ViewPointer (&view)); },
        [this] (StorageCleanupComponent& view)
        {
            // The view's callbacks can fire after this object has gone, and this object's jobs can
            // finish after the view has closed, hence a guarded pointer for each.
            const juce::WeakReference<StorageCleanupFlows> safe (this);
            const ViewPointer shown (&view);
            view.onRefresh = [safe, shown]
            {
                if (auto* self = safe.get())
                    self->refreshView (shown);
            };
            view.onCleanUp = [safe, shown] (const std::vector<juce::File>& folders)
            {
                if (auto* self = safe.get())
                    self->confirmCleanup (folders, shown);
            };
        });
}

void StorageCleanupFlows::refreshView (ViewPointer view)
{
    if (view != nullptr)
        view->showBusy (StorageCleanupComponent::checkingText);
    // The Set model and the registry listing are read here on the message thread; the job works on
    // this copy, never on the live model.
    auto sources = takeReferenceSources();
    const auto root = getImportedMediaFolder();
    // collectReferences is static, so the job needs no live flows object. It does use the library
    // by reference, which must outlive the worker's jobs.
    post ([safe = juce::WeakReference<StorageCleanupFlows> (this), view, root, sources = std::move (sources),
           &library = services.mediaLibrary]
    {
        const auto refs = collectReferences (sources, library);
        juce::String refusal;
        // The listing still runs with incomplete references: refs carries its flag into the
        // candidate search, while the refusal text is kept for the status line.
        if (! refs.complete)
        {
            juce::Logger::writeToLog ("[storage-cleanup] references incomplete, nothing offered; unreadable="
                                      + juce::String (refs.unreadable.size())
                                      + (sources.registryComplete ? "" : " registry=unreadable"));
            for (const auto& path : refs.unreadable)
                juce::Logger::writeToLog ("[storage-cleanup] unreadable Set " + path.quoted());
            refusal = storageCleanupRefusalText (sources.registryComplete, refs.unreadable);
        }
        auto entries = collectStorageCleanupCandidates (root, refs);
        int counts[3] = { 0, 0, 0 };
        // Clamped so that a status outside the three slots is counted in the nearest one rather
        // than written past the array.
        for (const auto& e : entries)
            ++counts[juce::jlimit (0, 2, (int) e.status)];
        juce::Logger::writeToLog ("[storage-cleanup] listed folders=" + juce::String ((int) entries.size())
                                  + " safe=" + juce::String (counts[0]) + " kept=" + juce::String (counts[1])
                                  + " skipped=" + juce::String (counts[2]));
        // Mutable so that the entries can be moved on into the view instead of copied.
        juce::MessageManager::callAsync ([safe, view, entries = std::move (entries), refusal]() mutable
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            if (refusal.isNotEmpty())
                self->showStatus (refusal);
            if (view != nullptr)
                view->setEntries (std::move (entries));
        });
    });
}

void StorageCleanupFlows::confirmCleanup (std::vector<juce::File> folders, ViewPointer view)
{
    if (folders.empty())
        return;
    if (packageWorkBusy())
    {
        showStatus (busyText);
        return;
    }
    // Totalling walks each folder on disk, so it runs on the worker and the question is asked only
    // once the size is known.
    post ([safe = juce::WeakReference<StorageCleanupFlows> (this), view, folders]
    {
        std::int64_t bytes = 0;
        for (const auto& folder : folders)
            bytes += scanStorageFolder (folder).bytes;
        juce::MessageManager::callAsync ([safe, view, folders, bytes]
        {
            auto* self = safe.get();
            // The message boxes belong to someone else and are lent as a reference to their
            // pointer, so the pointer is looked at again at the moment of asking.
            if (self == nullptr || self->services.messageBoxes == nullptr)
                return;
            self->services.messageBoxes->ask (
                self->host.dialogParent ? self->host.dialogParent() : nullptr, CustomConfirmDialog::warning,
                "Confirm Storage Cleanup", storageCleanupConfirmText ((int) folders.size(), bytes),
                { { "Clean Up", {} }, { "Cancel", {} } },
                [safe, view, folders] (int chosen)
                {
                    // Buttons are numbered in the order given: 0 is Clean Up, and any other answer
                    // leaves the folders alone.
                    if (chosen != 0)
                        return;
                    if (auto* flows = safe.get())
                        flows->removeFolders (folders, view);
                });
        });
    });
}

void StorageCleanupFlows::removeFolders (std::vector<juce::File> folders, ViewPointer view)
{
    if (folders.empty())
        return;
    // Asked again although confirmCleanup did so, because a package job may have started while the
    // question was on screen.
    if (packageWorkBusy())
    {
        showStatus (busyText);
        return;
    }
    if (view != nullptr)
        view->showBusy ("Removing " + juce::String ((int) folders.size())
                        + (folders.size() == 1 ? " folder..." : " folders..."));
    auto removal = std::make_shared<Removal>();
    removal->folders = std::move (folders);
    removal->view = view;
    // Counted before the first step, since removeNext reaches finishRemoval, which counts down,
    // within this same call when every folder is kept.
    ++removalsRunning;
    removeNext (removal);
}

// Takes one folder and arranges for the next. A kept folder moves on at once by a direct call, an
// eligible one after its job's callback. With three folders of which the second is kept, the first
// job's callback takes the second, logs it, and posts the job for the third.
void StorageCleanupFlows::removeNext (std::shared_ptr<Removal> removal)
{
    if (removal->next >= removal->folders.size())
    {
        finishRemoval (removal);
        return;
    }
    const auto folder = removal->folders[removal->next++];
    const auto root = getImportedMediaFolder();
    // Only a folder the list may offer (a direct child of "imported-media"
    // or a key folder under "by-key", never "by-key" itself or a link); and
    // nothing while a package job may be filling a fresh key folder.
    const bool candidate = isStorageCleanupFolder (root, folder);
    if (! candidate || packageWorkBusy())
    {
        juce::Logger::writeToLog ("[storage-cleanup] kept " + folder.getFullPathName().quoted()
                                  + (candidate ? " (package operation running)" : " (not a cleanup folder)"));
        removeNext (removal);
        return;
    }

    auto sources = takeReferenceSources();
    post ([safe = juce::WeakReference<StorageCleanupFlows> (this), removal, folder, sources = std::move (sources),
           &library = services.mediaLibrary]
    {
        // The references as they are now: a Set saved since the list was
        // made may use this folder.
        const auto refs = collectReferences (sources, library);
        const auto entry = describeStorageFolder (folder, refs);
        bool removed = false;
        // Only this one verdict deletes; any other leaves the folder in place and logs the reason.
        if (entry.status == StorageCleanupEntry::safeToRemove)
            removed = deleteStorageFolder (folder);
        else
            juce::Logger::writeToLog ("[storage-cleanup] kept " + folder.getFullPathName().quoted() + " ("
                                      + entry.reason + ")");
        // The size comes from the description made before the deletion, as there is nothing left
        // to measure afterwards.
        const auto bytes = entry.totalBytes;
        juce::MessageManager::callAsync ([safe, removal, removed, bytes]
        {
            auto* self = safe.get();
            // With the flows object gone the pass ends here, and the folders not yet reached stay
            // on disk.
            if (self == nullptr)
                return;
            // A folder kept or not deleted changes neither figure. Of three requested with two
            // removed at 10 and 20 bytes, the pass ends with removed 2, reclaimed 30 and requested
            // 3.
            if (removed)
            {
                ++removal->removed;
                removal->reclaimed += bytes;
            }
            self->removeNext (removal);
        });
    });
}

void StorageCleanupFlows::finishRemoval (const std::shared_ptr<Removal>& removal)
{
    const int requested = (int) removal->folders.size();
    juce::Logger::writeToLog (storageCleanupLogLine (removal->removed, removal->reclaimed, requested));
    showStatus (storageCleanupStatusText (removal->removed, removal->reclaimed, requested));
    --removalsRunning;
    // The list is rebuilt from disk instead of edited, which also ends the busy display; a closed
    // view needs neither.
    if (removal->view != nullptr)
        refreshView (removal->view);
}

} // namespace tarvelo
