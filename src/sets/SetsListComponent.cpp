/*
 * Draws the Set rows and turns mouse input into owner callbacks. refresh() builds the rows,
 * paint() draws them, and the mouse handlers find the row under a point through rowAt() and
 * rowBounds(). A press records its row; the release then reports either a click or, once the
 * pointer has moved far enough, a new order. The order and names in `rows` are not edited in
 * place: they change when refresh() runs again. Inline renaming lays one text editor over a row
 * and ends through closeRenameEditor(), whichever way it finishes.
 */
#include "sets/SetsListComponent.h"
#include "sets/SetsRegistry.h"

#include "model/SameFile.h"
#include "platform/WindowFocus.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{
namespace
{

// Pointer travel in pixels that turns a press into a drag: a move of 3 across and 4 down measures
// 5 and starts one.
constexpr int dragStartDistance = 5;
// A drag this close to the viewport's top or bottom edge scrolls it: with a height of 400, above
// 28 or below 372.
constexpr int autoScrollBorder = 28;
constexpr int autoScrollMaxSpeed = 24;
// Interval in milliseconds at which mouseDrag is repeated while the pointer rests near an edge, so
// scrolling goes on without movement.
constexpr int dragRepeatMs = 30;

constexpr int pinIconOutline = 1;
constexpr int pinIconFilled = 2;
constexpr int gearIcon = 14;

// A menu item with a built-in icon in the secondary text colour.
juce::PopupMenu::Item iconMenuItem (int itemId, const juce::String& text, int icon, bool enabled, float scale = 1.0f)
{
    constexpr int side = 22;
    juce::Image image (juce::Image::ARGB, side, side, true);
    {
        // The Graphics has its own block so that drawing is finished before the image is handed to
        // the drawable.
        juce::Graphics g (image);
        // At scale 1 the icon gets a 20 pixel square inside the 22 pixel image. Scales are held
        // between 0.35 and 1.15, so 1.16 acts as 1.15.
        const auto extent = (float) side * juce::jlimit (0.35f, 1.15f, scale);
        const auto square = juce::Rectangle<float> (extent, extent).withCentre ({ side * 0.5f, side * 0.5f });
        drawBuiltInIcon (g, icon, square.reduced (1.0f), currentTheme().textSecondary);
    }
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);

    juce::PopupMenu::Item item (text);
    item.itemID = itemId;
    item.isEnabled = enabled;
    item.image = std::move (drawable);
    return item;
}

} // namespace

SetsListComponent::SetsListComponent()
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    setWantsKeyboardFocus (false);
}

// The editor's callbacks are cleared before the members go, so losing the focus during destruction
// cannot commit a rename.
SetsListComponent::~SetsListComponent()
{
    stopDragRepeat();
    closeRenameEditor();
}

//==============================================================================
void SetsListComponent::refresh()
{
    // The editor belongs to a row index, which may name another Set once the rows are rebuilt; the
    // typed text is dropped.
    closeRenameEditor();
    rows.clear();

    if (rowsProvider)
    {
        // Provided rows are taken as they come, with no sorting and no removal of duplicates.
        rows = rowsProvider();
    }
    else
    {
        if (setsFolder.isDirectory())
            scanFolder (setsFolder, false);
        // When both settings name the same folder it is scanned once, above; scanFolder still
        // marks those rows as drafts.
        if (draftsFolder != juce::File() && ! sameFile (draftsFolder, setsFolder) && draftsFolder.isDirectory())
            scanFolder (draftsFolder, true);

        // std::unique drops only neighbours, so equal paths are first brought together. Among them
        // a non-draft row comes first and is the one kept.
        std::stable_sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b)
        {
            const auto order = a.file.getFullPathName().compare (b.file.getFullPathName());
            if (order != 0)
                return order < 0;
            return ! a.isDraft && b.isDraft;
        });
        rows.erase (std::unique (rows.begin(), rows.end(),
                                 [] (const Row& a, const Row& b) { return sameFile (a.file, b.file); }),
                    rows.end());
        // Display order ignores case; being stable, the sort leaves equal names in path order.
        std::stable_sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b)
                          { return a.displayName.compareIgnoreCase (b.displayName) < 0; });
    }

    // The old index may now name another row; the next mouse move sets it again.
    hoveredRow = -1;
    if (onRowsChanged)
        onRowsChanged();
    repaint();
}

