/*
 * Shows the library as two stacked lists, folders above files, with a search box between them and
 * a painted header holding a new-folder and an import button. The lists send edits through
 * callbacks to the library pointer, or to the owner's callbacks for work done elsewhere. The
 * library's change message then comes back through changeListenerCallback, which rebuilds the
 * folder list, passes its active folder to the file list as the filter and lays out again. That
 * active folder is also where dropped assets go. Library, dialogs and menu are used without
 * blocking, so callbacks that run later check that the component still exists.
 */
#include "library/views/LibraryWidgetComponent.h"

#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

#include <set>

namespace tarvelo
{

// Wires the child lists before any library is set. Handlers that use the library test the pointer
// when they run, because setMediaLibrary may change it or set it to null at any time.
LibraryWidgetComponent::LibraryWidgetComponent()
{
    styleTextEditor (searchBox);
    searchBox.setTextToShowWhenEmpty ("Search files...", currentTheme().colour (ThemeColourIndex::textMuted));
    // The search text is trimmed and lower-cased before it reaches the list, so "  Kick " searches
    // for "kick". The list shows the new result after the rebuild.
    searchBox.onTextChange = [this]
    {
        fileList.setSearchText (searchBox.getText().trim().toLowerCase());
        fileList.rebuild();
    };
    addAndMakeVisible (searchBox);

    folderList.onChanged = [this] { folderList.repaint(); };
    // A new filter can change the number of file rows, and resized() sizes the file list
    // differently when it has none, so the layout runs again.
    folderList.onFolderSelected = [this] (const juce::String& id)
    {
        fileList.setLibraryFolderFilter (id);
        resized();
    };
    // Handlers that edit the library do not touch the lists themselves. The rebuild is left to
    // changeListenerCallback, so edits made here and elsewhere take the same path.
    folderList.onDeleteFolder = [this] (const juce::String& id)
    {
        if (library != nullptr)
            library->deleteLibraryFolder (id);
    };
    folderList.onRenameFolder = [this] (const juce::String& id, const juce::String& name)
    {
        showRenameLibraryFolderDialog (id, name);
    };
    folderList.onAddAssetsToFolder = [this] (const juce::String& id, const juce::StringArray& ids)
    {
        if (library != nullptr)
            library->addToLibraryFolder (id, ids);
    };
    folderList.onReorderFolder = [this] (const juce::String& id, int gap) { reorderLibraryFolder (id, gap); };
    folderList.setEditable (true);

    // Passing false leaves ownership with this component: the lists are members, and a viewport
    // that deleted its content would destroy them twice.
    folderViewport.setViewedComponent (&folderList, false);
    folderViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (folderViewport);
    fileViewport.setViewedComponent (&fileList, false);
    fileViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (fileViewport);

    fileList.onChanged = [this] { fileList.repaint(); };
    fileList.onRemoveFromFolder = [this] (const juce::String& folderId, const juce::StringArray& ids)
    {
        if (library != nullptr)
            library->removeFromLibraryFolder (folderId, ids);
    };
    // Without a callback the file list gets an empty menu, so it can use the result without a test
    // of its own.
    fileList.assetUsageMenu = [this] (const juce::String& id)
    {
        return onAssetUsageMenu ? onAssetUsageMenu (id) : juce::PopupMenu();
    };
    fileList.onPreviewAsset = [this] (const juce::String& assetId)
    {
        if (! onPreviewAsset)
            return;
        // The title stays empty when there is no library or the id is no longer found; the preview
        // is still requested, with the id alone.
        juce::String title;
        if (library != nullptr)
            if (const auto asset = library->findAssetById (assetId))
                title = asset->title;
        onPreviewAsset (assetId, title);
    };
    fileList.onRemoveFromLibrary = [this] (const juce::StringArray& ids)
    {
        if (onRemoveAssetsFromLibrary)
            onRemoveAssetsFromLibrary (ids);
    };

    folderList.rebuild();
    fileList.rebuild();
}

// The library is not owned here and is still called at this point, so it must outlive this
// component or be taken away first with setMediaLibrary (nullptr).
LibraryWidgetComponent::~LibraryWidgetComponent()
{
    if (library != nullptr)
        library->removeChangeListener (this);
}

// Swaps the library, where null detaches the component. The listener leaves the old library before
// the pointer changes; otherwise that library would keep a listener that the destructor can no
// longer remove.
void LibraryWidgetComponent::setMediaLibrary (MediaLibrary* newLibrary)
{
    if (library != nullptr)
        library->removeChangeListener (this);
    library = newLibrary;
    if (library != nullptr)
        library->addChangeListener (this);
    folderList.setLibrary (library);
    fileList.setLibrary (library);
    // The folder list is rebuilt first, and its active folder is read afterwards, so the file
    // filter matches the selection that the rebuild leaves behind.
    folderList.rebuild();
    fileList.setLibraryFolderFilter (folderList.getActiveFolderId());
    resized();
    repaint();
}

void LibraryWidgetComponent::setCartAssetResolver (std::function<juce::String (int, int)> resolver)
{
    // Copied here and moved on the next line; in the opposite order this member would receive the
    // moved-from function. The folder list and the drop methods below thus resolve cart positions
    // alike.
    cartAssetResolver = resolver;
    folderList.cartAssetResolver = std::move (resolver);
}

// Follows the same order as setMediaLibrary. The layout runs again because the folder viewport's
// height is limited by the height of the folder list.
void LibraryWidgetComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    folderList.rebuild();
    fileList.setLibraryFolderFilter (folderList.getActiveFolderId());
    resized();
    repaint();
}

