#include "library/views/RowSelection.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
    void fillRange (std::set<int>& rows, int a, int b)
    {
        rows.clear();
        for (int r = std::min (a, b); r <= std::max (a, b); ++r)
            rows.insert (r);
    }
}

void RowSelection::selectOnly (int row)
{
    rows = { row };
    anchor = lead = row;
}

void RowSelection::toggle (int row)
{
    if (! rows.erase (row))
        rows.insert (row);
    anchor = lead = row;
}

void RowSelection::extendTo (int row)
{
    if (anchor < 0)
    {
        selectOnly (row);
        return;
    }
    fillRange (rows, anchor, row);
    lead = row;
}

void RowSelection::selectAll (int count)
{
    rows.clear();
    if (count <= 0)
    {
        anchor = lead = -1;
        return;
    }
    for (int r = 0; r < count; ++r)
        rows.insert (r);
    anchor = 0;
    lead = count - 1;
}

void RowSelection::moveLead (int delta, int count, bool extend)
{
    if (count <= 0)
    {
        reset();
        return;
    }
    int target = lead >= 0 ? lead + delta : (delta <= 0 ? count + delta : delta - 1);
    target = std::clamp (target, 0, count - 1);
    if (extend)
    {
        if (anchor < 0)
            anchor = target;
        fillRange (rows, anchor, target);
        lead = target;
        return;
    }
    selectOnly (target);
}

} // namespace tarvelo