// Looks at the folder itself, not its subfolders. Rows made here keep isPinned and isMissing
// false.
void SetsListComponent::scanFolder (const juce::File& folder, bool drafts)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.tarvelo"))
    {
        if (fileFilter && ! fileFilter (file))
            continue;
        Row row;
        row.file = file;
        row.displayName = file.getFileNameWithoutExtension();
        if (rowIdentity)
        {
            const auto identity = rowIdentity (file);
            // An identity without a name keeps the file name; one without an id leaves the row
            // with no working pin toggle.
            if (identity.displayName.isNotEmpty())
                row.displayName = identity.displayName;
            row.stableSetId = identity.stableSetId;
        }
        row.isDraft = drafts || sameFile (file.getParentDirectory(), draftsFolder);
        rows.push_back (std::move (row));
    }
}

void SetsListComponent::setMarkedSetPaths (std::set<juce::String>&& paths)
{
    if (paths == markedSetPaths)
        return;
    markedSetPaths = std::move (paths);
    repaint();
}

// Maps a point to a row, or to -1 outside the rows. The top inset needs its own test because
// integer division rounds towards zero: y = 3 would give -3 / 44 = 0, the first row. At y = 100
// the result is 94 / 44 = 2.
int SetsListComponent::rowAt (juce::Point<int> position) const
{
    if (! getLocalBounds().contains (position) || position.y < topInset)
        return -1;
    const int row = (position.y - topInset) / rowHeight;
    return row < (int) rows.size() ? row : -1;
}

bool SetsListComponent::isCurrentSet (int row) const
{
    if (row < 0 || row >= (int) rows.size() || currentSetFile == juce::File())
        return false;
    return sameFile (currentSetFile, rows[(size_t) row].file);
}

juce::Rectangle<int> SetsListComponent::rowBounds (int row) const noexcept
{
    return { 0, topInset + rowHeight * row, getWidth(), rowHeight };
}

// The target is the right-hand 36 pixels over the full row height, larger than the 15 pixel icon.
bool SetsListComponent::inGearArea (int row, juce::Point<int> position) const noexcept
{
    // No settings to open, no gear.
    return onSetSettings != nullptr && row >= 0 && rowBounds (row).contains (position) && position.x >= getWidth() - 36;
}

// Covers x from 10 to 33, a few pixels more on each side than the icon drawn from 14 to 30.
bool SetsListComponent::inPinArea (int row, juce::Point<int> position) const noexcept
{
    return row >= 0 && rowBounds (row).contains (position) && position.x > 9 && position.x < 34;
}

// Turns a gap into an index in the list without the dragged row, hence one less for gaps below it.
// With 5 rows and row 1 dragged, gap 4 gives 3 and gap 5 gives 4, while gaps 1 and 2, on either
// side of the row, give -1.
int SetsListComponent::dropTargetPosition (int rowCount, int fromRow, int drop) noexcept
{
    if (rowCount <= 0 || fromRow < 0 || fromRow >= rowCount)
        return -1;
    int target = drop > fromRow ? drop - 1 : drop;
    target = juce::jlimit (0, rowCount - 1, target);
    return target == fromRow ? -1 : target;
}

// A failure reason wins over the hint, so that a list that could not be read does not look like an
// empty one.
juce::String SetsListComponent::emptyText() const
{
    if (const auto reason = unreadableReason ? unreadableReason() : juce::String(); reason.isNotEmpty())
        return "The Set list could not be read.\n\n" + reason;
    return "No sets found.\n\nUse Save As to create one.";
}

void reportSetsRegistryOpenFailure (const SetsRegistry& registry, SetsListComponent& list,
                                    const std::function<void (const juce::String&)>& notice)
{
    juce::Logger::writeToLog ("SetsRegistry open failed: " + registry.lastError());
    if (notice)
        notice ("The Set list could not be read (" + registry.lastError() + "): \""
                + registry.file().getFullPathName() + "\" was left as it is; the program goes on without the Set list.");
    // Asked anew whenever the empty list is painted, so the message goes with the first repaint
    // after openFailure() turns empty.
    list.unreadableReason = [&registry]
    {
        const auto failure = registry.openFailure();
        return failure.isEmpty() ? juce::String() : registry.file().getFileName() + ": " + failure;
    };
    list.repaint();
}

