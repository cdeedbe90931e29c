/*
 * Prepares a maintenance view while it is still hidden, then hands it to a dialog launched without
 * blocking the caller. A null view ends the work before any hook runs.
 */
#include "app/shell/MaintenanceViews.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

juce::DialogWindow* showMaintenanceViewWindow (std::unique_ptr<juce::Component> view,
                                               const MaintenanceViewWindow& window,
                                               const std::function<void (juce::Component&)>& fill,
                                               const std::function<void (juce::Component&)>& connect)
{
    if (view == nullptr)
        return nullptr;
    // Runs once, ahead of the hooks, so child components that `fill` adds later do not pass
    // through it.
    applyThemeColoursToTree (*view);
    // The shortcuts listen on the view, which therefore keeps the keyboard
    // focus inside the window.
    if (window.attachShortcuts)
    {
        view->setWantsKeyboardFocus (true);
        window.attachShortcuts (*view);
    }
    if (fill)
        fill (*view);
    // Connected after `fill`, so changes made while loading the first data cannot reach callbacks
    // installed here.
    if (connect)
        connect (*view);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = window.title;
    options.dialogBackgroundColour = currentTheme().dialogBackground;
    // The options take ownership, but the raw pointer is kept for the focus step after launch.
    auto* content = view.release();
    options.content.setOwned (content);
    options.componentToCentreAround = window.centreOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = window.resizable;
    auto* shown = options.launchAsync();
    // JUCE expects a component to be on screen before it grabs the focus.
    if (shown != nullptr && window.attachShortcuts && content->isShowing())
        content->grabKeyboardFocus();
    return shown;
}

} // namespace tarvelo