// Turns the folder list's "no library folder" ids into an empty string, which the drop methods
// read as having no target folder.
juce::String LibraryWidgetComponent::activeLibraryFolderId() const
{
    const auto& id = folderList.getActiveFolderId();
    return isNoLibraryFolder (id) ? juce::String() : id;
}

//==============================================================================
void LibraryWidgetComponent::resized()
{
    // With a height of 412, inner is 400 and the header takes 24, leaving 376 from y = 30. A
    // folder list 90 high gets 90, the search box sits at 126 to 154, the separator at 161, and
    // the files fill 165 to 406, which leaves the 6 pixel margin at the bottom.
    const int w = getWidth(), h = getHeight();
    const int inner = juce::jmax (0, h - 12);
    headerBounds = { 8, 6, juce::jmax (0, w - 16), juce::jmin (24, inner) };
    // The 16 pixel high button is centred in the header and raised by 2. The menu button is the
    // same rectangle 22 to the left, so 4 pixels separate them.
    newFolderButtonBounds = { headerBounds.getRight() - 18, headerBounds.getY() + (headerBounds.getHeight() - 16) / 2 - 2,
                              18, 16 };
    menuButtonBounds = newFolderButtonBounds.translated (-22, 0);
    int remaining = inner - headerBounds.getHeight();
    int y = 6 + headerBounds.getHeight();

    // The folder list gets two fifths of the space but at least 60, then no more than its own
    // height, then no more than what is left. With 376 left the share is 150, so a list 300 high
    // scrolls and one 90 high gets just 90.
    int f = juce::jmax (60, (2 * remaining) / 5);
    f = juce::jmin (f, juce::jmax (1, folderList.getHeight()));
    f = juce::jmin (f, remaining);
    folderViewport.setBounds (8, y, w - 16, f);
    const int gap = juce::jmin (remaining - f, 4);
    remaining -= f + gap;
    y += f + gap;

    // Each gap and height is cut to what remains, so remaining never goes below zero. In a short
    // component the lower parts shrink to nothing instead of getting negative heights.
    const int searchGap = juce::jmin (remaining, 2);
    remaining -= searchGap;
    y += searchGap;
    const int searchHeight = juce::jmin (remaining, 28);
    searchBox.setBounds (8, y, w - 16, searchHeight);
    remaining -= searchHeight;
    const int searchBottom = y + searchHeight;

    const int a = juce::jmin (remaining, 3);
    const int b = juce::jmin (remaining - a, 8);
    const int fileHeight = remaining - a - b;
    // Zero tells paint() to draw no separator, as there is no file list to divide off. Otherwise
    // the line lies 4 pixels above the file viewport.
    separatorY = fileHeight > 0 ? searchBottom + a + 4 : 0;
    fileViewport.setBounds (8, searchBottom + a + b, w - 16, fileHeight);

    // This must follow the setBounds calls, since the visible width depends on the viewport's new
    // size. The lists keep their own heights, except that a file list without rows fills its
    // viewport.
    folderList.setSize (folderViewport.getMaximumVisibleWidth(), folderList.getHeight());
    fileList.setSize (fileViewport.getMaximumVisibleWidth(),
                      fileList.getRows().empty() ? juce::jmax (1, fileViewport.getHeight()) : fileList.getHeight());
}

void LibraryWidgetComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.colour (ThemeColourIndex::panelBackground));

    if (! headerBounds.isEmpty())
    {
        // New-folder button: an 11 x 8 folder outline.
        const auto button = newFolderButtonBounds.toFloat();
        const auto icon = juce::Rectangle<float> (11.0f, 8.0f).withCentre (button.getCentre());
        juce::Path folder;
        folder.startNewSubPath (icon.getX(), icon.getY() + 1.5f);
        folder.lineTo (icon.getX() + 4.0f, icon.getY() + 1.5f);
        folder.lineTo (icon.getX() + 5.0f, icon.getY());
        folder.lineTo (icon.getRight(), icon.getY());
        folder.lineTo (icon.getRight(), icon.getBottom());
        folder.lineTo (icon.getX(), icon.getBottom());
        folder.closeSubPath();
        g.setColour (theme.colour (newFolderHovered ? ThemeColourIndex::textPrimary : ThemeColourIndex::textMuted));
        g.strokePath (folder, juce::PathStrokeType (1.2f));

        // Import menu button: a plus sign.
        const auto plus = menuButtonBounds.toFloat().getCentre();
        g.setColour (theme.colour (menuHovered ? ThemeColourIndex::textPrimary : ThemeColourIndex::textMuted));
        g.fillRect (plus.x - 5.0f, plus.y - 0.6f, 10.0f, 1.2f);
        g.fillRect (plus.x - 0.6f, plus.y - 5.0f, 1.2f, 10.0f);

        g.setColour (theme.colour (ThemeColourIndex::textSecondary));
        g.setFont (uiFontOfHeight (16.0f, true));
        // The text starts 8 pixels in and ends 48 before the right edge. The two buttons take up
        // the last 40, which leaves 8 pixels free between them and a long, shortened title.
        g.drawText ("Library Folders", headerBounds.getX() + 8, headerBounds.getY(),
                    juce::jmax (0, headerBounds.getWidth() - 56), headerBounds.getHeight(),
                    juce::Justification::centredLeft, true);
    }

    if (separatorY > 0)
    {
        g.setColour (theme.colour (ThemeColourIndex::subtleBorder));
        g.fillRect (8, separatorY, getWidth() - 16, 1);
    }
}

// The drop highlight is drawn here because the viewports and the search box would cover it if
// paint() drew it.
void LibraryWidgetComponent::paintOverChildren (juce::Graphics& g)
{
    if (! fileDragOver)
        return;
    const auto accent = currentTheme().colour (ThemeColourIndex::accent);
    g.setColour (accent.withAlpha (0.12f));
    g.fillAll();
    g.setColour (accent);
    g.drawRect (getLocalBounds().reduced (1), 2);
}

//==============================================================================
void LibraryWidgetComponent::setHover (bool newFolderHover, bool menuHover)
{
    // Mouse moves arrive in quick succession, so nothing is repainted until a hover state really
    // changes, and then just the header.
    if (newFolderHover == newFolderHovered && menuHover == menuHovered)
        return;
    newFolderHovered = newFolderHover;
    menuHovered = menuHover;
    repaint (headerBounds);
}

void LibraryWidgetComponent::mouseMove (const juce::MouseEvent& e)
{
    setHover (newFolderButtonBounds.contains (e.getPosition()), menuButtonBounds.contains (e.getPosition()));
}

void LibraryWidgetComponent::mouseExit (const juce::MouseEvent&) { setHover (false, false); }

void LibraryWidgetComponent::mouseDown (const juce::MouseEvent& e)
{
    if (newFolderButtonBounds.contains (e.getPosition()))
        showCreateLibraryFolderDialog();
    else if (menuButtonBounds.contains (e.getPosition()))
        showHeaderMenu();
}

//==============================================================================
bool LibraryWidgetComponent::validateFolderName (const juce::String& name, const juce::String& excludedFolderId) const
{
    // The dialogs call this to judge a name. Blank names are refused, as are names another folder
    // already has, ignoring case and outer spaces: with a folder "Drums", " drums " is refused.
    if (library == nullptr)
        return false;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    // Leaving out the folder being renamed lets it keep its name or change only the case, such as
    // "Drums" to "drums".
    for (const auto& folder : library->listLibraryFolders())
        if (folder.id != excludedFolderId && folder.folderName.equalsIgnoreCase (trimmed))
            return false;
    return true;
}