//==============================================================================
void SetsListComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.panelBackground);

    if (rows.empty())
    {
        g.setColour (theme.textMuted);
        g.setFont (uiFontOfHeight (16.0f));
        g.drawFittedText (emptyText(),
                          getLocalBounds().withTrimmedLeft (16).withTrimmedRight (16).withTrimmedTop (24)
                              .withTrimmedBottom (24),
                          juce::Justification::topLeft, 6);
        return;
    }

    for (int i = 0; i < (int) rows.size(); ++i)
    {
        // The dragged row's own place stays blank; the row is drawn last, above the others.
        if (dragging && i == dragRow)
            continue;
        const bool hovered = i == hoveredRow && ! dragging;
        paintRow (g, rows[(size_t) i], rowBounds (i), isCurrentSet (i), hovered, i == renamingRow,
                  i == pressedRow && ! dragging, hovered && gearHovered);
    }

    // refresh() can shorten the list during a drag and leaves dragRow alone, so the index is
    // checked again.
    if (dragging && dragRow >= 0 && dragRow < (int) rows.size())
    {
        const int w = getWidth();
        if (dropIndex >= 0)
        {
            g.setColour (theme.accent);
            // Marks the gap: for gap 2 the line covers y 93 and 94, across the top edge of row 2
            // at 94.
            g.fillRect (4, rowHeight * dropIndex + 5, w - 8, 2);
        }
        // Keeps the grabbed point under the pointer: a row held 10 pixels below its top sits at 90
        // when the pointer is at 100. The inner jmax stops the upper limit from falling below the
        // lower one in a very short list.
        const int top = juce::jlimit (topInset, juce::jmax (topInset, getHeight() - rowHeight), dragY - grabOffset);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (0, top + 2, w, rowHeight);
        g.setColour (theme.panelBackground);
        // An opaque ground hides the rows beneath, since paintRow fills the area only with a
        // translucent tint, if at all.
        g.fillRect (0, top, w, rowHeight);
        const juce::Rectangle<int> area (0, top, w, rowHeight);
        paintRow (g, rows[(size_t) dragRow], area, isCurrentSet (dragRow), false, false, false, false);
        g.setColour (theme.accent);
        g.fillRect (0, top, 3, rowHeight);
        g.setColour (theme.accent.withAlpha (0.5f));
        g.drawRect (area, 1);
    }
}

// State and area come in as arguments, so that paint() can draw the dragged row away from its
// place and without its hover, press or rename look.
void SetsListComponent::paintRow (juce::Graphics& g, const Row& row, juce::Rectangle<int> area, bool current,
                                  bool hovered, bool renaming, bool pressed, bool gearHot) const
{
    const auto& theme = currentTheme();
    if (pressed)
        area = area.reduced (1);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float cy = (float) y + (float) h * 0.5f;

    if (current)
    {
        g.setColour (theme.accent.withAlpha (0.16f));
        g.fillRect (area);
        g.setColour (theme.accent);
        g.fillRect (x, y, 3, h);
    }
    else if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 16));
        g.fillRect (area);
    }

    drawBuiltInIcon (g, row.isPinned ? pinIconFilled : pinIconOutline,
                     { (float) x + 14.0f, cy - 8.0f, 16.0f, 16.0f }, theme.accent);

    // Leaves 40 pixels for the pin on the left and 54 for the marker and gear on the right. A row
    // 240 wide has 146 for text; a tag takes 40 of them and the name keeps 106.
    const int textWidth = juce::jmax (0, w - 94);
    const int tagWidth = (row.isDraft || row.isMissing) ? juce::jmin (40, textWidth) : 0;
    // The rename editor stands in place of the name.
    if (! renaming)
    {
        g.setFont (uiFontOfHeight (16.0f, true));
        g.setColour (row.isMissing ? theme.textMuted : current ? theme.textPrimary : theme.textSecondary);
        g.drawText (row.displayName, x + 40, y + 4, textWidth - tagWidth, h - 8, juce::Justification::centredLeft,
                    true);
    }
    if (tagWidth > 0)
    {
        g.setFont (uiFontOfHeight (16.0f));
        g.setColour (theme.textMuted);
        // Squeezed rather than cut: "missing" must stay readable in 40 pixels.
        g.drawFittedText (row.isMissing ? "missing" : "Draft", x + 40 + textWidth - tagWidth, y + 4, tagWidth, h - 8,
                          juce::Justification::centredRight, 1, 0.6f);
    }

    const int right = x + w;
    juce::Colour gearColour;
    if (gearHot)
    {
        g.setColour (theme.textPrimary.withAlpha (current ? 0.14f : 0.1f));
        g.fillEllipse ((float) (right - 35), (float) y + (float) (h - 34) * 0.5f, 34.0f, 34.0f);
        gearColour = theme.textPrimary;
    }
    else if (current)
    {
        gearColour = theme.textPrimary.withAlpha (0.85f);
    }
    else
    {
        gearColour = hovered ? theme.textSecondary.brighter (0.35f) : theme.textSecondary;
    }
    if (onSetSettings != nullptr)
        drawBuiltInIcon (g, gearIcon, { (float) (right - 26), cy - 7.0f, 15.0f, 15.0f }, gearColour);

    // Four bars of different heights. They start 52 pixels from the right edge, inside the 54 kept
    // free of text.
    if (markedSetPaths.count (row.file.getFullPathName()) > 0)
    {
        g.setColour (theme.success.withAlpha (0.9f));
        g.fillRect ((float) (right - 52), cy - 3.0f, 2.0f, 6.0f);
        g.fillRect ((float) (right - 48), cy - 5.0f, 2.0f, 11.0f);
        g.fillRect ((float) (right - 44), cy - 4.0f, 2.0f, 8.0f);
        g.fillRect ((float) (right - 40), cy - 2.0f, 2.0f, 4.0f);
    }
}

