#pragma once

#include "deck/DeckQueueStore.h"
#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tarvelo
{

// Where the parts of a playlist panel of a given size sit (local
// coordinates). Pure arithmetic, so it can be checked alone.
struct PlaylistPanelLayout
{
    int innerW = 0, innerH = 0;
    juce::Rectangle<int> header, list, scrollBar, toolbar;
    std::array<juce::Rectangle<int>, 4> buttons; // Saved playlists, Loop playlist, Shuffle playlist, AutoMix
    int iconX = 0, iconW = 0;                    // header columns
    int titleX = 0, titleW = 0;
    int formatX = 0, formatW = 0;
    int lengthX = 0, lengthW = 0;
    juce::Rectangle<int> smallerText, largerText; // A- and A+
    bool hasRows = false;                         // false: nothing can be a row

    static PlaylistPanelLayout compute (juce::Rectangle<int> bounds, int lengthColumnWidth);
};

// The playlist's text sizes, in points.
inline constexpr int playlistMinTextSize = 8;
inline constexpr int playlistMaxTextSize = 16;

// Applies the playlist text size rule: 0 or less counts as 10, then clamped
// to 8..16.
int normalisePlaylistTextSize (int size) noexcept;

// The deck's playlist: the run order with a column header, a scroll bar and a
// toolbar strip. It shows which row the deck has loaded and whether it plays,
// lets the operator select, reorder, play, remove and duplicate rows, sort,
// change the text size and drop media, folders, cue pads and files on it.
// It owns nothing but what it paints: the deck view gives it the rows and
// the deck's state, and takes every action through the callbacks below
// (each is skipped when empty). Message thread only.
class PlaylistPanel final : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::DragAndDropTarget,
                            private juce::ScrollBar::Listener,
                            public juce::TooltipClient,
                            private juce::Timer
{
public:
    // A toolbar button that also reports right clicks (AutoMix opens its
    // settings menu with one).
    class PlaylistToolbarButton final : public IconButton
    {
    public:
        PlaylistToolbarButton (const juce::String& name, std::string_view svg);

        std::function<void (juce::Point<int> screenPosition)> onRightClick;

        void mouseDown (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Menu item ids.
    enum RowMenuId : int { rowPause = 1, rowPlay = 2, rowPlayNext = 3, rowRemove = 4, rowStop = 5, rowLoop = 6,
                           rowDuplicate = 7 };
    enum AreaMenuId : int { areaPlaylistMode = 1, areaRemoveAll = 2 };
    enum AutomixMenuId : int { automixSkipSilence = 100, automixFullTrack = 101, automixEight = 102,
                               automixFour = 103, automixZero = 104 };

    PlaylistPanel();
    ~PlaylistPanel() override;

    std::function<void (int)> onTextSizeChanged;
    std::function<void (int)> onPlayRow;
    std::function<void()> onSavedPlaylistsClicked;
    std::function<void (const juce::StringArray&)> onMediaDropped;
    std::function<void (const std::vector<int>&)> onRemoveRows;
    std::function<void()> onRemoveAll;
    std::function<void (int from, int to)> onMoveRow;
    std::function<void (int bank, int slot)> onCartDropped;
    std::function<void (const juce::String& key, bool ascending)> onSortRequested;
    std::function<void (const juce::StringArray&)> onFilesDropped;
    std::function<void (const juce::String& folderId)> onMediaFolderDropped;
    std::function<void (const std::vector<int>&)> onDuplicateRows;
    std::function<void (int)> onPauseRow;
    std::function<void (int)> onStopRow;
    std::function<void (int)> onPlayNext;
    std::function<void()> onLoopPlaylistClicked;
    std::function<void()> onLoopTrackToggled;
    std::function<void()> onPlaylistModeToggled;
    std::function<void()> onAutoMixClicked;
    // The automix mode chosen: 0 Skip Silence, 1 Full Track.
    std::function<void (int mode)> onAutomixModeChosen;
    std::function<void (double seconds)> onAutomixDurationChosen;
    std::function<void()> onShuffleClicked;

    // The deck's state, written by the deck view before it repaints.
    bool deckPlaying = false;
    int repeatModeShown = 0;      // 0 off, 1 loop the current track, 2 loop the playlist
    bool playlistModeShown = false;
    int automixModeShown = 0;     // 0 Skip Silence, 1 Full Track
    double automixDurationShown = 8.0;

    // Takes the run order over and the index of the row the deck has loaded
    // (-1 none); drops selected indices past the end.
    void setRows (std::vector<deck::DeckQueueEntry> newRows, int newCurrentRow);
    // Applies the text size rule; notifies onTextSizeChanged when asked to
    // and the size changed.
    void setTextSize (int size, bool notify);
    // Scrolls so that this row is the first visible one (clamped); true when
    // the first row changed.
    bool scrollToRow (int row);
    // The toggle looks of the Loop playlist and AutoMix buttons.
    void setLoopPlaylistShownOn (bool on);
    void setAutoMixShownOn (bool on);

    int rowCount() const noexcept { return (int) rows.size(); }
    int rowHeight() const noexcept { return textSize + 8; }
    int getTextSize() const noexcept { return textSize; }
    int getFirstRow() const noexcept { return firstRow; }
    int getCurrentRow() const noexcept { return currentRow; }
    int visibleRowCount() const;
    int maxScrollRow() const;
    int rowAt (juce::Point<int> position) const;
    const std::set<int>& getSelection() const noexcept { return selection; }
    const juce::String& getSortKey() const noexcept { return sortKey; }
    bool isSortAscending() const noexcept { return sortAscending; }
    int getAutoScrollStep() const noexcept { return autoScrollStep; }
    PlaylistPanelLayout layout() const;

    // The row of a drag that this panel started from one of its rows and
    // that still matches that row; none for any other drag.
    std::optional<int> parseOwnRowDrag (const juce::DragAndDropTarget::SourceDetails&) const;
    // What a drag of this row would carry: the selected rows' media ids when
    // the row is one of two or more selected, else the row itself.
    juce::String dragDescriptionForRow (int row) const;

    // The menus, and what each choice does (the row is the one the menu
    // opened for; the deck view checks it against its rows).
    juce::PopupMenu buildRowMenu (int row) const;
    void handleRowMenuResult (int row, int itemId);
    juce::PopupMenu buildPlaylistAreaMenu() const;
    void handlePlaylistAreaMenuResult (int itemId);
    juce::PopupMenu buildAutomixSettingsMenu() const;
    void handleAutomixSettingsMenuResult (int itemId);
    void showRowMenuAt (int row, juce::Point<int> screenPosition);
    void showPlaylistAreaMenuAt (juce::Point<int> screenPosition);
    void showAutomixSettingsMenuAt (juce::Point<int> screenPosition);

    PlaylistToolbarButton& savedPlaylistsButton() noexcept { return savedButton; }
    PlaylistToolbarButton& loopPlaylistButton() noexcept { return loopButton; }
    PlaylistToolbarButton& shufflePlaylistButton() noexcept { return shuffleButton; }
    PlaylistToolbarButton& autoMixButton() noexcept { return autoMixToolbarButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    juce::String getTooltip() override;
    // The tooltip at a local point: only the text size buttons have one.
    juce::String tooltipAt (juce::Point<int> position) const;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void timerCallback() override;

    void ensureScrollBar();
    void updateScrollBar();
    void updateAutoScroll (const SourceDetails&);
    void stopAutoScroll();
    void selectOnly (int row);
    std::vector<int> selectedRows() const;
    juce::Image makeDragImage (int row) const;
    void paintRow (juce::Graphics&, int row, juce::Rectangle<int> rowRect, const PlaylistPanelLayout&) const;
    // Wide enough for the longest length text and for the column's header.
    static int lengthColumnWidthOfFonts();

    std::vector<deck::DeckQueueEntry> rows;
    juce::StringArray rowMediaIds; // the rows' asset ids, for checking own-row drags
    int currentRow = -1;
    std::set<int> selection;
    int anchorRow = -1, caretRow = -1;
    int pressedRow = -1;
    juce::Point<int> pressPosition;
    int textSize = 10;
    int firstRow = 0;
    int autoScrollStep = 0;
    juce::String sortKey;
    bool sortAscending = true;
    bool scrollBarReady = false;
    int lengthColumnWidth = 0;

    juce::ScrollBar scrollBar { true };
    PlaylistToolbarButton savedButton, loopButton, shuffleButton, autoMixToolbarButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaylistPanel)
};

} // namespace tarvelo
