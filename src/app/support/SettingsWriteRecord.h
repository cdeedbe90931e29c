#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvelo
{

// What the diagnostics log records of one settings write: nothing for a
// write that succeeded in less than 25 ms, else the detail text of its
// "settings.write" span ("result=ok|failed lock_wait_ms=<1 decimal> key=<token>").
std::optional<juce::String> settingsWriteRecord (const juce::String& key, double lockWaitMs, double totalMs, bool ok);

} // namespace tarvelo
