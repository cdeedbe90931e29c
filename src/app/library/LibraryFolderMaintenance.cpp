/*
 * Refreshes and removes folders of the media library without taking away assets that are still in
 * use. A refresh imports through the ImportGate and then offers to remove assets whose source file
 * is gone. That removal and the removal of a whole folder both go through findAssetsInUse, which
 * gathers facts on the message thread, reads the Set files on a reader thread and answers on the
 * message thread again. Dialogs, jobs and posted calls hold this object by weak reference, so an
 * answer that arrives after its destruction does nothing.
 */
#include "app/library/LibraryFolderMaintenance.h"

#include "app/support/MessageBoxes.h"
#include "app/support/SerialJobThread.h"
#include "library/MediaLibrary.h"
#include "library/StorageCleanup.h"
#include "library/WatchedFolders.h"
#include "model/SetModel.h"
#include "platform/PathText.h"
#include "settings/AppSettingsStore.h"
#include "sets/SetsRegistry.h"

#include <set>

namespace tarvelo
{

LibraryFolderMaintenance::LibraryFolderMaintenance (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

LibraryFolderMaintenance::~LibraryFolderMaintenance()
{
    // Reset in the destructor body so that the reader goes before the other members, whatever
    // their order of declaration.
    setFileReader.reset();
}

void LibraryFolderMaintenance::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

juce::Component* LibraryFolderMaintenance::dialogParent() const
{
    return callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
}

// On false the reason is already in the status line, so callers just return.
bool LibraryFolderMaintenance::requireOpenLibrary()
{
    if (services.library.isOpen())
        return true;
    status ("Media Library not open: " + services.library.getLastError());
    return false;
}

//==============================================================================
void LibraryFolderMaintenance::findAssetsInUse (const juce::StringArray& assetIds,
                                                std::function<void (const AssetsInUse&)> onChecked)
{
    // What the message thread owns is taken here: the open Set's pads, the
    // library's records and the Sets list. The Set files are read on the
    // reader thread.
    struct Candidate
    {
        juce::String id;
        // The asset's variant paths, needed because a Set may refer to a file by path. They are
        // read from the library here and compared with the Set files on the reader thread.
        juce::StringArray paths;
        // The verdict from what the message thread can see. The reader thread can add a use but
        // does not clear one.
        bool inUse = false;
    };
    // Pads are collected by id and by path, since a pad can carry a file path without an asset id.
    // Paths are normalised on both sides of the comparison, so that two spellings of one path can
    // meet.
    std::set<juce::String> openSetIds, openSetPaths;
    for (const auto& cart : services.model.carts)
        if (cart != nullptr)
        {
            if (cart->mediaAssetId.isNotEmpty())
                openSetIds.insert (cart->mediaAssetId);
            if (cart->filePath.isNotEmpty())
                openSetPaths.insert (normaliseStoragePath (cart->filePath));
        }
    std::vector<Candidate> candidates;
    for (const auto& id : assetIds)
    {
        Candidate c;
        c.id = id;
        services.library.getVariantPaths (id, c.paths);
        // One use is enough: a pad of the open Set, the deck queue or a Set recorded in the
        // library. The loop below adds pads that match just by path.
        c.inUse = openSetIds.count (id) > 0 || services.library.isAssetInDeckQueue (id)
                  || ! services.library.getSetsUsingAsset (id).empty();
        for (const auto& path : c.paths)
            c.inUse = c.inUse || openSetPaths.count (normaliseStoragePath (path)) > 0;
        candidates.push_back (std::move (c));
    }
    // The listing tells whether it is complete. An incomplete one could hide a Set that uses an
    // asset, so its flag travels to the reader and into the refusal.
    auto listing = services.setsRegistry.listAllChecked();
    std::vector<juce::File> setFiles;
    for (const auto& entry : listing.entries)
        setFiles.push_back (entry.file);

    // Created at the first check and kept, so later checks queue on the same thread.
    if (setFileReader == nullptr)
        setFileReader = std::make_unique<SerialJobThread> ("Tarvelo Set usage check");
    // The candidates and files are moved into the job, which then shares no data with the message
    // thread. The weak reference is just carried along here and asked once back on the message
    // thread. The lambda is mutable so that onChecked can be moved on.
    setFileReader->post (
        [safe = juce::WeakReference<LibraryFolderMaintenance> (this), candidates = std::move (candidates),
         setFiles = std::move (setFiles), listed = listing.complete, onChecked = std::move (onChecked)]() mutable
        {
            const auto sets = readSetFileMediaUse (setFiles);
            AssetsInUse result;
            // A non-empty refusal stops the whole removal, not just some assets: a Set file that
            // could not be read might use any of them.
            result.refusal = formatRemovalRefusal (listed, sets.unreadable);
            for (const auto& c : candidates)
                if (c.inUse || sets.uses (c.id, c.paths))
                    result.ids.add (c.id);
            if (! listed)
                juce::Logger::writeToLog ("[library.remove] refused reason=sets-list-unreadable");
            for (const auto& path : sets.unreadable)
                juce::Logger::writeToLog ("[library.remove] refused reason=set-unreadable path=" + path.quoted());
            juce::MessageManager::callAsync (
                [safe, result = std::move (result), onChecked = std::move (onChecked)]
                {
                    if (safe.get() != nullptr && onChecked)
                        onChecked (result);
                });
        });
}

void LibraryFolderMaintenance::refreshFolderInMediaLibrary (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    // A relative or empty path becomes the empty File, so it ends in the same message as a folder
    // that has vanished.
    const juce::File folder (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (folder == juce::File() || ! folder.isDirectory())
    {
        status ("Folder no longer exists: " + path);
        return;
    }
    auto& gate = services.gate;
    // Must come before beginRun, which would replace the flag and gate of an import still running.
    if (gate.denyImportIfBusy (ImportBusySource::addFolder, 1, *services.messageBoxes))
        return;
    gate.beginRun();
    // Fetched after beginRun, so that the job and its completion hold the flag and gate of this
    // run.
    const auto cancel = gate.getCancelFlag();
    const auto delivery = gate.getDelivery();
    // Written by the job, read by its completion, which the worker posts
    // after the job has ended.
    auto counts = std::make_shared<MediaLibrary::FolderImportCounts>();
    // The badge opens before the job starts because startRunJob closes it again when the worker
    // does not start; the end of this method then adds just the status text.
    services.badge.begin ("Refreshing " + folder.getFileName());
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);
    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    auto& library = services.library;
    const bool started = gate.startRunJob (
        services.badge, "Importing new files...",
        [safeBadge] (const juce::String& text)
        {
            if (auto* badge = safeBadge.getComponent())
            {
                badge->detail = text;
                badge->repaint();
            }
        },
        // The cancel reaches into the copy and the measuring of the file
        // being imported, not only the gaps between files.
        [&library, folder, cancel, counts] { *counts = library.importFolder (folder, [cancel] { return cancel->load(); }); },
        [safe = juce::WeakReference<LibraryFolderMaintenance> (this), path, folder, counts, delivery]
        {
            // Both tests come before any member is used. When abandon() returns false, the badge,
            // the status and the missing-files question are all left alone.
            auto* self = safe.get();
            if (self == nullptr || ! delivery->abandon())
                return;
            ImportGate::hideImportCancelChip (self->services.badge);
            self->services.badge.finish();

            const int a = counts->added;
            if (counts->cancelled)
            {
                // Stopped: what was committed before the Cancel stays; no
                // missing-file question follows an operation called off.
                juce::Logger::writeToLog ("[library.refresh] cancelled folder=" + path.quoted() + " added="
                                          + juce::String (a));
                self->status (formatFolderRefreshText (folder.getFileName(), a, true));
                return;
            }

            std::vector<MissingSourceAsset> missing;
            // The folder must match as an exact string, so assets recorded under a subfolder are
            // not looked at. An asset without a source path cannot be judged missing and is
            // skipped.
            for (const auto& asset : self->services.library.getAssets())
                if (asset.parentFolderPath == path && asset.originalSourcePath.isNotEmpty()
                    && ! juce::File (asset.originalSourcePath).existsAsFile())
                    missing.push_back ({ asset.id, asset.title });
            const auto t = formatFolderRefreshText (folder.getFileName(), a, false);
            if (missing.empty())
            {
                self->status (t + " (duplicates skipped, none missing)");
                return;
            }
            self->status (t + ", " + juce::String ((int) missing.size()) + " missing on disk");
            std::vector<CustomConfirmDialog::Button> buttons;
            // The order matters: the choice handed back is the button's index, and
            // onMissingFilesChoice reads 0 as remove with the copies, 1 as remove but keep them,
            // and 2 as cancel.
            buttons.push_back ({ "Remove + delete copies", {} });
            buttons.push_back ({ "Remove (keep copies)", {} });
            buttons.push_back ({ "Cancel", {} });
            // The list is captured by copy because the answer comes after this completion has
            // returned.
            self->services.messageBoxes->ask (self->dialogParent(), CustomConfirmDialog::warning, "Missing files detected",
                                              formatMissingFilesDialogText (missing), std::move (buttons),
                                              [safe, missing] (int choice)
                                              {
                                                  if (auto* s = safe.get())
                                                      s->onMissingFilesChoice (choice, missing);
                                              });
        });
    if (! started)
        status (folder.getFileName() + ": import worker could not start.");
}

void LibraryFolderMaintenance::onMissingFilesChoice (int choice, const std::vector<MissingSourceAsset>& missing)
{
    // Cancel gives 2. That and any other value than the two remove buttons leaves the library
    // unchanged.
    if (choice != 0 && choice != 1)
        return;
    juce::StringArray ids;
    for (const auto& m : missing)
        ids.add (m.assetId);
    // Use is checked after the answer and not before the question, so that pads or Sets changed
    // while the dialog was open are taken into account.
    findAssetsInUse (ids, [safe = juce::WeakReference<LibraryFolderMaintenance> (this), choice, missing] (const AssetsInUse& inUse)
    {
        if (auto* self = safe.get())
            self->removeMissingSourceAssets (choice, missing, inUse);
    });
}

void LibraryFolderMaintenance::removeMissingSourceAssets (int choice, const std::vector<MissingSourceAsset>& missing,
                                                          const AssetsInUse& inUse)
{
    // Tested before the first deletion, so a refusal leaves the list of assets whole.
    if (inUse.refusal.isNotEmpty())
    {
        status (inUse.refusal);
        return;
    }
    int removed = 0;
    for (const auto& m : missing)
        if (! inUse.ids.contains (m.assetId) && services.library.deleteAsset (m.assetId, choice == 0))
            ++removed;
    // With five missing assets, two of them in use, and choice 0, three successful deletions give
    // "Cleaned up 3 missing-source assets (copies deleted), 2 kept (in use)".
    juce::String text;
    text << "Cleaned up " << removed << " missing-source asset" << (removed == 1 ? "" : "s")
         << (choice == 0 ? " (copies deleted)" : " (copies kept on disk)");
    if (! inUse.ids.isEmpty())
        text << ", " << inUse.ids.size() << " kept (in use)";
    status (text);
}

void LibraryFolderMaintenance::refreshWatchedFolder (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    const auto& folders = services.watchedFolders.getFolders();
    int index = -1;
    // Compares full path names as exact strings. Without a match the index stays -1, and neither
    // the rescan nor the import takes place.
    for (int i = 0; i < (int) folders.size(); ++i)
        if (folders[(size_t) i].folder.getFullPathName() == path)
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        status ("Unknown watched folder: " + path);
        return;
    }
    // Copied before the rescan, so that the import below does not depend on what rescanFolder does
    // to the list behind the reference.
    const bool recursive = folders[(size_t) index].recursive;
    services.watchedFolders.rescanFolder (index);
    const juce::File folder (path);
    if (folder.isDirectory())
    {
        if (callbacks.importWatchedFolder)
            callbacks.importWatchedFolder (folder, recursive);
    }
    else
        status ("Watched folder unavailable: " + path);
}

void LibraryFolderMaintenance::removeFolderFromMediaLibrary (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    int n = 0;
    // This count is for the question alone. An empty path is a valid argument: it selects the
    // assets without a parent folder, which the dialog calls "Standalone".
    for (const auto& asset : services.library.getAssets())
        if (asset.parentFolderPath == path)
            ++n;
    if (n == 0)
    {
        status ("Folder is already empty: " + path);
        return;
    }
    const auto name = path.isNotEmpty() ? platform::lastPathPart (path) : juce::String ("Standalone");
    // Read once, before the question, and carried through to the removal. What the operator
    // confirmed is then what happens, even if the setting changes while the dialog is open.
    const bool deleteCopies = services.settings.getBool (deleteOnRemoveKey, false);
    std::vector<CustomConfirmDialog::Button> buttons;
    buttons.push_back ({ "Remove", {} });
    buttons.push_back ({ "Cancel", {} });
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::warning, "Remove folder from library?",
        formatRemoveFolderMessage (name, n, deleteCopies), std::move (buttons),
        [safe = juce::WeakReference<LibraryFolderMaintenance> (this), path, name, deleteCopies] (int choice)
        {
            auto* self = safe.get();
            if (self == nullptr || choice != 0)
                return;
            // Collected anew, since the folder's assets may have changed while the dialog was
            // open. The number removed can therefore differ from the number asked about.
            juce::StringArray ids;
            for (const auto& asset : self->services.library.getAssets())
                if (asset.parentFolderPath == path)
                    ids.add (asset.id);
            // The ids are captured as well as passed on, so the removal can tell the checked
            // assets from those that appear while the Set files are read.
            self->findAssetsInUse (ids, [safe, path, name, deleteCopies, ids] (const AssetsInUse& inUse)
            {
                if (auto* s = safe.get())
                    s->removeCheckedFolderAssets (path, name, deleteCopies, ids, inUse);
            });
        });
}

