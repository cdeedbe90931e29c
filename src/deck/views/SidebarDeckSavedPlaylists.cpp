/*
 * Runs the saved-playlist menu and what hangs on it: load, append, save, delete, import and
 * export. Questions, name prompts and file choosers answer later through callbacks that hold a
 * weak reference, so each checks that this object still exists, and the store is looked up again
 * where it is used. Parsing and export writing happen on worker threads, which work on captured
 * data and post their result back to the message thread. Saves and exports first run without
 * overwriting; a clash leads to a question, and a yes repeats the step with overwrite on.
 */
#include "deck/views/SidebarDeckSavedPlaylists.h"

#include "deck/views/SidebarDeckComponent.h"

#include "deck/PlaylistFileWriter.h"
#include "platform/DetachedThreads.h"
#include "platform/PathText.h"

#include <algorithm>
#include <system_error>

namespace tarvelo
{

namespace
{
using SafeSavedPlaylists = juce::WeakReference<SidebarDeckSavedPlaylists>;

// Limits the lines listed in the import question; entries beyond it are only counted.
constexpr int maxListedUnresolvedEntries = 12;
// Limits the row numbers listed in an export error in the same way.
constexpr int maxListedMissingExportRows = 12;

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

// Cancels a running export and waits for it before the members it was started from are destroyed.
SidebarDeckSavedPlaylists::~SidebarDeckSavedPlaylists()
{
    stopExportWorker();
}

//==============================================================================
void SidebarDeckSavedPlaylists::postStatus (const juce::String& text)
{
    if (deck.onStatusMessage)
        deck.onStatusMessage (text);
}

// Asks through the deck's hook when one is set and through the standard dialog otherwise. The
// answer is the index of the pressed button, so callers put the confirming button first and act
// only on 0. The answer may come after the caller has returned, so a callback must own what it
// needs.
void SidebarDeckSavedPlaylists::askConfirm (int icon, const juce::String& title, const juce::String& message,
                                       std::vector<CustomConfirmDialog::Button> buttons,
                                       std::function<void (int)> onResult)
{
    if (deck.showConfirm)
        deck.showConfirm (&deck, icon, title, message, std::move (buttons), std::move (onResult));
    else
        showConfirmDialog (&deck, icon, title, message, std::move (buttons), std::move (onResult));
}

// The text prompt's counterpart to askConfirm, with the same choice between hook and standard
// dialog. The validator judges the text, and callers treat an empty final text as no answer.
void SidebarDeckSavedPlaylists::askName (const juce::String& title, const juce::String& confirmLabel,
                                    const juce::String& initialText, LibraryFolderNameDialog::Validator validator,
                                    std::function<void (juce::String)> onFinished, const juce::String& fieldLabel,
                                    const juce::String& hint)
{
    if (deck.showNamePrompt)
        deck.showNamePrompt (&deck, title, confirmLabel, initialText, std::move (validator), std::move (onFinished),
                        fieldLabel, hint);
    else
        showTextPromptDialog (&deck, title, confirmLabel, initialText, std::move (validator), std::move (onFinished),
                              fieldLabel, hint);
}

//==============================================================================
juce::PopupMenu SidebarDeckSavedPlaylists::buildMenu (const deck::SavedPlaylistInventory& inventory,
                                                               std::vector<Action>& actions) const
{
    // The list is rebuilt together with the menu, so its ids match this menu and no earlier one.
    actions.clear();
    const bool haveStore = deck.getQueueStore() != nullptr;
    std::array<juce::PopupMenu, 5> submenus; // load, append, edit, export, delete
    if (inventory.playlists.empty())
    {
        // Each submenu gets one disabled line, so that it tells why it has nothing to offer.
        for (auto& submenu : submenus)
            submenu.addItem (juce::PopupMenu::Item (inventory.ok ? "No saved playlists" : "Unavailable")
                                 .setEnabled (false));
    }
    else
    {
        for (size_t k = 0; k < inventory.playlists.size(); ++k)
        {
            const auto& playlist = inventory.playlists[k];
            // Each playlist takes a block of five ids, one for each submenu. For the third
            // playlist (k = 2), Edit (kind 2) gets firstPlaylistItem + 12. The ids of the fixed
            // items must stay outside these blocks.
            const int base = firstPlaylistItem + 5 * (int) k;
            const auto text = playlist.displayName + " (" + juce::String (playlist.itemCount) + ")";
            for (int kind = 0; kind < 5; ++kind)
            {
                submenus[(size_t) kind].addItem (base + kind, text);
                // The playlist's id and name are stored with the menu id, so a choice still means
                // the same playlist if the saved list changes while the menu is open.
                actions.push_back ({ kind, playlist.id, playlist.displayName, base + kind });
            }
        }
    }

    juce::PopupMenu menu;
    // Saving needs rows to save, while creating and importing only need the store.
    menu.addItem (savePlaylistItem, "Save Playlist...", haveStore && ! deck.getPlayback().getRows().empty());
    menu.addItem (createPlaylistItem, "Create Playlist...", haveStore);
    menu.addItem (importPlaylistItem, "Import Playlist...", haveStore);
    // The names must stay in the order of the kinds 0 to 4, because the position in this array is
    // what ties a title to its submenu.
    const char* const submenuNames[] = { "Load Playlist...", "Append Playlist...", "Edit Playlist...",
                                         "Export Playlist...", "Delete Saved Playlist..." };
    for (size_t i = 0; i < submenus.size(); ++i)
        menu.addSubMenu (submenuNames[i], submenus[i], inventory.ok);
    return menu;
}

void SidebarDeckSavedPlaylists::showMenu()
{
    const auto inventory = deck.getQueueStore() != nullptr ? deck.getQueueStore()->savedPlaylists() : deck::SavedPlaylistInventory {};
    // The menu still opens after this message, with its playlist submenus disabled.
    if (! inventory.ok)
        postStatus ("Saved playlists are unavailable.");

    // Shared with the result callback, because the menu answers after this method has returned.
    auto actions = std::make_shared<std::vector<Action>>();
    auto menu = buildMenu (inventory, *actions);
    auto onResult = [safe = SafeSavedPlaylists (this), actions] (int chosen)
    {
        auto* self = safe.get();
        // JUCE reports 0 when the menu is dismissed without a choice.
        if (self == nullptr || chosen == 0)
            return;
        // The fixed items are handled first; any other id must be found in the action list.
        switch (chosen)
        {
            case savePlaylistItem: self->promptSaveCurrentPlaylist(); return;
            case importPlaylistItem: self->chooseImport(); return;
            case createPlaylistItem: self->deck.showSavedPlaylistCreate(); return;
            default: break;
        }
        const auto found = std::find_if (actions->begin(), actions->end(),
                                         [chosen] (const Action& a) { return a.menuItemId == chosen; });
        if (found == actions->end())
            return;
        const auto action = *found;
        // The kinds are the submenu positions set in buildMenu, so a change there has to be made
        // here too.
        switch (action.kind)
        {
            case 0: self->load (action); break;
            case 1: self->append (action); break;
            case 2: self->deck.showSavedPlaylistManagement (action.playlistId); break;
            case 3: self->chooseExport (action.playlistId, action.displayName); break;
            case 4: self->confirmDelete (action.playlistId, action.displayName); break;
            default: break;
        }
    };

    auto& button = deck.getPlaylistPanel().savedPlaylistsButton();
    if (deck.showSavedPlaylistsPopup)
        deck.showSavedPlaylistsPopup (std::move (menu), button, std::move (onResult));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (button.getScreenBounds()),
                            std::move (onResult));
}

void SidebarDeckSavedPlaylists::load (const Action& action)
{
    // The store is changed first. If it refuses, the method returns before the deck is touched,
    // and the loaded track and its row stay as they were.
    if (deck.getQueueStore() == nullptr || ! deck.getQueueStore()->loadPlaylist (action.playlistId))
    {
        postStatus ("Couldn't load the saved playlist. Please try again.");
        return;
    }
    // The loaded track belonged to the run order just replaced.
    if (deck.getController().viewState().state != deck::DeckLoadState::Empty)
        deck.getController().unload();
    // The loaded track is forgotten before the rows are read again; otherwise the refresh could
    // look for the old track in the new run order.
    deck.getPlayback().forgetLoadedTrack();
    deck.refreshPlaylist();
    postStatus ("Loaded saved playlist " + quoted (action.displayName) + ".");
}

// Adds the saved rows to the current run order. The existing rows remain, so unlike load this
// leaves the loaded track alone.
void SidebarDeckSavedPlaylists::append (const Action& action)
{
    if (deck.getQueueStore() == nullptr || ! deck.getQueueStore()->appendPlaylist (action.playlistId))
    {
        postStatus ("Couldn't append the saved playlist. Please try again.");
        return;
    }
    deck.refreshPlaylist();
    postStatus ("Appended saved playlist " + quoted (action.displayName) + ".");
}

//==============================================================================
void SidebarDeckSavedPlaylists::promptSaveCurrentPlaylist()
{
    // The menu item was enabled when the menu was built; the rows or the store may have gone
    // since.
    if (deck.getQueueStore() == nullptr || deck.getPlayback().getRows().empty())
        return;
    const SafeSavedPlaylists safe (this);
    askName ("Save Playlist", "Save", {},
             [safe] (const juce::String& name)
             {
                 // The store decides which names are valid, so the prompt and the later save
                 // follow the same rule. Without a store no name passes.
                 auto* self = safe.get();
                 return self != nullptr && self->deck.getQueueStore() != nullptr && self->deck.getQueueStore()->isValidPlaylistName (name);
             },
             [safe] (juce::String text)
             {
                 // The first try never overwrites, so a name already in use leads to the question
                 // in saveCurrentPlaylistNamed.
                 if (auto* self = safe.get(); self != nullptr && text.isNotEmpty())
                     self->saveCurrentPlaylistNamed (text, false);
             },
             "Playlist name", "Up to 80 characters.");
}

// Saves the live rows under the trimmed name and reports the outcome. The result is that of this
// one attempt: for a name already in use the caller gets NameTaken at once, while the question is
// still open, and a later overwrite shows only in the status text.
deck::SavedPlaylistSaveResult SidebarDeckSavedPlaylists::saveCurrentPlaylistNamed (const juce::String& name, bool overwrite)
{
    if (deck.getQueueStore() == nullptr)
        return deck::SavedPlaylistSaveResult::Failed;
    const auto trimmed = name.trim();
    const auto result = deck.getQueueStore()->saveAsPlaylist (trimmed, overwrite);
    switch (result)
    {
        case deck::SavedPlaylistSaveResult::Saved:
            postStatus ((overwrite ? "Overwrote saved playlist " : "Saved playlist ") + quoted (trimmed) + ".");
            break;
        case deck::SavedPlaylistSaveResult::NothingToSave:
            postStatus ("The Deck Playlist is empty.");
            break;
        case deck::SavedPlaylistSaveResult::InvalidName:
            postStatus ("Enter a playlist name up to 80 characters.");
            break;
        case deck::SavedPlaylistSaveResult::NameTaken:
            // The question is asked only on the first attempt, so a repeat that still finds the
            // name taken ends here and does not ask again.
            if (! overwrite)
                askConfirm (CustomConfirmDialog::warning, "Overwrite Saved Playlist",
                            "A saved playlist named " + quoted (trimmed) + " already exists. Replace it?",
                            { { "Overwrite", {} }, { "Cancel", {} } },
                            [safe = SafeSavedPlaylists (this), trimmed] (int chosen)
                            {
                                // The trimmed name was captured by value, so the repeat uses
                                // exactly the name shown in the question. It saves the rows as
                                // they are at the time of the answer.
                                if (auto* self = safe.get(); self != nullptr && chosen == 0)
                                    self->saveCurrentPlaylistNamed (trimmed, true);
                            });
            break;
        case deck::SavedPlaylistSaveResult::Failed:
            postStatus ("Couldn't save the playlist. Please try again.");
            break;
    }
    return result;
}

// Asks before deleting a saved definition. The id picks the playlist, while the name only serves
// the texts. The store is checked after the answer, since it may have gone while the question was
// open, and a missing store is reported like a failed delete.
void SidebarDeckSavedPlaylists::confirmDelete (const juce::String& playlistId, const juce::String& playlistName)
{
    askConfirm (CustomConfirmDialog::warning, "Delete Saved Playlist",
                "Delete " + quoted (playlistName) + "? The live Deck Playlist will not change.",
                { { "Delete", {} }, { "Cancel", {} } },
                [safe = SafeSavedPlaylists (this), playlistId, playlistName] (int chosen)
                {
                    auto* self = safe.get();
                    if (self == nullptr || chosen != 0)
                        return;
                    if (self->deck.getQueueStore() != nullptr && self->deck.getQueueStore()->deletePlaylist (playlistId))
                        self->postStatus ("Deleted saved playlist " + quoted (playlistName) + ".");
                    else
                        self->postStatus ("Couldn't delete the saved playlist. Please try again.");
                });
}

//==============================================================================
juce::String SidebarDeckSavedPlaylists::importPreviewText (const deck::PlaylistImportPreview& preview)
{
    // The counts come ready from the preview; only the list below them is worked out here.
    juce::String text;
    text << "Paths: " << preview.pathEntryCount << "\nMatched: " << preview.matchedCount
         << "\nUnmatched: " << preview.unmatchedCount << "\nUnsupported: " << preview.unsupportedCount
         << "\nAmbiguous: " << preview.ambiguousCount << "\nDuplicates: " << preview.duplicateCount;
    int unresolved = 0;
    for (const auto& entry : preview.entries)
    {
        if (entry.status == deck::PlaylistEntryStatus::Matched)
            continue;
        // The heading is written with the first unresolved entry, so a fully matched file shows
        // the counts alone.
        if (unresolved == 0)
            text << "\n\nUnresolved entries:";
        if (unresolved < maxListedUnresolvedEntries)
        {
            // Any status other than matched, unsupported or ambiguous is listed as unmatched.
            const char* what = entry.status == deck::PlaylistEntryStatus::Unsupported  ? "unsupported"
                               : entry.status == deck::PlaylistEntryStatus::Ambiguous ? "ambiguous"
                                                                                       : "unmatched";
            text << "\nLine " << entry.lineNumber << ": " << what;
        }
        // Counted past the limit too, so the closing line can give the remainder: 15 unresolved
        // entries list 12 and end with "... and 3 more".
        ++unresolved;
    }
    if (unresolved > maxListedUnresolvedEntries)
        text << "\n... and " << (unresolved - maxListedUnresolvedEntries) << " more unresolved entries.";
    return text;
}

void SidebarDeckSavedPlaylists::chooseImport()
{
    // Importing reads the library's paths from the store and later saves into it, so the chooser
    // is not opened without one.
    if (deck.getQueueStore() == nullptr)
        return;
    platform::FileChoosers::Request request;
    request.title = "Import M3U Playlist";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = "*.m3u;*.m3u8";
    deck.getFileChoosers().choose (request, [safe = SafeSavedPlaylists (this)] (const juce::File& file)
    {
        auto* self = safe.get();
        // An empty File means the chooser was cancelled.
        if (self == nullptr || file == juce::File())
            return;
        // The index is filled here, before the worker starts, so that the worker needs only this
        // shared copy and does not touch the store.
        auto index = std::make_shared<deck::PlaylistPathIndex>();
        if (self->deck.getQueueStore() == nullptr || ! self->deck.getQueueStore()->playlistPathIdentities (*index))
        {
            self->postStatus ("Couldn't read Media Library path identities.");
            return;
        }
        // The completion carries the weak reference. The worker only passes it on, and it is
        // called on the message thread, where the check for this object belongs.
        auto completion = self->makeParseCompletion (file);
        const bool launched = platform::DetachedThreads::program().launch ([file, index, completion]
        {
            auto result = deck::parsePlaylistFile (file, *index);
            // Posts the result to the message thread, since the completion opens dialogs and sets
            // status texts.
            juce::MessageManager::callAsync ([completion, result = std::move (result)] { completion (result); });
        });
        // If the worker did not start, the completion will not run, so the failure has to be
        // reported here.
        if (! launched)
            self->postStatus ("Couldn't start the playlist import worker.");
    });
}

// Makes the step that follows parsing: an error becomes a status text and a good result goes on to
// the preview question. It captures the file by value and this object weakly, so it can outlive
// both the chooser callback and the view.
std::function<void (deck::PlaylistParseResult)> SidebarDeckSavedPlaylists::makeParseCompletion (const juce::File& file)
{
    return [safe = SafeSavedPlaylists (this), file] (deck::PlaylistParseResult result)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        if (! result.ok)
            self->postStatus ("Couldn't parse playlist: " + result.error);
        else
            self->showImportPreview (file, std::move (result.preview));
    };
}

