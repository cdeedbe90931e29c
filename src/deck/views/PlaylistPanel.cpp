// PlaylistPanel: its layout, toolbar buttons, rows, text size and scrolling.
// How it paints, its mouse and keys, drags and drops, and menus are in
// PlaylistPanelPaint.cpp, PlaylistPanelMouse.cpp, PlaylistPanelDragAndDrop.cpp
// and PlaylistPanelMenus.cpp.
#include "deck/views/PlaylistPanel.h"

#include "ui/cartwall/DragController.h"
#include "ui/cartwall/MenuIcons.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// Places the panel's parts and keeps its rows, first visible row and scroll bar in agreement.
// Geometry comes from layout(), which works from the current bounds on each call. The row count,
// the text size and the panel's height all change how far the list can scroll, so setRows,
// setTextSize and resized each clamp firstRow and then call updateScrollBar. Movements of the bar
// come back through scrollBarMoved into scrollToRow. Button clicks go out through the callbacks,
// while a right click on AutoMix opens its menu directly.
int normalisePlaylistTextSize (int size) noexcept
{
    if (size <= 0)
        return 10;
    return juce::jlimit (playlistMinTextSize, playlistMaxTextSize, size);
}

// Leaves a 2 px border and keeps 31 px at the bottom for the 28 px toolbar and a 3 px gap. At a
// height of 200, innerH is 196, the header takes 22 and the list 143, from y + 24 to y + 167, and
// the toolbar starts at y + 170.
PlaylistPanelLayout PlaylistPanelLayout::compute (juce::Rectangle<int> bounds, int lengthColumnWidth)
{
    PlaylistPanelLayout l;
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    l.innerW = juce::jmax (0, w - 4);
    l.innerH = juce::jmax (0, h - 4);

    // Up to an innerH of 53 the header takes all that the toolbar leaves and the list height is 0;
    // 54 gives the list its first pixel. Below 31 this goes negative, so the rectangles clamp it.
    const auto headerH = juce::jmin (l.innerH - 31, 22);
    const auto listW = l.innerW - juce::jmin (l.innerW, 10);
    const auto listH = l.innerH - 31 - headerH;
    l.header = { x + 2, y + 2, l.innerW, juce::jmax (0, headerH) };
    l.list = { x + 2, y + 2 + headerH, juce::jmax (0, listW), juce::jmax (0, listH) };
    l.scrollBar = { x + 2 + listW, y + 2 + headerH, juce::jmin (l.innerW, 10), juce::jmax (0, listH) };
    l.hasRows = l.innerH >= 32 && listW > 0 && listH > 0;
    l.toolbar = { x + 2, y + l.innerH - 26, l.innerW, 28 };

    if (l.innerH >= 32)
    {
        const auto available = l.innerW - 12;
        for (size_t i = 0; i < l.buttons.size(); ++i)
        {
            // The fourth button needs 3 * 28 + 22 = 106 px, so an innerW of at least 118. Buttons
            // that do not fit keep an empty rectangle.
            const auto used = (int) i * 28 + 22;
            if (used > available)
                break;
            l.buttons[i] = { x + 8 + (int) i * 28, y + l.innerH - 23, 22, 22 };
        }
    }

    // The icon takes its width first, then length, then format, and the title gets the rest, so a
    // narrow panel loses the title first. With w = 300 and a length column of 40, a is 278, rest
    // is 222 and the title gets 184.
    const auto a = juce::jmax (0, w - 22);
    l.iconW = juce::jmin (a, 16);
    l.iconX = x + 6;
    l.lengthW = juce::jmin (a - l.iconW, lengthColumnWidth);
    l.titleX = x + l.iconW + 12;
    const auto rest = a - l.iconW - l.lengthW;
    l.formatW = juce::jmin (rest, 38);
    l.lengthX = l.titleX + rest;
    l.formatX = l.lengthX - l.formatW;
    l.titleW = rest - l.formatW;

    const auto side = juce::jmin (16, l.header.getHeight());
    const auto buttonY = l.header.getY() + (l.header.getHeight() - side) / 2;
    // Both buttons sit in the format column's header: 4 + 16 + 2 + 16 fills its 38 px exactly.
    l.smallerText = { l.formatX + 4, buttonY, side, side };
    l.largerText = { l.formatX + 4 + side + 2, buttonY, side, side };
    return l;
}

// ---------------------------------------------------------------------------

PlaylistPanel::PlaylistToolbarButton::PlaylistToolbarButton (const juce::String& name, std::string_view svg)
    : IconButton (0, name)
{
    iconInset = 0.18f;
    transparent = false;
    // The view need not end in a null character, so its size is passed along. Text that does not
    // parse leaves the button without a drawable.
    if (auto xml = juce::parseXML (juce::String (svg.data(), svg.size())))
        setDrawable (juce::Drawable::createFromSVG (*xml), juce::Colours::black);
}

void PlaylistPanel::PlaylistToolbarButton::mouseDown (const juce::MouseEvent& e)
{
    // A right press ends here even when the button is disabled, so the base class does not take it
    // for a click.
    if (e.mods.isRightButtonDown())
    {
        if (isEnabled() && isShowing() && onRightClick)
            onRightClick (e.getScreenPosition());
        return;
    }
    IconButton::mouseDown (e);
}

void PlaylistPanel::PlaylistToolbarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Read at each paint, so a theme change shows at the next repaint.
    iconColour = currentTheme().textPrimary.withAlpha (0.82f);
    IconButton::paintButton (g, highlighted, down);
}

// ---------------------------------------------------------------------------

