#pragma once

// The Set session with the real services the program lends them (the
// settings file, the Sets registry, the instance's journal, identity and Set
// locks, the outgoing-store pool) in the test's own home, and no window:
// the views' callbacks only record. Built the way the main component builds
// its services, started and taken down in the same order.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/shell/AppPaths.h"
#include "app/sets/SetSession.h"
#include "library/MediaLibrary.h"
#include "platform/AppDataPaths.h"
#include "runtime/DebugLog.h"
#include "settings/SettingsCatalogue.h"

#include "platform/WorkerPool.h"
#include "support/ScriptedFileChoosers.h"

namespace tarvelo::test
{

class SetSessionRig final : private juce::Timer
{
public:
    SetSessionRig()
    {
        applicationProperties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        profilesFolder.createDirectory();
        app::appDataRoot().createDirectory();
        setsRegistry.open (app::appDataRoot().getChildFile ("sets.db"));
        runtime.startCoordination ({ false });
        runtime.registerInstance();
        InstanceStatus status;
        status.instanceNumber = runtime.identity.instanceNumber;
        status.instanceName = runtime.identity.instanceName;
        instanceStatus.setStatus (status);
        startTimerHz (30);
    }

    ~SetSessionRig() override
    {
        stopTimer();
        shuttingDown = true;
        session.switching.recordDeferredProfileStep();
        // No time limit: on a loaded machine a store close can outlast any
        // fixed one, and JUCE then kills the pool thread and the test with it.
        outgoingStorePool.removeAllJobsAndWait();
        session.switching.shutdownSetLoader();
        runtime.unregisterInstance();
    }

    // The first Set of the run, as the main component's deferred start-up
    // step opens it.
    void runStartupRestore() { session.opening.runDeferredStartupRestore(); }

    SetSession& getSetSession() noexcept { return session; }
    SetModel& getSetModel() noexcept { return setModel; }
    RuntimeServices& getRuntime() noexcept { return runtime; }
    SetsRegistry& getSetsRegistry() noexcept { return setsRegistry; }
    SetHistoryLog& getSetHistory() noexcept { return setHistory; }
    InstanceStatusModel& getInstanceStatusModel() noexcept { return instanceStatus; }
    InstanceStatusTexts getInstanceStatusTexts() const { return makeInstanceStatusTexts (instanceStatus.getStatus()); }
    platform::WorkerPool& getOutgoingStorePool() noexcept { return outgoingStorePool; }
    SQLiteSetStore& getOpenSetStore() noexcept { return *openSetStore; }
    std::unique_ptr<SQLiteSetStore>& openSetStoreForTests() noexcept { return openSetStore; }
    juce::File getDefaultSetsFolder() const { return readDefaultSetsFolder (settingsStore, app::appDataRoot()); }
    const juce::String& getLastStatusMessage() const noexcept { return lastStatus; }
    int getActiveBankIndex() const noexcept { return activeBankIndex; }

    AppSettingsStore& getSettingsStore() noexcept { return settingsStore; }
    // Closed until a test opens it; a closed library records nothing.
    MediaLibrary& getMediaLibrary() noexcept { return mediaLibrary; }

    void setMessageBoxes (std::unique_ptr<MessageBoxes> boxes) { messageBoxes = std::move (boxes); }
    void setFileChoosers (std::unique_ptr<platform::FileChoosers> choosers) { fileChoosers = std::move (choosers); }

    // What the views were asked to do, and a window of the program that
    // holds auto-save back while it is open.
    int viewRefreshes = 0;
    int sessionPanelRestores = 0;
    int playbackResets = 0;
    int setListRefreshes = 0;
    bool editWindowOpen = false;
    // A package operation that holds auto-save off (an export's busy flag).
    bool packageOperationHoldsSaves = false;
    // When set, also asked, as the main component asks its package frame.
    std::function<bool()> packageFrameHoldsSaves;
    // Sees every status text, as the status line would show it.
    std::function<void (const juce::String&)> statusObserver;
    // The switch tail's last step (clearing pads of removed media).
    std::function<void()> onReconcileOrphanedPads;

private:
    void timerCallback() override
    {
        session.switching.drainSetShadowValidation();
        if (++ticks % 30 == 0)
            session.opening.runSetFileLossCheck();
    }

    SetSession makeSession()
    {
        SetSessionServices services { runtime,         settingsStore, setModel,        openSetStore,
                                      setHistory,      setsRegistry,  instanceStatus,  outgoingStorePool,
                                      fileChoosers,    messageBoxes,  activeBankIndex, profilesFolder,
                                      shuttingDown,    {},            &mediaLibrary };
        SetSessionCallbacks host;
        host.refreshViewsFromModel = [this] { ++viewRefreshes; };
        host.restoreSessionPanels = [this] { ++sessionPanelRestores; };
        host.saveSessionState = [] {};
        host.resetPlaybackRuntimeForSetSwitch = [this]
        {
            ++playbackResets;
            session.switching.cancelSetLoad();
            session.switching.clearSetLoadingActivityText();
            session.saving.cancelAutoSave();
        };
        host.refreshSidebarSetsListAsync = [this] { ++setListRefreshes; };
        host.showOpenSetInList = [] (const juce::File&, bool) {};
        host.showStatusMessage = [this] (const juce::String& text)
        {
            if (statusObserver)
                statusObserver (text);
            lastStatus = text;
            juce::Logger::writeToLog ("[status] " + text);
        };
        host.showActivityText = [] (const juce::String&) {};
        host.applyEditLockToEditor = [] {};
        host.getDefaultSetsFolder = [this] { return getDefaultSetsFolder(); };
        host.ensureDefaultSetsFolder = [this]
        {
            const auto folder = getDefaultSetsFolder();
            if (! folder.isDirectory())
                folder.createDirectory();
            return folder;
        };
        host.isSetEditWindowBusy = [this] { return editWindowOpen; };
        host.isPackageOperationHoldingSaves = [this]
        { return packageOperationHoldsSaves || (packageFrameHoldsSaves && packageFrameHoldsSaves()); };
        host.isInAppSettingsCallback = [] { return false; };
        host.outputUnderrunCount = [] { return (std::int64_t) 0; };
        host.activeProfileSettings = [] { return InstanceProfile(); };
        host.dialogParent = [] { return (juce::Component*) nullptr; };
        host.reconcileOrphanedPadsOnOpen = [this]
        {
            if (onReconcileOrphanedPads)
                onReconcileOrphanedPads();
        };
        return SetSession (std::move (services), std::move (host));
    }

    RuntimeServices runtime { RuntimePaths { platform::appDataRoot(), diagnosticsRoot() } };
    juce::ApplicationProperties applicationProperties;
    AppSettingsStore settingsStore { applicationProperties };
    SetModel setModel;
    std::unique_ptr<SQLiteSetStore> openSetStore = std::make_unique<SQLiteSetStore>();
    bool shuttingDown = false;
    platform::WorkerPool outgoingStorePool { { "outgoing store test pool", 1, false } };
    SetHistoryLog setHistory;
    SetsRegistry setsRegistry;
    InstanceStatusModel instanceStatus;
    const juce::File profilesFolder { platform::appDataRoot().getChildFile ("instance_profiles") };
    std::unique_ptr<platform::FileChoosers> fileChoosers = std::make_unique<ScriptedFileChoosers>();
    std::unique_ptr<MessageBoxes> messageBoxes;
    int activeBankIndex = 0;
    juce::String lastStatus;
    int ticks = 0;
    MediaLibrary mediaLibrary;
    SetSession session = makeSession();
};

} // namespace tarvelo::test
