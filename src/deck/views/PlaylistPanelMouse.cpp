// PlaylistPanel: selection, clicks, the wheel, keys and tooltips.
#include "deck/views/PlaylistPanel.h"

#include <cmath>

namespace tarvelo
{

// Sets both ends of a later Shift range: the anchor is the end that stays fixed, the caret is the
// row clicked last.
void PlaylistPanel::selectOnly (int row)
{
    selection.clear();
    selection.insert (row);
    anchorRow = caretRow = row;
}

std::vector<int> PlaylistPanel::selectedRows() const
{
    return { selection.begin(), selection.end() };
}

void PlaylistPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto l = layout();
    const auto pos = e.getPosition();
    if (e.mods.isLeftButtonDown())
    {
        // The size buttons are tested first and return even at the size limit, so a click on a
        // dimmed button never goes on to sort or select.
        if (l.smallerText.contains (pos))
        {
            if (textSize > playlistMinTextSize)
                setTextSize (textSize - 1, true);
            return;
        }
        if (l.largerText.contains (pos))
        {
            if (textSize < playlistMaxTextSize)
                setTextSize (textSize + 1, true);
            return;
        }
        if (l.header.contains (pos) && ! rows.empty())
        {
            juce::String key;
            if (pos.x >= l.titleX && pos.x < l.titleX + l.titleW)
                key = "Title";
            else if (pos.x >= l.lengthX && pos.x < l.lengthX + l.lengthW)
                key = "Duration";
            if (key.isEmpty())
                return;
            // The comparison must come before sortKey is overwritten. A new column starts
            // ascending and the same one flips: from no key, clicks on Title, Title, Length give
            // ascending, descending, ascending.
            sortAscending = key != sortKey ? true : ! sortAscending;
            sortKey = key;
            if (onSortRequested)
                onSortRequested (sortKey, sortAscending);
            repaint();
            return;
        }
    }

    const auto row = rowAt (pos);
    if (e.mods.isRightButtonDown())
    {
        if (row < 0)
        {
            showPlaylistAreaMenuAt (e.getScreenPosition());
            return;
        }
        // A right-click inside a selection of several rows keeps it, so Remove and Duplicate reach
        // all of them.
        if (selection.count (row) == 0)
            selectOnly (row);
        repaint();
        showRowMenuAt (row, e.getScreenPosition());
        return;
    }

    if (! e.mods.isLeftButtonDown() || row < 0)
        return;
    if (e.mods.isCommandDown())
    {
        if (selection.count (row) > 0)
            selection.erase (row);
        else
            selection.insert (row);
        // The anchor moves here even when the click has just deselected the row.
        anchorRow = caretRow = row;
    }
    else if (e.mods.isShiftDown())
    {
        if (anchorRow < 0)
        {
            selectOnly (row);
        }
        else
        {
            // The range replaces the selection but the anchor stays. With anchor 5, Shift-clicking
            // row 2 selects 2 to 5, and then row 7 selects 5 to 7. Rows past the end of the list
            // are skipped.
            selection.clear();
            for (int r = juce::jmin (anchorRow, row); r <= juce::jmax (anchorRow, row); ++r)
                if (r < rowCount())
                    selection.insert (r);
            caretRow = row;
        }
    }
    else
    {
        // Pressing an already selected row changes nothing yet, so the group survives while the
        // button is down. mouseUp reduces it to this row if the release lands on the same one.
        if (selection.count (row) == 0)
            selectOnly (row);
        pressedRow = row;
        pressPosition = pos;
    }
    repaint();
}

void PlaylistPanel::mouseUp (const juce::MouseEvent& e)
{
    stopAutoScroll();
    if (pressedRow >= 0 && pressedRow == rowAt (e.getPosition()))
    {
        selectOnly (pressedRow);
        repaint();
    }
    pressedRow = -1;
}

void PlaylistPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());
    if (row >= 0 && onPlayRow)
        onPlayRow (row);
}

void PlaylistPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (d == 0.0f)
        return;
    // Moves at least one row however small the delta is: 0.1 gives 1 step and 0.5 gives 2.
    const auto steps = juce::jmax (1, (int) std::ceil (std::abs (d) * 3.0f));
    scrollToRow (d > 0.0f ? firstRow - steps : firstRow + steps);
}

bool PlaylistPanel::keyPressed (const juce::KeyPress& key)
{
    // The letter is accepted in both cases. The anchor is left alone, so a following Shift-click
    // still ranges from the old one.
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'a' || key.getKeyCode() == 'A'))
    {
        selection.clear();
        for (int r = 0; r < rowCount(); ++r)
            selection.insert (r);
        repaint();
        return true;
    }
    return false;
}

juce::String PlaylistPanel::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String PlaylistPanel::tooltipAt (juce::Point<int> at) const
{
    const auto l = layout();
    if (l.smallerText.contains (at))
        return "Decrease playlist text size";
    if (l.largerText.contains (at))
        return "Increase playlist text size";
    return {};
}

} // namespace tarvelo