void SidebarDeckSavedPlaylists::showImportPreview (const juce::File& file, deck::PlaylistImportPreview preview)
{
    // The text is made before the preview is moved into shared ownership below.
    const auto text = importPreviewText (preview);
    if (! preview.canImport)
    {
        postStatus ("Import refused: " + preview.message);
        // A refused import still shows its counts and unresolved lines, but with Close as the only
        // button, so it cannot lead to a save.
        askConfirm (CustomConfirmDialog::warning, "Import Playlist", text, { { "Close", {} } }, [] (int) {});
        return;
    }
    // Shared and const, because the question and then the name prompt keep the preview alive in
    // their callbacks without copying its items.
    auto shared = std::make_shared<const deck::PlaylistImportPreview> (std::move (preview));
    askConfirm (CustomConfirmDialog::information, "Import Playlist", text,
                { { shared->hasUnresolved ? "Save Matched..." : "Continue", {} }, { "Cancel", {} } },
                [safe = SafeSavedPlaylists (this), file, shared] (int chosen)
                {
                    if (auto* self = safe.get(); self != nullptr && chosen == 0)
                        self->promptImportedName (file, shared);
                });
}

// Asks for the name under which the matched items are saved, starting from the preview's
// suggestion. It accepts only a preview that can be imported, and the first save does not
// overwrite.
void SidebarDeckSavedPlaylists::promptImportedName (const juce::File&,
                                                        const std::shared_ptr<const deck::PlaylistImportPreview>& preview)
{
    if (preview == nullptr || ! preview->canImport)
        return;
    const SafeSavedPlaylists safe (this);
    askName ("Import Playlist", "Save", preview->suggestedName,
             [safe] (const juce::String& name)
             {
                 auto* self = safe.get();
                 return self != nullptr && self->deck.getQueueStore() != nullptr && self->deck.getQueueStore()->isValidPlaylistName (name);
             },
             [safe, preview] (juce::String name)
             {
                 if (auto* self = safe.get(); self != nullptr && name.isNotEmpty())
                     self->performImportSave (name, *preview, false);
             },
             "Playlist name", "Up to 80 characters. Saved definitions do not change the live queue.");
}