void LibraryWidgetComponent::showCreateLibraryFolderDialog()
{
    if (library == nullptr)
        return;
    // The dialog's callbacks can run after this method has returned, when the component may be
    // gone or have another library. They therefore hold a SafePointer and test both again.
    juce::Component::SafePointer<LibraryWidgetComponent> safe (this);
    showTextPromptDialog (this, "New Library Folder", "Create", {},
                          [safe] (const juce::String& name) { return safe != nullptr && safe->validateFolderName (name, {}); },
                          [safe] (juce::String name)
                          {
                              if (safe != nullptr && safe->library != nullptr && name.isNotEmpty())
                                  safe->library->createLibraryFolder (name);
                          });
}

void LibraryWidgetComponent::showRenameLibraryFolderDialog (const juce::String& folderId, const juce::String& currentName)
{
    if (library == nullptr || folderId.isEmpty())
        return;
    juce::Component::SafePointer<LibraryWidgetComponent> safe (this);
    showTextPromptDialog (this, "Rename Library Folder", "Rename", currentName,
                          [safe, folderId] (const juce::String& name)
                          {
                              return safe != nullptr && safe->validateFolderName (name, folderId);
                          },
                          [safe, folderId] (juce::String name)
                          {
                              if (safe != nullptr && safe->library != nullptr && name.isNotEmpty())
                                  safe->library->renameLibraryFolder (folderId, name);
                          });
}

// Moves a folder to a gap between rows, where gapRow is counted with the folder still in its old
// place and gap 0 lies before the first folder.
void LibraryWidgetComponent::reorderLibraryFolder (const juce::String& folderId, int gapRow)
{
    if (library == nullptr)
        return;
    juce::StringArray ids;
    for (const auto& folder : library->listLibraryFolders())
        ids.add (folder.id);
    const int current = ids.indexOf (folderId);
    if (current < 0)
        return;
    ids.remove (current);
    // Removing the folder shifts the gaps behind it down by one. In A, B, C, D, moving B to gap 3
    // gives target 2 and A, C, B, D; moving D to gap 1 keeps target 1 and gives A, D, B, C. For B,
    // gaps 1 and 2 both give its own index, so nothing is written.
    const int target = juce::jlimit (0, ids.size(), current < gapRow ? gapRow - 1 : gapRow);
    if (target == current)
        return;
    ids.insert (target, folderId);
    // Every folder gets its index as position, not just the moved one, so the stored positions run
    // from 0 without holes or duplicates.
    for (int i = 0; i < ids.size(); ++i)
        library->setLibraryFolderPosition (ids[i], i);
}

//==============================================================================
LibraryWidgetComponent::HeaderMenu LibraryWidgetComponent::buildHeaderMenu() const
{
    // The result carries the path lists along with the menu, because the item ids are indexes into
    // them and applyHeaderMenuResult must decode against the same lists.
    HeaderMenu result;
    auto& menu = result.menu;
    menu.addItem (1, "Add files to the Media Library...");
    menu.addItem (2, "Add folder to the Media Library...");
    menu.addItem (3, "Watch a folder...");

    if (library != nullptr)
    {
        // Many assets share a parent folder, so the set lets each path into the list once. Sorting
        // ignores case and must come before the ids are assigned.
        std::set<juce::String> seen;
        for (const auto& asset : library->getAssets())
            if (seen.insert (asset.parentFolderPath).second)
                result.sourceFolders.add (asset.parentFolderPath);
        result.sourceFolders.sort (true);
    }
    if (watchedFolderPaths)
        result.watchedFolders = watchedFolderPaths();

    if (! result.sourceFolders.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Imported folders");
        // Each source folder uses two ids, even for refresh and odd for remove: the folder at
        // index 3 gets 1006 and 1007. A change here needs the matching change in
        // applyHeaderMenuResult.
        for (int k = 0; k < result.sourceFolders.size(); ++k)
        {
            const auto& path = result.sourceFolders[k];
            juce::PopupMenu sub;
            // Assets with an empty parent path are grouped as "Standalone". There is no folder to
            // read again, so that group can only be removed.
            if (path.isNotEmpty())
                sub.addItem (1000 + 2 * k, "Refresh");
            sub.addItem (1001 + 2 * k, "Remove from library...");
            menu.addSubMenu (path.isEmpty() ? juce::String ("Standalone") : path, sub);
        }
    }
    if (! result.watchedFolders.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Watched folders");
        for (int k = 0; k < result.watchedFolders.size(); ++k)
        {
            juce::PopupMenu sub;
            sub.addItem (5000 + k, "Refresh");
            menu.addSubMenu (result.watchedFolders[k], sub);
        }
    }
    return result;
}

