/*
 * Decides whether an import may start and carries the cancel flag and delivery gate of the one
 * that runs. An entry calls denyImportIfBusy, then beginRun, then startRunJob, which works on the
 * pair that beginRun made. Both are shared pointers, so the callbacks of a run keep their own pair
 * after a later run has replaced the members. The two functions at the end look up a Bank and a
 * cue pad in the open Set.
 */
#include "app/library/ImportGate.h"

#include "model/SetModel.h"

#include <algorithm>

namespace tarvelo
{

const char* importBusySourceWord (ImportBusySource source) noexcept
{
    switch (source)
    {
        case ImportBusySource::cueGrid: return "cue-grid";
        case ImportBusySource::library: return "library";
        case ImportBusySource::addFolder: return "add-folder";
        case ImportBusySource::watchedRefresh: return "watched-refresh";
        case ImportBusySource::sidebarAsset: return "sidebar-asset";
        case ImportBusySource::deck: return "deck";
        case ImportBusySource::resetLibrary: return "reset-library";
    }
    return "library";
}

bool ImportGate::isBusy() const
{
    // The gate is null until the first beginRun. An armed gate counts even when the worker is idle
    // again. A package operation is not part of this answer: denyImportIfBusy and
    // describeBadgeHolder ask for it separately.
    return worker.isBusy() || (delivery != nullptr && delivery->isArmed()) || promptOpen || heldForLibraryReset
           || heldForReanalysis;
}

juce::String ImportGate::describeBadgeHolder() const
{
    if (isPackageOperationRunning())
        return "A package operation is already running.";
    // The two holds are asked before isBusy, which is true for them as well and would give the
    // general import text instead.
    if (heldForLibraryReset)
        return "Reset Library is still running.";
    if (heldForReanalysis)
        return reanalysisBusyText;
    if (isBusy())
        return "Import already running - finish or cancel it first.";
    return {};
}

bool ImportGate::denyImportIfBusy (ImportBusySource source, int count, MessageBoxes& boxes)
{
    // Reports the package operation only while the gate itself is free. When both are busy, the
    // import reasons below win, whereas describeBadgeHolder names the package operation first.
    if (! isBusy() && isPackageOperationRunning())
    {
        juce::Logger::writeToLog (juce::String ("[import.busy] source=") + importBusySourceWord (source)
                                  + " reason=package-operation action=denied count=" + juce::String (std::max (0, count)));
        boxes.show (MessageBoxes::Icon::warning, "Package Operation Running", "A package operation is already running.");
        return true;
    }
    if (! isBusy())
        return false;
    if (heldForLibraryReset)
    {
        juce::Logger::writeToLog (juce::String ("[import.busy] source=") + importBusySourceWord (source)
                                  + " reason=library-reset action=denied count=" + juce::String (std::max (0, count)));
        boxes.show (MessageBoxes::Icon::warning, "Library Reset Running",
                    "Reset Library is still running - import again once it has finished.");
        return true;
    }
    if (heldForReanalysis)
    {
        juce::Logger::writeToLog (juce::String ("[import.busy] source=") + importBusySourceWord (source)
                                  + " reason=reanalysis action=denied count=" + juce::String (std::max (0, count)));
        boxes.show (MessageBoxes::Icon::warning, "Re-analysis Running", reanalysisBusyText);
        return true;
    }
    // What is left here is a busy worker, an armed gate or the open capacity question. The log
    // calls all three "worker-busy", and a negative count is logged as 0.
    juce::Logger::writeToLog (juce::String ("[import.busy] source=") + importBusySourceWord (source)
                              + " reason=worker-busy action=denied count=" + juce::String (std::max (0, count)));
    boxes.show (MessageBoxes::Icon::warning, "Import Already Running",
                "Import already running - finish or cancel it first.");
    return true;
}

void ImportGate::beginRun()
{
    // New objects instead of a reset of the old ones: a late callback of an earlier run then sets
    // its own flag and cannot cancel this run.
    cancelFlag = std::make_shared<std::atomic<bool>> (false);
    delivery = std::make_shared<ImportDeliveryState>();
}

bool ImportGate::startRunJob (ImportProgressBadge& badge, const juce::String& operation,
                              PackageWorker::StageCallback onStage, PackageWorker::Callback job,
                              PackageWorker::Callback onComplete, PackageWorker::Callback onAbandoned)
{
    jassert (delivery != nullptr);
    // The callbacks hold these copies and not the gate object, since the abandon callback may run
    // on any thread and after the members were replaced.
    const auto runCancel = cancelFlag;
    const auto runDelivery = delivery;
    const bool started = worker.start (
        operation, std::move (onStage), std::move (job), std::move (onComplete),
        [runCancel] { runCancel->store (true); },
        [runCancel, runDelivery, afterAbandon = std::move (onAbandoned)]
        {
            runCancel->store (true);
            runDelivery->deliver();
            if (afterAbandon)
                afterAbandon();
        });
    if (! started)
    {
        // beginRun armed the gate, and no callback will settle it for a job that never ran. Left
        // armed, it would keep isBusy true and refuse the next import.
        runDelivery->deliver();
        hideImportCancelChip (badge);
        badge.finish();
    }
    return started;
}

void ImportGate::showImportCancelChip (ImportProgressBadge& badge, std::function<void (const juce::String&)> showStatus)
{
    // The badge keeps this handler and may outlive the gate, hence the weak reference.
    badge.setCancelHandler ([safe = juce::WeakReference<ImportGate> (this), show = std::move (showStatus)]
    {
        auto* gate = safe.get();
        if (gate == nullptr)
            return;
        gate->cancelFlag->store (true);
        if (show)
            show ("Canceling import...");
    });
}

void ImportGate::hideImportCancelChip (ImportProgressBadge& badge)
{
    badge.setCancelHandler ({});
}

void ImportGate::postBadgeCleanUp (ImportProgressBadge& badge, const std::shared_ptr<ImportDeliveryState>& runDelivery)
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ImportGate> (this),
                                      shownBadge = juce::Component::SafePointer<ImportProgressBadge> (&badge),
                                      runDelivery]
    {
        auto* self = safe.get();
        // The delivery pointer serves as the identity of the run. If run A posts this and run B
        // begins before the message is handled, the member is B's gate, the pointers differ and
        // B's badge stays up.
        if (self == nullptr || shownBadge == nullptr || self->delivery != runDelivery)
            return;
        hideImportCancelChip (*shownBadge);
        shownBadge->finish();
    });
}

void ImportGate::cancelJoinAndDeliver()
{
    // The flag comes first, so that a running job can stop early instead of holding up the join.
    // The gate is delivered after the join, when the job no longer stages anything.
    cancelFlag->store (true);
    worker.cancelAndJoin (-1);
    if (delivery != nullptr)
        delivery->deliver();
}

int findBankIndexByStableId (const SetModel& model, const juce::String& stableBankId)
{
    // Without this return an empty id would match the first Bank whose own id is empty. If two
    // Banks share an id, the lower index is returned.
    if (stableBankId.isEmpty())
        return -1;
    for (int i = 0; i < (int) model.banks.size(); ++i)
        if (const auto* bank = model.findBank (i); bank != nullptr && bank->stableBankId == stableBankId)
            return i;
    return -1;
}

// An empty result can also mean a pad whose file has no library asset, so it does not prove that
// the slot is empty.
juce::String getCartMediaAssetId (const SetModel& model, int bankIndex, int slot)
{
    const auto* cart = model.findCart (bankIndex, slot);
    return cart != nullptr ? cart->mediaAssetId : juce::String();
}

} // namespace tarvelo
