// MainComponent: what the settings window's Tools, About and Library pages
// reach, handed to the settings flows once the component is built.
#include "app/shell/MainComponent.h"

#include "app/settings/BackupExportFlows.h"
#include "app/shell/AppPaths.h"
#include "platform/AppDataPaths.h"

#include "settings/AppUpdateCheck.h"

namespace tarvelo
{

// Gathers in one object what the settings window's pages may call, then hands it over in the last
// line. The lambdas capture this and reach the members when a page calls, not while the hooks are
// being built.
void MainComponent::wireSettingsTools()
{
    // Copied into several hooks and flows below. It holds just the this pointer, so the copies
    // stay usable after this local is gone.
    const auto status = [this] (const juce::String& text) { showStatusMessage (text); };

    SettingsToolsHooks hooks;
    hooks.showStatusMessage = status;
    hooks.showSetHistoryView = [this] { windowChrome.showSetHistoryView(); };
    hooks.showRecentlyDeletedSetsView = [this] { setSession.files.showRecentlyDeletedSetsView(); };
    hooks.showStorageCleanupView = [this] { storageCleanup.showStorageCleanupView(); };
    hooks.showMissingMediaRepairView = [this] { missingMedia.showMissingMediaRepairView(); };
    // The journal is read again at each call, so the text includes faults logged since the hooks
    // were set.
    hooks.loudnessFaultSummary = [this] { return loudnessFaultSummaryText (runtime.loudnessJournal.readSummary()); };
    hooks.diagnosticsExport = std::make_unique<DiagnosticsExportFlows> (DiagnosticsExportFlows::Callbacks { status });

    hooks.folders = std::make_unique<LibraryFolderFlows> (
        LibraryFolderFlows::Services { settingsStore, appSettings, sampleCache, platform::appDataRoot() }, status);
    // Services and callbacks are filled by position, and several callbacks share the same
    // signature, so a reordered entry can compile and still call the wrong operation. The {}
    // entries are left empty. The meta reader's close and reopen form a pair, in that order.
    hooks.resetLibrary = std::make_unique<ResetLibraryFlows> (
        ResetLibraryServices { sampleCache, mediaLibrary, watchedFolders, setsRegistry, importGate, packageWorker,
                               messageBoxes, runtime.getPaths().instancesFolder() },
        ResetLibraryCallbacks { status,
                                [this] { return static_cast<juce::Component*> (this); },
                                [this] { preloadWorker.cancelAll(); },
                                {},
                                [this] { plannerFlows.closeMetaReader(); },
                                [this] { plannerFlows.reopenMetaReader(); },
                                [this] { setSession.switching.recordLastSetInProfile ({}); },
                                [this] { sidebarFlows.refreshSetsListAsync(); },
                                [this] { padStatus.refreshPadsFromModel(); },
                                status,
                                {} });
    hooks.cleanupOrphanUploads = [this] { cleanupOrphanUploads(); };
    hooks.uploadsFolder = [this] { return mediaLibrary.getUploadsDirectory(); };
    // The folder flows arrive as an argument because hooks is a local that is moved away at the
    // end: a reference to it captured here would dangle by the time a page calls.
    hooks.makeBackupAccess = [this] (LibraryFolderFlows& folders)
    {
        // The open Set's file is looked up at each use, and an empty juce::File stands for no open
        // Set file.
        auto access = makeBackupExportAccess (
            { setsRegistry, mediaLibrary, sampleCache, folders,
              [this] { return setSession.switching.isSetFileOpen() ? setSession.switching.getOpenSetFile() : juce::File(); },
              [this] (const juce::String& text) { showStatusMessage (text); },
              {},
              [this] (const juce::String& question, std::function<void (bool)> onAnswer)
              {
                  // chosen is the index of the button in the list: Delete is 0 and Cancel is 1.
                  // onAnswer gets true for 0 and false for every other number, so the two buttons
                  // must keep this order or Cancel would confirm the deletion.
                  messageBoxes->ask (this, CustomConfirmDialog::warning, "Delete Backup", question,
                                     { { "Delete", {} }, { "Cancel", {} } },
                                     [onAnswer] (int chosen) { onAnswer (chosen == 0); });
              },
              app::packageMediaFolder (platform::appDataRoot()) });
        // The backup operations are assigned on the finished access object, replacing whatever it
        // held for them. Each passes its completion on to the backup flows, which from then on
        // hold it and report the outcome.
        access.createBackup = [this] (const BackupBundlePackage::ExportOptions& options, const juce::String& name,
                                      const juce::File& folder, BackupExportAccess::Completion done)
        { backups.createBackup (options, name, folder, std::move (done)); };
        access.previewBackup = [this] (const juce::File& package, BackupExportAccess::Completion done)
        { backups.previewBackupPackage (package, std::move (done)); };
        access.importBackup = [this] (BackupExportAccess::Completion done)
        { backups.chooseBackupPackageForPreview (std::move (done)); };
        access.chooseFolder = [this] (const juce::String& title, const juce::File& start,
                                      std::function<void (const juce::File&)> onChosen)
        {
            // With chooseFolders set the dialog picks a folder, not a file. The chooser's result
            // goes to onChosen as it is, with no check here.
            platform::FileChoosers::Request request;
            request.title = title;
            request.initialLocation = start;
            request.chooseFolders = true;
            fileChoosers->choose (request, std::move (onChosen));
        };
        return access;
    };
    hooks.updateEndpoint = update::configuredEndpointBase();
    // This has to stay last: hooks is moved from here, so a hook assigned below would not reach
    // the settings window.
    settingsWindow.setToolsHooks (std::move (hooks));
}

void MainComponent::cleanupOrphanUploads()
{
    // With the library closed nothing is purged, and the status line shows the library's last
    // error as the reason.
    if (! mediaLibrary.isOpen())
    {
        showStatusMessage ("Media Library not open: " + mediaLibrary.getLastError());
        return;
    }
    const auto result = mediaLibrary.purgeOrphanedAssetDirectories();
    // The plural follows the count: 1 gives "1 orphan removed", while 0 gives "0 orphans removed"
    // and 3 gives "3 orphans removed". bytesFreed is what the purge gained, bytesAfter what the
    // uploads still take up.
    showStatusMessage ("Cleanup: " + juce::String (result.foldersRemoved) + " orphan"
                       + (result.foldersRemoved == 1 ? "" : "s") + " removed, "
                       + juce::File::descriptionOfSizeInBytes (result.bytesFreed) + " freed (uploads now "
                       + juce::File::descriptionOfSizeInBytes (result.bytesAfter) + ")");
}

} // namespace tarvelo
