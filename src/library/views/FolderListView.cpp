/*
 * Shows the library's folders below a fixed row for all media, and turns mouse, key, menu and drop
 * input into callbacks; it changes nothing in the library itself. rebuild reads the rows. The
 * active folder is held by id and so can survive a rebuild, while selection, hover and drop marks
 * are row indices and are reset. Row 0 is not a real folder, which is why renaming, removing,
 * dragging and dropping test for row > 0. Removals first go through ask, and its first button is
 * the one that deletes.
 */
#include "library/views/FolderListView.h"

#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ConfirmDialog.h"

namespace tarvelo
{

juce::StringArray collectDroppedAssetIds (const juce::String& description,
                                          const std::function<juce::String (int, int)>& cartAssetResolver)
{
    // Media payloads are tried first. The description is read as a cart only if they gave no id
    // and there is a resolver to turn bank and slot into an asset; a cart without an asset adds
    // nothing.
    auto ids = decodeMediaDragPayload (description);
    if (! ids.isEmpty() || ! cartAssetResolver)
        return ids;
    if (const auto cart = decodeCartDragPayload (description))
        if (const auto id = cartAssetResolver (cart->bank, cart->slot); id.isNotEmpty())
            ids.add (id);
    return ids;
}

namespace library_widget_detail
{

namespace
{
    // Starts with a space because removeMessage puts the count and noun in front. The space after
    // the dash's bytes also ends the last hex escape, which would otherwise take in a following
    // hex digit.
    const juce::String keepsMediaNote = juce::String (juce::CharPointer_UTF8 (
        " will be removed.\n\nYour media stays in the library \xe2\x80\x94 only the folder grouping is removed."));
}

FolderListView::FolderListView()
{
    setWantsKeyboardFocus (true);
    // A replaceable member, so the question can be answered without a dialog. The button order
    // matters: the callers take choice 0, "Remove", as consent and any other answer as a refusal.
    ask = [] (const juce::String& title, const juce::String& message, std::function<void (int)> onResult)
    {
        showConfirmDialog (nullptr, CustomConfirmDialog::warning, title, message, { { "Remove", {} }, { "Cancel", {} } },
                           std::move (onResult));
    };
}

FolderListView::~FolderListView()
{
    // A drag started here names this component as its source and must not outlive it.
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (this);
}

void FolderListView::changed()
{
    repaint();
    if (onChanged) onChanged();
}

void FolderListView::rebuild()
{
    rows.clear();
    // Indices into the rows just cleared; kept, they could mark or move a different folder.
    hoverRow = dropTargetRow = reorderDragRow = reorderGapRow = -1;
    selection.reset();

    // Added even without a library, so after a rebuild row 0 exists and stands for all media, and
    // real folders start at row 1.
    rows.push_back ({ allFilesId, "All Media", library != nullptr ? (int) library->getAssetCount() : 0 });
    if (library != nullptr)
        for (const auto& folder : library->listLibraryFolders())
            rows.push_back ({ folder.id, folder.folderName, folder.memberCount });

    // The active folder may have been deleted since the last rebuild. The view then falls back to
    // all media, which is reported through onChanged below but not through onFolderSelected.
    if (std::none_of (rows.begin(), rows.end(), [this] (const FolderRow& r) { return r.id == activeFolderId; }))
        activeFolderId = allFilesId;

    setSize (getWidth(), juce::jmax (1, rowHeight * (int) rows.size()));
    if (onChanged) onChanged();
}

void FolderListView::selectFolder (const juce::String& folderId)
{
    // Choosing the active folder again calls nobody, so a repeated click does not make the
    // listeners refresh.
    if (folderId == activeFolderId)
        return;
    // Set before the callbacks, which may ask this view for the active folder.
    activeFolderId = folderId;
    if (onChanged) onChanged();
    if (onFolderSelected) onFolderSelected (folderId);
}

int FolderListView::rowAt (juce::Point<int> p) const noexcept
{
    // Division rounds towards zero, so a point just above the list would otherwise count as row 0.
    if (p.y < 0)
        return -1;
    const int r = p.y / rowHeight;
    return r < (int) rows.size() ? r : -1;
}

int FolderListView::dropRowAt (juce::Point<int> p) const noexcept
{
    // Row 0 takes no drops: it stands for all media and has no members of its own to add to.
    const int r = rowAt (p);
    return r > 0 ? r : -1;
}

int FolderListView::reorderGapAt (juce::Point<int> p) const noexcept
{
    // The gap counts the folders that stay above the drop point, without row 0. With three folders
    // (count 4), y = 30 is the upper half of row 1 and gives 0, y = 40 is its lower half and gives
    // 1, and y = 100 is below the last row and gives 3, the end. Over row 0, or with no folders,
    // it is 0.
    const int count = (int) rows.size();
    if (count < 2 || p.y < rowHeight)
        return 0;
    const int r = p.y / rowHeight;
    if (r >= count)
        return count - 1;
    return p.y % rowHeight > 11 ? r : r - 1;
}

juce::String FolderListView::folderIdFromReorderPayload (const juce::String& description)
{
    // An empty string means that the payload is not a folder being moved, which the callers use as
    // their test.
    return decodeFolderReorderDragPayload (description).value_or (juce::String());
}

juce::Rectangle<int> FolderListView::removeButtonBounds (int row) const
{
    // Shared by paint and mouseDown, so the drawn button and the area that reacts stay the same.
    // At a width of 200, row 2 has it at x 172 to 192 and y 51 to 69.
    return { getWidth() - 28, row * rowHeight + 3, 20, 18 };
}

//==============================================================================
void FolderListView::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.colour (ThemeColourIndex::panelBackground));
    const int width = getWidth();
    const auto selectionColour = theme.colour (ThemeColourIndex::selection);
    const auto accent = theme.colour (ThemeColourIndex::accent);

