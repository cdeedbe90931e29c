/*
 * Connects the Set list and the two sidebars to the main component's operations, the settings and
 * the sets registry. `wire()` installs the handlers; after that a click or drag enters through one
 * of them, changes a sidebar or the registry, or is passed on to a callback. `layout` is the
 * shared record of the sidebars' state: loading fills it from the settings, and each toggle
 * updates it, asks for a new layout and stores the value. Row scans finish later and come back
 * through `onRowsPrepared`, which refreshes the list. The handlers capture `this`, so this object
 * must outlive their use.
 */
#include "app/shell/SidebarFlows.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "sets/SetFileNames.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"
#include "deck/views/RightSidebarComponent.h"
#include "ui/chrome/SidebarComponent.h"

#include <algorithm>
#include <set>

namespace tarvelo
{

SidebarFlows::SidebarFlows (SidebarServices servicesToUse, SidebarCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

void SidebarFlows::wire()
{
    auto& list = services.setsList;
    list.setsFolder = callbacks.defaultSetsFolder();
    list.draftsFolder = draftsFolder();
    list.fileFilter = [] (const juce::File& file) { return fileFilter (file); };
    list.rowIdentity = [] (const juce::File& file) { return rowIdentity (file); };
    // The list pulls its rows from the provider, and the next line tells it when new ones are
    // ready to take.
    list.rowsProvider = [this] { return rows.takeRows(); };
    rows.onRowsPrepared = [this] { services.setsList.refresh(); };

    list.onSetClicked = [this] (const juce::File& file) { openSetFromList (file); };
    list.onDuplicateSet = [this] (const juce::File& file) { duplicateSet (file); };
    list.onNewSet = [this] { callbacks.newSet(); };
    // Tested once, here: a callback that is empty when `wire()` runs leaves its action unset for
    // good.
    if (callbacks.newSetAsDraft)
        list.onNewSetAsDraft = [this] { callbacks.newSetAsDraft(); };
    list.onPinToggled = [this] (const juce::String& id, bool pinned) { setPinned (id, pinned); };
    list.onReorder = [this] (const juce::StringArray& ids) { setSidebarOrder (ids); };
    // Actions whose targets come with their subsystems stay unset, so the
    // list does not offer them.
    if (callbacks.importSetPackage)
        list.onImportSetPackage = [this] (const juce::File& file) { importIntoSet (file); };
    if (callbacks.exportSetPackage)
        list.onExportSetPackage = [this] (const juce::File& file) { exportSet (file); };
    if (callbacks.renameSetFromSidebar)
        list.onRenameSet = [this] (const juce::File& file, const juce::String& name)
        { callbacks.renameSetFromSidebar (file, name); };
    if (callbacks.openSetSettingsDialog)
        list.onSetSettings = [this] (const juce::File& file) { callbacks.openSetSettingsDialog (file); };
    list.onRowsChanged = [this] { services.sidebar.updateSetsListSize(); };

    // The sidebar gets a function rather than a number, so the row count is read afresh at each
    // call.
    services.sidebar.setSetsList (&list, [this] { return (int) services.setsList.getRows().size(); });
    services.sidebar.onCollapseToggled = [this] { toggleLeftSidebarCollapsed(); };
    services.rightSidebar.onCollapsedChanged = [this] (bool collapsed) { rightSidebarCollapsedChanged (collapsed); };
    services.rightSidebar.onSwapSidebars = [this] { swapSidebars(); };
}

void SidebarFlows::loadStoredState()
{
    // All four fields are read before anything is applied, because applying uses the swapped flag
    // for both sidebars. `leftHidden` is only recorded here; `applyStoredState()` does not use it.
    layout.leftCollapsed = readSidebarCollapsed (services.settings);
    layout.leftHidden = readSidebarState (services.settings) == "hidden";
    // The deck sidebar's collapse goes onto the sidebar itself with the
    // window's layout, as its arrow's click does: a layout that only narrows
    // it would leave the deck drawn in the strip and the arrow turned the
    // wrong way.
    layout.rightCollapsed = readRightSidebarCollapsed (services.settings);
    layout.swapped = readSidebarsSwapped (services.settings);
    applyStoredState();
}

void SidebarFlows::applyStoredState()
{
    services.sidebar.setDockedOnRight (layout.swapped);
    services.sidebar.setCollapsed (layout.leftCollapsed);
    // The two sidebars take opposite sides from one flag: with `swapped` false the left one is
    // docked left and this one right, with true the reverse.
    services.rightSidebar.setDockedOnRight (! layout.swapped);
    services.rightSidebar.setSwapped (layout.swapped);
    services.rightSidebar.setCollapsed (layout.rightCollapsed);
}

void SidebarFlows::refreshSetsListMarkers (const CueLedger& ledger)
{
    // Every tick: the marks stay as they are (nothing built, nothing painted)
    // while the same Sets sound.
    const auto& marked = services.setsList.getMarkedSetPaths();
    // True while at least one voice in the ledger belongs to the Set at `path`.
    const auto sounds = [&ledger] (const juce::String& path)
    {
        return std::any_of (ledger.begin(), ledger.end(), [&path] (const auto& voice) { return voice.second.owningSetPath == path; });
    };
    // Compares both ways without building a set. With A and B marked and voices from A, A and B,
    // nothing has changed. A voice from C fails the first half; the end of B's last voice fails
    // the second. Voices without a Set path are ignored, so they cannot force an update on each
    // tick.
    const bool unchanged = std::all_of (ledger.begin(), ledger.end(), [&marked] (const auto& voice)
                                        { return voice.second.owningSetPath.isEmpty() || marked.count (voice.second.owningSetPath) > 0; })
                           && std::all_of (marked.begin(), marked.end(), sounds);
    if (unchanged)
        return;
    // A set, so several voices from one Set give a single mark.
    std::set<juce::String> sounding;
    for (const auto& [voice, entry] : ledger)
        if (entry.owningSetPath.isNotEmpty())
            sounding.insert (entry.owningSetPath);
    services.setsList.setMarkedSetPaths (std::move (sounding));
}

void SidebarFlows::refreshSetsListAsync()
{
    // The folder is set again before the scan, since the settings may name another one since
    // `wire()`, and it is created if missing.
    services.setsList.setsFolder = callbacks.ensureDefaultSetsFolder();
    rows.refreshAsync();
}

//==============================================================================
void SidebarFlows::toggleLeftSidebarCollapsed()
{
    // The state is read back from the sidebar after the change, so the layout and the settings
    // record what it really holds.
    services.sidebar.setCollapsed (! services.sidebar.isCollapsed());
    layout.leftCollapsed = services.sidebar.isCollapsed();
    callbacks.relayout();
    services.settings.setBool (settings_key::sidebarCollapsed, layout.leftCollapsed);
}

// Here the sidebar reports a change it has already made, so the state is only recorded and
// `setCollapsed` is not called again.
void SidebarFlows::rightSidebarCollapsedChanged (bool collapsed)
{
    layout.rightCollapsed = collapsed;
    services.settings.setBool (settings_key::rightSidebarCollapsed, collapsed);
    callbacks.relayout();
}

void SidebarFlows::swapSidebars()
{
    // Flipped first, because the docking calls, the new layout and the stored setting all read it.
    layout.swapped = ! layout.swapped;
    services.sidebar.setDockedOnRight (layout.swapped);
    services.rightSidebar.setDockedOnRight (! layout.swapped);
    services.rightSidebar.setSwapped (layout.swapped);
    callbacks.relayout();
    services.settings.setBool (settings_key::sidebarsSwapped, layout.swapped);
}

//==============================================================================
bool SidebarFlows::fileFilter (const juce::File& file)
{
    return ! SQLiteSetStore::isSoftDeleted (file);
}

SetsListComponent::RowIdentity SidebarFlows::rowIdentity (const juce::File& file)
{
    juce::String stableId, fingerprint, name;
    // A file whose identity cannot be read gives an empty name and id. The fingerprint is filled
    // by the same call but not needed for a row.
    if (! SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name))
        return {};
    return { name, stableId };
}

bool SidebarFlows::isOpenSet (const juce::File& file) const
{
    const auto open = callbacks.openSetFile();
    // With no Set open the callback gives an empty file, which must not count as a match.
    return open != juce::File() && sameFile (file, open);
}

void SidebarFlows::openSetFromList (const juce::File& file)
{
    // Clicking the Set that is already open does nothing, and a click during a switch is dropped
    // rather than queued.
    if (isOpenSet (file) || callbacks.isSetSwitchInProgress())
        return;
    // The callback and the file are captured by value, so the continuation stays valid if it runs
    // after this function has returned.
    callbacks.confirmDiscardCurrent ([open = callbacks.openWithDuplicateCheck, file] { open (file); });
}

// The actions take no file and work on whichever Set is open. Without this check, choosing a row
// of another Set would act on the wrong one. `action` is called untested, so it must not be empty.
void SidebarFlows::runOnOpenSet (const juce::File& file, const std::function<void()>& action,
                                 const juce::String& otherwise)
{
    if (isOpenSet (file))
        action();
    else
        callbacks.showStatusMessage (otherwise);
}

void SidebarFlows::duplicateSet (const juce::File& file)
{
    runOnOpenSet (file, callbacks.saveSetAs, "Open this Set before duplicating it.");
}

void SidebarFlows::importIntoSet (const juce::File& file)
{
    runOnOpenSet (file, callbacks.importSetPackage, "Open this Set before importing a package into it.");
}

void SidebarFlows::exportSet (const juce::File& file)
{
    runOnOpenSet (file, callbacks.exportSetPackage, "Open this Set before exporting it.");
}

void SidebarFlows::setPinned (const juce::String& stableSetId, bool pinned)
{
    // A row without a stable id has no key to store a pin under. The refresh below runs whether or
    // not anything was written.
    if (services.registry.isOpen() && stableSetId.isNotEmpty())
        services.registry.setPinned (stableSetId, pinned);
    services.setsList.refresh();
}

// An empty order or a closed registry is skipped silently; only a write that was tried and failed
// is logged. The list is refreshed in each case.
void SidebarFlows::setSidebarOrder (const juce::StringArray& stableSetIds)
{
    // The registry writes the whole order in one transaction and rolls it
    // back when any step fails, so a failure never leaves the shared file
    // locked for the other instances.
    if (services.registry.isOpen() && ! stableSetIds.isEmpty() && ! services.registry.setSidebarOrder (stableSetIds))
        juce::Logger::writeToLog ("[sets-list] reorder not stored: " + services.registry.lastError());
    services.setsList.refresh();
}

} // namespace tarvelo