//==============================================================================
void SetsListComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const int row = rowAt (position);
    const bool gear = inGearArea (row, position);
    if (row != hoveredRow || gear != gearHovered)
    {
        hoveredRow = row;
        gearHovered = gear;
        repaint();
    }
}

void SetsListComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow != -1 || gearHovered)
    {
        hoveredRow = -1;
        gearHovered = false;
        repaint();
    }
}

// Menu, gear and pin act on the press and return before a row is recorded, so the drag and release
// that follow do nothing. Other presses on a row only record it, and mouseUp decides between click
// and drop.
void SetsListComponent::mouseDown (const juce::MouseEvent& e)
{
    dragRow = dropIndex = -1;
    dragging = false;
    const auto position = e.getPosition();
    const int row = rowAt (position);
    if (row < 0)
        return;
    const auto& r = rows[(size_t) row];

    if (e.mods.isPopupMenu())
    {
        showSetContextMenu (row, e.getScreenPosition());
        return;
    }
    if (inGearArea (row, position))
    {
        if (onSetSettings)
            onSetSettings (r.file);
        return;
    }
    // Without an id there is nothing to toggle, and the pin area acts as part of the row.
    if (r.stableSetId.isNotEmpty() && inPinArea (row, position))
    {
        if (onPinToggled)
            onPinToggled (r.stableSetId, ! r.isPinned);
        return;
    }

    dragRow = dropIndex = pressedRow = row;
    dragY = position.y;
    grabOffset = position.y - rowBounds (row).getY();
    pressPosition = position;
    // Kept from the first click: that click may open the Set, and by the second press the row
    // would look current even if it was not before.
    if (e.getNumberOfClicks() <= 1)
        firstClickOnCurrentSet = isCurrentSet (row);
    repaint();
}

void SetsListComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragRow < 0)
        return;
    const auto position = e.getPosition();
    if (! dragging)
    {
        // Applies only until the drag starts; moving back to the press point afterwards does not
        // end it.
        if (position.getDistanceFrom (pressPosition) < dragStartDistance)
            return;
        dragging = true;
        pressedRow = -1;
    }

    // Looked up on the first drag, since the list has no parent yet when it is constructed.
    if (viewport == nullptr)
        viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport != nullptr)
    {
        const auto inViewport = viewport->getLocalPoint (this, position);
        const bool nearEdge = inViewport.y < autoScrollBorder || inViewport.y > viewport->getHeight() - autoScrollBorder;
        // autoScroll() reports whether it moved the view; when it can go no further, the repeat
        // stops.
        if (nearEdge && viewport->autoScroll (inViewport.x, inViewport.y, autoScrollBorder, autoScrollMaxSpeed))
            beginDragAutoRepeat (dragRepeatMs);
        else
            stopDragRepeat();
    }

    dragY = position.y;
    // The 16 is half a row less the top inset, 22 - 6, which puts the switch at each row's middle.
    // Row 0 spans 6 to 50: at y = 27 the gap is 0, at 28 it is 1. The upper limit is the gap after
    // the last row.
    dropIndex = juce::jlimit (0, (int) rows.size(), (dragY + 16) / rowHeight);
    repaint();
}