PlaylistPanel::PlaylistPanel()
    : savedButton ("Saved playlists", savedPlaylistsIconSvg()),
      loopButton ("Loop playlist", loopPlaylistIconSvg()),
      shuffleButton ("Shuffle playlist", shufflePlaylistIconSvg()),
      autoMixToolbarButton ("AutoMix", autoMixIconSvg())
{
    setWantsKeyboardFocus (true);
    lengthColumnWidth = lengthColumnWidthOfFonts();

    addChildComponent (scrollBar);
    for (auto* b : { &savedButton, &loopButton, &shuffleButton, &autoMixToolbarButton })
        addAndMakeVisible (*b);

    // The callbacks are tested at click time, so the owner can set or replace them after
    // construction.
    savedButton.onClick = [this] { if (onSavedPlaylistsClicked) onSavedPlaylistsClicked(); };
    loopButton.onClick = [this] { if (onLoopPlaylistClicked) onLoopPlaylistClicked(); };
    shuffleButton.onClick = [this] { if (onShuffleClicked) onShuffleClicked(); };
    autoMixToolbarButton.onClick = [this] { if (onAutoMixClicked) onAutoMixClicked(); };
    autoMixToolbarButton.onRightClick = [this] (juce::Point<int> at) { showAutomixSettingsMenuAt (at); };
}

PlaylistPanel::~PlaylistPanel()
{
    stopTimer();
    // mouseDrag names this panel as the drag's source, so a drag still under way must not outlive
    // it.
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (this);
    if (scrollBarReady)
        scrollBar.removeListener (this);
}

PlaylistPanelLayout PlaylistPanel::layout() const
{
    return PlaylistPanelLayout::compute (getLocalBounds(), lengthColumnWidth);
}

int PlaylistPanel::visibleRowCount() const
{
    const auto l = layout();
    if (l.innerH < 32)
        return 0;
    // Counts whole rows only: a 143 px list at text size 10 has 18 px rows and shows 7, with 17 px
    // left over.
    return juce::jmax (0, l.list.getHeight() / rowHeight());
}

int PlaylistPanel::maxScrollRow() const
{
    return juce::jmax (0, rowCount() - visibleRowCount());
}

int PlaylistPanel::rowAt (juce::Point<int> p) const
{
    const auto l = layout();
    if (! l.hasRows || ! l.list.contains (p))
        return -1;
    const auto idx = (p.y - l.list.getY()) / rowHeight();
    // The strip below the last whole row belongs to no row, in step with visibleRowCount.
    if (idx >= juce::jmax (0, l.list.getHeight() / rowHeight()))
        return -1;
    const auto row = firstRow + idx;
    return row >= 0 && row < rowCount() ? row : -1;
}

void PlaylistPanel::setRows (std::vector<deck::DeckQueueEntry> newRows, int newCurrentRow)
{
    // The new rows must be in place before the steps below, since rowCount and maxScrollRow read
    // them. rowMediaIds keeps the same order and length as rows.
    rows = std::move (newRows);
    rowMediaIds.clearQuick();
    for (const auto& r : rows)
        rowMediaIds.add (r.mediaAssetId);
    currentRow = newCurrentRow;
    selection.erase (selection.lower_bound (rowCount()), selection.end());
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
    repaint();
}

void PlaylistPanel::setTextSize (int size, bool notify)
{
    const auto newSize = normalisePlaylistTextSize (size);
    // Compares the normalised size, so asking for 0 while at 10 changes and notifies nothing.
    if (newSize == textSize)
        return;
    textSize = newSize;
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
    repaint();
    if (notify && onTextSizeChanged)
        onTextSizeChanged (textSize);
}

bool PlaylistPanel::scrollToRow (int row)
{
    ensureScrollBar();
    const auto clamped = juce::jlimit (0, maxScrollRow(), row);
    if (clamped == firstRow)
    {
        // A dragged thumb can rest between rows: 3.4 rounds to row 3, and this puts the bar back
        // on 3 even though firstRow stays the same.
        updateScrollBar();
        return false;
    }
    firstRow = clamped;
    updateScrollBar();
    repaint();
    return true;
}

void PlaylistPanel::setLoopPlaylistShownOn (bool on)
{
    loopButton.active = on;
    loopButton.repaint();
}

void PlaylistPanel::setAutoMixShownOn (bool on)
{
    autoMixToolbarButton.active = on;
    autoMixToolbarButton.repaint();
}

// Registers the listener once, however often it is called; scrollBarReady also tells the
// destructor whether there is one to remove.
void PlaylistPanel::ensureScrollBar()
{
    if (scrollBarReady)
        return;
    scrollBarReady = true;
    scrollBar.addListener (this);
    scrollBar.setAutoHide (false);
}

void PlaylistPanel::updateScrollBar()
{
    if (! scrollBarReady)
        return;
    const auto l = layout();
    const auto visible = visibleRowCount();
    scrollBar.setBounds (l.scrollBar);
    scrollBar.setColour (juce::ScrollBar::thumbColourId, currentTheme().scrollbarThumb);
    // The limits go first because the bar constrains its current range to them. Neither call
    // notifies, so scrollToRow is not entered again from here.
    scrollBar.setRangeLimits (0.0, (double) rowCount(), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) firstRow, (double) visible, juce::dontSendNotification);
    scrollBar.setVisible (visible >= 1 && visible < rowCount());
}

void PlaylistPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollToRow (juce::roundToInt (newRangeStart));
}

void PlaylistPanel::resized()
{
    ensureScrollBar();
    const auto l = layout();
    savedButton.setBounds (l.buttons[0]);
    loopButton.setBounds (l.buttons[1]);
    shuffleButton.setBounds (l.buttons[2]);
    autoMixToolbarButton.setBounds (l.buttons[3]);
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
}

} // namespace tarvelo
