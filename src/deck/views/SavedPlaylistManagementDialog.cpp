/*
 * Stages the edits of one playlist in draftItems and shows them in a list box whose model is the
 * dialog itself. Loading, sorting, dropping, moving and removing change the vector first and then
 * update the list, so that row numbers and vector indices agree. Positions of removed stored items
 * gather in removedPositions, and save hands both to saveDraft. A row drag starts in
 * RowDragStarter, runs through the drag controller of the surrounding host and returns as a drop,
 * which itemDropped turns into a move.
 */
#include "deck/views/SavedPlaylistManagementDialog.h"

#include "deck/views/DeckTimeText.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
// Where a row's (and the header's) two texts sit.
juce::Rectangle<int> titleArea (int width, int height) { return { 10, 0, juce::jmax (0, width - 100), height }; }
// At width 300 the title covers 10 to 210 and the length 212 to 288, which leaves 12 at the right
// edge. Below width 88 the length area starts at 0 and keeps its 76.
juce::Rectangle<int> lengthArea (int width, int height) { return { juce::jmax (0, width - 88), 0, 76, height }; }

// The payload text alone does not say which list the rows came from, and row numbers mean
// something only in this one, so the source component must match too.
bool isOwnRowsDrag (const juce::DragAndDropTarget::SourceDetails& details, const juce::ListBox& list)
{
    return details.description.toString() == dragPayload::savedPlaylistItems && details.sourceComponent.get() == &list;
}
} // namespace

//==============================================================================
SavedPlaylistDraftHeader::SavedPlaylistDraftHeader()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SavedPlaylistDraftHeader::setSort (SavedPlaylistDraftSortColumn column, bool ascending)
{
    sortColumn = column;
    sortAscending = ascending;
    repaint();
}

void SavedPlaylistDraftHeader::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const int w = getWidth(), h = getHeight();
    g.fillAll (theme.colour (37));
    g.setColour (theme.colour (2));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (theme.colour (13));
    g.setFont (juce::Font ("Segoe UI", 13.333334f, juce::Font::plain));
    g.drawText ("Title", titleArea (w, h), juce::Justification::centredLeft, true);
    g.drawText ("Length", lengthArea (w, h), juce::Justification::centredRight, true);
    if (sortColumn == SavedPlaylistDraftSortColumn::None)
        return;

    const auto measure = uiFontOfHeight (10.0f);
    float cx = 0.0f;
    if (sortColumn == SavedPlaylistDraftSortColumn::Title)
        cx = 10.0f + (float) measure.getStringWidth ("Title") + 8.0f;
    else
        cx = (float) lengthArea (w, h).getRight() - (float) measure.getStringWidth ("Length") - 8.0f;
    const float cy = (float) h * 0.5f + 1.0f;
    juce::Path arrow;
    // y grows downwards, so the tip above the base makes the ascending arrow point up. At height
    // 22, cy is 12, the base lies at 14 and the tip at 9.5.
    if (sortAscending)
        arrow.addTriangle (cx - 3.0f, cy + 2.0f, cx + 3.0f, cy + 2.0f, cx, cy - 2.5f);
    else
        arrow.addTriangle (cx - 3.0f, cy - 2.0f, cx + 3.0f, cy - 2.0f, cx, cy + 2.5f);
    g.setColour (theme.colour (14));
    g.fillPath (arrow);
}

void SavedPlaylistDraftHeader::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || ! onSortClicked)
        return;
    const auto p = e.getPosition();
    if (p.y < 0 || p.y > getHeight())
        return;
    // A rectangle does not contain its bottom edge, while the check above lets p.y equal the
    // height; the extra pixel makes that last line count. A click between the two areas, at x 210
    // or 211 for width 300, sorts nothing.
    const auto title = titleArea (getWidth(), getHeight()).withHeight (getHeight() + 1);
    const auto length = lengthArea (getWidth(), getHeight()).withHeight (getHeight() + 1);
    if (title.contains (p))
        onSortClicked (SavedPlaylistDraftSortColumn::Title);
    else if (length.contains (p))
        onSortClicked (SavedPlaylistDraftSortColumn::Length);
}

