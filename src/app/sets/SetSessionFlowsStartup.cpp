// SetSessionFlows: the first Set of a run (launch files are handled in
// SetSessionFlowsQuit.cpp), where new Set files come from, taking a Set's
// lock after it was written elsewhere, and the profile's record of the last
// Set. The main component posts runDeferredStartupRestore so that it runs
// once the window is up: a launch file wins; otherwise the last Set is
// reopened from the first place that knows a usable one, else a new
// untitled Set is made.
#include "app/sets/SetSessionFlows.h"

#include "model/SameFile.h"
#include "runtime/InstanceProfiles.h"
#include "sets/SetFileCreation.h"
#include "sets/SetFileNames.h"
#include "sets/StartupSetChoice.h"

namespace tarvelo
{
namespace
{
constexpr int announceDelayMs = 450;
} // namespace

void SetSessionFlows::runDeferredStartupRestore()
{
    if (services.launchFile != juce::File())
    {
        handleLaunchFile (services.launchFile);
        return;
    }
    // A Set shown before this turn (a test's) stays.
    if (isSetFileOpen() || isSetSwitchInProgress())
        return;

    const auto chosen = chooseStartupSetFile();
    if (chosen == juce::File())
    {
        juce::Logger::writeToLog ("[startup] no Set to reopen -> new untitled Set");
        createNewSetInDefaultFolder (false);
        return;
    }

    juce::Logger::writeToLog ("[startup] reopening " + chosen.getFullPathName());
    loadSetFile (chosen, true, nullptr, SetLoadRecovery::None);
    juce::Timer::callAfterDelay (announceDelayMs, [safe = juce::WeakReference<SetSessionFlows> (this), chosen]
    {
        if (auto* self = safe.get())
            self->announceLoadedSet (chosen);
    });
}

juce::File SetSessionFlows::chooseStartupSetFile()
{
    StartupSetCandidates candidates;
    // [+ the Set of a backup restore applied at this start, then forgotten]
    const auto profile = loadInstanceProfile (services.profilesFolder, host.activeProfileSettings().profileId);
    if (juce::File::isAbsolutePath (profile.lastSetPath))
        candidates.profileLastSet = juce::File (profile.lastSetPath);
    candidates.recentlyOpened = setsRegistry.recentlyOpenedFiles();
    candidates.documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return tarvelo::chooseStartupSetFile (candidates);
}

void SetSessionFlows::announceLoadedSet (const juce::File& file)
{
    if (! isSetFileOpen() || ! sameFile (openSetStore->file(), file))
        return;
    const auto name = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    host.showStatusMessage ("Loaded \"" + name + "\"");
}


juce::File SetSessionFlows::createSetFile (const juce::File& folder, juce::String& error)
{
    return tarvelo::createSetFile (folder, error);
}

void SetSessionFlows::createNewSetInDefaultFolder (bool asRecovery)
{
    const auto folder = host.ensureDefaultSetsFolder();
    if (! folder.isDirectory())
    {
        host.showStatusMessage ("Could not create the Default Sets folder");
        return;
    }
    juce::String error;
    const auto file = createSetFile (folder, error);
    if (file == juce::File())
    {
        host.showStatusMessage (error.isNotEmpty() ? error : juce::String ("Could not create the new Set"));
        return;
    }
    if (asRecovery)
        loadSetFile (file, false, nullptr, SetLoadRecovery::UntitledFallback);
    else
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
}

bool SetSessionFlows::takeSetLock (const juce::File& file, const juce::String& stableSetId,
                                 SetLockService::AcquireResult& result)
{
    result = runtime.locks.acquire (file.getFullPathName(), stableSetId, LockMode::readWrite);
    if (result.status == SetLockService::LockStatus::rejected || result.status == SetLockService::LockStatus::error)
        return false;

    runtime.sessionStore.setOpenSet (file, stableSetId, InstanceMode::normal);
    instanceStatus.setStatus (
        asSetLockOwner (instanceStatus.getStatus(), InstanceMode::normal, InstanceLockState::owner, false));
    return true;
}

void SetSessionFlows::recordLastSetInProfile (const juce::File& file)
{
    if (file != juce::File() && isDraftSetFile (file))
        return;
    const auto active = host.activeProfileSettings();
    auto profile = loadInstanceProfile (services.profilesFolder, active.profileId);
    if (profile.profileId.isEmpty())
        profile.profileId = active.profileId;
    const auto path = file.getFullPathName();
    if (profile.lastSetPath == path && ! (path.isNotEmpty() && profile.suppressRegistryAutoRestore))
        return;
    profile.coordinationAction = active.coordinationAction;
    profile.coordinationGroup = active.coordinationGroup;
    profile.protectionLevel = active.protectionLevel;
    profile.lastSetPath = path;
    if (path.isNotEmpty())
        profile.suppressRegistryAutoRestore = false;
    saveInstanceProfile (services.profilesFolder, profile);
}

} // namespace tarvelo