void LibraryFolderMaintenance::removeCheckedFolderAssets (const juce::String& path, const juce::String& name,
                                                          bool deleteCopies, const juce::StringArray& checkedIds,
                                                          const AssetsInUse& inUse)
{
    if (inUse.refusal.isNotEmpty())
    {
        status (inUse.refusal);
        return;
    }
    auto& library = services.library;
    // Listed a third time, because the check ran on another thread in between. StringArray
    // compares element by element in order, so the same ids in another order also take the
    // one-by-one path.
    juce::StringArray nowInFolder;
    for (const auto& asset : library.getAssets())
        if (asset.parentFolderPath == path)
            nowInFolder.add (asset.id);
    int k = 0, failed = 0;
    juce::String failure;
    // The whole folder in one transaction when it still holds exactly the
    // checked assets and none is in use; else only the checked ones that
    // are free (an asset added since was never checked).
    if (inUse.ids.isEmpty() && nowInFolder == checkedIds)
    {
        const auto removal = library.removeAssetsUnderFolder (path, deleteCopies);
        k = removal.removed;
        failed = removal.notRemoved;
        if (failed > 0)
            failure = library.getLastError();
    }
    else
        for (const auto& id : checkedIds)
        {
            // An asset in use is passed over here and appears as "kept" in the text, not as a
            // failure.
            if (inUse.ids.contains (id))
                continue;
            if (library.deleteAsset (id, deleteCopies))
                ++k;
            else if (library.findAssetById (id).has_value())
            {
                ++failed;
                // Overwritten at each failure, so the text and the log give the last error
                // together with the count of all failures.
                failure = library.getLastError();
            }
        }
    // Of five checked assets in folder "Jingles", one in use and one failing, with copies kept,
    // this gives: Removed 3 assets from "Jingles" (copies kept), 1 kept (in use), 1 could not be
    // removed, followed by the library's error if it has one.
    juce::String text;
    text << "Removed " << k << " asset" << (k == 1 ? "" : "s") << " from \"" << name << "\""
         << (deleteCopies ? " (copies deleted)" : " (copies kept)");
    if (! inUse.ids.isEmpty())
        text << ", " << inUse.ids.size() << " kept (in use)";
    if (failed > 0)
    {
        text << ", " << failed << " could not be removed";
        if (failure.isNotEmpty())
            text << ": " << failure;
        juce::Logger::writeToLog ("[library.folder] removal of " + path.quoted() + " left " + juce::String (failed)
                                  + " asset(s): " + failure);
    }
    status (text);
}

} // namespace tarvelo