//==============================================================================
SavedPlaylistManagementDialog::SavedPlaylistManagementDialog (deck::SavedPlaylistInventory inventoryToUse,
                                                              FetchDefinition fetch, SaveDraft saver,
                                                              bool createModeToUse, DraftDropSources sources,
                                                              std::function<void()> closeCallback)
    : inventory (std::move (inventoryToUse)),
      fetchDefinition (std::move (fetch)),
      saveDraft (std::move (saver)),
      createMode (createModeToUse),
      dropSources (std::move (sources)),
      onClose (std::move (closeCallback))
{
    const auto& theme = currentTheme();
    playlistLabel.setText ("Saved playlist", juce::dontSendNotification);
    nameLabel.setText ("Playlist name", juce::dontSendNotification);
    styleHeadingLabel (playlistLabel);
    styleHeadingLabel (nameLabel);
    // Item ids start at 1 because a combo box uses 0 for no selection. Items are added in
    // inventory order, so the selected index is also the index into inventory.playlists.
    int itemId = 1;
    for (const auto& summary : inventory.playlists)
        playlistChooser.addItem (summary.displayName, itemId++);
    playlistChooser.onChange = [this] { loadPlaylistAt (playlistChooser.getSelectedItemIndex()); };

    nameEditor.setMultiLine (false);
    nameEditor.setReturnKeyStartsNewLine (false);
    nameEditor.setInputRestrictions (maxNameLength);
    styleTextEditorFont (nameEditor);
    // The placeholder is not part of the editor's text: while it shows, the name counts as empty
    // and Save stays disabled.
    nameEditor.setTextToShowWhenEmpty ("Untitled Playlist", theme.colour (13));
    nameEditor.onTextChange = [this] { updateSaveEnabled(); };
    draftHeader.onSortClicked = [this] (SavedPlaylistDraftSortColumn column) { sortDraftBy (column); };

    draftList.setModel (this);
    draftList.setRowHeight (34);
    draftList.setMultipleSelectionEnabled (true);
    // The pressed row is selected at once, so a mouse drag that begins on it finds it in the
    // selection.
    draftList.setRowSelectedOnMouseDown (true);
    draftList.setColour (juce::ListBox::backgroundColourId, theme.colour (3));
    draftList.setColour (juce::ListBox::outlineColourId, theme.colour (2));
    draftList.setOutlineThickness (1);
    draftList.setWantsKeyboardFocus (true);
    // The presses land on the row components inside the list, so the listener must also hear
    // nested children.
    draftList.addMouseListener (&rowDragStarter, true);

    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &playlistLabel, &nameLabel, &playlistChooser,
                                                                  &nameEditor, &draftHeader, &draftList, &saveButton,
                                                                  &cancelButton })
        addAndMakeVisible (child);

    setSize (680, 500);

    if (createMode)
    {
        // Nothing is fetched in create mode, so the draft is marked usable here. Its id keeps its
        // default value, and save passes that on.
        draft.ok = true;
        playlistLabel.setVisible (false);
        playlistChooser.setVisible (false);
        saveButton.setButtonText ("Create");
    }
    else if (! inventory.playlists.empty())
    {
        // The synchronous notification runs onChange, and with it loadPlaylistAt (0), before the
        // constructor goes on. The callback, the list's model and the header must therefore be set
        // up by now.
        playlistChooser.setSelectedItemIndex (0, juce::sendNotificationSync);
    }
    updateSaveEnabled();
}

SavedPlaylistManagementDialog::~SavedPlaylistManagementDialog()
{
    draftList.removeMouseListener (&rowDragStarter);
    // The host is looked up from this component, so the dialog must still be in the window. The
    // list keeps its model until the drag is cancelled: weak references to the dialog still
    // resolve in this body, so the drag's end can still call restoreDragSelection.
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (&draftList);
    draftList.setModel (nullptr);
}

