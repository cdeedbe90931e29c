#pragma once

#include "model/SetModel.h"
#include "sets/SetTriggerStore.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class SetSaveFlows;
class SetSwitchFlows;

// The Set triggers: a key chord or a MIDI note that opens a registered Set.
// Holds this instance's copy of the bindings and their one writer (the
// setting "set.triggers", read at start-up), and opens a fired trigger's
// Set after the quit gate. Part of the Set session (SetSession.h). Message
// thread only.
class SetTriggerFlows final
{
public:
    struct Services
    {
        AppSettingsStore& settingsStore;
        SetModel& setModel;
        SetsRegistry& setsRegistry;
        // The switch that opens the Set, and the gate before it.
        SetSwitchFlows& switching;
        SetSaveFlows& saving;
    };

    struct Callbacks
    {
        // Required: the store's failures reach the status line.
        std::function<void (const juce::String&)> showStatusMessage;
    };

    SetTriggerFlows (Services services, Callbacks callbacks);

    // The Set triggers of the installation, read at start-up; the Triggers
    // page stores through getSetTriggers().
    void loadSetTriggers() { setTriggers.loadSetTriggers(); }
    SetTriggerStore& getSetTriggers() noexcept { return setTriggers; }
    // The main window's key handler: the bindings' key descriptions in list
    // order, and the binding whose chord was pressed (loads its Set through
    // triggerLoadSet).
    juce::StringArray getSetTriggerKeys() const { return setTriggers.getSetTriggerKeys(); }
    void fireSetTrigger (int bindingIndex);
    // A fired Set trigger: the registered Set of that id, after the gate.
    // Nothing happens while a switch runs, for the open Set, or for a Set
    // that is deleted or whose file is gone.
    void triggerLoadSet (const juce::String& stableSetId);

private:
    Services services;
    Callbacks host;
    // This instance's copy of the bindings and their one writer; failures
    // reach the status line.
    SetTriggerStore setTriggers { services.settingsStore,
                                  [this] (const juce::String& text) { host.showStatusMessage (text); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetTriggerFlows)
    JUCE_DECLARE_NON_COPYABLE (SetTriggerFlows)
};

} // namespace tarvelo
