/*
 * Gives the process its diagnostics folder and its debug log, which several running instances may
 * share as one file.
 */
#include "runtime/DebugLog.h"

#include "runtime/InstanceIdentity.h"

namespace tarvelo
{

juce::File diagnosticsRoot()
{
    static const juce::File root = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                          .getChildFile ("Tarvelo-Diagnostics");
        folder.createDirectory();
        return folder;
    }();
    return root;
}

std::unique_ptr<AsyncFileLogger> startDebugLog (const juce::File& diagnosticsFolder, const juce::File& instancesFolder)
{
    diagnosticsFolder.createDirectory();
    const auto file = diagnosticsFolder.getChildFile (debugLogFileName);
    // Asked before the file is touched: deleting a log a peer has open would leave that peer
    // writing to a file without a name.
    const bool peerRunning = anyLivePeerSession (instancesFolder);
    if (! peerRunning)
        file.deleteFile();

    auto logger = std::make_unique<AsyncFileLogger> (file, "Tarvelo debug log");
    juce::Logger::setCurrentLogger (logger.get());
    juce::Logger::writeToLog ("[diag] log file: " + file.getFullPathName());
    if (peerRunning)
        juce::Logger::writeToLog ("[diag] log file kept: another running instance writes it too");
    // JUCE keeps only a plain pointer to the logger, so the caller must hold this result.
    return logger;
}

} // namespace tarvelo
