/*
 * Changes an active index that lives in the owner and brings tabs, panels and highlight into line
 * with it. The index is written first, because the other steps read it back through the shared
 * reference; the owner's follow-ups run last.
 */
#include "ui/cartwall/ActiveBankSelector.h"

#include <algorithm>

namespace tarvelo
{

ActiveBankSelector::ActiveBankSelector (const SetModel& modelToRead, BankTabsComponent& tabsToUse,
                                        CartwallView& cartwallToUse, int& activeBankIndex)
    : model (modelToRead), tabs (tabsToUse), cartwall (cartwallToUse), activeIndex (activeBankIndex)
{
}

bool ActiveBankSelector::isActiveBankShown() const
{
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (cartwall.getPanel (p).getBankIndex() == activeIndex)
            return true;
    return false;
}

void ActiveBankSelector::selectTab()
{
    if (tabs.getActiveIndex() != activeIndex)
        tabs.setActiveIndex (activeIndex); // repaints
}

void ActiveBankSelector::setActiveBank (int index)
{
    const int count = (int) model.banks.size();
    // With 3 Banks, index 7 becomes 2; with no Banks the result is 0.
    const int target = index < 0 ? 0 : std::min (index, std::max (0, count - 1));
    const int previous = activeIndex;
    activeIndex = target;
    selectTab();

    const bool shown = isActiveBankShown();
    // Reselecting the same Bank still takes the full path below when no panel in use shows it.
    if (target == previous && shown)
    {
        updateActiveBankHighlight();
        run (grabKeyboardFocus);
        return;
    }

    if (! shown && cartwall.getPanelCount() >= 1)
        cartwall.getPanel (0).setBankIndex (activeIndex);

    updateActiveBankHighlight();
    run (refreshPadsFromModel);
    run (schedulePreloads);
    run (pushPlannerTopology);
    run (grabKeyboardFocus);
}

void ActiveBankSelector::stepActiveBank (int delta)
{
    const int count = (int) model.banks.size();
    if (count <= 0)
        return;
    // At the last Bank, a delta of 1 clamps back to the same index, so nothing runs, not even the
    // focus follow-up.
    const int target = std::clamp (activeIndex + delta, 0, count - 1);
    if (target != activeIndex)
        setActiveBank (target);
}

void ActiveBankSelector::activateBankOfPanel (int panelIndex)
{
    if (panelIndex < 0 || panelIndex >= CartwallView::numPanels)
        return;
    activeIndex = cartwall.getPanel (panelIndex).getBankIndex();
    selectTab();
    updateActiveBankHighlight();
    run (grabKeyboardFocus);
    run (pushPlannerTopology);
    run (refreshPadsFromModel);
}

void ActiveBankSelector::updateActiveBankHighlight()
{
    // Goes over all the panels, not just those in use, so a panel dropped from the view loses its
    // highlight.
    for (int p = 0; p < CartwallView::numPanels; ++p)
    {
        auto& panel = cartwall.getPanel (p);
        panel.setActive (p < cartwall.getPanelCount() && panel.getBankIndex() == activeIndex); // repaints on change
    }
}

} // namespace tarvelo
