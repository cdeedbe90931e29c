// SetTriggerFlows: firing a Set trigger opens its Set, the way the Sets menu
// would: through the quit gate, then the switch.
#include "app/sets/SetTriggerFlows.h"

#include "app/sets/SetSaveFlows.h"
#include "app/sets/SetSwitchFlows.h"
#include "model/SameFile.h"

namespace tarvelo
{

// setTriggers is built from services by its own default initialiser, which relies on services
// being declared before it.
SetTriggerFlows::SetTriggerFlows (Services servicesToUse, Callbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
}

void SetTriggerFlows::fireSetTrigger (int bindingIndex)
{
    // An empty id is dropped at the start of triggerLoadSet.
    triggerLoadSet (setTriggers.stableSetIdAt (bindingIndex));
}

void SetTriggerFlows::triggerLoadSet (const juce::String& stableSetId)
{
    auto& switching = services.switching;
    if (stableSetId.isEmpty() || stableSetId == services.setModel.stableSetId || switching.isSetSwitchInProgress())
        return;
    // The checks run in this order so that a missing file is not probed. Any probe result other
    // than 0 ends the trigger silently.
    const auto known = services.setsRegistry.findById (stableSetId);
    if (! known.found || known.deleted || ! known.file.existsAsFile()
        || SQLiteSetStore::probeSoftDeleteState (known.file) != 0)
        return;
    const auto target = known.file;
    // Compared by file as well, since the open Set can have the same file under a different id.
    if (sameFile (target, switching.getOpenSetFile()))
        return;

    juce::Logger::writeToLog ("[set.trigger] load stableSetId=" + stableSetId + " file=" + target.getFullPathName());
    // The gate may answer later, so the target is captured by value and the load happens only in
    // its callback.
    services.saving.confirmDiscardCurrent ([safe = juce::WeakReference<SetTriggerFlows> (this), target]
    {
        if (auto* self = safe.get())
            self->services.switching.loadSetFile (target, true, nullptr, SetLoadRecovery::None);
    });
}

} // namespace tarvelo
