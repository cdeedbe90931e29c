#pragma once

#include <set>

namespace tarvelo
{

// The multi-row selection of the hand-drawn library lists: row indices only,
// with the anchor of a Shift range and the lead row (last clicked or reached
// by an arrow key; -1 when none). The owning list maps indices to its rows
// and resets anchor and lead itself when it empties the selection. Message
// thread only.
struct RowSelection
{
    std::set<int> rows;
    int anchor = -1;
    int lead = -1;

    void clear() { rows.clear(); }
    int size() const noexcept { return (int) rows.size(); }
    bool isSelected (int row) const { return rows.count (row) != 0; }
    // Empties the rows and forgets anchor and lead.
    void reset() { rows.clear(); anchor = lead = -1; }

    void selectOnly (int row);
    void toggle (int row);
    void extendTo (int row);
    void selectAll (int count);
    // Up (-1) or Down (+1) over `count` rows; `extend` while Shift is held.
    void moveLead (int delta, int count, bool extend);
    int remove (int row) { return (int) rows.erase (row); }
};

} // namespace tarvelo
