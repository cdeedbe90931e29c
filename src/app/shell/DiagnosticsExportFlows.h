#pragma once

#include "app/shell/DiagnosticsExport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace tarvelo
{

// The Tools page's "Export Diagnostics...": one export at a time, run on a
// detached thread of the program's own, its result shown on the message
// thread only while this object still exists. Owned by the settings window
// flows (through their Tools hooks), which the main component owns.
// Message thread only; the export thread touches only its copy of the
// options.
class DiagnosticsExportFlows final
{
public:
    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatus;
        // Empty: makeDiagnosticsExportOptions.
        std::function<DiagnosticsExportOptions()> makeOptions;
        // Starts the work on a thread of its own; false when none could be
        // started. Empty: the program's detached threads.
        std::function<bool (std::function<void()>)> launch;
        // Shows the bundle's folder. Empty: the desktop's file manager.
        std::function<bool (const juce::File&)> revealFolder;
    };

    explicit DiagnosticsExportFlows (Callbacks callbacks);
    DiagnosticsExportFlows (const DiagnosticsExportFlows&) = delete;
    DiagnosticsExportFlows& operator= (const DiagnosticsExportFlows&) = delete;

    // Refused with "Diagnostics export is already running." while one runs.
    void exportFatalErrorDiagnosticsBundle();

    bool isExportRunning() const noexcept { return exportRunning.load(); }

private:
    void finishExport (const DiagnosticsExportResult& result);
    void show (const juce::String& text) const;

    Callbacks callbacks;
    // Set by an export's start, cleared by its posted end (or at once when
    // no thread could start).
    std::atomic<bool> exportRunning { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DiagnosticsExportFlows)
};

} // namespace tarvelo
