#pragma once

#include "settings/SettingsRestoreResult.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// Restore Defaults of the application settings window: whether a tab can
// restore its defaults, the restore itself (staged) and its end (true keeps
// the restored defaults, false reverts them). Filled by the main controller
// when the window opens; any member may be empty.
struct SettingsRestoreAccess
{
    std::function<bool (const juce::String& tabName)> canRestore;
    std::function<SettingsRestoreResult (const juce::String& tabName)> restore;
    std::function<void (bool keep)> finishRestore;
};

} // namespace tarvelo
