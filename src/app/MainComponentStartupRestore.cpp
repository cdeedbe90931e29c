// MainComponent: the first Set of a run (launch files are handled in
// MainComponentQuit.cpp). The constructor posts runDeferredStartupRestore so that it
// runs once the window is up: a launch file wins; otherwise the last Set is
// reopened from the first place that knows a usable one, else a new
// untitled Set is made.
#include "app/MainComponent.h"

#include "model/SameFile.h"
#include "runtime/InstanceProfiles.h"
#include "sets/StartupSetChoice.h"

namespace tarvelo
{
namespace
{
constexpr int announceDelayMs = 450;
} // namespace

void MainComponent::runDeferredStartupRestore()
{
    if (launchFile != juce::File())
    {
        handleLaunchFile (launchFile);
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
    juce::Timer::callAfterDelay (announceDelayMs, [safe = juce::WeakReference<MainComponent> (this), chosen]
    {
        if (auto* self = safe.get())
            self->announceLoadedSet (chosen);
    });
}

juce::File MainComponent::chooseStartupSetFile()
{
    StartupSetCandidates candidates;
    // [+ the Set of a backup restore applied at this start, then forgotten]
    const auto profile = loadInstanceProfile (profilesFolder, activeProfileId);
    if (juce::File::isAbsolutePath (profile.lastSetPath))
        candidates.profileLastSet = juce::File (profile.lastSetPath);
    candidates.recentlyOpened = setsRegistry.recentlyOpenedFiles();
    candidates.documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return tarvelo::chooseStartupSetFile (candidates);
}

void MainComponent::announceLoadedSet (const juce::File& file)
{
    if (! isSetFileOpen() || ! sameFile (openSetStore->file(), file))
        return;
    const auto name = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    showStatusMessage ("Loaded \"" + name + "\"");
}

} // namespace tarvelo