void SetsListComponent::mouseUp (const juce::MouseEvent&)
{
    // Taken and cleared before the callbacks run, so a refresh from one of them finds no drag
    // under way.
    const int fromRow = dragRow;
    const bool wasDragging = dragging;
    const int drop = dropIndex;
    dragRow = dropIndex = -1;
    dragging = false;
    stopDragRepeat();
    pressedRow = -1;
    repaint();

    // Ends presses that recorded no row, and those whose row is no longer in the list.
    if (renameEditor != nullptr || fromRow < 0 || fromRow >= (int) rows.size())
        return;

    if (wasDragging)
    {
        const int target = dropTargetPosition ((int) rows.size(), fromRow, drop);
        if (target < 0)
            return;
        // Works on a copy, so the list keeps its old order until refresh() brings a new one.
        // Dragging A of A, B, C, D to gap 3 gives target 2 and the order B, C, A, D.
        auto order = rows;
        const auto moved = order[(size_t) fromRow];
        order.erase (order.begin() + fromRow);
        order.insert (order.begin() + target, moved);
        juce::StringArray ids;
        for (const auto& row : order)
            ids.add (row.stableSetId);
        if (onReorder)
            onReorder (ids);
        return;
    }

    if (onSetClicked)
        onSetClicked (rows[(size_t) fromRow].file);
}

// Renames only a row that was already current before the first click, so a double click on another
// Set does not rename it. The gear and a working pin are left out because mouseDown has already
// acted on them.
void SetsListComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const int row = rowAt (position);
    if (row < 0 || inGearArea (row, position))
        return;
    if (rows[(size_t) row].stableSetId.isNotEmpty() && inPinArea (row, position))
        return;
    if (firstClickOnCurrentSet && isCurrentSet (row) && onRenameSet != nullptr)
        startInlineRename (row);
}

void SetsListComponent::stopDragRepeat()
{
    // An interval of 0 ends the repeat.
    beginDragAutoRepeat (0);
}

//==============================================================================
juce::PopupMenu SetsListComponent::buildSetContextMenu (int row) const
{
    juce::PopupMenu menu;
    if (row < 0 || row >= (int) rows.size())
        return menu;
    // Opening is disabled for the current Set, while duplicating, importing and exporting are
    // enabled only for it.
    const bool current = isCurrentSet (row);

    juce::PopupMenu::Item header (juce::String ("Set").toUpperCase());
    header.isSectionHeader = true;
    header.colour = currentTheme().textMuted;
    menu.addItem (std::move (header));

    // An action the owner has not wired is not offered.
    if (onNewSet)
        menu.addItem (iconMenuItem (newSetItem, "New Set", 31, true));
    if (onNewSetAsDraft)
        menu.addItem (iconMenuItem (newSetAsDraftItem, "New Set as Draft", 31, true));
    if (onSetClicked)
        menu.addItem (iconMenuItem (openSetItem, "Open Set", 1, ! current));
    if (onSetSettings)
        menu.addItem (iconMenuItem (setSettingsItem, "Set Settings...", 14, true));
    if (onDuplicateSet || onImportSetPackage || onExportSetPackage)
        menu.addSeparator();
    if (onDuplicateSet)
        menu.addItem (iconMenuItem (duplicateSetItem, "Duplicate Set...", 32, current, 1.16f));
    if (onImportSetPackage)
        menu.addItem (iconMenuItem (importPackageItem, "Import Set / Package...", 36, current));
    if (onExportSetPackage)
        menu.addItem (iconMenuItem (exportPackageItem, "Export Set / Package...", 37, current));
    return menu;
}

