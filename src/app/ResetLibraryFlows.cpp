/*
 * Empties the media cache, the media library and the Sets registry in a fixed order, and
 * separately creates and shows the diagnostics folder. The confirmation step tests the refusals
 * before asking, and the reset tests them again, because a package operation, an import or another
 * instance may have started while the question was open. There is no rollback: a database failure
 * ends the run with the earlier steps already done. Host callbacks go through small helpers that
 * skip empty ones.
 */
#include "app/ResetLibraryFlows.h"

#include "app/ImportGate.h"
#include "app/support/MessageBoxes.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "library/WatchedFolders.h"
#include "packages/PackageWorker.h"
#include "platform/AppDataPaths.h"
#include "platform/FolderLauncher.h"
#include "platform/OpenFileHolders.h"
#include "runtime/InstanceIdentity.h"
#include "sets/SetsRegistry.h"

namespace tarvelo
{

namespace
{
// The suffix goes after the whole file name, extension included, as SQLite names its side files:
// "sets.db" with "-wal" gives "sets.db-wal".
juce::File companionOf (const juce::File& database, const char* suffix)
{
    return juce::File (database.getFullPathName() + suffix);
}
} // namespace

ResetLibraryFlows::ResetLibraryFlows (ResetLibraryServices servicesToUse, ResetLibraryCallbacks callbacks)
    : services (std::move (servicesToUse)), host (std::move (callbacks))
{
}

ResetLibraryFlows::~ResetLibraryFlows() = default;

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
    // A live peer session is enough for a yes. The file search below also finds a process that
    // holds the databases without such a session.
    if (anyLivePeerSession (services.instancesFolder))
        return true;
    // A registry that reports no file is looked for at its default place. resetLibrary uses the
    // same fallback, so the file checked here is the file deleted there.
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

// The first reason that holds wins: package operation, then import, then other users of the
// library. The caller passes the package text because the confirmation and the reset word it
// differently.
bool ResetLibraryFlows::refuseNow (const char* packageBusyText)
{
    if (services.packageWorker.isBusy())
    {
        showStatus (packageBusyText);
        return true;
    }
    if (services.messageBoxes != nullptr
        && services.importGate.denyImportIfBusy (ImportBusySource::resetLibrary, 0, *services.messageBoxes))
        return true;
    // Without message boxes a running import still refuses the reset, but no text is shown.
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
            // The answer is the button's index: 0 is "Reset Library", 1 is "Cancel". Any value but
            // 0 leaves everything as it is.
            if (chosen != 0)
                return;
            // The answer may arrive after this object is gone; the weak reference is then null and
            // nothing runs.
            if (auto* flows = safe.get())
                flows->resetLibrary();
        });
}

bool ResetLibraryFlows::resetLibrary()
{
    // 1. Nothing is touched while anything else may be using the library.
    if (refuseNow (packageBusyResetText))
        return false;

    // 2. Work begun before the reset is stale from here on.
    services.importGate.advanceGeneration();
    call (host.cancelPreloads);
    call (host.clearMediaLookups);

    // 3. The media cache: buffers retired, the disk writer stopped with the
    // folder detached, then the folder attached again and its cache files
    // removed. Only the cache's own files go: anything else an operator put
    // in the folder stays.
    auto& cache = services.sampleCache;
    cache.clear();
    // The folder is noted before the detach, which replaces it with an empty one. If there was
    // none to begin with, the cache stays detached and no files are removed.
    const auto cacheFolder = cache.getCacheDirectory();
    cache.setCacheDirectory ({});
    if (cacheFolder != juce::File())
    {
        cache.setCacheDirectory (cacheFolder);
        cache.clearCacheDirectory();
    }

    // 4. The media library, with the planner's reader off the old file.
    call (host.closePlannerMetaReader);
    const auto reset = services.mediaLibrary.resetLibrary();
    // Reopened before the result is looked at, so the planner gets its reader back after a failed
    // reset too.
    call (host.reopenPlannerMetaReader);
    if (! reset.ok)
    {
        showStatus ("Reset Library failed: " + reset.error);
        // The cache and the look-ups are already emptied at this point, so the pads are refreshed
        // on failure as well.
        call (host.refreshPads);
        return false;
    }

    // 5. The watched folders read the new, empty database.
    services.watchedFolders.setDatabase (&services.mediaLibrary);

    // 6. The Sets registry.
    auto& registry = services.setsRegistry;
    // The path is copied before the close, since the deletions and the reopening below both need
    // it.
    auto registryFile = registry.file();
    if (registryFile == juce::File())
        registryFile = platform::appDataRoot().getChildFile ("sets.db");
    registry.close();
    // The side files go along with the database: SQLite could otherwise take a leftover journal or
    // log as belonging to the new sets.db.
    for (const auto* suffix : { "-wal", "-shm", "-journal" })
        companionOf (registryFile, suffix).deleteFile();
    registryFile.deleteFile();
    // Success is judged by whether the file is gone, not by deleteFile's answer. The registry is
    // opened only then, so it never reopens an old file that could not be deleted.
    if (registryFile.exists() || ! registry.open (registryFile))
    {
        const auto why = registryFile.exists() ? "Could not delete " + registryFile.getFullPathName()
                                               : registry.lastError();
        showStatus ("Media Library reset, but sets.db reset failed: " + why);
        call (host.refreshPads);
        return false;
    }

    // 7.
    call (host.forgetLastSetInProfile);
    // Refreshed only after the registry is open again on its new file.
    call (host.refreshSetsList);
    call (host.refreshPads);
    showStatus (doneText);
    return true;
}

//==============================================================================
void openDiagnosticsFolder (const std::function<void (const juce::String&)>& showStatus, const juce::File& documents)
{
    const auto base = documents != juce::File() ? documents
                                                : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto folder = base.getChildFile ("Tarvelo Diagnostics");
    const auto show = [&] (const juce::String& text)
    {
        if (showStatus)
            showStatus (text);
    };
    // A folder that already exists passes, because createDirectory also succeeds on one.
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
