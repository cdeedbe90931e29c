/*
 * Runs one diagnostics export in the background and reports its end. The message thread claims the
 * running flag, makes the options and launches the work; the worker writes the bundle and posts
 * the result back, where finishExport frees the flag and shows the outcome. A launch that fails
 * goes through finishExport too, so the flag is cleared on that path as well.
 */
#include "app/shell/DiagnosticsExportFlows.h"

#include "platform/DetachedThreads.h"
#include "platform/FolderLauncher.h"
#include "platform/ThreadNames.h"

namespace tarvelo
{

DiagnosticsExportFlows::DiagnosticsExportFlows (Callbacks callbacksToUse) : callbacks (std::move (callbacksToUse))
{
}

void DiagnosticsExportFlows::show (const juce::String& text) const
{
    if (callbacks.showStatus)
        callbacks.showStatus (text);
}

void DiagnosticsExportFlows::exportFatalErrorDiagnosticsBundle()
{
    // exchange tests and claims the flag in one step; a refused call leaves it set for the export
    // that owns it.
    if (exportRunning.exchange (true))
    {
        show ("Diagnostics export is already running.");
        return;
    }
    const auto options = callbacks.makeOptions ? callbacks.makeOptions() : makeDiagnosticsExportOptions();
    show ("Exporting diagnostics bundle...");
    juce::Logger::writeToLog ("fatal.diagnostics.export_start " + options.destination.getFullPathName());

    // Options are captured by value, so the worker needs nothing from this object. The weak
    // reference is only carried along and first resolved in the posted call, on the message thread
    // where the object lives.
    auto work = [options, safe = juce::WeakReference<DiagnosticsExportFlows> (this)]
    {
        platform::setCurrentThreadOsName ("Diagnostics Export");
        DiagnosticsExportResult result;
        exportDiagnosticsBundle (options, result);
        juce::MessageManager::callAsync ([safe, result]
        {
            if (auto* self = safe.get())
                self->finishExport (result);
        });
    };
    const bool started = callbacks.launch ? callbacks.launch (std::move (work))
                                          : platform::DetachedThreads::program().launch (std::move (work));
    if (! started)
    {
        DiagnosticsExportResult failed;
        failed.zipFile = options.destination;
        failed.error = "could not start a thread for the export";
        finishExport (failed);
    }
}

void DiagnosticsExportFlows::finishExport (const DiagnosticsExportResult& result)
{
    // Cleared before any callback runs, so a status or reveal handler already sees the export as
    // over.
    exportRunning = false;
    if (result.ok)
    {
        const auto path = result.zipFile.getFullPathName();
        juce::Logger::writeToLog ("fatal.diagnostics.export_success " + path);
        show ("Diagnostics bundle exported: " + path);
        // The file manager cannot select the file: its folder is shown.
        const auto folder = result.zipFile.getParentDirectory();
        if (callbacks.revealFolder)
            callbacks.revealFolder (folder);
        else
            platform::revealFolderInFileManager (folder);
        return;
    }
    const auto reason = result.error.isNotEmpty() ? result.error : juce::String ("unknown error");
    juce::Logger::writeToLog ("fatal.diagnostics.export_failed " + reason);
    show ("Diagnostics export failed: " + reason);
}

} // namespace tarvelo