    const auto clip = g.getClipBounds();
    const int first = juce::jmax (0, clip.getY() / rowHeight);
    const int last = juce::jmin ((int) rows.size() - 1, clip.getBottom() / rowHeight);
    for (int i = first; i <= last; ++i)
    {
        const auto& row = rows[(size_t) i];
        const int y = rowHeight * i;
        const float fy = (float) y;
        // The active folder, whose media is shown, is matched by id and is separate from the
        // selection: a Ctrl click can select rows without changing it.
        const bool active = row.id == activeFolderId;

        if (active)
        {
            g.setColour (selectionColour.withAlpha (0.18f));
            g.fillRect (0, y, width, rowHeight);
            g.setColour (selectionColour);
            g.fillRect (0, y, 3, rowHeight);
        }
        else if (i == hoverRow)
        {
            g.setColour (selectionColour.withAlpha (0.1f));
            g.fillRect (0, y, width, rowHeight);
        }
        // Painted over the active or hover tint, so a row that is both active and selected looks
        // stronger than either alone.
        if (selection.isSelected (i))
        {
            g.setColour (selectionColour.withAlpha (0.3f));
            g.fillRect (0, y, width, rowHeight);
        }
        // The active row has already drawn the same bar, so it is skipped there.
        if (i == selection.lead && ! active)
        {
            g.setColour (selectionColour);
            g.fillRect (0, y, 3, rowHeight);
        }
        if (i == dropTargetRow)
        {
            g.setColour (accent.withAlpha (0.2f));
            g.fillRect (0, y, width, rowHeight);
            g.setColour (accent);
            g.drawRect (1, y + 1, width - 2, 22, 2);
        }

        // A folder symbol 13 px wide, with its tab at the upper right; the fy offset places it in
        // the row.
        juce::Path folder;
        folder.startNewSubPath (10.0f, fy + 9.6f);
        folder.lineTo (15.46f, fy + 9.6f);
        folder.lineTo (17.15f, fy + 7.8f);
        folder.lineTo (23.0f, fy + 7.8f);
        folder.lineTo (23.0f, fy + 16.8f);
        folder.lineTo (10.0f, fy + 16.8f);
        folder.closeSubPath();
        g.setColour (active ? selectionColour : juce::Colour (0xfff0a330));
        g.fillPath (folder);

        g.setColour (theme.colour (active ? ThemeColourIndex::textPrimary : ThemeColourIndex::textSecondary));
        g.setFont (uiFontOfHeight (16.0f, active));
        // The name ends where the count begins: at a width of 200 it covers x 30 to 146 and the
        // count 146 to 190. The lower limit of 0 keeps a very narrow panel from giving a negative
        // width.
        g.drawText (row.name, 30, y, juce::jmax (0, width - 84), rowHeight, juce::Justification::centredLeft, true);

        // On the hovered row the button takes the place of the count, as the two would overlap.
        // Row 0 keeps its count since it cannot be removed.
        if (editable && i == hoverRow && i > 0)
        {
            const auto button = removeButtonBounds (i);
            g.setColour (theme.colour (ThemeColourIndex::buttonBackground));
            g.fillRect (button);
            g.setColour (theme.colour (ThemeColourIndex::subtleBorder));
            g.drawRect (button, 1);
            g.setColour (theme.colour (ThemeColourIndex::textPrimary));
            g.setFont (uiFontOfHeight (56.0f / 3.0f));
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), button, juce::Justification::centred, false);
        }
        else
        {
            const int countWidth = juce::jmin (width - 10, 44);
            g.setColour (theme.colour (ThemeColourIndex::textMuted));
            g.setFont (uiFontOfHeight (40.0f / 3.0f));
            g.drawText ("(" + juce::String (row.count) + ")", width - 10 - countWidth, y, countWidth, rowHeight,
                        juce::Justification::centredRight, false);
        }
    }

    if (reorderGapRow >= 0)
    {
        g.setColour (accent);
        // Draws across the lower edge of the row above the gap: gap 0 gives y = 23, just under row
        // 0, and gap 2 gives y = 71, under the second folder.
        g.fillRect (0, rowHeight * reorderGapRow + 23, width, 2);
    }
}

