/*
 * Each check lists the visible desktop windows other than the main one, with their bounds and
 * focus, and compares that list with the one kept from the check before. A window missing from the
 * new list counts as gone, whether it was deleted or just hidden. Bounds and focus are noted in
 * advance because a deleted window can no longer be asked for them.
 */
#include "ui/chrome/ClosedWindowRepair.h"

#include "platform/WindowFocus.h"

#include <algorithm>

namespace tarvelo
{

bool ClosedWindowRepair::hasFocus (juce::Component& window)
{
    if (window.hasKeyboardFocus (true))
        return true;
    auto* peer = window.getPeer();
    return peer != nullptr && peer->isFocused();
}

void ClosedWindowRepair::check()
{
    auto* mainWindow = main.getTopLevelComponent();
    std::vector<Watched> now;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window != mainWindow && window->isVisible())
            now.push_back ({ window, window->getScreenBounds(), hasFocus (*window) });

    bool focusWentWithAWindow = false;
    for (const auto& before : watched)
    {
        const bool stillThere = std::any_of (now.begin(), now.end(), [&] (const Watched& w)
        {
            // A SafePointer turns null once its window is deleted, so an entry that went null
            // never matches a live window.
            return w.window.getComponent() == before.window.getComponent() && before.window != nullptr;
        });
        if (stillThere)
            continue;
        // The stored bounds are in screen coordinates, so they are converted to the main
        // component's own and clipped to it.
        if (main.isShowing())
            main.repaint (main.getLocalArea (nullptr, before.screenBounds).getIntersection (main.getLocalBounds()));
        focusWentWithAWindow = focusWentWithAWindow || before.hadFocus;
    }
    watched = std::move (now);

    if (! focusWentWithAWindow || ! main.isShowing() || main.hasKeyboardFocus (true))
        return;
    for (const auto& other : watched)
        if (other.hadFocus)
            return; // the focus moved to another of the program's windows
    if (mainWindow != nullptr)
        if (auto* peer = mainWindow->getPeer())
            platform::giveInputFocusTo (*peer);
    main.grabKeyboardFocus();
}

} // namespace tarvelo
