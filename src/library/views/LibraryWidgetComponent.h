#pragma once

#include "library/views/FileListView.h"
#include "library/views/FolderListView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The Media Library panel of the left sidebar: the library folders above a
// search box and the list of imported media. A thin coordinator of its two
// lists; it creates, renames and reorders library folders, takes media drags
// onto the active folder and files dropped from the desktop, and offers the
// import entries in its header menu. The main component owns it, hands it to
// the sidebar's LIBRARY tab and assigns the library and callbacks. Message
// thread only.
class LibraryWidgetComponent final : public juce::Component,
                                     public juce::FileDragAndDropTarget,
                                     public juce::DragAndDropTarget,
                                     private juce::ChangeListener
{
public:
    LibraryWidgetComponent();
    ~LibraryWidgetComponent() override;

    std::function<juce::PopupMenu (const juce::String& assetId)> onAssetUsageMenu;
    std::function<void (const juce::StringArray& assetIds)> onRemoveAssetsFromLibrary;
    std::function<void (const juce::StringArray& paths, const juce::String& sourceFolderPath,
                        const juce::String& libraryFolderId)> onFilesDropped;
    std::function<juce::String (int bankIndex, int slot)> cartAssetResolver;
    // The file list's "Preview": the asset and its title (empty when the library has none).
    std::function<void (const juce::String& assetId, const juce::String& title)> onPreviewAsset;

    // The header menu's entries: add files, add a folder, watch a folder;
    // refresh or remove a source folder (the imported folder's path, empty
    // for files added alone); refresh a watched folder. Unset ones do nothing.
    std::function<void()> onAddFiles, onAddFolder, onWatchFolder;
    std::function<void (const juce::String& path)> onRefreshSourceFolder, onRemoveSourceFolder, onRefreshWatchedFolder;
    // The watched folders' paths, for the header menu.
    std::function<juce::StringArray()> watchedFolderPaths;

    void setMediaLibrary (MediaLibrary* newLibrary);
    // The same resolver on the panel and its folder list.
    void setCartAssetResolver (std::function<juce::String (int, int)> resolver);

    void showCreateLibraryFolderDialog();
    void showRenameLibraryFolderDialog (const juce::String& folderId, const juce::String& currentName);
    bool validateFolderName (const juce::String& name, const juce::String& excludedFolderId) const;
    void reorderLibraryFolder (const juce::String& folderId, int gapRow);

    // The header menu as built now; its ids: 1 add files, 2 add folder,
    // 3 watch, then per source folder 1000 + 2k refresh and 1001 + 2k
    // remove, per watched folder 5000 + k refresh.
    struct HeaderMenu
    {
        juce::PopupMenu menu;
        juce::StringArray sourceFolders, watchedFolders;
    };
    HeaderMenu buildHeaderMenu() const;
    void applyHeaderMenuResult (int result, const HeaderMenu& menu);
    void showHeaderMenu();

    library_widget_detail::FolderListView& getFolderList() noexcept { return folderList; }
    library_widget_detail::FileListView& getFileList() noexcept { return fileList; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::Viewport& getFolderViewport() noexcept { return folderViewport; }
    juce::Viewport& getFileViewport() noexcept { return fileViewport; }
    juce::Rectangle<int> getHeaderBounds() const noexcept { return headerBounds; }
    juce::Rectangle<int> getNewFolderButtonBounds() const noexcept { return newFolderButtonBounds; }
    juce::Rectangle<int> getMenuButtonBounds() const noexcept { return menuButtonBounds; }
    int getSeparatorY() const noexcept { return separatorY; }
    // The library folder media dropped on the panel outside the folder list
    // go to: the active one, or empty for "All Media".
    juce::String activeLibraryFolderId() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setHover (bool newFolderHover, bool menuHover);

    MediaLibrary* library = nullptr;
    juce::TextEditor searchBox;
    juce::Viewport folderViewport, fileViewport;
    juce::Rectangle<int> headerBounds, newFolderButtonBounds, menuButtonBounds;
    bool newFolderHovered = false, menuHovered = false;
    int separatorY = 0;
    bool fileDragOver = false;
    library_widget_detail::FolderListView folderList;
    library_widget_detail::FileListView fileList;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryWidgetComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryWidgetComponent)
};

} // namespace tarvelo
