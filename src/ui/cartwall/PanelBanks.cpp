/*
 * Gives out banks in one pass, each panel's choice limiting the later ones; a bankCount of 0 or
 * less gives every panel bank 0.
 */
#include "ui/cartwall/PanelBanks.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

std::vector<int> distinctPanelBanks (const std::vector<int>& wanted, int bankCount)
{
    const int last = std::max (0, bankCount - 1);
    std::vector<int> shown;
    shown.reserve (wanted.size());
    std::set<int> taken;
    for (const int bank : wanted)
    {
        int chosen = std::clamp (bank, 0, last);
        // With 3 banks, {1, 1, 0} becomes {1, 0, 2}. If none is free, the clamped bank stays.
        if (taken.count (chosen) > 0)
            for (int free = 0; free <= last; ++free)
                if (taken.count (free) == 0)
                {
                    chosen = free;
                    break;
                }
        taken.insert (chosen);
        shown.push_back (chosen);
    }
    return shown;
}

} // namespace tarvelo
