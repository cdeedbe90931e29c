#include "app/library/ResetLibraryFlows.h"

#include "app/library/ImportGate.h"
#include "app/support/MessageBoxes.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "library/WatchedFolders.h"
#include "packages/PackageWorker.h"
#include "platform/AppDataPaths.h"
#include "platform/FolderLauncher.h"
#include "platform/OpenFileHolders.h"
#include "runtime/DiagnosticsBundle.h"
#include "runtime/InstanceIdentity.h"
#include "sets/SetsRegistry.h"

#include <system_error>

namespace tarvelo
{

namespace
{
juce::File companionOf (const juce::File& database, const char* suffix)
{
    return juce::File (database.getFullPathName() + suffix);
}
} // namespace

ResetLibraryFlows::ResetLibraryFlows (ResetLibraryServices servicesToUse, ResetLibraryCallbacks callbacks)
    : services (std::move (servicesToUse)), host (std::move (callbacks))
{
}

ResetLibraryFlows::~ResetLibraryFlows()
{
    // The worker's file work is bounded; its posted finish finds this gone.
    joinWorker();
}

void ResetLibraryFlows::showStatus (const juce::String& text)
{
    if (host.showStatusMessage)
        host.showStatusMessage (text);
}

void ResetLibraryFlows::call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

bool ResetLibraryFlows::otherInstanceUsesLibrary() const
{
    if (anyLivePeerSession (services.instancesFolder))
        return true;
    auto registry = services.setsRegistry.file();
    if (registry == juce::File())
        registry = platform::appDataRoot().getChildFile ("sets.db");
    std::vector<juce::File> files { registry, companionOf (registry, "-wal") };
    if (const auto media = services.mediaLibrary.getDatabaseFile(); media != juce::File())
    {
        files.push_back (media);
        files.push_back (companionOf (media, "-wal"));
    }
    return platform::findProcessHoldingFiles (files, false) != 0;
}

bool ResetLibraryFlows::refuseNow (const char* packageBusyText)
{
    if (isResetRunning())
    {
        showStatus (alreadyRunningText);
        return true;
    }
    if (services.packageWorker.isBusy())
    {
        showStatus (packageBusyText);
        return true;
    }
    if (services.messageBoxes != nullptr
        && services.importGate.denyImportIfBusy (ImportBusySource::resetLibrary, 0, *services.messageBoxes))
        return true;
    if (services.messageBoxes == nullptr && services.importGate.isBusy())
        return true;
    if (otherInstanceUsesLibrary())
    {
        showStatus (otherInstanceText);
        return true;
    }
    return false;
}

void ResetLibraryFlows::confirmResetLibrary()
{
    if (refuseNow (packageBusyConfirmText) || services.messageBoxes == nullptr)
        return;
    services.messageBoxes->ask (
        host.dialogParent ? host.dialogParent() : nullptr, CustomConfirmDialog::warning, "Reset Library?",
        "Clear media.db, sets.db, watched folders, Tarvelo uploaded copies, and optimisation cache.\n\n"
        "Original audio files and .tarvelo Set files will not be deleted. The open Set stays loaded, but "
        "Library-backed cues may need to be re-imported.",
        { { "Reset Library", {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<ResetLibraryFlows> (this)] (int chosen)
        {
            if (chosen != 0)
                return;
            if (auto* flows = safe.get())
                flows->resetLibrary();
        });
}

bool ResetLibraryFlows::resetLibrary()
{
    // 1. Nothing is touched while anything else may be using the library.
    if (refuseNow (packageBusyResetText))
        return false;

    // 2. Work begun before the reset is stale from here on, and no import
    //    starts until it has ended (finishReset lets them in again).
    services.importGate.advanceGeneration();
    services.importGate.holdForLibraryReset (true);
    call (host.cancelPreloads);
    call (host.clearMediaLookups);

    // 3, first half: buffers retired and the disk writer stopped with the
    // folder detached, so that nothing writes into the cache while its files
    // go on the worker.
    auto work = std::make_shared<FileWork>();
    auto& cache = services.sampleCache;
    cache.clear();
    work->cacheFolder = cache.getCacheDirectory();
    cache.setCacheDirectory ({});

    // 4 and 6, first half: the planner's reader lets go of media.db and the
    // registry closes sets.db before their files go.
    call (host.closePlannerMetaReader);
    work->registryFile = services.setsRegistry.file();
    if (work->registryFile == juce::File())
        work->registryFile = platform::appDataRoot().getChildFile ("sets.db");
    services.setsRegistry.close();

    showProgress (clearingCacheText);
    const juce::WeakReference<ResetLibraryFlows> safe (this);
    auto& library = services.mediaLibrary;
    try
    {
        worker = std::thread ([work, safe, &library]
        {
        const auto post = [safe] (const juce::String& text)
        {
            juce::MessageManager::callAsync ([safe, text]
            {
                if (auto* flows = safe.get())
                    flows->showProgress (text);
            });
        };
        runFileWork (*work, library, post);
        juce::MessageManager::callAsync ([safe, work]
        {
            if (auto* flows = safe.get())
                flows->finishReset (*work);
        });
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the same work, here.
        runFileWork (*work, library, [this] (const juce::String& text) { showProgress (text); });
        finishReset (*work);
    }
    return true;
}

void ResetLibraryFlows::runFileWork (FileWork& work, MediaLibrary& library,
                                     const std::function<void (const juce::String&)>& postProgress)
{
    // 3. Only the cache's own files go: anything else an operator put in
    // the folder stays.
    if (work.cacheFolder != juce::File())
        clearMediaCacheFolder (work.cacheFolder);

    // 4. The media library: media.db and the imported copies, then an empty
    // library opened in their place.
    postProgress (resettingDatabasesText);
    const auto reset = library.resetLibrary();
    work.mediaReset = reset.ok;
    work.mediaError = reset.error;
    if (! reset.ok)
        return;

    // 6. The Sets registry's files (it was closed on the message thread).
    for (const auto* suffix : { "-wal", "-shm", "-journal" })
        companionOf (work.registryFile, suffix).deleteFile();
    work.registryFile.deleteFile();
    work.registryDeleted = ! work.registryFile.exists();
}

void ResetLibraryFlows::finishReset (const FileWork& work)
{
    joinWorker();
    services.importGate.holdForLibraryReset (false);

    // 3, second half: the folder attached again (its sub-folders made, the
    // writer restarted).
    if (work.cacheFolder != juce::File())
        services.sampleCache.setCacheDirectory (work.cacheFolder);
    call (host.reopenPlannerMetaReader);

    const auto finished = [this] (bool ok)
    {
        if (host.onFinished)
            host.onFinished (ok);
    };
    auto& registry = services.setsRegistry;
    if (! work.mediaReset)
    {
        // Nothing of sets.db was touched: the registry opens as it was.
        registry.open (work.registryFile);
        showStatus ("Reset Library failed: " + work.mediaError);
        call (host.refreshPads);
        finished (false);
        return;
    }

    // 5. The watched folders read the new, empty database.
    services.watchedFolders.setDatabase (&services.mediaLibrary);

    // 6, second half.
    if (! work.registryDeleted || ! registry.open (work.registryFile))
    {
        const auto why = ! work.registryDeleted ? "Could not delete " + work.registryFile.getFullPathName()
                                                : registry.lastError();
        showStatus ("Media Library reset, but sets.db reset failed: " + why);
        call (host.refreshPads);
        finished (false);
        return;
    }

    // 7.
    call (host.forgetLastSetInProfile);
    call (host.refreshSetsList);
    call (host.refreshPads);
    showStatus (doneText);
    finished (true);
}

void ResetLibraryFlows::showProgress (const juce::String& text)
{
    if (host.showProgress)
        host.showProgress (text);
}

void ResetLibraryFlows::joinWorker()
{
    if (worker.joinable())
        worker.join();
}

//==============================================================================
void openDiagnosticsFolder (const std::function<void (const juce::String&)>& showStatus, const juce::File& documents)
{
    const auto folder = defaultDiagnosticsExportFolder (documents);
    const auto show = [&] (const juce::String& text)
    {
        if (showStatus)
            showStatus (text);
    };
    if (! folder.createDirectory() || ! folder.isDirectory())
    {
        show ("Could not create diagnostics folder: " + folder.getFullPathName());
        return;
    }
    if (! platform::revealFolderInFileManager (folder))
    {
        show ("Could not open diagnostics folder: " + folder.getFullPathName());
        return;
    }
    show ("Opened diagnostics folder: " + folder.getFullPathName());
}

} // namespace tarvelo