bool SavedPlaylistManagementDialog::loadPlaylistAt (int index)
{
    // Staged edits and collected removals go before the fetch, so a bad index or a failed fetch
    // leaves an empty list and an empty name instead of the previous playlist's. Choosing another
    // playlist therefore discards unsaved changes.
    draft = {};
    draftItems.clear();
    removedPositions.clear();
    draftList.deselectAllRows();
    resetSort();

    // The chooser reports -1 when nothing is selected, and this test turns it away along with an
    // index past the end.
    if (juce::isPositiveAndBelow (index, (int) inventory.playlists.size()) && fetchDefinition)
    {
        draft = fetchDefinition (inventory.playlists[(size_t) index].id);
        if (draft.ok)
        {
            draftItems = draft.items;
            // With false the editor sends no text change, so onTextChange does not run;
            // updateSaveEnabled is called at the end for that reason.
            nameEditor.setText (draft.displayName, false);
        }
        else
        {
            nameEditor.setText ({}, false);
        }
    }
    else
    {
        nameEditor.setText ({}, false);
    }
    draftList.updateContent();
    draftList.repaint();
    updateSaveEnabled();
    return draft.ok;
}

void SavedPlaylistManagementDialog::updateSaveEnabled()
{
    // The trimmed length decides: three spaces count as 0 and disable Save, and a name of 1 to 80
    // characters enables it once there is a usable draft.
    const int length = nameEditor.getText().trim().length();
    saveButton.setEnabled ((createMode || draft.ok) && length >= 1 && length <= maxNameLength);
}

void SavedPlaylistManagementDialog::save()
{
    // Callers other than the button can get here, so the enabled state is checked again. When
    // saveDraft returns false the editor stays open with its draft as it was. The name goes out
    // trimmed, in the form whose length was checked.
    if (! saveButton.isEnabled() || ! saveDraft)
        return;
    // The callback may close the editor; the drawer destroys it later, on a
    // posted call, so this object outlives the call either way.
    if (saveDraft (draft.id, nameEditor.getText().trim(), draftItems, removedPositions) && onClose)
        onClose();
}

juce::String SavedPlaylistManagementDialog::labelFor (const deck::SavedPlaylistDefinitionItem& item) const
{
    // The sort by title compares this same text, so untitled items are ordered by the id that the
    // row shows.
    return item.title.isNotEmpty() ? item.title : item.mediaAssetId;
}

// Loading, staging and moving call this, because afterwards the order no longer follows from a
// column. Removing rows does not, since the remaining ones keep their order.
void SavedPlaylistManagementDialog::resetSort()
{
    sortColumn = SavedPlaylistDraftSortColumn::None;
    sortAscending = true;
    draftHeader.setSort (sortColumn, sortAscending);
}

void SavedPlaylistManagementDialog::sortDraftBy (SavedPlaylistDraftSortColumn column)
{
    if (column == SavedPlaylistDraftSortColumn::None || draftItems.size() < 2)
        return;
    // A new column starts ascending and the same column again flips. From no sort, clicks on
    // Title, Title, Length give ascending, descending, ascending.
    const bool ascending = column != sortColumn || ! sortAscending;
    const auto less = [this, column] (const deck::SavedPlaylistDefinitionItem& a,
                                      const deck::SavedPlaylistDefinitionItem& b)
    {
        if (column == SavedPlaylistDraftSortColumn::Title)
            return labelFor (a).compareIgnoreCase (labelFor (b)) < 0;
        return a.durationMs < b.durationMs;
    };
    // Descending swaps the arguments rather than reversing the result, so equal items keep their
    // relative order both ways. Lengths A 3000, B 5000, C 3000 become A, C, B ascending and B, A,
    // C descending. Negating the comparison would call equal items less than each other, which
    // std::stable_sort does not allow.
    if (ascending)
        std::stable_sort (draftItems.begin(), draftItems.end(), less);
    else
        std::stable_sort (draftItems.begin(), draftItems.end(), [&less] (const auto& a, const auto& b) { return less (b, a); });
    sortColumn = column;
    sortAscending = ascending;
    // The selection is held as row numbers, which now belong to other items.
    draftList.deselectAllRows();
    draftList.updateContent();
    draftList.repaint();
    draftHeader.setSort (sortColumn, sortAscending);
}

