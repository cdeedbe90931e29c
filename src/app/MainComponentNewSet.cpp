// MainComponent: where new Set files come from, taking a Set's lock after it
// was written elsewhere, and the profile's record of the last Set.
#include "app/MainComponent.h"

#include "runtime/InstanceProfiles.h"
#include "sets/SetFileCreation.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{

// The namespace qualifier matters: the plain name would find this member and call itself without
// end.
juce::File MainComponent::createSetFile (const juce::File& folder, juce::String& error)
{
    return tarvelo::createSetFile (folder, error);
}

// Both failures return before any load, so the open Set stays as it was.
void MainComponent::createNewSetInDefaultFolder (bool asRecovery)
{
    const auto folder = ensureDefaultSetsFolder();
    if (! folder.isDirectory())
    {
        showStatusMessage ("Could not create the Default Sets folder");
        return;
    }
    juce::String error;
    const auto file = createSetFile (folder, error);
    if (file == juce::File())
    {
        showStatusMessage (error.isNotEmpty() ? error : juce::String ("Could not create the new Set"));
        return;
    }
    if (asRecovery)
        loadSetFile (file, false, nullptr, SetLoadRecovery::UntitledFallback);
    else
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
}

// A refused or failed lock returns before the session record and status are touched; result tells
// the caller which it was. The previous Set's lock is not released here, so that is up to the
// caller.
bool MainComponent::takeSetLock (const juce::File& file, const juce::String& stableSetId,
                                 SetLockService::AcquireResult& result)
{
    result = runtime.locks.acquire (file.getFullPathName(), stableSetId, LockMode::readWrite);
    if (result.status == SetLockService::LockStatus::rejected || result.status == SetLockService::LockStatus::error)
        return false;

    runtime.sessionStore.setOpenSet (file, stableSetId, InstanceMode::normal);
    // Changing a copy of the current status keeps the fields not named here.
    auto status = instanceStatus.getStatus();
    status.mode = InstanceMode::normal;
    status.lockMode = LockMode::readWrite;
    status.lockState = InstanceLockState::owner;
    status.lockOwnerName.clear();
    status.lockOwnerNumber = 0;
    status.lockOwnerPid = 0;
    status.staleRecovered = false;
    instanceStatus.setStatus (status);
    return true;
}

void MainComponent::recordLastSetInProfile (const juce::File& file)
{
    // Drafts are not recorded, but an empty file passes and clears the recorded path.
    if (file != juce::File() && isDraftSetFile (file))
        return;
    auto profile = loadInstanceProfile (profilesFolder, activeProfileId);
    if (profile.profileId.isEmpty())
        profile.profileId = activeProfileId;
    const auto path = file.getFullPathName();
    // An unchanged path still needs a write when the suppress flag is set, because recording a
    // real Set clears that flag.
    if (profile.lastSetPath == path && ! (path.isNotEmpty() && profile.suppressRegistryAutoRestore))
        return;
    profile.coordinationAction = coordinationAction;
    profile.coordinationGroup = coordinationGroup;
    profile.protectionLevel = protectionLevel;
    profile.lastSetPath = path;
    if (path.isNotEmpty())
        profile.suppressRegistryAutoRestore = false;
    saveInstanceProfile (profilesFolder, profile);
}

} // namespace tarvelo