void SetsListComponent::showSetContextMenu (int row, juce::Point<int> screenPosition)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    // The file is kept, not the row: the rows may be rebuilt while the menu is open, and the index
    // could then name another Set.
    const auto file = rows[(size_t) row].file;
    auto menu = buildSetContextMenu (row);
    // The answer arrives after this method has returned, and the list may be gone by then.
    juce::Component::SafePointer<SetsListComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (
                            { screenPosition.x - 1, screenPosition.y - 1, 2, 2 }),
                        [safe, file] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            auto call = [&file] (const std::function<void (const juce::File&)>& callback)
                            {
                                if (callback)
                                    callback (file);
                            };
                            switch (result)
                            {
                                case openSetItem: call (safe->onSetClicked); break;
                                case setSettingsItem: call (safe->onSetSettings); break;
                                case duplicateSetItem: call (safe->onDuplicateSet); break;
                                case importPackageItem: call (safe->onImportSetPackage); break;
                                case exportPackageItem: call (safe->onExportSetPackage); break;
                                case newSetItem:
                                    if (safe->onNewSet)
                                        safe->onNewSet();
                                    break;
                                case newSetAsDraftItem:
                                    if (safe->onNewSetAsDraft)
                                        safe->onNewSetAsDraft();
                                    break;
                                default: break;
                            }
                        });
}

//==============================================================================
void SetsListComponent::startInlineRename (int row)
{
    // Retires an editor that is still open and drops its text, so at most one row is being
    // renamed.
    cancelInlineRename();
    if (row < 0 || row >= (int) rows.size())
        return;
    renamingRow = row;
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *renameEditor;
    styleTextEditor (editor);
    editor.setFont (uiFontOfHeight (18.0f));
    editor.setMultiLine (false);
    editor.setSelectAllWhenFocused (true);
    editor.setText (rows[(size_t) row].displayName, false);
    // Lies over the name with the left edge and width that paintRow uses. It is centred in the
    // row: for row 0, 12 + 16 and 6 + 22 both give 28.
    editor.setBounds (40, rowHeight * row + 12, juce::jmax (0, getWidth() - 94), 32);
    // Return and lost focus both commit. Whichever comes first retires the editor, so the other
    // finds its callback cleared.
    editor.onReturnKey = [this, row] { commitInlineRename (row); };
    editor.onFocusLost = [this, row] { commitInlineRename (row); };
    editor.onEscapeKey = [this] { cancelInlineRename(); };
    addAndMakeVisible (editor);
    // Asked from the row's menu: the window's focus notice of the menu's end
    // must not take the focus away (which ends the rename at once).
    platform::grabKeyboardFocusAndSettle (editor);
    editor.selectAll();
    repaint();
}

void SetsListComponent::commitInlineRename (int row)
{
    // A call for a row that is no longer being renamed does nothing.
    if (row != renamingRow || renameEditor == nullptr || row < 0 || row >= (int) rows.size())
        return;
    // Name and file are copied out before the editor is retired and before the owner's callback,
    // which may rebuild the rows.
    const auto newName = renameEditor->getText().trim();
    const auto file = rows[(size_t) row].file;
    const bool changed = newName != rows[(size_t) row].displayName;
    closeRenameEditor();
    // An empty or unchanged name ends the rename without a callback. A new name is only reported;
    // the row shows the old one until refresh().
    if (newName.isNotEmpty() && changed && file != juce::File() && onRenameSet)
        onRenameSet (file, newName);
    repaint();
}

void SetsListComponent::cancelInlineRename()
{
    closeRenameEditor();
    repaint();
}

// Ends a rename for commit, cancel, refresh and destruction alike, and reports nothing itself.
// Without an open editor it only resets renamingRow.
void SetsListComponent::closeRenameEditor()
{
    renamingRow = -1;
    if (renameEditor == nullptr)
        return;
    // Losing the focus on removal must not commit. The editor may be the one
    // whose key or focus callback brought us here, so it is kept until the
    // next rename (or the list's end) rather than deleted under its own feet.
    auto& editor = *renameEditor;
    editor.onFocusLost = nullptr;
    editor.onReturnKey = nullptr;
    editor.onEscapeKey = nullptr;
    removeChildComponent (&editor);
    // This also frees the editor retired before this one.
    retiredRenameEditor = std::move (renameEditor);
}

} // namespace tarvelo