// Carries out the chosen item. A dismissed menu reports 0, which matches no branch, and the upper
// bounds come from the lists that the menu was built from.
void LibraryWidgetComponent::applyHeaderMenuResult (int result, const HeaderMenu& menu)
{
    const auto call = [] (const std::function<void()>& f) { if (f) f(); };
    if (result == 1)
        call (onAddFiles);
    else if (result == 2)
        call (onAddFolder);
    else if (result == 3)
        call (onWatchFolder);
    else if (result >= 1000 && result < 1000 + 2 * menu.sourceFolders.size())
    {
        // Halving the offset gives the folder and the remainder gives the action: 1007 has offset
        // 7, so index 3 and remove.
        const auto& path = menu.sourceFolders[(result - 1000) / 2];
        const bool remove = (result - 1000) % 2 == 1;
        if (remove && onRemoveSourceFolder)
            onRemoveSourceFolder (path);
        else if (! remove && path.isNotEmpty() && onRefreshSourceFolder)
            onRefreshSourceFolder (path);
    }
    else if (result >= 5000 && result < 5000 + menu.watchedFolders.size())
    {
        if (onRefreshWatchedFolder)
            onRefreshWatchedFolder (menu.watchedFolders[result - 5000]);
    }
}

void LibraryWidgetComponent::showHeaderMenu()
{
    // The menu closes after this method has returned. The shared pointer keeps the path lists
    // alive and unchanged until then, even if the library changes meanwhile, and the weak
    // reference covers a deleted component.
    auto built = std::make_shared<HeaderMenu> (buildHeaderMenu());
    juce::WeakReference<LibraryWidgetComponent> weak (this);
    built->menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (menuButtonBounds)),
                               [weak, built] (int result)
                               {
                                   if (auto* self = weak.get())
                                       self->applyHeaderMenuResult (result, *built);
                               });
}

//==============================================================================
bool LibraryWidgetComponent::isInterestedInFileDrag (const juce::StringArray& files) { return ! files.isEmpty(); }

void LibraryWidgetComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void LibraryWidgetComponent::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void LibraryWidgetComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    // A drop ends the drag, so the highlight is cleared here as well as in fileDragExit.
    fileDragOver = false;
    repaint();
    bool anyFolder = false;
    // The absolute path test comes first because juce::File expects a full path.
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            anyFolder = true;

    juce::String target;
    // Over the folder list the row under the pointer decides, and row 0 or no row leaves the
    // target empty. Anywhere else the files go to the active folder.
    if (folderViewport.getBounds().contains (x, y))
    {
        // Converting through the list itself, not the viewport, takes the scroll position into
        // account.
        const auto inList = folderList.getLocalPoint (this, juce::Point<int> (x, y));
        const int row = folderList.dropRowAt (inList);
        if (row > 0)
            target = folderList.getRows()[(size_t) row].id;
    }
    else
        target = activeLibraryFolderId();
    // One directory among the dropped items clears the target for the whole drop, including the
    // single files in it.
    if (anyFolder)
        target.clear();

    if (onFilesDropped)
        onFilesDropped (files, {}, target);
}

bool LibraryWidgetComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Drags inside the program are accepted only while a library folder is active and the payload
    // yields at least one asset id.
    return activeLibraryFolderId().isNotEmpty()
        && ! collectDroppedAssetIds (details.description.toString(), cartAssetResolver).isEmpty();
}

void LibraryWidgetComponent::itemDropped (const SourceDetails& details)
{
    // The folder and the library are tested again at the drop, as isInterestedInDragSource does
    // not look at the library pointer. The assets join the active folder wherever in the component
    // they are dropped.
    const auto folder = activeLibraryFolderId();
    if (folder.isEmpty() || library == nullptr)
        return;
    const auto ids = collectDroppedAssetIds (details.description.toString(), cartAssetResolver);
    if (! ids.isEmpty())
        library->addToLibraryFolder (folder, ids);
}

} // namespace tarvelo
