#pragma once

#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The built-in icon of a sidebar's collapse button: 25 for an expanded
// sidebar on the left or a collapsed one on the right, 26 otherwise.
int sidebarCollapseIcon (bool collapsed, bool dockedOnRight) noexcept;

// What both sidebars share: whether they are collapsed, which edge of the
// window they sit at, and the collapse button whose arrow follows both. The
// sidebars derive from it and place the button themselves. Message thread
// only.
class DockableSidebar : public juce::Component
{
public:
    void setCollapsed (bool collapsed);
    void setDockedOnRight (bool dockedOnRight);
    bool isCollapsed() const noexcept { return collapsed; }
    bool isDockedOnRight() const noexcept { return dockedOnRight; }

    IconButton& getCollapseButton() noexcept { return collapseButton; }

protected:
    explicit DockableSidebar (bool startsDockedOnRight);

    // After the sidebar collapsed or expanded, before its layout follows.
    virtual void collapsedChanged() {}

    bool collapsed = false;
    bool dockedOnRight;
    IconButton collapseButton;

private:
    // Turns the button's arrow and lays the sidebar out again.
    void dockChanged();
};

} // namespace tarvelo