// Saves the preview's items as a playlist definition. It returns true only when this call saved
// it; when the name is taken it returns false while the question is open, and a later yes runs the
// method again with overwrite on.
bool SidebarDeckSavedPlaylists::performImportSave (const juce::String& name,
                                                           const deck::PlaylistImportPreview& preview, bool overwrite)
{
    if (deck.getQueueStore() == nullptr || ! preview.canImport)
        return false;
    // A copy of the matched items; its size also gives the number in the success message.
    const auto items = preview.items;
    const auto trimmed = name.trim();
    switch (deck.getQueueStore()->saveAssetsAsPlaylist (name, items, overwrite))
    {
        case 0:
            postStatus ("Imported saved playlist " + quoted (trimmed) + " with " + juce::String ((int) items.size())
                        + " items.");
            return true;
        case 1: postStatus ("No matched playlist items are available to save."); return false;
        case 2: postStatus ("Enter a playlist name up to 80 characters."); return false;
        case 3:
            // With overwrite already on, this case ends without another question.
            if (! overwrite)
            {
                // The preview came in by reference and may be gone when the answer arrives, so the
                // callback gets its own shared copy.
                auto shared = std::make_shared<const deck::PlaylistImportPreview> (preview);
                askConfirm (CustomConfirmDialog::warning, "Overwrite Saved Playlist",
                            "A saved playlist named " + quoted (trimmed)
                                + " already exists. Replace it with the imported definition?",
                            { { "Overwrite", {} }, { "Cancel", {} } },
                            [safe = SafeSavedPlaylists (this), trimmed, shared] (int chosen)
                            {
                                if (auto* self = safe.get(); self != nullptr && chosen == 0)
                                    self->performImportSave (trimmed, *shared, true);
                            });
            }
            return false;
        case 4: postStatus ("A matched Media Library item is no longer available."); return false;
        case 5: postStatus ("Couldn't import the saved playlist: " + deck.getQueueStore()->lastError()); return false;
        default: return false;
    }
}

