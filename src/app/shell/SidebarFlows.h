#pragma once

#include "app/pads/CuePlayback.h"
#include "sets/SetFileNames.h"
#include "sets/SetsListComponent.h"
#include "sets/SidebarSetRows.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class RightSidebarComponent;
class SetsRegistry;
class SidebarComponent;

// What the sidebar flows work on, lent by the main component, which owns
// them all and outlives the flows.
struct SidebarServices
{
    SetsRegistry& registry;
    AppSettingsStore& settings;
    SetsListComponent& setsList;
    SidebarComponent& sidebar;
    RightSidebarComponent& rightSidebar;
    platform::WorkerPool& discoveryPool; // the Set list's scans of the Sets folder
};

// The sidebars' layout, kept by the sidebar flows and read by the main
// component's resized().
struct SidebarLayout
{
    bool leftCollapsed = false;
    bool leftHidden = false;
    bool rightCollapsed = false;
    bool swapped = false;
};

// The main component's operations the flows call.
struct SidebarCallbacks
{
    std::function<juce::File()> openSetFile;              // the open Set's file, empty when none
    std::function<bool()> isSetSwitchInProgress;
    std::function<void (std::function<void()>)> confirmDiscardCurrent;
    std::function<void (const juce::File&)> openWithDuplicateCheck;
    std::function<void()> newSet;
    std::function<void()> newSetAsDraft;
    std::function<void()> saveSetAs;
    std::function<void()> importSetPackage;
    std::function<void()> exportSetPackage;
    std::function<void (const juce::File&, const juce::String&)> renameSetFromSidebar;
    std::function<void (const juce::File&)> openSetSettingsDialog;
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<void()> relayout;                       // the main component's resized()
    std::function<juce::File()> defaultSetsFolder;        // the Sets folder the settings name
    std::function<juce::File()> ensureDefaultSetsFolder;  // the same, made when missing
};

// The sidebars and the Set list on the main controller: collapsing, swapping
// and docking the two sidebars (their state kept in the settings), the Set
// list's rows (from the registry and a scan of the Sets folder on the
// discovery pool, then the drafts of the drafts folder) and what its actions do: open a Set from the list, the
// actions that need the Set open, pin and reorder through the sets registry.
// Owned by the main component. Message thread only.
class SidebarFlows final
{
public:
    SidebarFlows (SidebarServices services, SidebarCallbacks callbacks);

    // Assigns the Set list's folders, providers and action callbacks, and
    // the sidebars' own, once.
    void wire();
    // Reads the sidebars' layout from the settings and applies it.
    void loadStoredState();
    // The layout onto the sidebars: docking sides and the collapses.
    void applyStoredState();
    SidebarLayout& getLayout() noexcept { return layout; }

    // The Set list's rows again, from a scan of the Sets folder off the
    // message thread.
    void refreshSetsListAsync();

    void toggleLeftSidebarCollapsed();
    void rightSidebarCollapsedChanged (bool collapsed);
    void swapSidebars();

    // The Set list's file filter and row identity (its folder scan only).
    static bool fileFilter (const juce::File& file);
    static SetsListComponent::RowIdentity rowIdentity (const juce::File& file);

    // Heartbeat: the Set list marks every Set whose cue pads still sound,
    // the distinct Set files the ledger's voices belong to (so the Set left
    // by a switch stays marked until its last voice ends). The list repaints
    // only when they changed.
    void refreshSetsListMarkers (const CueLedger& ledger);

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
    SidebarLayout layout;
    SidebarSetRowsProvider rows { services.registry, services.discoveryPool,
                                  [this] { return callbacks.ensureDefaultSetsFolder(); }, draftsFolder() };
};

} // namespace tarvelo
