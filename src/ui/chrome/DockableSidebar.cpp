/*
 * Keeps a sidebar's collapsed state and docking edge and passes each real change on to the button
 * icon and the layout. Both setters return early when nothing changes and otherwise end in
 * dockChanged.
 */
#include "ui/chrome/DockableSidebar.h"

namespace tarvelo
{

int sidebarCollapseIcon (bool collapsed, bool dockedOnRight) noexcept
{
    return 25 + ((collapsed != dockedOnRight) ? 1 : 0);
}

DockableSidebar::DockableSidebar (bool startsDockedOnRight)
    : dockedOnRight (startsDockedOnRight),
      collapseButton (sidebarCollapseIcon (false, startsDockedOnRight), "Collapse or expand")
{
}

void DockableSidebar::setCollapsed (bool shouldCollapse)
{
    if (shouldCollapse == collapsed)
        return;
    collapsed = shouldCollapse;
    // The new state is stored before this hook runs, so an override can already read it.
    collapsedChanged();
    dockChanged();
}

void DockableSidebar::setDockedOnRight (bool shouldDockOnRight)
{
    if (shouldDockOnRight == dockedOnRight)
        return;
    dockedOnRight = shouldDockOnRight;
    dockChanged();
}

void DockableSidebar::dockChanged()
{
    collapseButton.iconId = sidebarCollapseIcon (collapsed, dockedOnRight);
    collapseButton.repaint();
    // Called directly because a change of edge may leave the size as it is, and then JUCE would
    // not call resized itself.
    resized();
    repaint();
}

} // namespace tarvelo
