/*
 * Picks out the slow or failed settings writes and formats their log detail.
 */
#include "app/support/SettingsWriteRecord.h"

#include "runtime/MtDiagnosticsLog.h"

namespace tarvelo
{

std::optional<juce::String> settingsWriteRecord (const juce::String& key, double lockWaitMs, double totalMs, bool ok)
{
    // A failure is recorded however quick it was.
    if (ok && totalMs < 25.0)
        return std::nullopt;
    return juce::String ("result=") + (ok ? "ok" : "failed") + " lock_wait_ms=" + juce::String (lockWaitMs, 1)
           + " key=" + makeDiagToken (key, 48);
}

} // namespace tarvelo