//==============================================================================
void FolderListView::setHover (int row)
{
    if (row == hoverRow)
        return;
    hoverRow = row;
    changed();
}

void FolderListView::mouseMove (const juce::MouseEvent& e) { setHover (rowAt (e.getPosition())); }
void FolderListView::mouseExit (const juce::MouseEvent&) { setHover (-1); }

void FolderListView::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before the row test, so that a press on empty space leaves no earlier row armed for
    // a drag.
    mediaDragRow = reorderDragRow = -1;
    const int row = rowAt (e.getPosition());
    if (row < 0)
        return;
    const auto& mods = e.mods;
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();

    // Only arms a drag; mouseDrag starts it. With Ctrl the folder's media is carried, without
    // modifiers the folder itself is moved, and the latter needs an editable list. Row 0 can do
    // neither.
    if (mods.isLeftButtonDown() && row > 0)
    {
        if (mods.isCtrlDown() && ! mods.isShiftDown() && ! mods.isAltDown())
            mediaDragRow = row;
        else if (plain && editable)
            reorderDragRow = row;
    }

    if (editable && mods.isPopupMenu())
    {
        grabKeyboardFocus();
        // As in other lists, a menu on a selected row keeps the whole selection. On row 0 the
        // selection is left alone and no menu appears, since buildContextMenu returns no ids for
        // it.
        if (row > 0 && ! selection.isSelected (row))
            selection.selectOnly (row);
        changed();
        showContextMenu (row);
        return;
    }
    // The button is drawn only on the hovered row, so only there may a press count as hitting it.
    // This comes before the selection code, so pressing the button neither selects nor opens the
    // folder.
    if (editable && row > 0 && row == hoverRow && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && removeButtonBounds (row).contains (e.getPosition()))
    {
        // The press was armed as a move further up; without this, dragging off the button would
        // start moving the folder.
        reorderDragRow = -1;
        confirmRemoveFolder (onDeleteFolder, rows[(size_t) row].id, rows[(size_t) row].name);
        return;
    }

    grabKeyboardFocus();
    // Only a click without Ctrl or Shift opens the folder. The modified clicks gather a selection
    // and leave the shown media as it is.
    if (mods.isCtrlDown())
        selection.toggle (row);
    else if (mods.isShiftDown())
        selection.extendTo (row);
    else
    {
        selection.selectOnly (row);
        selectFolder (rows[(size_t) row].id);
    }
    changed();
}

