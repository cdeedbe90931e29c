// MainComponent: the active Bank selector's callbacks. The keyboard itself
// is KeyboardFlows'.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

void MainComponent::wireActiveBank()
{
    activeBankSelector.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    activeBankSelector.schedulePreloads = [this] { schedulePreloads(); };
    activeBankSelector.pushPlannerTopology = [this] { plannerFlows.pushPlannerTopology(); };
    activeBankSelector.grabKeyboardFocus = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };
}

} // namespace tarvelo