void SavedPlaylistManagementDialog::stageAssetIds (const juce::StringArray& ids)
{
    if (ids.isEmpty() || ! dropSources.resolveAsset)
        return;
    // New items go to the end, so this is the row of the first one. With 3 rows and 2 staged ids,
    // rows 3 and 4 end up selected.
    const int oldCount = (int) draftItems.size();
    int staged = 0, rejected = 0;
    for (const auto& id : ids)
    {
        deck::SavedPlaylistDefinitionItem item;
        // An item that resolves but carries no media id is rejected as well. Repeated ids are not
        // filtered: the same id twice stages two items.
        if (id.isNotEmpty() && dropSources.resolveAsset (id, item) && item.mediaAssetId.isNotEmpty())
        {
            // Marks the item as not stored, so that removing it again adds nothing to
            // removedPositions.
            item.position = -1;
            draftItems.push_back (std::move (item));
            ++staged;
        }
        else
        {
            ++rejected;
        }
    }
    if (staged > 0)
    {
        resetSort();
        // The list must learn the new row count before the selection, because it limits selected
        // rows to the count it knows.
        draftList.updateContent();
        draftList.deselectAllRows();
        draftList.selectRangeOfRows (oldCount, (int) draftItems.size() - 1, true);
        draftList.repaint();
    }
    // Two staged and one rejected give "Staged 2 items; 1 invalid or unavailable item rejected."
    juce::String text;
    if (staged > 0)
        text << "Staged " << staged << (staged == 1 ? " item" : " items");
    if (rejected > 0)
        text << (text.isNotEmpty() ? "; " : "") << rejected << " invalid or unavailable"
             << (rejected == 1 ? " item rejected" : " items rejected");
    if (text.isNotEmpty() && dropSources.showStatus)
        dropSources.showStatus (text + ".");
    updateSaveEnabled();
}

std::vector<int> SavedPlaylistManagementDialog::selectedDraftRows() const
{
    std::vector<int> rows;
    // Rows the draft no longer has are left out, so callers may index draftItems with the result.
    // They also rely on ascending order: they erase from the back and take the front as the lowest
    // row.
    const auto selected = draftList.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], (int) draftItems.size()))
            rows.push_back (selected[i]);
    std::sort (rows.begin(), rows.end());
    return rows;
}

void SavedPlaylistManagementDialog::removeSelectedRows()
{
    const auto rows = selectedDraftRows();
    if (rows.empty())
        return;
    // The positions must be read before the erase. They are the stored ones, which sorting and
    // moving leave unchanged, and not the current row numbers.
    for (const int row : rows)
        if (draftItems[(size_t) row].position >= 0)
            removedPositions.push_back (draftItems[(size_t) row].position);
    // Erasing from the highest row down keeps the lower indices valid. Rows 1 and 3 of A B C D E:
    // D goes, then B, and A C E remain.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        draftItems.erase (draftItems.begin() + *it);
    draftList.updateContent();
    draftList.deselectAllRows();
    if (! draftItems.empty())
    {
        // Selects the item that moved up into the first gap, or the new last row when the end was
        // removed. Removing row 4 of five gives the smaller of 4 and 3, so row 3.
        const int row = juce::jmin (rows.front(), (int) draftItems.size() - 1);
        draftList.selectRow (row);
        draftList.scrollToEnsureRowIsOnscreen (row);
    }
    updateSaveEnabled();
    repaint();
}

