#pragma once

#include "library/MediaLibrary.h"
#include "library/views/FolderShowing.h"
#include "library/views/RowSelection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// "m:ss" of a positive duration in ms, else an em dash.
juce::String formatLibraryDuration (std::int32_t durationMs);
// The codec upper-cased, or "---" when there is none.
juce::String codecBadgeText (const juce::String& codec);
// Badge colour by the exact badge text.
juce::Colour codecBadgeColour (const juce::String& badgeText);

namespace library_widget_detail
{

enum class FileFilterMode : int { AllMedia = 0, LibraryFolder = 1 };

// The lower list of the Media Library panel: one 24-px row per imported
// asset, filtered by the active library folder and the search text, with a
// codec badge, the title and the duration; selected with mouse and keys,
// dragged out as media payloads, acted on through a context menu. The rows
// are copies of the fields drawn, never pointers into the library's list
// (an import's commit on a worker may replace that list). Owned by
// LibraryWidgetComponent. Message thread only.
class FileListView final : public juce::Component
{
public:
    // What a row shows and acts on, copied from the library's asset list.
    struct Row
    {
        juce::String id, title, originalFilename, originalSourcePath, codec;
        std::int32_t durationMs = 0;
    };

    // A context menu as built for one row, with what its results act on.
    struct ContextMenu
    {
        juce::PopupMenu menu;
        juce::String assetId;
        juce::StringArray assetIds;   // the ids the removal items act on
        juce::String folderShown;     // empty in "All Media"
        std::vector<std::pair<juce::String, juce::String>> otherFolders; // id, name
    };

    static constexpr int rowHeight = 24;
    static constexpr int dragThreshold = 4;

    FileListView();
    ~FileListView() override;

    std::function<void()> onChanged;
    std::function<void (const juce::String& folderId, const juce::StringArray& assetIds)> onRemoveFromFolder;
    std::function<juce::PopupMenu (const juce::String& assetId)> assetUsageMenu;
    std::function<void (const juce::StringArray& assetIds)> onRemoveFromLibrary;
    // "Preview" in the context menu (one asset).
    std::function<void (const juce::String& assetId)> onPreviewAsset;
    // Starts the file manager on a folder for "Show in Folder"; the
    // platform's launcher by default (see showFolderOrSaySo).
    FolderLauncher revealFolder;

    void setLibrary (MediaLibrary* newLibrary) noexcept { library = newLibrary; }
    void setLibraryFolderFilter (const juce::String& folderId);
    void setSearchText (const juce::String& text) { searchText = text; }
    const juce::String& getSearchText() const noexcept { return searchText; }
    FileFilterMode getFilterMode() const noexcept { return filterMode; }
    const juce::String& getFilterFolderId() const noexcept { return filterFolderId; }

    void rebuild();
    void notifyChanged();

    const std::vector<Row>& getRows() const noexcept { return rows; }
    const RowSelection& getSelection() const noexcept { return selection; }
    RowSelection& getSelection() noexcept { return selection; }
    juce::StringArray selectedAssetIds() const;
    int rowAt (juce::Point<int> p) const noexcept;
    // The text drawn when there are no rows.
    juce::String emptyText() const;
    // The description a drag of the pressed row carries (and the selection
    // it leaves), as mouseDrag would start it.
    juce::String prepareDragDescription (int pressedRow);

    ContextMenu buildContextMenu (int row);
    void applyContextMenuResult (int result, const ContextMenu& menu);
    void showContextMenu (int row);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    // The library's open failure while it stays closed after one; else empty.
    MediaLibrary::OpenFailure unreadableLibrary() const;
    void setHover (int row);
    juce::Image makeDragImage (const juce::String& title) const;

    MediaLibrary* library = nullptr;
    FileFilterMode filterMode = FileFilterMode::AllMedia;
    juce::String filterFolderId;
    juce::String searchText;
    std::vector<Row> rows;
    int hoverRow = -1, pressedRow = -1, deferredSelectRow = -1;
    juce::Point<int> mouseDownPosition;
    RowSelection selection;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileListView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileListView)
};

} // namespace library_widget_detail
} // namespace tarvelo