//==============================================================================
juce::String SidebarDeckSavedPlaylists::exportBuildMessage (const deck::PlaylistExportBuild& build)
{
    // An error without missing rows is returned as it came, with no full stop added.
    auto message = build.error;
    if (build.missingRows.empty())
        return message;
    juce::StringArray positions;
    const int count = (int) build.missingRows.size();
    // Row indices count from 0 and are shown from 1. With 14 missing rows, 12 numbers are listed,
    // followed by "(and 2 more)".
    for (int i = 0; i < juce::jmin (count, maxListedMissingExportRows); ++i)
        positions.add (juce::String (build.missingRows[(size_t) i].rowIndex + 1));
    message << " Missing saved rows: " << positions.joinIntoString (", ");
    if (count > maxListedMissingExportRows)
        message << " (and " << (count - maxListedMissingExportRows) << " more)";
    return message + ".";
}

void SidebarDeckSavedPlaylists::chooseExport (const juce::String& playlistId, const juce::String& playlistName)
{
    if (deck.getQueueStore() == nullptr)
        return;
    // The items are read before the chooser opens, so the export writes the playlist as it was at
    // that moment, even if it is edited or deleted meanwhile.
    auto items = std::make_shared<std::vector<deck::SavedPlaylistExportItem>>();
    juce::String error;
    if (! deck.getQueueStore()->readPlaylistForExport (playlistId, *items, error))
    {
        postStatus ("Couldn't read the saved playlist for export: " + error);
        return;
    }
    platform::FileChoosers::Request request;
    request.title = "Export M3U Playlist";
    // The playlist name may hold characters a file name cannot, so it is made legal before the
    // extension is added.
    request.initialLocation = platform::childFileNamed (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                        juce::File::createLegalFileName (playlistName) + ".m3u8");
    request.patterns = "*.m3u8;*.m3u";
    request.saveMode = true;
    // The chooser does not ask about an existing file because finishExport does so once the write
    // has been refused. Asking in both places would put the same question twice.
    request.warnAboutOverwrite = false;
    deck.getFileChoosers().choose (request, [safe = SafeSavedPlaylists (this), items] (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr || chosen == juce::File())
            return;
        // A name without an extension gets one, so "set" becomes "set.m3u8". A different
        // extension, as in "set.txt", is refused and not replaced.
        auto file = chosen.getFileExtension().isEmpty() ? chosen.withFileExtension ("m3u8") : chosen;
        if (! file.hasFileExtension ("m3u;m3u8"))
        {
            self->postStatus ("Export file must use .m3u or .m3u8.");
            return;
        }
        // The items are moved out of the shared vector, so this callback can deliver them only
        // once.
        self->runExportWorker (file, std::move (*items), false);
    });
}

