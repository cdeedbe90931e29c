#pragma once

#include "model/SetModel.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/CartwallView.h"

#include <functional>

namespace tarvelo
{

// Moves the open Set's active Bank (the one Bank keys, MIDI, next / previous
// and the tabs act on) and keeps the Bank tabs, the four bank panels and
// their highlight in step. The active index itself belongs to the owner (the
// main component), which hands in a reference to it; the owner also supplies
// the follow-up work. Message thread only.
class ActiveBankSelector final
{
public:
    // Follow-ups, each skipped when unassigned.
    std::function<void()> refreshPadsFromModel;
    std::function<void()> schedulePreloads;
    std::function<void()> pushPlannerTopology;
    std::function<void()> grabKeyboardFocus;

    ActiveBankSelector (const SetModel& model, BankTabsComponent& tabs, CartwallView& cartwall, int& activeBankIndex);

    // Clamped into the Set's Banks (0 for a negative index). When no panel
    // in use shows the Bank, panel 0 switches to it. Selecting the active
    // Bank while it is shown only moves the focus.
    void setActiveBank (int index);
    // Next / previous Bank by `delta`, clamped at both ends, no wrap-around.
    void stepActiveBank (int delta);
    // A bank panel was activated: its Bank becomes active as it is (not
    // clamped); preloads are not re-planned.
    void activateBankOfPanel (int panelIndex);
    // Highlights exactly the panels in use that show the active Bank.
    void updateActiveBankHighlight();

    int getActiveBankIndex() const noexcept { return activeIndex; }

private:
    bool isActiveBankShown() const;
    void selectTab();
    static void run (const std::function<void()>& fn)
    {
        if (fn)
            fn();
    }

    const SetModel& model;
    BankTabsComponent& tabs;
    CartwallView& cartwall;
    int& activeIndex;
};

} // namespace tarvelo
