#pragma once

#include "deck/DeckQueueStore.h"
#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

enum class SavedPlaylistDraftSortColumn : int { None = 0, Title = 1, Length = 2 };

// The column header above the editor's draft list: "Title" and "Length",
// the arrow of the current sort, and a click that asks for a sort.
class SavedPlaylistDraftHeader final : public juce::Component
{
public:
    SavedPlaylistDraftHeader();

    std::function<void (SavedPlaylistDraftSortColumn)> onSortClicked;

    void setSort (SavedPlaylistDraftSortColumn column, bool ascending);
    SavedPlaylistDraftSortColumn getSortColumn() const noexcept { return sortColumn; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    SavedPlaylistDraftSortColumn sortColumn = SavedPlaylistDraftSortColumn::None;
    bool sortAscending = true;
};

// The editor of one saved playlist, shown in the right sidebar's drawer.
// Create mode starts from an empty draft and makes a new playlist; manage
// mode offers the stored playlists in a chooser and writes the edited draft
// back. Every edit is staged here and leaves only through `saveDraft` on
// Save; Cancel discards it. A loaded item keeps the position it had when it
// was read, a new item has position -1, and the stored positions of removed
// items are collected, so the store can tell whether the playlist changed
// since it was read. Talks to the outside only through the callbacks given
// at construction. Owned by the drawer; message thread only.
class SavedPlaylistManagementDialog final : public juce::Component,
                                            public juce::ListBoxModel,
                                            public juce::DragAndDropTarget,
                                            public juce::FileDragAndDropTarget
{
public:
    using Items = std::vector<deck::SavedPlaylistDefinitionItem>;
    using FetchDefinition = std::function<deck::SavedPlaylistDefinition (const juce::String& id)>;
    using SaveDraft = std::function<bool (const juce::String& id, const juce::String& name, const Items& items,
                                          const std::vector<int>& removedPositions)>;

    // Where dropped items come from; any member may be empty.
    struct DraftDropSources
    {
        std::function<bool (const juce::String& mediaAssetId, deck::SavedPlaylistDefinitionItem& out)> resolveAsset;
        std::function<juce::String (int bankIndex, int slot)> assetForCue;
        std::function<juce::StringArray (const juce::String& folderId)> assetsInFolder;
        std::function<void (const juce::StringArray& paths, std::function<void (juce::StringArray)> done)> importFiles;
        std::function<void (const juce::String&)> showStatus;
    };

    static constexpr int maxNameLength = 80;

    SavedPlaylistManagementDialog (deck::SavedPlaylistInventory inventory, FetchDefinition fetchDefinition,
                                   SaveDraft saveDraft, bool createMode, DraftDropSources dropSources,
                                   std::function<void()> onClose);
    ~SavedPlaylistManagementDialog() override;

    bool loadPlaylistAt (int index);
    void updateSaveEnabled();
    void sortDraftBy (SavedPlaylistDraftSortColumn column);
    void stageAssetIds (const juce::StringArray& ids);
    void removeSelectedRows();
    bool moveSelectedRowsTo (int insertIndex);
    std::vector<int> selectedDraftRows() const;
    void restoreDragSelection();
    // Runs the Save button's action (nothing unless it is enabled).
    void save();

    const Items& getDraftItems() const noexcept { return draftItems; }
    const std::vector<int>& getRemovedPositions() const noexcept { return removedPositions; }
    const DraftDropSources& getDropSources() const noexcept { return dropSources; }
    SavedPlaylistDraftSortColumn getSortColumn() const noexcept { return sortColumn; }
    bool isSortAscending() const noexcept { return sortAscending; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::ComboBox& getPlaylistChooser() noexcept { return playlistChooser; }
    juce::ListBox& getDraftList() noexcept { return draftList; }
    SavedPlaylistDraftHeader& getDraftHeader() noexcept { return draftHeader; }
    FooterButton& getSaveButton() noexcept { return saveButton; }
    FooterButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Starts drags of the selected draft rows through the program's drag
    // controller, and puts the selection back when the drag ends.
    class RowDragStarter final : public juce::MouseListener
    {
    public:
        explicit RowDragStarter (SavedPlaylistManagementDialog& owner) : owner (owner) {}

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // Result of the controller (0 started), or -1 when nothing was asked.
        int beginDragNow (juce::ScaledImage image, juce::Point<int> imageOffset, const juce::MouseInputSource* source);

    private:
        SavedPlaylistManagementDialog& owner;
        bool pressedOnRow = false, dragStarted = false, restorePending = false;
    };

    RowDragStarter& getRowDragStarter() noexcept { return rowDragStarter; }

private:
    void resetSort();
    juce::String labelFor (const deck::SavedPlaylistDefinitionItem& item) const;

    deck::SavedPlaylistInventory inventory;
    FetchDefinition fetchDefinition;
    SaveDraft saveDraft;
    bool createMode = false;
    DraftDropSources dropSources;
    std::function<void()> onClose;
    deck::SavedPlaylistDefinition draft;
    Items draftItems;
    std::vector<int> removedPositions;

    juce::Label playlistLabel, nameLabel;
    juce::ComboBox playlistChooser;
    juce::TextEditor nameEditor;
    SavedPlaylistDraftHeader draftHeader;
    RowDragStarter rowDragStarter { *this };
    juce::SparseSet<int> dragRows;
    juce::ListBox draftList;
    FooterButton saveButton { FooterButton::primary, "Save" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };

    SavedPlaylistDraftSortColumn sortColumn = SavedPlaylistDraftSortColumn::None;
    bool sortAscending = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SavedPlaylistManagementDialog)
    JUCE_DECLARE_NON_COPYABLE (SavedPlaylistManagementDialog)
};

} // namespace tarvelo