void SidebarDeckSavedPlaylists::runExportWorker (const juce::File& file,
                                                    std::vector<deck::SavedPlaylistExportItem> items, bool overwrite)
{
    // The previous export is stopped before a new one starts, so two runs do not write at the same
    // time.
    stopExportWorker();
    // Each run has its own flag. A stopped run's flag stays true after this one begins, so a late
    // result from it is still dropped.
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    exportCancel = cancelled;
    auto ops = deck.playlistExportFileOps ? deck.playlistExportFileOps (cancelled) : deck::PlaylistAtomicFileOps {};

    // The worker owns copies of all it needs. It carries the weak reference along but leaves it to
    // the posted callback to look through it on the message thread.
    auto work = [safe = SafeSavedPlaylists (this), cancelled, file, items = std::move (items), overwrite,
                 ops = std::move (ops)]() mutable
    {
        // Captures the flag by value, because a copy of this function is also given to the write
        // control below.
        const auto isCancelled = [cancelled] { return cancelled->load(); };
        if (isCancelled())
            return;
        std::vector<deck::PlaylistExportRow> rows;
        rows.reserve (items.size());
        for (const auto& item : items)
        {
            juce::String chosenPath;
            // The first path that is absolute and names an existing file wins. The flag is checked
            // before each path, since looking at the disk can be slow.
            for (const auto& path : item.filePaths)
            {
                if (isCancelled())
                    return;
                if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                {
                    chosenPath = path;
                    break;
                }
            }
            // A row is added even when no file was found, with an empty path, so row numbers still
            // match the saved playlist when missing rows are reported.
            rows.push_back ({ item.mediaAssetId, item.title, item.durationMs, chosenPath });
        }
        if (isCancelled())
            return;
        const auto build = deck::buildPlaylistExport (rows);
        // Starts as failed, so a build that does not succeed reaches finishExport as a failure
        // with its message and no file is written.
        int status = (int) deck::PlaylistAtomicWriteResult::Failed;
        juce::String message;
        if (build.ok)
        {
            if (isCancelled())
                return;
            deck::PlaylistAtomicWriteControl control;
            control.isCancelled = isCancelled;
            status = (int) deck::writePlaylistFileAtomically (
                file, build.data,
                overwrite ? deck::PlaylistOverwritePolicy::ReplaceExisting : deck::PlaylistOverwritePolicy::RefuseExisting,
                message, ops, control);
        }
        else
        {
            message = exportBuildMessage (build);
        }
        // A run cancelled during the write posts nothing, so its outcome does not show up as the
        // result of a newer export.
        if (isCancelled())
            return;
        // The items travel back with the result because a retry with overwrite needs them again.
        juce::MessageManager::callAsync ([safe, cancelled, file, status, message, overwrite,
                                          items = std::move (items)]() mutable
        {
            if (auto* self = safe.get())
                self->finishExport (cancelled, file, status, message, overwrite, std::move (items));
        });
    };

    if (! exportWorkers.launch (std::move (work)))
    {
        // No worker will use this flag, and raising it marks the run as over.
        cancelled->store (true);
        postStatus ("Couldn't start the playlist export worker.");
    }
}

