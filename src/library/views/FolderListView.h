#pragma once

#include "library/MediaLibrary.h"
#include "library/views/LibraryFolderIds.h"
#include "library/views/RowSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// The asset ids a drag description carries: media payloads first (one, several,
// or a deck queue row's id); else, with a resolver, a cue pad payload resolved
// to its asset id (none when the pad has no media).
juce::StringArray collectDroppedAssetIds (const juce::String& description,
                                          const std::function<juce::String (int bankIndex, int slot)>& cartAssetResolver);

namespace library_widget_detail
{

// The upper list of the Media Library panel: "All Media" and one 24-px row per
// library folder with its member count. A click makes a folder the active
// one; folders are renamed, removed and reordered here, take media, deck rows
// and cue pads dropped on them, and can be dragged out whole. Owned by
// LibraryWidgetComponent. Message thread only.
class FolderListView final : public juce::Component, public juce::DragAndDropTarget
{
public:
    struct FolderRow
    {
        juce::String id, name;
        int count = 0;
    };

    static constexpr int rowHeight = 24;

    FolderListView();
    ~FolderListView() override;

    std::function<void (const juce::String& folderId)> onFolderSelected;
    std::function<void (const juce::String& folderId)> onDeleteFolder;
    std::function<void (const juce::String& folderId, const juce::String& currentName)> onRenameFolder;
    std::function<void (const juce::String& folderId, const juce::StringArray& assetIds)> onAddAssetsToFolder;
    std::function<juce::String (int bankIndex, int slot)> cartAssetResolver;
    std::function<void (const juce::String& folderId, int gapRow)> onReorderFolder;
    std::function<void()> onChanged;

    void setLibrary (MediaLibrary* newLibrary) noexcept { library = newLibrary; }
    void setEditable (bool shouldEdit) noexcept { editable = shouldEdit; }
    void rebuild();
    void selectFolder (const juce::String& folderId);
    const juce::String& getActiveFolderId() const noexcept { return activeFolderId; }

    const std::vector<FolderRow>& getRows() const noexcept { return rows; }
    const RowSelection& getSelection() const noexcept { return selection; }
    int getReorderGapRow() const noexcept { return reorderGapRow; }
    int getDropTargetRow() const noexcept { return dropTargetRow; }

    int rowAt (juce::Point<int> p) const noexcept;
    int dropRowAt (juce::Point<int> p) const noexcept;
    int reorderGapAt (juce::Point<int> p) const noexcept;
    static juce::String folderIdFromReorderPayload (const juce::String& description);
    juce::Rectangle<int> removeButtonBounds (int row) const;

    // The confirmations: `ask` shows the question and calls back with the
    // pressed button (0 = Remove); showConfirmDialog by default.
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (int)>)> ask;
    void confirmRemoveFolder (std::function<void (const juce::String&)> deleteCallback, const juce::String& id,
                              const juce::String& name);
    void requestRemoveSelected();

    // The context menu of a row, and what its items do.
    juce::PopupMenu buildContextMenu (int row, juce::StringArray& folderIds, juce::StringArray& names);
    void applyContextMenuResult (int result, const juce::StringArray& folderIds, const juce::StringArray& names);
    void showContextMenu (int row);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void changed();
    void setHover (int row);
    void updateDragHover (const SourceDetails&);
    static juce::String removeMessage (int count);

    MediaLibrary* library = nullptr;
    std::vector<FolderRow> rows;
    juce::String activeFolderId { allFilesId };
    bool editable = false;
    int mediaDragRow = -1, hoverRow = -1, dropTargetRow = -1, reorderDragRow = -1, reorderGapRow = -1;
    RowSelection selection;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderListView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderListView)
};

} // namespace library_widget_detail
} // namespace tarvelo
