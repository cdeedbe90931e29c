#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// How a maintenance window is shown.
struct MaintenanceViewWindow
{
    juce::String title;
    bool resizable = false;
    juce::Component* centreOn = nullptr; // the screen when null
    // The main window's shortcuts that keep working in detached windows.
    std::function<void (juce::Component&)> attachShortcuts;
};

// Sets up every maintenance view (storage cleanup, recently deleted Sets,
// missing media, the rejected-media review, a Bank selection) in one order:
// the theme colours on the view and its children, the detached-window
// shortcuts, its first data (`fill`), its callbacks (`connect`), and last
// an asynchronous dialog window with the theme's background that Escape
// closes and that uses the native title bar. The window owns the view.
// Returns the window (valid until it closes), or null without a view.
juce::DialogWindow* showMaintenanceViewWindow (std::unique_ptr<juce::Component> view,
                                               const MaintenanceViewWindow& window,
                                               const std::function<void (juce::Component&)>& fill,
                                               const std::function<void (juce::Component&)>& connect);

template <typename View>
juce::DialogWindow* showMaintenanceView (std::unique_ptr<View> view, const MaintenanceViewWindow& window,
                                         std::function<void (View&)> fill, std::function<void (View&)> connect)
{
    return showMaintenanceViewWindow (
        std::move (view), window,
        [&fill] (juce::Component& c) { if (fill) fill (static_cast<View&> (c)); },
        [&connect] (juce::Component& c) { if (connect) connect (static_cast<View&> (c)); });
}

} // namespace tarvelo