bool SavedPlaylistManagementDialog::moveSelectedRowsTo (int insertIndex)
{
    const auto rows = selectedDraftRows();
    // insertIndex names a gap in the list as it is before the move, from 0 to the item count
    // inclusive. An invalid gap or an empty selection changes nothing.
    if (rows.empty() || insertIndex < 0 || insertIndex > (int) draftItems.size())
        return false;
    Items moved;
    int below = 0;
    for (const int row : rows)
    {
        moved.push_back (draftItems[(size_t) row]);
        if (row < insertIndex)
            ++below;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        draftItems.erase (draftItems.begin() + *it);
    // Each moved row above the gap shifts it up by one once erased. For A B C D E with rows 0 and
    // 3 moved to gap 3, below is 1, B C E remain, target is 2 and the result is B C A D E.
    const int target = juce::jlimit (0, (int) draftItems.size(), insertIndex - below);
    draftItems.insert (draftItems.begin() + target, moved.begin(), moved.end());
    resetSort();
    draftList.updateContent();
    draftList.deselectAllRows();
    draftList.selectRangeOfRows (target, target + (int) moved.size() - 1, true);
    updateSaveEnabled();
    repaint();
    return true;
}

void SavedPlaylistManagementDialog::restoreDragSelection()
{
    // Emptying dragRows after use makes a second call harmless, as when a refused drag has
    // restored the selection and the mouse button then comes up.
    if (dragRows.isEmpty())
        return;
    draftList.setSelectedRows (dragRows, juce::dontSendNotification);
    dragRows.clear();
}

void SavedPlaylistManagementDialog::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (3));
}

void SavedPlaylistManagementDialog::resized()
{
    auto area = getLocalBounds().reduced (16);
    layoutFooterButtons (area, { &cancelButton, &saveButton }, 12);

    // Takes label, gap and field from the top of the area, each cut to the height that is left, so
    // a small window gives empty bounds and not negative ones. The chooser's block uses 18 + 4 +
    // 32 of its 56, which leaves 2 as space below.
    const auto takeBlock = [&area] (int blockHeight, juce::Component& label, juce::Component& field, int fieldHeight)
    {
        auto block = area.removeFromTop (juce::jmin (area.getHeight(), blockHeight));
        label.setBounds (block.removeFromTop (juce::jmin (block.getHeight(), 18)));
        block.removeFromTop (juce::jmin (block.getHeight(), 4));
        field.setBounds (block.removeFromTop (juce::jmin (block.getHeight(), fieldHeight)));
    };
    // In create mode the hidden chooser takes no room and the name field moves to the top.
    if (! createMode)
        takeBlock (56, playlistLabel, playlistChooser, 32);
    takeBlock (52, nameLabel, nameEditor, 28);
    draftHeader.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 22)));
    draftList.setBounds (area);
}

int SavedPlaylistManagementDialog::getNumRows()
{
    return (int) draftItems.size();
}

void SavedPlaylistManagementDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may also ask for rows past the last item in order to fill its height.
    if (! juce::isPositiveAndBelow (row, (int) draftItems.size()))
        return;
    const auto& theme = currentTheme();
    const auto& item = draftItems[(size_t) row];
    g.fillAll (selected ? theme.colour (40) : theme.colour (row % 2 == 1 ? 39 : 38));
    g.setColour (theme.colour (11));
    g.setFont (juce::Font ("Segoe UI", 16.0f, juce::Font::plain));
    g.drawText (labelFor (item), titleArea (width, height), juce::Justification::centredLeft, true);
    g.setColour (theme.colour (12));
    g.drawText (formatDeckTime (item.durationMs / 1000.0), lengthArea (width, height), juce::Justification::centredRight,
                true);
}

