/*
 * Draws the library's assets as a filtered list and turns clicks, keys, drags and menu choices
 * into callbacks or drag payloads; it removes nothing from the library itself. The filter and
 * search setters feed rebuild, which copies the matching assets into rows and sizes the component
 * to them. setLibrary and setSearchText only store their value, so a rebuild has to follow.
 * Selection, hover and press are row indices that hold only until the next rebuild, whereas menus
 * and drags carry asset ids.
 */
#include "library/views/FileListView.h"

#include "library/views/LibraryFolderIds.h"
#include "platform/ByteNamedFiles.h"
#include "platform/FolderLauncher.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarvelo
{

juce::String formatLibraryDuration (std::int32_t durationMs)
{
    // Zero and negative durations give the dash, so the arithmetic below only sees positive
    // values.
    if (durationMs <= 0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    const int minutes = durationMs / 60000;
    // The whole seconds left after the minutes; fractions are dropped. 125900 ms gives 2 minutes
    // and 125 - 120 = 5 seconds, shown as "2:05".
    const int seconds = durationMs / 1000 - 60 * minutes;
    return juce::String (minutes) + ":" + (seconds < 10 ? "0" : "") + juce::String (seconds);
}

juce::String codecBadgeText (const juce::String& codec)
{
    return codec.isEmpty() ? juce::String ("---") : codec.toUpperCase();
}

juce::Colour codecBadgeColour (const juce::String& badgeText)
{
    // The comparisons are exact, so the text should come from codecBadgeText: "mp3" in lower case
    // would fall through to the grey at the end, as "---" does.
    if (badgeText == "MP3")
        return juce::Colour (0xff8a2929);
    if (badgeText == "WAV")
        return juce::Colour (0xff2e5e8a);
    if (badgeText == "FLAC")
        return juce::Colour (0xff8a6a29);
    if (badgeText == "OGG")
        return juce::Colour (0xff2e8a5e);
    if (badgeText == "AIFF" || badgeText == "AIF")
        return juce::Colour (0xff5e2e8a);
    return juce::Colour (0xff404048);
}

namespace library_widget_detail
{

FileListView::FileListView()
{
    setWantsKeyboardFocus (true);
    // A default that can be replaced through the public member, since applyContextMenuResult
    // starts the file manager only through it.
    revealFolder = [] (const juce::File& folder, std::function<void()> onNoAnswer)
    {
        return platform::revealFolderInFileManager (folder, std::move (onNoAnswer));
    };
}

FileListView::~FileListView()
{
    // A drag request carries this component as its source, so a drag still under way must end
    // before the component goes.
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (this);
}

void FileListView::setLibraryFolderFilter (const juce::String& folderId)
{
    // Mode and id change together: outside folder mode the id is empty, which getFilterFolderId
    // shows to callers.
    if (isNoLibraryFolder (folderId))
    {
        filterMode = FileFilterMode::AllMedia;
        filterFolderId.clear();
    }
    else
    {
        filterMode = FileFilterMode::LibraryFolder;
        filterFolderId = folderId;
    }
    rebuild();
}

void FileListView::rebuild()
{
    rows.clear();
    // These indices and the selection refer to the old rows. They are reset before the early
    // return too, so that none outlives the rows it pointed to.
    hoverRow = deferredSelectRow = -1;
    pressedRow = -1;
    selection.reset();

    // With no rows the list fills what its viewport shows, so that the
    // empty text has room.
    const int emptyHeight = getParentComponent() != nullptr ? juce::jmax (1, getParentComponent()->getHeight()) : 1;
    if (library == nullptr)
    {
        setSize (getWidth(), emptyHeight);
        if (onChanged) onChanged();
        return;
    }

    // Collected once as a set, so that the loop below does not search the folder's id list again
    // for each asset. It stays empty, and is not consulted, when all media is shown.
    std::set<juce::String> members;
    if (filterMode == FileFilterMode::LibraryFolder)
        for (const auto& id : library->getLibraryFolderAssetIds (filterFolderId))
            members.insert (id);

    // A copy of the list: the library may replace its own at any time.
    const auto assets = library->getAssets();
    rows.reserve (assets.size());
    for (const auto& asset : assets)
    {
        if (filterMode == FileFilterMode::LibraryFolder && members.count (asset.id) == 0)
            continue;
        // A match in either the title or the original file name keeps the asset. Only the asset's
        // side is lower-cased here, so the search text has to be stored in lower case to match
        // letters.
        if (searchText.isNotEmpty() && ! asset.title.toLowerCase().contains (searchText)
            && ! asset.originalFilename.toLowerCase().contains (searchText))
            continue;
        // The values are in the order of Row's members; a member added or moved there has to be
        // followed here.
        rows.push_back ({ asset.id, asset.title, asset.originalFilename, asset.originalSourcePath, asset.codec,
                          asset.durationMs });
    }

    // The height is what lets the surrounding viewport scroll: 10 rows make 240 px. The width is
    // left as it was.
    setSize (getWidth(), rows.empty() ? emptyHeight : rowHeight * (int) rows.size());
    if (onChanged) onChanged();
}

void FileListView::notifyChanged()
{
    repaint();
    if (onChanged) onChanged();
}

juce::StringArray FileListView::selectedAssetIds() const
{
    juce::StringArray ids;
    for (const int r : selection.rows)
        if (r >= 0 && r < (int) rows.size())
            ids.add (rows[(size_t) r].id);
    return ids;
}

int FileListView::rowAt (juce::Point<int> p) const noexcept
{
    // Integer division rounds towards zero, so without this test a point at y = -5 would count as
    // row 0.
    if (p.y < 0)
        return -1;
    const int r = p.y / rowHeight;
    // Space below the last row belongs to no row, which matters when the component is taller than
    // its rows.
    return r < (int) rows.size() ? r : -1;
}

MediaLibrary::OpenFailure FileListView::unreadableLibrary() const
{
    // An open library reports no failure here, whatever happened before it was opened.
    if (library == nullptr || library->isOpen())
        return {};
    return library->getOpenFailure();
}

juce::String FileListView::emptyText() const
{
    // A library that failed to open lists nothing because it could not be
    // read, not because nothing was imported.
    if (const auto failure = unreadableLibrary(); failure.happened())
        return "The Media Library could not be read.\n" + failure.file.getFileName() + ": " + failure.reason;
    // Tested before the filter, so that an empty library says so even while a folder is chosen.
    if (library == nullptr || library->getAssetCount() == 0)
        return "No media imported yet.";
    return filterMode == FileFilterMode::LibraryFolder ? "This folder is empty.\nDrag media here to add it."
                                                       : "No matches.";
}

//==============================================================================
void FileListView::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.colour (ThemeColourIndex::panelBackground));
    const int width = getWidth();

    if (rows.empty())
    {
        g.setColour (theme.colour (ThemeColourIndex::textMuted));
        g.setFont (uiFontOfHeight (16.0f));
        // The unreadable library's text (the file and SQLite's reason) may
        // take a few lines; the others keep to two.
        const int lines = unreadableLibrary().happened() ? 5 : 2;
        g.drawFittedText (emptyText(), 16, 12, width - 32, getHeight() - 12, juce::Justification::centredTop, lines);
        return;
    }

    // Only the rows inside the clip: a long list is mostly out of view.
    const auto clip = g.getClipBounds();
    // For a clip from y = 50 to 100 this gives rows 2 to 4. The limits keep the loop inside the
    // rows when the clip reaches past them.
    const int first = juce::jmax (0, clip.getY() / rowHeight);
    const int last = juce::jmin ((int) rows.size() - 1, clip.getBottom() / rowHeight);
    const auto badgeFont = uiFontOfHeight (8.0f);
    const auto durationFont = uiFontOfHeight (14.0f);
    const auto titleFont = uiFontOfHeight (16.0f);
    const auto selectionColour = theme.colour (ThemeColourIndex::selection);

    for (int i = first; i <= last; ++i)
    {
        const auto& row = rows[(size_t) i];
        const int y = rowHeight * i;
        // The marks are painted one over the other: the faint hover first, then the translucent
        // selection, then the solid bar of the lead row, so a row can show all three. The text
        // comes last and stays readable.
        if (i == hoverRow)
        {
            g.setColour (juce::Colour (0x08ffffff));
            g.fillRect (0, y, width, rowHeight);
        }
        if (selection.isSelected (i))
        {
            g.setColour (selectionColour.withAlpha (0.3f));
            g.fillRect (0, y, width, rowHeight);
        }
        if (i == selection.lead)
        {
            g.setColour (selectionColour);
            g.fillRect (0, y, 3, rowHeight);
        }

        // The columns are fixed at both edges and the title takes what is left. At a width of 300
        // the badge covers x 8 to 26, the title 34 to 256 and the duration 260 to 292.
        const auto badge = codecBadgeText (row.codec);
        g.setColour (codecBadgeColour (badge));
        g.fillRect (8, y + 6, 18, 12);
        g.setColour (juce::Colours::white);
        g.setFont (badgeFont);
        g.drawText (badge, 8, y + 6, 18, 12, juce::Justification::centred, true);

        g.setColour (theme.colour (ThemeColourIndex::textMuted));
        g.setFont (durationFont);
        g.drawText (formatLibraryDuration (row.durationMs), width - 40, y, 32, rowHeight,
                    juce::Justification::centredRight, false);

        g.setColour (theme.colour (ThemeColourIndex::textPrimary));
        g.setFont (titleFont);
        g.drawText (row.title, 34, y, width - 78, rowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void FileListView::setHover (int row)
{
    // Mouse moves arrive far more often than the row changes; without this test each one would
    // repaint and call onChanged.
    if (row == hoverRow)
        return;
    hoverRow = row;
    notifyChanged();
}

void FileListView::mouseMove (const juce::MouseEvent& e) { setHover (rowAt (e.getPosition())); }
void FileListView::mouseExit (const juce::MouseEvent&) { setHover (-1); }

void FileListView::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (e.mods.isPopupMenu())
    {
        // A menu press must not leave a row armed, or a following drag or release would act on it.
        pressedRow = deferredSelectRow = -1;
        if (row < 0)
            return;
        // A click on a selected row keeps the selection, so that the menu can act on several
        // assets; a click elsewhere first selects just that row.
        if (! selection.isSelected (row))
        {
            selection.selectOnly (row);
            notifyChanged();
        }
        showContextMenu (row);
        return;
    }

    if (row >= 0)
    {
        grabKeyboardFocus();
        // A plain press on a selected row does not reduce the selection yet: it is noted here and
        // settled in mouseUp, because the press may be the start of a drag of several rows. Ctrl
        // is tested before Shift, so with both held the row is toggled.
        deferredSelectRow = -1;
        if (e.mods.isCtrlDown())
            selection.toggle (row);
        else if (e.mods.isShiftDown())
            selection.extendTo (row);
        else if (selection.isSelected (row))
            deferredSelectRow = row;   // a multi-row selection stays draggable
        else
            selection.selectOnly (row);
        notifyChanged();
    }
    // Also stored when it is -1, so that a drag begun on empty space finds no row to carry.
    pressedRow = row;
    mouseDownPosition = e.getPosition();
}

void FileListView::mouseUp (const juce::MouseEvent& e)
{
    // Reduces the selection to the one row only if the press turned into no drag, which would have
    // cleared both indices, and the release is still over the same row.
    if (deferredSelectRow >= 0 && deferredSelectRow == pressedRow && deferredSelectRow == rowAt (e.getPosition()))
    {
        selection.selectOnly (deferredSelectRow);
        notifyChanged();
    }
    // Cleared whatever happened, so that the next press starts fresh.
    pressedRow = deferredSelectRow = -1;
}

juce::String FileListView::prepareDragDescription (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return {};
    // Dragging an unselected row, or a selection of fewer than two, carries that one asset and
    // makes it the selection. Otherwise the payload holds the ids of the whole selection, which
    // stays as it is.
    if (! selection.isSelected (row) || selection.size() < 2)
    {
        selection.selectOnly (row);
        notifyChanged();
        return makeMediaDragPayload (rows[(size_t) row].id);
    }
    return makeMultiMediaDragPayload (selectedAssetIds());
}

juce::Image FileListView::makeDragImage (const juce::String& title) const
{
    const auto& theme = currentTheme();
    // Created cleared, since the background painted over it is slightly translucent and needs
    // known pixels below it.
    juce::Image image (juce::Image::ARGB, 220, 22, true);
    juce::Graphics g (image);
    g.setColour (theme.colour (ThemeColourIndex::tileBackground).withAlpha (0.95f));
    g.fillAll();
    g.setColour (theme.colour (ThemeColourIndex::accent));
    g.fillRect (0, 0, 3, 22);
    g.setColour (theme.colour (ThemeColourIndex::textPrimary));
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (title, 8, 0, 204, 22, juce::Justification::centredLeft, true);
    return image;
}

void FileListView::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedRow < 0 || pressedRow >= (int) rows.size())
        return;
    const auto delta = e.getPosition() - mouseDownPosition;
    // Either axis is enough: a move of (3, 3) is still a click, one of (4, 0) starts a drag. This
    // keeps a slightly shaky click from becoming a drag.
    if (std::abs (delta.x) < dragThreshold && std::abs (delta.y) < dragThreshold)
        return;

    // Copied before pressedRow is cleared, as the request below still needs the row.
    const int row = pressedRow;
    pressedRow = deferredSelectRow = -1;   // one press starts at most one drag
    auto* host = findDragHost (this);
    if (host == nullptr)
        return;

    // The request only points to this copy, which lives until this method returns.
    auto source = e.source;
    DragRequest request;
    // Runs before the image is made and may change the selection, so the list already shows what
    // is being dragged.
    request.description = prepareDragDescription (row);
    request.source = this;
    request.image = makeDragImage (rows[(size_t) row].title);
    request.scale = 1.0;
    // Half the image's height of 22, which centres it vertically on the pointer.
    request.imageOffset = { 0, -11 };
    request.hasImageOffset = true;
    request.inputSource = &source;
    host->getDragController().beginDrag (request);
}

bool FileListView::keyPressed (const juce::KeyPress& key)
{
    // With nothing to select, the key is left for the parent components.
    if (rows.empty())
        return false;
    const int count = (int) rows.size();
    const auto mods = key.getModifiers();

    if (key == juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)
        || key == juce::KeyPress ('A', juce::ModifierKeys::ctrlModifier, 0))
    {
        selection.selectAll (count);
        notifyChanged();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Escape undoes one thing at a time: a running drag first, then the selection. With
        // neither present it is passed on, so that a parent can use it.
        if (cancelDragViaHost (this))
            return true;
        if (selection.size() == 0)
            return false;
        selection.reset();
        notifyChanged();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        selection.moveLead (key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1, count, mods.isShiftDown());
        notifyChanged();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey)
    {
        // The callback gets the ids and decides what happens. The key counts as used even with
        // nothing selected, so it does not reach a parent with its own use for it.
        if (library != nullptr && selection.size() > 0 && onRemoveFromLibrary)
            onRemoveFromLibrary (selectedAssetIds());
        return true;
    }
    return false;
}

