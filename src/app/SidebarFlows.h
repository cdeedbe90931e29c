#pragma once

#include "sets/SetsListComponent.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class RightSidebarComponent;
class SetsRegistry;
class SidebarComponent;
class SidebarSetRowsProvider;

// What the sidebar flows work on, lent by the main component, which owns
// them all and outlives the flows. The three flags are the main component's
// layout state (its resized() reads them).
struct SidebarServices
{
    SetsRegistry& registry;
    AppSettingsStore& settings;
    SetsListComponent& setsList;
    SidebarComponent& sidebar;
    RightSidebarComponent& rightSidebar;
    SidebarSetRowsProvider& rows;
    bool& leftCollapsed;
    bool& rightCollapsed;
    bool& swapped;
};

// The main component's operations the flows call.
struct SidebarCallbacks
{
    std::function<juce::File()> openSetFile;              // the open Set's file, empty when none
    std::function<bool()> isSetSwitchInProgress;
    std::function<void (std::function<void()>)> confirmDiscardCurrent;
    std::function<void (const juce::File&)> openWithDuplicateCheck;
    std::function<void()> newSet;
    std::function<void()> saveSetAs;
    std::function<void()> importSetPackage;               // [+ the package workflows]
    std::function<void()> exportSetPackage;               // [+ the package workflows]
    std::function<void (const juce::File&, const juce::String&)> renameSetFromSidebar;
    std::function<void (const juce::File&)> openSetSettingsDialog;
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<void()> relayout;                       // the main component's resized()
};

// The sidebars and the Set list on the main controller: collapsing, swapping
// and docking the two sidebars (their state kept in the settings), and what
// the Set list's rows and actions do: open a Set from the list, the actions
// that need the Set open, pin and reorder through the sets registry. Message
// thread only.
class SidebarFlows final
{
public:
    SidebarFlows (SidebarServices services, SidebarCallbacks callbacks);

    // Assigns the Set list's providers and action callbacks, and the
    // sidebars' own, once.
    void wire();
    // The stored layout onto the sidebars: docking sides and the left
    // sidebar's collapse.
    void applyStoredState();

    void toggleLeftSidebarCollapsed();
    void rightSidebarCollapsedChanged (bool collapsed);
    void swapSidebars();

    // The Set list's file filter and row identity (its folder scan only).
    static bool fileFilter (const juce::File& file);
    static SetsListComponent::RowIdentity rowIdentity (const juce::File& file);

    void openSetFromList (const juce::File& file);
    void duplicateSet (const juce::File& file);
    void importIntoSet (const juce::File& file);
    void exportSet (const juce::File& file);
    void setPinned (const juce::String& stableSetId, bool pinned);
    void setSidebarOrder (const juce::StringArray& stableSetIds);

private:
    bool isOpenSet (const juce::File& file) const;
    void runOnOpenSet (const juce::File& file, const std::function<void()>& action, const juce::String& otherwise);

    SidebarServices services;
    SidebarCallbacks callbacks;
};

} // namespace tarvelo
