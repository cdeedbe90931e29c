/*
 * Prepares the system to leave a core dump when this process crashes and reports the result, with
 * the set-up always ending in the same read that serves a plain status query.
 */
#include "runtime/CrashDumpRegistration.h"

#include "platform/AppDataPaths.h"
#include "platform/CoreDumps.h"

namespace tarvelo
{

juce::File crashDumpFolder()
{
    const auto stateHome = platform::xdgBaseFolder (
        "XDG_STATE_HOME", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state"));
    return stateHome.getChildFile ("Tarvelo").getChildFile ("CrashDumps");
}

LocalDumpsStatus readLocalDumpsStatus (const juce::File& folder)
{
    LocalDumpsStatus status;
    const auto limits = platform::readCoreDumpLimits();
    status.checked = limits.ok;
    status.coreSoftLimit = limits.soft;
    status.coreHardLimit = limits.hard;
    status.corePattern = platform::readCorePattern();
    status.dumpFolder = folder.isDirectory() ? folder.getFullPathName() : juce::String();
    // An unlimited soft limit is -1 and so counts as allowed; only 0 turns dumps off.
    status.registered = status.dumpFolder.isNotEmpty() && limits.ok && limits.soft != 0;
    return status;
}

LocalDumpsStatus configureLocalDumps (const juce::File& folder)
{
    juce::String error;
    bool ok = false;
    // The first failure decides the error text, and the limit is left alone when there is no
    // folder.
    if (folder == juce::File() || ! folder.createDirectory().wasOk() || ! folder.isDirectory())
        error = "Could not create the crash-dump folder.";
    else if (! platform::raiseCoreDumpLimit().ok)
        error = "Could not raise the core-dump size limit.";
    else
    {
        ok = true;
        // The dump a crash of an earlier run left under the pattern's one
        // name is kept apart before this run can crash over it.
        platform::keepEarlierCoreDumpApart (folder, platform::readCorePattern(), platform::readCoreUsesPid(),
                                            keptCoreDumps);
    }

    // Read back even after a failure: if raising failed but the soft limit was already nonzero,
    // registered is true while writeOk is false.
    auto status = readLocalDumpsStatus (folder);
    status.writeAttempted = true;
    status.writeOk = ok;
    status.error = error;
    return status;
}

} // namespace tarvelo
