#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tarvelo
{

// The Set list of the left sidebar: one 44-pixel row per known Set with a pin
// toggle, the name, a "Draft" or "missing" tag, a marker while the Set's cue
// pads play, and a gear button. A click opens, a double click on the open
// Set renames it in place, a drag reorders, a right click shows the Set menu.
//
// The list only displays and reports: every action leaves through a callback
// member that the owner (the sidebar, forwarding to the main component)
// assigns, and rows come back through refresh(), from `rowsProvider` or,
// without one, from a scan of the Sets and drafts folders. It sits inside a
// viewport sized to rows x 44 + 12. Message thread only.
class SetsListComponent final : public juce::Component
{
public:
    static constexpr int rowHeight = 44;
    static constexpr int topInset = 6;

    struct Row
    {
        juce::File file;
        juce::String displayName;
        juce::String stableSetId; // empty when no identity was read
        bool isDraft = false;
        bool isMissing = false;
        bool isPinned = false;
    };

    struct RowIdentity
    {
        juce::String displayName;
        juce::String stableSetId;
    };

    SetsListComponent();
    ~SetsListComponent() override;

    //==========================================================================
    // Callbacks, assigned by the owner.
    std::function<void()> onRowsChanged;
    std::function<void (const juce::File&)> onSetClicked;
    std::function<void (const juce::File&)> onDuplicateSet;
    std::function<void (const juce::File&)> onImportSetPackage;
    std::function<void (const juce::File&)> onExportSetPackage;
    std::function<void()> onNewSet;
    // "New Set as Draft": a new Set in the drafts folder at once.
    std::function<void()> onNewSetAsDraft;
    std::function<void (const juce::File&, const juce::String&)> onRenameSet;
    std::function<void (const juce::File&)> onSetSettings;
    std::function<void (const juce::String& stableSetId, bool pinned)> onPinToggled;
    // Every row's stable id (empty ones included) in the new order.
    std::function<void (const juce::StringArray&)> onReorder;
    std::function<bool (const juce::File&)> fileFilter;
    std::function<RowIdentity (const juce::File&)> rowIdentity;
    std::function<std::vector<Row>()> rowsProvider;
    // Why the list cannot be read now (the Sets registry could not be
    // opened), drawn instead of the empty list's Save As hint; empty or
    // unset while it can be read.
    std::function<juce::String()> unreadableReason;

    // Set by the owner. The current Set file is the open Set's (empty for an
    // unsaved Set).
    juce::File setsFolder, draftsFolder, currentSetFile;

    //==========================================================================
    // Rebuilds the rows: ends an inline rename without a callback, takes the
    // rows from rowsProvider or scans the folders, fires onRowsChanged.
    void refresh();
    // Replaces the Set file paths (full path names) whose rows show the
    // playing marker; repaints only when they changed.
    void setMarkedSetPaths (std::set<juce::String>&& paths);
    const std::set<juce::String>& getMarkedSetPaths() const noexcept { return markedSetPaths; }

    const std::vector<Row>& getRows() const noexcept { return rows; }
    // The text drawn when there are no rows.
    juce::String emptyText() const;
    int rowAt (juce::Point<int> position) const;
    bool isCurrentSet (int row) const;
    // Height the owner gives the list: rows x 44 + 12.
    int preferredHeight() const noexcept { return (int) rows.size() * rowHeight + 2 * topInset; }

    void showSetContextMenu (int row, juce::Point<int> screenPosition);
    // The Set menu for a row (the menu showSetContextMenu opens).
    juce::PopupMenu buildSetContextMenu (int row) const;
    void startInlineRename (int row);
    void commitInlineRename (int row);
    void cancelInlineRename();
    bool isRenaming() const noexcept { return renameEditor != nullptr; }
    juce::TextEditor* getRenameEditor() const noexcept { return renameEditor.get(); }

    // Menu item ids of the Set menu.
    enum MenuItem : int
    {
        openSetItem = 1,
        setSettingsItem = 2,
        duplicateSetItem = 3,
        importPackageItem = 4,
        exportPackageItem = 5,
        newSetItem = 6,
        newSetAsDraftItem = 7
    };

    // Where a row dragged from `dragRow` and dropped on slot `dropIndex`
    // (0..rowCount, the gap before that row) lands; -1 when it stays put.
    static int dropTargetPosition (int rowCount, int dragRow, int dropIndex) noexcept;

    //==========================================================================
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void scanFolder (const juce::File& folder, bool drafts);
    juce::Rectangle<int> rowBounds (int row) const noexcept;
    bool inGearArea (int row, juce::Point<int> position) const noexcept;
    bool inPinArea (int row, juce::Point<int> position) const noexcept;
    void paintRow (juce::Graphics&, const Row&, juce::Rectangle<int> area, bool current, bool hovered, bool renaming,
                   bool pressed, bool gearHot) const;
    void closeRenameEditor();
    void stopDragRepeat();

    std::vector<Row> rows;
    std::set<juce::String> markedSetPaths;

    int hoveredRow = -1;
    bool gearHovered = false;
    int pressedRow = -1;
    int dragRow = -1;
    int dropIndex = -1;
    bool dragging = false;
    int dragY = 0;
    int grabOffset = 0;
    juce::Point<int> pressPosition;
    juce::Component::SafePointer<juce::Viewport> viewport;
    bool firstClickOnCurrentSet = false;
    std::unique_ptr<juce::TextEditor> renameEditor;
    std::unique_ptr<juce::TextEditor> retiredRenameEditor;
    int renamingRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetsListComponent)
};

class SetsRegistry;

// Start-up, after the registry's open failed: the failure is logged
// ("SetsRegistry open failed: " and the reason), the operator is told once
// through `notice` (the file and SQLite's reason; the file is left as it is,
// nothing replaces or repairs it), and `list`, while the registry stays
// closed, says that it could not be read. Both outlive the list's use of it.
void reportSetsRegistryOpenFailure (const SetsRegistry& registry, SetsListComponent& list,
                                    const std::function<void (const juce::String&)>& notice);

} // namespace tarvelo