void FolderListView::mouseDrag (const juce::MouseEvent& e)
{
    // At most one of the two is set by a press, so this picks whichever was armed.
    const int row = mediaDragRow >= 0 ? mediaDragRow : reorderDragRow;
    if (row < 0 || row >= (int) rows.size() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Read before the reset below, because it decides which payload is made. The reset lets one
    // press start no more than one drag.
    const bool wholeFolder = mediaDragRow >= 0;
    mediaDragRow = reorderDragRow = -1;
    auto* host = findDragHost (this);
    if (host == nullptr)
        return;

    auto source = e.source;
    DragRequest request;
    request.description = wholeFolder ? makeMediaFolderDragPayload (rows[(size_t) row].id)
                                      : makeFolderReorderDragPayload (rows[(size_t) row].id);
    request.source = this;
    // The row as it looks now serves as the drag image, and half its height of 24 as the offset
    // centres it on the pointer.
    request.image = createComponentSnapshot ({ 0, rowHeight * row, getWidth(), rowHeight }, true, 1.0f);
    request.scale = 1.0;
    request.imageOffset = { 0, -12 };
    request.hasImageOffset = true;
    request.inputSource = &source;
    host->getDragController().beginDrag (request);
}

void FolderListView::mouseUp (const juce::MouseEvent&)
{
    mediaDragRow = reorderDragRow = -1;
}

bool FolderListView::keyPressed (const juce::KeyPress& key)
{
    if (rows.empty())
        return false;
    const int count = (int) rows.size();
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (mods.isCtrlDown() && (code == 'a' || code == 'A'))
    {
        selection.selectAll (count);
        // Row 0 is taken out again because it cannot be removed or renamed. The anchor then moves
        // to the first row left, or to -1 if there are no folders, so that a later Shift selection
        // does not start from the removed row.
        selection.remove (0);
        selection.anchor = selection.rows.empty() ? -1 : *selection.rows.begin();
    }
    else if (code == juce::KeyPress::escapeKey)
    {
        // A running drag is cancelled before the selection is touched; with neither, the key goes
        // on to the parent.
        if (cancelDragViaHost (this))
            return true;
        if (selection.size() == 0)
            return false;
        selection.reset();
    }
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // A plain arrow key opens the folder it lands on, like a click; with Shift it only extends
        // the selection.
        selection.moveLead (code == juce::KeyPress::upKey ? -1 : 1, count, mods.isShiftDown());
        if (! mods.isShiftDown() && selection.lead >= 0 && selection.lead < count)
            selectFolder (rows[(size_t) selection.lead].id);
    }
    else if (code == juce::KeyPress::returnKey)
    {
        if (selection.lead < 0 || selection.lead >= count)
            return false;
        // Reduces the selection to the lead row and opens it, which is how a folder is opened
        // after Ctrl or Shift selections.
        selection.selectOnly (selection.lead);
        selectFolder (rows[(size_t) selection.lead].id);
    }
    else if (! editable)
        return false;
    else if (code == juce::KeyPress::F2Key)
    {
        // The keys from here on change folders and are reached only in an editable list. F2 acts
        // on the lead row alone, however many are selected, and counts as used even when that is
        // row 0.
        if (onRenameFolder && selection.lead > 0 && selection.lead < count)
            onRenameFolder (rows[(size_t) selection.lead].id, rows[(size_t) selection.lead].name);
        return true;
    }
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        requestRemoveSelected();
        return true;
    }
    else
        return false;

    // Reached by the keys that may have changed the selection or the active folder; the others
    // have returned above.
    changed();
    return true;
}

