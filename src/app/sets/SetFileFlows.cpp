// SetFileFlows: renaming, deleting and restoring Sets. The steps that touch Set files, the registry and the stored
// triggers are sets/SetRename, sets/SetDeletion and sets/SetRestore; here
// they are put in order around the open Set: asking first, checking the
// answer still applies, saving and closing the open Set before it goes,
// opening it again when the delete does not complete, and opening the next
// Set when it does.
#include "app/sets/SetFileFlows.h"

#include "app/sets/SetReadOnlyFlows.h"
#include "app/sets/SetSaveFlows.h"
#include "app/sets/SetSwitchFlows.h"
#include "app/shell/MaintenanceViews.h"

#include "library/MediaLibrary.h"
#include "model/SameFile.h"
#include "sets/SetDeletion.h"
#include "sets/SetFileNames.h"
#include "sets/SetLockOwnerCheck.h"
#include "sets/SetRename.h"
#include "sets/SetRestore.h"
#include "sets/views/RecentlyDeletedSetsComponent.h"

namespace tarvelo
{

SetFileFlows::SetFileFlows (Services servicesToUse, Callbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
}

//==============================================================================
void SetFileFlows::renameSetFromSidebar (const juce::File& file, const juce::String& newName)
{
    const auto name = newName.trim();
    if (name.isEmpty() || file == juce::File())
        return;

    if (switching.isSetFileOpen() && sameFile (file, switching.getOpenSetFile()))
    {
        // Open here without its lock (read-only, or taken over): the owner's
        // next save would write its own name back.
        const auto owner = findLiveOtherLockOwner (runtime.locks, file, runtime.identity.instanceId);
        if (owner.held)
        {
            host.showStatusMessage (
                setHeldElsewhereText (switching.setDisplayNameForFile (file), owner.ownerName, "renamed"));
            return;
        }
        if (services.readOnly.blockIfNotWritable ("set.rename"))
            return;
        setModel.setSetName (name);
        setModel.sendChangeMessage();
        services.saving.markDirty();
        // The save writes the name and mirrors it into the registry; the
        // list follows whatever the save reported.
        services.saving.saveSetThen ([safe = juce::WeakReference<SetFileFlows> (this)] (bool)
        {
            if (auto* self = safe.get())
                self->host.refreshSidebarSetsListAsync();
        });
        return;
    }

    SetRenameServices renameServices { setsRegistry, runtime.locks, runtime.identity.instanceId, draftsFolder() };
    const auto result = renameClosedSetFile (renameServices, file, name);
    if (result.outcome == SetRenameResult::Outcome::nothingToDo)
        return;
    if (result.renamed())
        host.refreshSidebarSetsListAsync();
    host.showStatusMessage (result.status);
}

//==============================================================================
void SetFileFlows::confirmDeleteSetFile (const juce::File& file)
{
    SetDeleteServices deleteServices { setsRegistry, services.setTriggers, runtime.locks, runtime.identity.instanceId,
                                       setFileMarks };
    const auto plan = planSetDeleteConfirmation (deleteServices, file, switching.getOpenSetFile(), setModel.displayName);
    switch (plan.kind)
    {
        case SetDeleteConfirmation::Kind::vanished:
            host.refreshSidebarSetsListAsync();
            return;
        case SetDeleteConfirmation::Kind::heldElsewhere:
            host.showStatusMessage (plan.notice);
            return;
        case SetDeleteConfirmation::Kind::onlySet:
            services.messageBoxes->show (MessageBoxes::Icon::information, plan.title, plan.message);
            return;
        case SetDeleteConfirmation::Kind::ask:
            break;
    }

    services.messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::warning, plan.title,
                                plan.message, { { plan.confirmButton, {} }, { "Cancel", {} } },
                                [safe = juce::WeakReference<SetFileFlows> (this), request = plan.request] (int index)
    {
        if (auto* self = safe.get(); self != nullptr && index == 0)
            self->onDeleteSetConfirmed (request);
    });
}

void SetFileFlows::onDeleteSetConfirmed (const SetDeleteRequest& request)
{
    // The question was open for a while: a Set trigger or a launch file may
    // have switched Sets since. Whatever is open now is never closed by an
    // answer given about another Set.
    if (! deleteRequestStillApplies (request, switching.getOpenSetFile(), switching.isSetSwitchInProgress()))
    {
        juce::Logger::writeToLog ("[set.delete] " + request.file.getFileName()
                                  + ": the open Set changed while asking; nothing deleted");
        host.refreshSidebarSetsListAsync();
        return;
    }

    if (request.damaged)
    {
        SetDeleteServices deleteServices { setsRegistry, services.setTriggers, runtime.locks, runtime.identity.instanceId,
                                           setFileMarks };
        const auto step = removeDamagedSetFromList (deleteServices, request);
        if (step.done && services.mediaLibrary != nullptr && step.stableSetIdForUsage.isNotEmpty())
            services.mediaLibrary->clearSetMediaUsage (step.stableSetIdForUsage);
        if (step.done)
            host.refreshSidebarSetsListAsync();
        host.showStatusMessage (step.status);
        return;
    }

    // Closing the open Set for the delete writes nothing; a failed delete
    // would then lose what was not saved yet.
    if (request.isCurrent && services.saving.isDirty() && services.readOnly.isSetWritable())
    {
        services.saving.saveOpenSetBeforeDelete ([safe = juce::WeakReference<SetFileFlows> (this), request] (bool saved)
        {
            // A failed save showed its own message; nothing is deleted.
            if (auto* self = safe.get(); self != nullptr && saved)
                self->deleteConfirmedSetFile (request);
        });
        return;
    }
    deleteConfirmedSetFile (request);
}

