#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class CartwallView;
class LivePadStatus;

// The two switches the F12 shortcuts toggle: right-click cue stop (stored)
// and the HeadReady route diagnostics on the pads (not stored), with the
// latch that makes one F12 press toggle once however long it is held.
//
// Owned by the main component, which lends it the settings and the views
// the switches show on. Message thread only.
class DiagnosticsShortcutFlows final
{
public:
    struct Services
    {
        AppSettingsStore& settings;
        CartwallView& cartwall;
        LivePadStatus& padStatus;
    };

    DiagnosticsShortcutFlows (Services services, std::function<void (const juce::String&)> showStatusMessage);

    DiagnosticsShortcutFlows (const DiagnosticsShortcutFlows&) = delete;
    DiagnosticsShortcutFlows& operator= (const DiagnosticsShortcutFlows&) = delete;

    // Stored first when `persist` (a failed write changes nothing and says
    // so); the pads follow; `announce` tells the status line.
    void setRightClickStopEnabled (bool enabled, bool persist, bool announce);
    void toggleHeadReadyRouteDiagnostics();
    // True when `key` was one of the shortcuts (or swallowed by the latch).
    bool handleDiagnosticsShortcut (const juce::KeyPress& key);
    // The latch lasts while F12 is held.
    void releaseF12LatchIfUp();

    bool isRightClickStopEnabled() const noexcept { return rightClickStopEnabled; }
    bool areHeadReadyRouteDiagnosticsOn() const noexcept { return headReadyRouteDiagnostics; }
    bool isDiagnosticsShortcutLatched() const noexcept { return f12Latch; }
    // What the pads' readiness badges read.
    const bool& headReadyRouteDiagnosticsFlag() const noexcept { return headReadyRouteDiagnostics; }

private:
    Services services;
    std::function<void (const juce::String&)> showStatusMessage;
    bool rightClickStopEnabled = true;
    bool f12Latch = false;
    bool headReadyRouteDiagnostics = false;
};

} // namespace tarvelo