void SavedPlaylistManagementDialog::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() || ! juce::isPositiveAndBelow (row, (int) draftItems.size()))
        return;
    // The count is for the menu text alone. removeSelectedRows reads the selection anew when the
    // item is chosen.
    const int count = (int) selectedDraftRows().size();
    juce::PopupMenu menu;
    menu.addItem (1, count < 2 ? juce::String ("Remove") : "Remove " + juce::String (count) + " items");
    // The menu returns at once and answers later, when the dialog may be gone; the pointer is null
    // then. Dismissing the menu gives result 0 and removes nothing.
    juce::Component::SafePointer<SavedPlaylistManagementDialog> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                            juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 1, 1)),
                        [safe] (int result)
                        {
                            if (result == 1 && safe != nullptr)
                                safe->removeSelectedRows();
                        });
}

void SavedPlaylistManagementDialog::selectedRowsChanged (int)
{
    updateSaveEnabled();
}

void SavedPlaylistManagementDialog::deleteKeyPressed (int)
{
    removeSelectedRows();
}

juce::var SavedPlaylistManagementDialog::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // Row drags go through the program's drag controller (RowDragStarter).
    return {};
}

bool SavedPlaylistManagementDialog::isInterestedInDragSource (const SourceDetails& details)
{
    if (isOwnRowsDrag (details, draftList))
        return true;
    // A folder is accepted by its prefix without looking inside; whether it yields any items is
    // found out on the drop.
    const auto description = details.description.toString();
    return ! decodeMediaDragPayload (description).isEmpty() || description.startsWith (dragPayload::mediaFolder)
           || decodeCartDragPayload (description).has_value();
}

void SavedPlaylistManagementDialog::itemDropped (const SourceDetails& details)
{
    if (isOwnRowsDrag (details, draftList))
    {
        // The drop position is relative to the dialog, while the insertion index needs list
        // coordinates. Own rows dropped outside the list, such as on the name field, stay where
        // they are.
        const auto point = draftList.getLocalPoint (this, details.localPosition);
        if (draftList.getLocalBounds().contains (point))
            moveSelectedRowsTo (draftList.getInsertionIndexForPosition (point.x, point.y));
        return;
    }
    if (! isInterestedInDragSource (details))
        return;
    const auto description = details.description.toString();
    // The payload is tried as media ids, then as a folder, then as a cart, each further step only
    // while no ids were found. The folder's id is the text after the prefix.
    auto ids = decodeMediaDragPayload (description);
    if (ids.isEmpty() && description.startsWith (dragPayload::mediaFolder) && dropSources.assetsInFolder)
        ids = dropSources.assetsInFolder (description.fromFirstOccurrenceOf (dragPayload::mediaFolder, false, false));
    if (ids.isEmpty() && dropSources.assetForCue)
        if (const auto cart = decodeCartDragPayload (description))
            ids.add (dropSources.assetForCue (cart->bank, cart->slot));
    // A cue without an asset can arrive here as a blank id. Blank ones are dropped, so a drop with
    // nothing else gets the message below; the others are kept untrimmed.
    juce::StringArray kept;
    for (const auto& id : ids)
        if (id.trim().isNotEmpty())
            kept.add (id);
    if (kept.isEmpty())
    {
        if (dropSources.showStatus)
            dropSources.showStatus ("No valid or available items were found in that drop.");
        return;
    }
    if (dropSources.resolveAsset)
        stageAssetIds (kept);
}

bool SavedPlaylistManagementDialog::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && static_cast<bool> (dropSources.importFiles);
}

void SavedPlaylistManagementDialog::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty() || ! dropSources.importFiles)
        return;
    // The import may finish after the editor has closed; the weak reference is null then and the
    // ids are dropped.
    juce::WeakReference<SavedPlaylistManagementDialog> weak (this);
    dropSources.importFiles (files, [weak] (juce::StringArray ids)
                             {
                                 if (auto* dialog = weak.get())
                                     dialog->stageAssetIds (ids);
                             });
}