// Receives a run's outcome on the message thread. It checks the flag once more because the run can
// be cancelled after the worker posted its result and before that result is handled; a cancelled
// run then ends without any message.
void SidebarDeckSavedPlaylists::finishExport (const std::shared_ptr<std::atomic<bool>>& cancelled,
                                                 const juce::File& file, int status, const juce::String& message,
                                                 bool overwrite, std::vector<deck::SavedPlaylistExportItem> items)
{
    if (cancelled == nullptr || cancelled->load())
        return;
    if (status == (int) deck::PlaylistAtomicWriteResult::Written)
    {
        postStatus ("Exported playlist to " + quoted (file.getFileName()) + ".");
        return;
    }
    // Only a run without overwrite asks. If an overwriting run comes back with the same status, it
    // falls through to the error text.
    if (status == (int) deck::PlaylistAtomicWriteResult::DestinationExists && ! overwrite)
    {
        // Shared so that the callback can be copied without copying the items, and so that it can
        // move them into the second run.
        auto shared = std::make_shared<std::vector<deck::SavedPlaylistExportItem>> (std::move (items));
        askConfirm (CustomConfirmDialog::warning, "Overwrite Playlist File",
                    "Replace the existing file " + quoted (file.getFileName()) + "?",
                    { { "Overwrite", {} }, { "Cancel", {} } },
                    [safe = SafeSavedPlaylists (this), file, shared] (int chosen)
                    {
                        if (auto* self = safe.get(); self != nullptr && chosen == 0)
                            self->runExportWorker (file, std::move (*shared), true);
                    });
        return;
    }
    postStatus ("Couldn't export playlist: " + message);
}

// Raises the flag before waiting, so that the worker can leave at its next check and does not
// first finish its work. With no earlier export there is no flag, and only the wait remains.
void SidebarDeckSavedPlaylists::stopExportWorker()
{
    if (exportCancel != nullptr)
    {
        exportCancel->store (true);
        // Wakes any thread that is blocked waiting on the flag itself; storing the value alone
        // would not do that.
        exportCancel->notify_all();
    }
    exportWorkers.waitUntilIdle (exportStopWaitMs);
}

//==============================================================================
} // namespace tarvelo