//==============================================================================
juce::String FolderListView::removeMessage (int count)
{
    // Gives "1 Library Folder will be removed." or "3 Library Folders will be removed.", followed
    // by the note about the media.
    return juce::String (count) + (count == 1 ? " Library Folder" : " Library Folders") + keepsMediaNote;
}

void FolderListView::confirmRemoveFolder (std::function<void (const juce::String&)> deleteCallback,
                                          const juce::String& id, const juce::String& name)
{
    if (! deleteCallback || id.isEmpty() || ! ask)
        return;
    const auto message = "Remove \"" + name + "\"?\n\nYour media stays in the library "
                         + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " only the folder grouping is removed.";
    // Holds copies of the callback and the id but not this view, so the answer still works if the
    // view was rebuilt or destroyed while the question was open.
    ask ("Remove Library Folder?", message, [deleteCallback, id] (int choice)
    {
        if (choice == 0)
            deleteCallback (id);
    });
}

void FolderListView::requestRemoveSelected()
{
    if (selection.size() == 0 || ! onDeleteFolder || ! ask)
        return;
    // The rows are turned into ids before asking, because a rebuild during the question would
    // change what the indices mean. Row 0 can be in the selection and is dropped here; if it was
    // the only one, nothing is asked.
    juce::StringArray ids;
    for (const int r : selection.rows)
        if (r > 0 && r < (int) rows.size())
            ids.add (rows[(size_t) r].id);
    if (ids.isEmpty())
        return;
    juce::WeakReference<FolderListView> weak (this);
    ask (ids.size() == 1 ? "Remove Library Folder?" : "Remove Library Folders?", removeMessage (ids.size()),
         [weak, ids] (int choice)
         {
             // The callback is read from the view when the answer comes, so both have to be
             // checked again. The loop runs over the captured ids, which a rebuild after a
             // deletion does not touch.
             if (auto* self = weak.get(); self != nullptr && choice == 0 && self->onDeleteFolder)
                 for (const auto& id : ids)
                     self->onDeleteFolder (id);
         });
}

juce::PopupMenu FolderListView::buildContextMenu (int row, juce::StringArray& folderIds, juce::StringArray& names)
{
    juce::PopupMenu menu;
    // Cleared before the row test, so that row 0 or an invalid row returns with empty lists;
    // showContextMenu takes that as a sign to show nothing.
    folderIds.clear();
    names.clear();
    if (row <= 0 || row >= (int) rows.size())
        return menu;
    // The whole selection is used only if the clicked row is part of it; row 0 is left out. Ids
    // and names are added in pairs, so the same index fits both lists.
    if (selection.isSelected (row) && selection.size() >= 2)
    {
        for (const int r : selection.rows)
            if (r > 0 && r < (int) rows.size())
            {
                folderIds.add (rows[(size_t) r].id);
                names.add (rows[(size_t) r].name);
            }
    }
    else
    {
        folderIds.add (rows[(size_t) row].id);
        names.add (rows[(size_t) row].name);
    }
    // Counted after row 0 was left out: row 0 and one folder selected together still give the menu
    // for a single folder, with "Rename...".
    if (folderIds.size() == 1)
    {
        menu.addItem (1, "Rename...");
        menu.addSeparator();
        menu.addItem (2, "Remove Library Folder...");
    }
    else
        menu.addItem (2, "Remove " + juce::String (folderIds.size()) + " Library Folders...");
    return menu;
}