//==============================================================================
void SavedPlaylistManagementDialog::RowDragStarter::mouseDown (const juce::MouseEvent& e)
{
    pressedOnRow = false;
    dragStarted = false;
    auto& list = owner.draftList;
    // The listener also hears the list's scroll bars. Walking up from the pressed component finds
    // them, and such a press leaves pressedOnRow false, so moving the bar starts no row drag.
    for (auto* c = e.eventComponent; c != nullptr && c != &list; c = c->getParentComponent())
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr)
            return;
    // Event positions are relative to the component that was pressed, often a row, so they are
    // converted before the list is asked. Empty space below the last row gives no valid row.
    const auto p = list.getLocalPoint (e.eventComponent, e.getPosition());
    const int row = list.getRowContainingPosition (p.x, p.y);
    pressedOnRow = juce::isPositiveAndBelow (row, (int) owner.draftItems.size());
}

void SavedPlaylistManagementDialog::RowDragStarter::mouseDrag (const juce::MouseEvent& e)
{
    // dragStarted limits one press to one drag, although many drag events follow.
    if (! pressedOnRow || dragStarted || ! e.mouseWasDraggedSinceMouseDown())
        return;
    auto& list = owner.draftList;
    // While a drag gesture is scrolling the list, it must not pick up rows as well.
    if (list.getViewport() != nullptr && list.getViewport()->isCurrentlyScrollingOnDrag())
        return;
    const auto selected = list.getSelectedRows();
    if (selected.isEmpty())
        return;
    dragStarted = true;
    // Saved before the drag begins, since both the drag's end and a refused start restore from it.
    owner.dragRows = selected;
    int x = 0, y = 0;
    auto image = list.createSnapshotOfRows (selected, x, y);
    const auto pointer = list.getLocalPoint (e.eventComponent, e.getPosition());
    // The offset runs from the pointer to the image's top left corner. With the snapshot at (0,
    // 68) and the pointer at (40, 80) it is (-40, -12), so the image stays under the pointer where
    // it was grabbed.
    beginDragNow (juce::ScaledImage (image), juce::Point<int> (x, y) - pointer, &e.source);
}

void SavedPlaylistManagementDialog::RowDragStarter::mouseUp (const juce::MouseEvent&)
{
    // Still set when beginDragNow got no drag going. After a successful start it is false, and the
    // request's onFinished restores the selection instead.
    const bool restore = restorePending;
    pressedOnRow = dragStarted = restorePending = false;
    if (restore)
        owner.restoreDragSelection();
}

int SavedPlaylistManagementDialog::RowDragStarter::beginDragNow (juce::ScaledImage image, juce::Point<int> imageOffset,
                                                                 const juce::MouseInputSource* source)
{
    // Set before the checks, so that an early return leaves the restoring to mouseUp.
    restorePending = true;
    if (owner.draftList.getNumSelectedRows() == 0)
        return -1;
    auto* host = findDragHost (&owner);
    if (host == nullptr)
        return -1;
    DragRequest request;
    request.description = dragPayload::savedPlaylistItems;
    request.source = &owner.draftList;
    request.image = image.getImage();
    request.scale = image.getScale();
    request.imageOffset = imageOffset;
    request.hasImageOffset = true;
    request.inputSource = source;
    // The controller may hold the request longer than the dialog lives, so the callback must not
    // capture a plain pointer.
    juce::WeakReference<SavedPlaylistManagementDialog> weak (&owner);
    request.onFinished = [weak]
    {
        if (auto* dialog = weak.get())
            dialog->restoreDragSelection();
    };
    const int result = host->getDragController().beginDrag (request);
    if (result == TarveloDragController::started)
    {
        restorePending = false;
    }
    else
    {
        // Clearing this lets the next movement of the same press try again, but the saved
        // selection is put back right away.
        dragStarted = false;
        owner.restoreDragSelection();
    }
    return result;
}

} // namespace tarvelo