//==============================================================================
FileListView::ContextMenu FileListView::buildContextMenu (int row)
{
    ContextMenu result;
    if (library == nullptr || row < 0 || row >= (int) rows.size())
        return result;

    result.assetId = rows[(size_t) row].id;
    // The selection counts only if the clicked row belongs to it. With rows 1 and 2 selected, a
    // menu built for row 5 acts on row 5 alone.
    const bool several = selection.isSelected (row) && selection.size() >= 2;
    result.assetIds = several ? selectedAssetIds() : juce::StringArray (result.assetId);
    // Kept with the menu, so that a choice made later still acts on the folder shown now, even if
    // the filter has changed meanwhile.
    result.folderShown = filterMode == FileFilterMode::LibraryFolder ? filterFolderId : juce::String();
    const int n = result.assetIds.size();

    auto& menu = result.menu;
    // The item numbers here are the results that applyContextMenuResult tests for, so both have to
    // change together.
    menu.addItem (1, "Show in Folder");
    if (! several)
    {
        menu.addItem (4, "Preview", (bool) onPreviewAsset);
        // The submenu is built by the callback for one asset, so it is offered only when the menu
        // acts on a single one.
        if (assetUsageMenu)
            menu.addSubMenu ("Used in", assetUsageMenu (result.assetId));
    }
    menu.addSeparator();
    if (filterMode == FileFilterMode::LibraryFolder)
        menu.addItem (3, several ? "Remove " + juce::String (n) + " from this folder" : juce::String ("Remove from this folder"));
    menu.addItem (2, several ? "Remove " + juce::String (n) + " from library..." : juce::String ("Remove from library..."));

    if (! several)
    {
        std::map<juce::String, juce::String> names;
        // Names by folder id, so that the memberships below, which come as ids, can be shown by
        // name.
        for (const auto& folder : library->listLibraryFolders())
            names[folder.id] = folder.folderName;
        // The folder on view is left out because item 3 already covers it, and an id without a
        // listed name is skipped.
        for (const auto& id : library->getLibraryFoldersOfAsset (result.assetId))
            if (id != result.folderShown && names.count (id) != 0)
                result.otherFolders.emplace_back (id, names[id]);
        if (! result.otherFolders.empty())
        {
            menu.addSeparator();
            menu.addSectionHeader ("In folders");
            // The number holds the position in otherFolders: item 102 is its third entry. The
            // fixed items stay below 100 so that the two ranges cannot meet.
            for (size_t k = 0; k < result.otherFolders.size(); ++k)
                menu.addItem (100 + (int) k, "Remove from \"" + result.otherFolders[k].second + "\"");
        }
    }
    return result;
}

