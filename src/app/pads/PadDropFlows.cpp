/*
 * Drops on the cue grid pass through the same stages whether they bring files or library assets:
 * refuse while an import is busy or the Set is not writable, count the pads that can take them,
 * ask when not all fit, then start the import in fileDrop or libraryDrop. A deck row skips these
 * stages and is assigned at once. Because a question may stay open while the model changes, the
 * target Bank travels as its stable id and runtime token together with the gate's generation, not
 * as a pointer.
 */
#include "app/pads/PadDropFlows.h"

#include "app/pads/PadMediaFlows.h"
#include "app/sets/SetSession.h"
#include "app/shell/AppPaths.h"
#include "app/support/MessageBoxes.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "platform/ByteNamedFiles.h"
#include "ui/cartwall/CueGridDropPlanning.h"

namespace tarvelo
{

// Both drop members are given the services and callbacks members, not the parameters; c has
// already been moved from by then. The two must therefore be declared before the drop members.
PadDropFlows::PadDropFlows (Services s, Callbacks c)
    : services (s),
      callbacks (std::move (c)),
      libraryDrop (services, callbacks),
      fileDrop (services, callbacks)
{
}

PadDropFlows::~PadDropFlows() = default;

void PadDropFlows::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

//==============================================================================
void PadDropFlows::dropFilesOnPad (int bankIndex, int slot, const juce::StringArray& files, int notAudioCount)
{
    if (files.isEmpty() || slot < 0)
        return;
    // A refused drop is discarded, not queued: the user has to drop again.
    if (services.gate.denyImportIfBusy (ImportBusySource::cueGrid, files.size(), *services.messageBoxes))
        return;
    // The cart id is noted only for a single file, since only that can land on an occupied pad. It
    // is 0 for an empty pad and for several files.
    const bool single = files.size() == 1;
    const auto* cart = services.model.findCart (bankIndex, slot);
    // Names that are not UTF-8 are reached through links (ByteNamedFiles.h).
    runAsyncPadDropImport (bankIndex, slot, platform::reachablePaths (files, app::pathLinksFolder()), notAudioCount,
                           single, single && cart != nullptr ? cart->id : 0);
}

void PadDropFlows::runAsyncPadDropImport (int bankIndex, int slot, const juce::StringArray& files, int notAudioCount,
                                          bool singleFile, int expectedCartId)
{
    if (services.setSession.readOnly.blockIfNotWritable ("cart.assign_file"))
        return;
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    // Copied before any question is asked, so that they describe the Bank and the gate as they
    // were at the drop. The bank pointer itself must not go into the callback, as the Bank may be
    // gone when the answer comes.
    const auto stableBankId = bank->stableBankId;
    const auto bankToken = bank->runtimeToken;
    const auto generation = services.gate.getGeneration();
    const int total = files.size();
    const int capacity = padDropCapacity (*bank);
    int targetCount = 0;
    // One file may replace what its pad holds, so only the slot's range counts: with a capacity of
    // 24, slot 23 gives 1 and slot 24 gives 0. Several files take free slots only; if five are
    // dropped and three slots are found, the count is 3 and the user is asked.
    if (singleFile)
        targetCount = (slot >= 0 && slot < capacity) ? 1 : 0;
    else
        targetCount = (int) pickFreeSlots (slot, capacity, padOccupancy (services.model, bankIndex, capacity), total)
                          .slots.size();

    gateCueGridDropByCapacity (
        targetCount, total, notAudioCount, false,
        [safe = juce::WeakReference<PadDropFlows> (this), stableBankId, bankToken, slot, files, notAudioCount,
         generation, targetCount, singleFile, expectedCartId]
        {
            if (auto* self = safe.get())
                self->startPadDropImportWorker (stableBankId, bankToken, slot, files, notAudioCount, generation,
                                                targetCount, singleFile, expectedCartId);
        });
}

void PadDropFlows::gateCueGridDropByCapacity (int capacity, int total, int notAudioCount, bool cueWording,
                                              std::function<void()> onProceed)
{
    // When everything fits there is no question, and onProceed runs before this method returns.
    // Otherwise it runs later, from the dialog's answer, so callers must not rely on either
    // timing.
    if (capacity >= total)
    {
        if (onProceed)
            onProceed();
        return;
    }
    const auto prompt = buildPadDropCapacityPrompt (capacity, total, notAudioCount, cueWording);
    juce::Logger::writeToLog ("[cgd2b.assign] overflow-dialog capacity=" + juce::String (capacity)
                              + " total=" + juce::String (total) + " notAudio=" + juce::String (notAudioCount)
                              + (prompt.canProceed ? " (import/cancel)" : " (no-capacity/ok)"));
    // Marked before the dialog is shown, so that the gate already knows of the question while it
    // is open.
    services.gate.setPromptOpen (true);

    // Clears the open-question mark once the dialog lets its callback go.
    struct PromptGuard
    {
        juce::WeakReference<ImportGate> gate;
        ~PromptGuard()
        {
            if (auto* g = gate.get())
                g->setPromptOpen (false);
        }
    };
    // Shared, because a std::function may copy its callback: the mark is cleared when the last
    // copy goes, not the first. This also covers a dialog that closes without ever calling back.
    auto guard = std::make_shared<PromptGuard>();
    // Held weakly, since the dialog can keep the guard longer than the gate lives.
    guard->gate = &services.gate;

    // The order of prompt.buttons is kept, because the answer comes back as an index and 0 is read
    // as the choice to go ahead.
    std::vector<CustomConfirmDialog::Button> buttons;
    for (const auto& text : prompt.buttons)
        buttons.push_back ({ text, {} });
    services.messageBoxes->ask (
        callbacks.dialogParent ? callbacks.dialogParent() : nullptr,
        prompt.canProceed ? CustomConfirmDialog::warning : CustomConfirmDialog::information, prompt.title,
        prompt.message, std::move (buttons),
        [safe = juce::WeakReference<PadDropFlows> (this), guard, canProceed = prompt.canProceed,
         proceed = std::move (onProceed)] (int chosen)
        {
            // Without any capacity, button 0 merely acknowledges the message, so canProceed must
            // be tested as well as the index.
            if (safe.get() == nullptr || ! canProceed || chosen != 0)
                return;
            // The guard would clear the mark only after this callback is released, which is after
            // proceed has run. Clearing it here keeps the import from starting while its own
            // question still counts as open.
            if (auto* g = guard->gate.get())
                g->setPromptOpen (false);
            if (proceed)
                proceed();
        });
}

void PadDropFlows::startPadDropImportWorker (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot,
                                             const juce::StringArray& files, int notAudioCount,
                                             std::int64_t generation, int targetCount, bool singleTarget,
                                             int expectedCartId)
{
    fileDrop.start (stableBankId, bankToken, dropSlot, files, notAudioCount, generation, targetCount, singleTarget,
                    expectedCartId);
}

void PadDropFlows::assignStagedImportToPad (PadDropStage& stage, PadDropCommitState& state,
                                            const PadDropCommitContext& context)
{
    fileDrop.assignStagedImportToPad (stage, state, context);
}

int PadDropFlows::getLastRunPeakQueueDepth() const
{
    return fileDrop.getLastRunPeakQueueDepth();
}

//==============================================================================
void PadDropFlows::dropDeckRowOnPad (int bankIndex, int slot, const juce::String& assetId)
{
    // The assignment comes first, because the refresh rebinds the pads from the model.
    services.padMedia.assignLibraryAssetToCart (assetId, bankIndex, slot, false);
    if (callbacks.refreshPadsFromModel)
        callbacks.refreshPadsFromModel();
}

void PadDropFlows::runAsyncLibraryAssetDrop (int bankIndex, int slot, const juce::StringArray& assetIds)
{
    if (assetIds.isEmpty() || slot < 0)
        return;
    if (services.gate.denyImportIfBusy (ImportBusySource::sidebarAsset, assetIds.size(), *services.messageBoxes))
        return;
    if (services.setSession.readOnly.blockIfNotWritable ("cart.assign_file"))
        return;
    if (! services.library.isOpen())
    {
        status ("Media Library not open: " + services.library.getLastError());
        return;
    }
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    // Empty ids are dropped before counting, so they neither use up a pad nor cause a question. A
    // list of one real and one empty id becomes a single drop, which may go onto an occupied pad.
    juce::StringArray ids;
    for (const auto& id : assetIds)
        if (id.isNotEmpty())
            ids.add (id);
    if (ids.isEmpty())
        return;

    const int capacity = padDropCapacity (*bank);
    const bool single = ids.size() == 1;
    int targetCount = 0;
    int expectedCartId = 0;
    if (single)
    {
        // Only the upper bound is tested, as negative slots were turned away at the start.
        targetCount = slot < capacity ? 1 : 0;
        if (const auto* cart = services.model.findCart (bankIndex, slot))
            expectedCartId = cart->id;
    }
    else
    {
        targetCount = (int) pickFreeSlots (slot, capacity, padOccupancy (services.model, bankIndex, capacity), ids.size())
                          .slots.size();
    }

    // The captures are evaluated now, while bank is known to be valid, and not when the user
    // answers. The 0 is the count of files that are not audio, which library assets do not have.
    gateCueGridDropByCapacity (
        targetCount, ids.size(), 0, true,
        [safe = juce::WeakReference<PadDropFlows> (this), stableBankId = bank->stableBankId,
         bankToken = bank->runtimeToken, slot, ids, generation = services.gate.getGeneration(), targetCount, single,
         expectedCartId]
        {
            // The answer may come after this object is gone; the drop then ends without effect.
            if (auto* self = safe.get())
                self->startLibraryAssetDropWorker (stableBankId, bankToken, slot, ids, generation, targetCount, single,
                                                   expectedCartId);
        });
}

void PadDropFlows::startLibraryAssetDropWorker (const juce::String& stableBankId, std::uint64_t bankToken,
                                                int dropSlot, const juce::StringArray& assetIds,
                                                std::int64_t generation, int targetCount, bool singleTarget,
                                                int expectedCartId)
{
    libraryDrop.start (stableBankId, bankToken, dropSlot, assetIds, generation, targetCount, singleTarget,
                       expectedCartId);
}

} // namespace tarvelo
