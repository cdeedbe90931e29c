#pragma once

#include "runtime/AsyncFileLogger.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvelo
{

// The diagnostics folder: the user's Documents folder plus
// "Tarvelo-Diagnostics", computed once per process and created on first use.
juce::File diagnosticsRoot();

constexpr const char* debugLogFileName = "tarvelo-debug.log";

// Starts the process's debug log "tarvelo-debug.log" in the diagnostics
// folder and makes it juce::Logger's current logger. The file starts fresh,
// except while another live instance of this computer has a session in the
// instances folder: then it is kept, since that instance is still writing
// it, and both append to it. Call before this instance registers its own
// session. Writes "[diag] log file: " and the path. The caller owns the
// logger; its destructor uninstalls it.
std::unique_ptr<AsyncFileLogger> startDebugLog (const juce::File& diagnosticsFolder,
                                                const juce::File& instancesFolder);

} // namespace tarvelo