void FileListView::applyContextMenuResult (int result, const ContextMenu& menu)
{
    // The result numbers come from buildContextMenu; a dismissed menu gives 0, which matches no
    // branch.
    if (result == 1)
    {
        if (library == nullptr)
            return;
        // The file the asset was imported from is preferred, and the library's own lookup is the
        // fallback. Each path is tested for being absolute before a File is made from it, and has
        // to exist to be used.
        juce::File file;
        if (const auto asset = library->findAssetById (menu.assetId);
            asset && juce::File::isAbsolutePath (asset->originalSourcePath)
            && juce::File (asset->originalSourcePath).existsAsFile())
            file = juce::File (asset->originalSourcePath);
        else if (const auto stored = library->findExistingMediaFile (menu.assetId);
                 juce::File::isAbsolutePath (stored) && juce::File (stored).existsAsFile())
            file = juce::File (stored);
        if (file != juce::File())
            showFolderOrSaySo (platform::folderHolding (file), this, "Show in Folder", revealFolder);
    }
    else if (result == 2)
    {
        if (onRemoveFromLibrary)
            onRemoveFromLibrary (menu.assetIds);
    }
    else if (result == 3)
    {
        // folderShown is empty for a menu built while all media was shown, and then there is no
        // folder to remove from.
        if (menu.folderShown.isNotEmpty() && onRemoveFromFolder)
            onRemoveFromFolder (menu.folderShown, menu.assetIds);
    }
    else if (result == 4)
    {
        if (onPreviewAsset)
            onPreviewAsset (menu.assetId);
    }
    else if (result >= 100 && result < 100 + (int) menu.otherFolders.size())
    {
        // These items are built for a single asset, so one id is passed rather than assetIds.
        if (onRemoveFromFolder)
            onRemoveFromFolder (menu.otherFolders[(size_t) (result - 100)].first, juce::StringArray (menu.assetId));
    }
}

void FileListView::showContextMenu (int row)
{
    // The menu answers after this method has returned, so the data is held by a shared pointer
    // that the callback keeps alive. It names assets by id, so a rebuild in the meantime cannot
    // redirect the choice to another row.
    auto built = std::make_shared<ContextMenu> (buildContextMenu (row));
    if (built->assetId.isEmpty())
        return;
    const auto area = localAreaToGlobal (juce::Rectangle<int> (0, row * rowHeight, getWidth(), rowHeight));
    // The view may be destroyed while the menu is open; the callback then finds null and does
    // nothing.
    juce::WeakReference<FileListView> weak (this);
    built->menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (area),
                               [weak, built] (int result)
                               {
                                   if (auto* self = weak.get())
                                       self->applyContextMenuResult (result, *built);
                               });
}

} // namespace library_widget_detail
} // namespace tarvelo