void FolderListView::applyContextMenuResult (int result, const juce::StringArray& folderIds, const juce::StringArray& names)
{
    if (result == 1 && folderIds.size() == 1)
    {
        if (onRenameFolder)
            onRenameFolder (folderIds[0], names[0]);
    }
    else if (result == 2 && onDeleteFolder)
    {
        // One folder is asked about by name, several by their number.
        if (folderIds.size() == 1)
        {
            confirmRemoveFolder (onDeleteFolder, folderIds[0], names[0]);
            return;
        }
        juce::WeakReference<FolderListView> weak (this);
        ask ("Remove Library Folders?", removeMessage (folderIds.size()), [weak, folderIds] (int choice)
        {
            if (auto* self = weak.get(); self != nullptr && choice == 0 && self->onDeleteFolder)
                for (const auto& id : folderIds)
                    self->onDeleteFolder (id);
        });
    }
}

void FolderListView::showContextMenu (int row)
{
    juce::StringArray ids, names;
    auto menu = buildContextMenu (row, ids, names);
    if (ids.isEmpty())
        return;
    const auto area = localAreaToGlobal (juce::Rectangle<int> (0, row * rowHeight, getWidth(), rowHeight));
    // The menu answers later, so the view is held weakly and the ids and names are copied into the
    // callback.
    juce::WeakReference<FolderListView> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (area), [weak, ids, names] (int result)
    {
        if (auto* self = weak.get())
            self->applyContextMenuResult (result, ids, names);
    });
}

//==============================================================================
bool FolderListView::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    // Tested in turn: media is welcome in any case, a moved folder only in an editable list, and a
    // cart only if there is a resolver to find its asset.
    if (! decodeMediaDragPayload (description).isEmpty())
        return true;
    if (editable && folderIdFromReorderPayload (description).isNotEmpty())
        return true;
    return cartAssetResolver && decodeCartDragPayload (description).has_value();
}

void FolderListView::updateDragHover (const SourceDetails& details)
{
    const auto description = details.description.toString();
    const auto p = details.localPosition;
    // At most one of the two marks is set: a moved folder shows a line between rows, other
    // payloads highlight the row that would receive them. The other stays -1, which also removes a
    // mark left from before.
    int newDrop = -1, newGap = -1;
    if (editable && folderIdFromReorderPayload (description).isNotEmpty())
        newGap = reorderGapAt (p);
    else
        newDrop = dropRowAt (p);
    // Drag moves come in quick succession, so the view repaints only when a mark really moves.
    if (newDrop != dropTargetRow)
    {
        dropTargetRow = newDrop;
        changed();
    }
    if (newGap != reorderGapRow)
    {
        reorderGapRow = newGap;
        changed();
    }
}

void FolderListView::itemDragEnter (const SourceDetails& details) { updateDragHover (details); }
void FolderListView::itemDragMove (const SourceDetails& details) { updateDragHover (details); }

void FolderListView::itemDragExit (const SourceDetails&)
{
    // The pointer has left without dropping, so neither mark may stay behind.
    if (dropTargetRow != -1)
    {
        dropTargetRow = -1;
        changed();
    }
    if (reorderGapRow != -1)
    {
        reorderGapRow = -1;
        changed();
    }
}

void FolderListView::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();
    if (const auto id = folderIdFromReorderPayload (description); id.isNotEmpty())
    {
        // The gap is worked out again from the drop position rather than taken from the last
        // hover, and the line is cleared before the callback, which may rebuild the list.
        const int gap = reorderGapAt (details.localPosition);
        reorderGapRow = -1;
        changed();
        if (onReorderFolder)
            onReorderFolder (id, gap);
        return;
    }
    const int row = dropRowAt (details.localPosition);
    dropTargetRow = -1;
    changed();
    // A drop on row 0 or below the last row has no folder to add to and is ignored once the mark
    // is cleared.
    if (row < 0)
        return;
    // Cart payloads are resolved to an asset only now, at the drop, so an empty slot is accepted
    // while hovering but adds nothing here.
    const auto ids = collectDroppedAssetIds (description, cartAssetResolver);
    if (! ids.isEmpty() && onAddAssetsToFolder)
        onAddAssetsToFolder (rows[(size_t) row].id, ids);
}

} // namespace library_widget_detail
} // namespace tarvelo