void SetFileFlows::deleteConfirmedSetFile (const SetDeleteRequest& request)
{
    // Checked again: a save that had to go elsewhere (Save As) changed the open Set.
    if (! deleteRequestStillApplies (request, switching.getOpenSetFile(), switching.isSetSwitchInProgress()))
    {
        host.refreshSidebarSetsListAsync();
        return;
    }

    SetDeleteServices deleteServices { setsRegistry, services.setTriggers, runtime.locks, runtime.identity.instanceId,
                                       setFileMarks };
    const auto start = beginSetDelete (deleteServices, request, setModel.stableSetId);
    if (! start.proceed)
    {
        host.showStatusMessage (start.status);
        return;
    }

    services.saving.cancelAutoSave();
    const auto& file = request.file;
    if (request.isCurrent)
    {
        services.setHistory.append ("set.deleted", file.getFileName(), {});
        host.resetPlaybackRuntimeForSetSwitch();
        services.setHistory.detach();
        if (! services.openSetStore->close())
            juce::Logger::writeToLog ("[set.delete] closing " + file.getFileName() + " reported a failure");
    }

    const auto finish = finishSetDelete (deleteServices, request, start, request.isCurrent ? nullptr : &services.setHistory);
    if (! finish.deleted())
    {
        if (request.isCurrent)
        {
            // The open Set comes back as it was closed (it was saved first).
            showLoggedWarning (*services.messageBoxes, "Tarvelo", finish.text);
            switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        }
        else
        {
            host.showStatusMessage (finish.text);
        }
        host.refreshSidebarSetsListAsync();
        return;
    }

    if (services.mediaLibrary != nullptr && finish.stableSetId.isNotEmpty())
        services.mediaLibrary->clearSetMediaUsage (finish.stableSetId);
    if (request.isCurrent)
    {
        runtime.locks.release (file.getFullPathName());
        const auto next = nextSetAfterDelete (setsRegistry, file);
        if (next != juce::File())
            switching.loadSetFile (next, false, nullptr, SetLoadRecovery::None);
        else
            switching.createNewSetInDefaultFolder (false);
    }
    host.showStatusMessage (finish.text);
    host.refreshSidebarSetsListAsync();
}

//==============================================================================
void SetFileFlows::showRecentlyDeletedSetsView()
{
    MaintenanceViewWindow window;
    window.title = "Recently Deleted Sets";
    window.resizable = true;
    window.centreOn = dialogParentOf (host.dialogParent);
    window.attachShortcuts = host.attachDetachedWindowShortcuts;
    auto& registry = setsRegistry;
    showMaintenanceView<RecentlyDeletedSetsComponent> (
        std::make_unique<RecentlyDeletedSetsComponent>(), window,
        [&registry] (RecentlyDeletedSetsComponent& view) { view.setRows (registry.listDeleted()); },
        [this, &registry] (RecentlyDeletedSetsComponent& view)
        {
            const juce::Component::SafePointer<RecentlyDeletedSetsComponent> shown (&view);
            view.reloadRows = [&registry, shown]
            {
                if (shown != nullptr)
                    shown->setRows (registry.listDeleted());
            };
            view.onRestore = [safe = juce::WeakReference<SetFileFlows> (this), shown]
                             (const juce::String& stableSetId, const juce::File& file)
            {
                auto* self = safe.get();
                if (self == nullptr)
                    return;
                self->restoreSet (stableSetId, file, [shown]
                {
                    if (shown != nullptr && shown->reloadRows)
                        shown->reloadRows();
                });
            };
        });
}

void SetFileFlows::restoreSet (const juce::String& stableSetId, const juce::File& file,
                               std::function<void()> reloadRows)
{
    const auto result = tarvelo::restoreDeletedSet (setsRegistry, stableSetId, file, setFileMarks);
    if (result.outcome != SetRestoreResult::Outcome::fileFailed)
        host.refreshSidebarSetsListAsync();
    host.showStatusMessage (result.status);
    if (result.restored() && reloadRows)
        reloadRows();
}

} // namespace tarvelo
