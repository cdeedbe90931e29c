// SetOpenFlows: the first Set of a run and the files that open a Set from
// outside the menus. The main component posts runDeferredStartupRestore so
// that it runs once the window is up: a launched Set file wins; otherwise
// the last Set is reopened from the first place that knows a usable one,
// else a new untitled Set is made, and a launched package then goes to its
// preview with that Set open.
#include "app/sets/SetOpenFlows.h"

#include "app/sets/SetSaveFlows.h"
#include "app/sets/SetSwitchFlows.h"

#include "model/SameFile.h"
#include "runtime/InstanceProfiles.h"
#include "sets/LaunchFile.h"
#include "sets/StartupSetChoice.h"

#include <utility>

namespace tarvelo
{
namespace
{
// A load that takes longer than this simply gets no message: the callback looks once, when the
// delay ends, and is not repeated.
constexpr int announceDelayMs = 450;
constexpr int launchAnnounceDelayMs = 450;
} // namespace

void SetOpenFlows::runDeferredStartupRestore()
{
    // Copied once so that the classification, both branches and the later polls all speak of the
    // same file.
    const auto launchFile = services.launchFile;
    // An empty path is not classified. It gets the missing kind only as a filler, and the next
    // test checks the path again, so a plain start goes on to openStartupSet instead of reporting
    // a missing file.
    const auto kind = launchFile != juce::File() ? classifyLaunchFile (launchFile) : LaunchFileKind::missing;
    const bool launchesPackage = kind == LaunchFileKind::setPackage || kind == LaunchFileKind::bankPackage
                                 || kind == LaunchFileKind::bankCollectionPackage;
    // Anything named at launch that is not a package ends the restore here, so a launched Set file
    // is opened without the last Set being loaded first.
    if (launchFile != juce::File() && ! launchesPackage)
    {
        handleLaunchFile (launchFile);
        return;
    }
    // Must come before the poll. The first poll runs at once, and if it found neither an open Set
    // nor a switch in progress it would make an untitled Set in place of the last one.
    openStartupSet();
    if (launchesPackage)
        previewLaunchPackageOnceSetIsOpen (launchFile, 0, false);
}

void SetOpenFlows::openStartupSet()
{
    // A Set shown before this turn (a test's) stays.
    if (switching.isSetFileOpen() || switching.isSetSwitchInProgress())
        return;

    // Asked only after the guard above, because the call uses up the restored Set noted for this
    // start.
    const auto chosen = chooseStartupSetFile();
    if (chosen == juce::File())
    {
        juce::Logger::writeToLog ("[startup] no Set to reopen -> new untitled Set");
        switching.createNewSetInDefaultFolder (false);
        return;
    }

    juce::Logger::writeToLog ("[startup] reopening " + chosen.getFullPathName());
    switching.loadSetFile (chosen, true, nullptr, SetLoadRecovery::None);
    juce::Timer::callAfterDelay (announceDelayMs, [safe = juce::WeakReference<SetOpenFlows> (this), chosen]
    {
        if (auto* self = safe.get())
            self->announceLoadedSet (chosen);
    });
}

// Each call is one poll, and its progress travels in the arguments, not in members. With 100 ms
// steps, waitedMs goes 0, 100, 200 and reaches the 60000 limit on the 600th repeat. A switch that
// ends earlier without an open Set is acted on at the next poll.
void SetOpenFlows::previewLaunchPackageOnceSetIsOpen (const juce::File& package, int waitedMs, bool madeNewSet)
{
    constexpr int pollMs = 100;
    constexpr int longestLoadMs = 60000;
    // An open file is not enough: the preview also waits until no switch is running, so that the
    // package meets a settled Set.
    if (switching.isSetFileOpen() && ! switching.isSetSwitchInProgress())
    {
        juce::Logger::writeToLog ("[launch] Set open; previewing " + package.getFullPathName());
        handleLaunchFile (package);
        return;
    }
    // The startup Set could not be opened (or takes past all reason): the
    // package still gets a Set to go into.
    if (! madeNewSet && (! switching.isSetSwitchInProgress() || waitedMs >= longestLoadMs))
    {
        juce::Logger::writeToLog ("[launch] no startup Set opened -> new untitled Set before the package preview");
        if (! switching.isSetSwitchInProgress())
            switching.createNewSetInDefaultFolder (false);
        // Handed on to the later polls, so this branch runs at most once per package. Without it,
        // each poll that still found no Set could make another one.
        madeNewSet = true;
    }
    // The weak reference turns a poll that fires after this object is gone into a no-op.
    juce::Timer::callAfterDelay (pollMs, [safe = juce::WeakReference<SetOpenFlows> (this), package, waitedMs, madeNewSet]
    {
        if (auto* self = safe.get())
            self->previewLaunchPackageOnceSetIsOpen (package, waitedMs + pollMs, madeNewSet);
    });
}

juce::File SetOpenFlows::chooseStartupSetFile()
{
    StartupSetCandidates candidates;
    // The Set of a backup restore applied at this start, then forgotten.
    candidates.restoredFromBackup = std::exchange (restoredSetForStartup, juce::File());
    const auto profile = loadInstanceProfile (services.profilesFolder, host.activeProfileSettings().profileId);
    // juce::File expects an absolute path, so a relative one is not turned into a file and the
    // candidate stays empty.
    if (juce::File::isAbsolutePath (profile.lastSetPath))
        candidates.profileLastSet = juce::File (profile.lastSetPath);
    candidates.recentlyOpened = setsRegistry.recentlyOpenedFiles();
    candidates.documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The namespace is needed: inside the class the bare name finds this member, which takes no
    // arguments.
    return tarvelo::chooseStartupSetFile (candidates);
}

void SetOpenFlows::announceLoadedSet (const juce::File& file)
{
    // The open check comes first because the store is read only when a Set is open. The comparison
    // drops the message when another Set was opened during the delay.
    if (! switching.isSetFileOpen() || ! sameFile (openSetStore->file(), file))
        return;
    const auto name = setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    host.showStatusMessage ("Loaded \"" + name + "\"");
}

//==============================================================================
void SetOpenFlows::handleLaunchFile (const juce::File& file)
{
    juce::Logger::writeToLog ("[launch] file=" + file.getFullPathName());
    switch (classifyLaunchFile (file))
    {
        case LaunchFileKind::missing:
        {
            host.showStatusMessage ("Could not open launch file; started empty.");
            // A file forwarded to a running program must not replace the Set in use, so an
            // untitled Set is made only when none is open or on its way.
            if (! switching.isSetFileOpen() && ! switching.isSetSwitchInProgress())
                switching.createNewSetInDefaultFolder (false);
            return;
        }
        case LaunchFileKind::notAFile:
        {
            showLoggedWarning (*services.messageBoxes, "Tarvelo",
                               "Could not open \"" + file.getFileName() + "\":\n" + setFileFaultText (SetFileFault::notAFile));
            host.showStatusMessage ("Could not open launch file; started empty.");
            if (! switching.isSetFileOpen() && ! switching.isSetSwitchInProgress())
                switching.createNewSetInDefaultFolder (false);
            return;
        }
        case LaunchFileKind::setFile:
            // The load sits in the callback because it replaces the open Set and has to wait for
            // the answer about unsaved changes. The file is captured by value to outlive this
            // call.
            services.saving.confirmDiscardCurrent ([safe = juce::WeakReference<SetOpenFlows> (this), file]
            {
                auto* self = safe.get();
                if (self == nullptr)
                    return;
                self->switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None);
                // The same weak reference is captured again, since this object can also go away
                // between the load and the message.
                juce::Timer::callAfterDelay (launchAnnounceDelayMs, [safe, file]
                {
                    auto* later = safe.get();
                    if (later == nullptr || ! later->switching.isSetFileOpen()
                        || ! sameFile (later->switching.getOpenSetFile(), file))
                        return;
                    const auto name = later->setModel.displayName.isNotEmpty() ? later->setModel.displayName
                                                                               : file.getFileNameWithoutExtension();
                    later->host.showStatusMessage ("Loaded Set \"" + name + "\"");
                });
            });
            return;
        case LaunchFileKind::setPackage:
        case LaunchFileKind::bankPackage:
        case LaunchFileKind::bankCollectionPackage:
            // The callback is optional, and calling an empty std::function throws. Packages skip
            // the discard question because this path loads no other Set.
            if (host.previewImportPackage)
            {
                host.previewImportPackage (file, file.getParentDirectory());
                host.showStatusMessage ("Ready to import package \"" + file.getFileName() + "\"");
                return;
            }
            host.showStatusMessage ("Package import is not available yet: \"" + file.getFileName() + "\"");
            return;
        case LaunchFileKind::unsupported:
            host.showStatusMessage ("Unsupported Tarvelo launch file type.");
            return;
    }
}

} // namespace tarvelo
