#pragma once

#include "platform/JournalReader.h"
#include "runtime/DiagnosticsBundle.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// What one diagnostics export reads and where it writes; filled by
// makeDiagnosticsExportOptions, changed by tests. The providers stand in for
// the system's own sources when set.
struct DiagnosticsExportOptions
{
    juce::File destination;      // the ZIP file
    juce::File appDataRoot;
    juce::File crashDumpFolder;
    juce::String appVersion;     // empty: the program's own
    int buildNumber = 0;         // below 1: the program's own
    juce::String installPath;    // empty: the running executable
    int logLimit = 8;
    int dumpLimit = 10;
    std::function<platform::JournalReadResult()> journalProvider;   // none: journalctl
    std::function<juce::String()> processListProvider;              // none: a scan of procRoot (this user's processes)
    std::function<LocalDumpsStatus()> localDumpsStatusProvider;     // none: readLocalDumpsStatus
    juce::File procRoot { "/proc" };
};

struct DiagnosticsExportResult
{
    bool ok = false;
    juce::File zipFile;          // the destination, set at the start
    juce::String error;
    DiagnosticsBundleInfo info;  // filled on success
};

// The defaults: the file diagnosticsFileName names, now, in the Documents
// folder's "Tarvelo Diagnostics"; the application-data root; the crash-dump
// folder; 8 logs, 10 dumps.
DiagnosticsExportOptions makeDiagnosticsExportOptions();

// Writes the support ZIP: every entry built in memory in its fixed order
// (each copied file at most its last 2 MiB, redacted), written under a
// ".tmp-<uuid>.zip" sibling of the destination and renamed over it, so that
// the destination is never a partly written file and an earlier bundle
// survives a failed move. Non-fatal problems become warnings inside the
// bundle; a failure leaves no temporary file. Synchronous, slow: a worker
// thread's work.
bool exportDiagnosticsBundle (const DiagnosticsExportOptions& options, DiagnosticsExportResult& result);

} // namespace tarvelo
