#pragma once

#include "app/support/MessageBoxes.h"
#include "app/support/SetFileLossWatch.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/FileChoosers.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetsRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class SetSaveFlows;
class SetSwitchFlows;

// The ways the operator and the program open a Set, in front of the switch:
// New Set and Open Set, the adoption of a Set file chosen from outside the
// default Sets folder, the duplicate check before a file is opened where it
// lies, registering a file as a copy of its own, the first Set of a run (the
// launch file, else the last Set, else a new untitled Set), the files named
// on the command line or forwarded by a later launch, and the re-home of a
// Set whose file vanished from disk. Part of the Set session (SetSession.h).
// Message thread only.
class SetOpenFlows final
{
public:
    struct Services
    {
        RuntimeServices& runtime;
        SetModel& setModel;
        std::unique_ptr<SQLiteSetStore>& openSetStore;
        SetHistoryLog& setHistory;
        SetsRegistry& setsRegistry;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        int& activeBankIndex;
        // The instance profile the last Set is recorded in.
        juce::File profilesFolder;
        // The Set or package named on the command line (may be empty).
        juce::File launchFile;
        // The switch every opening ends in, and the gate before it.
        SetSwitchFlows& switching;
        SetSaveFlows& saving;
    };

    // Into the rest of the program (see SetSessionCallbacks). Optional unless
    // marked.
    struct Callbacks
    {
        // Required.
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void()> refreshSidebarSetsListAsync;
        std::function<juce::File()> getDefaultSetsFolder;
        std::function<juce::File()> ensureDefaultSetsFolder;
        std::function<InstanceProfile()> activeProfileSettings;
        std::function<juce::Component*()> dialogParent;
        std::function<void()> resetPlaybackRuntimeForSetSwitch;
        std::function<void()> restoreSessionPanels;
        // Optional.
        std::function<void (const juce::File& setFile, const juce::Array<juce::File>& folders)>
            rememberMediaSearchRoots;
        std::function<void (const juce::File& setFile, std::uint64_t appliedSetSequence)>
            startOpenSetMediaResolutionIfNeeded;
        std::function<void()> schedulePreloads;
        std::function<void()> flushCueUsage;
        std::function<void (const juce::File& package, const juce::File& importFolder)> previewImportPackage;
    };

    SetOpenFlows (Services services, Callbacks callbacks);

    //==============================================================================
    // New, open, adoption, re-home (SetOpenFlows.cpp)
    void newSet();
    void openSet();
    void openChosenSetFile (const juce::File& file);
    bool isInsideSetsFolder (const juce::File& file) const;
    // Copies an outside Set file into the default Sets folder (the source
    // is never changed); the copy, or an empty file with `error` filled.
    juce::File adoptSetIntoSetsFolder (const juce::File& source, juce::String& error);
    void openWithDuplicateCheck (const juce::File& file);
    // Opens the file as the open Set with a stable Set id of its own.
    void registerAsCopy (const juce::File& file);

    // The heartbeat's check that the open Set's file is still there (every
    // 30 ticks); the third miss in a row re-homes the Set.
    void runSetFileLossCheck();
    void rehomeAfterExternalFileLoss();
    juce::File writeModelToNewFile (const juce::File& folder);

    //==============================================================================
    // The first Set of the run and launch files (SetOpenFlowsStartup.cpp)

    // The first Set of the run: the launch file, else the last Set, else a
    // new untitled Set.
    void runDeferredStartupRestore();
    // The Set a backup restored at this start: the first Set of the run
    // unless it is marked deleted (read, then forgotten, by the step above).
    void noteRestoredSetForStartup (const juce::File& file) { restoredSetForStartup = file; }
    // A Set or package file named on the command line or forwarded by a later
    // launch.
    void handleLaunchFile (const juce::File& file);

private:
    void restoreDeletedSet (const SetsRegistry::DuplicateMatch& match);
    juce::File chooseStartupSetFile();
    void announceLoadedSet (const juce::File& file);
    // The first Set of the run: the one a restore or the profile names,
    // else a new untitled Set; nothing when a Set is already open.
    void openStartupSet();
    // A package given at start goes to its preview once a Set is open (the
    // start never ends without one): polled every 100 ms while the Set
    // loads; a start whose Set could not be opened gets a new untitled Set.
    void previewLaunchPackageOnceSetIsOpen (const juce::File& package, int waitedMs, bool madeNewSet);

    Services services;
    Callbacks host;

    SetModel& setModel = services.setModel;
    std::unique_ptr<SQLiteSetStore>& openSetStore = services.openSetStore;
    SetHistoryLog& setHistory = services.setHistory;
    SetsRegistry& setsRegistry = services.setsRegistry;
    SetSwitchFlows& switching = services.switching;

    SetFileLossWatch fileLossWatch;
    bool rehoming = false;
    juce::File restoredSetForStartup;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetOpenFlows)
    JUCE_DECLARE_NON_COPYABLE (SetOpenFlows)
};

} // namespace tarvelo
