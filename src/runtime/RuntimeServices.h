#pragma once

#include "runtime/AsyncFileLogger.h"
#include "runtime/CoordinationLog.h"
#include "runtime/HostProfiler.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/InstanceRuntime.h"
#include "runtime/LinkedCommandMailbox.h"
#include "runtime/LoudnessFaultJournal.h"
#include "runtime/MtDiagnosticsLog.h"
#include "runtime/RuntimeSessionStore.h"
#include "runtime/SetLockService.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tarvelo
{

// Where the runtime keeps its files, from the application-data folder and
// the diagnostics folder.
struct RuntimePaths
{
    juce::File appDataRoot;
    juce::File diagnosticsFolder;

    juce::File instancesFolder() const { return appDataRoot.getChildFile ("instances"); }
    juce::File locksFolder() const { return instancesFolder().getChildFile ("locks"); }
    juce::File commandsFolder() const { return instancesFolder().getChildFile ("commands"); }
    juce::File coordinationJournal() const { return appDataRoot.getChildFile ("coordination.log"); }
    juce::File logsFolder() const { return appDataRoot.getChildFile ("logs"); }
    juce::File loudnessJournal() const { return appDataRoot.getChildFile ("loudness-faults.jsonl"); }
    juce::File profilesFolder() const { return appDataRoot.getChildFile ("instance_profiles"); }
};

// The instance and diagnostics services of one process, built in the order
// the main component needs them and torn down in reverse (the session store,
// then the diagnostics log, then the debug log last, so lines written during
// shutdown still reach the file). The main component owns one as a member
// and calls it at fixed points of its constructor, heartbeat and destructor:
//
//   constructor:  assignIdentity, startDebugLog, measureHost, ...
//                 openLoudnessJournal, ... startCoordination (then wire services.locks.onLockLost
//                 and the command mailbox), registerInstance,
//                 publishCoordination, ... finishStartup
//   every tick:   tick (returns what ran, for the memory governor and the
//                 first-heartbeat orphan draft sweep)
//   destructor:   beginShutdown first, unregisterInstance among the
//                 shutdown steps; the members go with this object.
//
// Everything runs on the message thread, except the threads these services
// own (debug-log writer, session writer, diagnostics writer, watchdog).
class AppSettingsStore;

class RuntimeServices final
{
public:
    explicit RuntimeServices (RuntimePaths paths);
    ~RuntimeServices();
    RuntimeServices (const RuntimeServices&) = delete;
    RuntimeServices& operator= (const RuntimeServices&) = delete;

    const RuntimePaths& getPaths() const noexcept { return paths; }

    // The debug log, installed as juce::Logger's current logger.
    void startDebugLog();

    // Applies the two cache settings, measures, and logs "[hostprofile] ...".
    void measureHost (int cacheBudgetPercentSetting, int cacheBudgetMaxMBSetting);
    // The same with "performance.cacheBudgetPercent" and
    // "performance.cacheBudgetMaxMB" read from the settings.
    void measureHost (const AppSettingsStore& settings);

    // Opens "loudness-faults.jsonl" and registers it process-wide.
    void openLoudnessJournal();

    struct StartInfo
    {
        bool multiInstance = false; // the setting "allowMultipleInstances"
    };

    // The coordination journal and the instance identity (dead sessions
    // reclaimed first, then the lowest free number), once. Called before the
    // audio device opens, whose JACK client carries the instance number;
    // startCoordination does it when nothing did before.
    void assignIdentity();

    // The coordination journal, the instance identity (dead sessions
    // reclaimed first, the number reserved), the Set lock service, and the
    // diagnostics log with its watchdog ("app.start" with the program's
    // version and build number; active scope "app.startup"), then the
    // linked-playback command inbox.
    void startCoordination (const StartInfo& info);

    // First session file, session writer, "instance.registered".
    void registerInstance();

    // The coordination settings and active profile, into the session file.
    void publishCoordination (CoordinationAction action, const juce::String& group, InstanceProtectionLevel level,
                              const juce::String& activeProfileId);

    // End of the constructor: scope cleared, alive mark, "app.startup_complete".
    void finishStartup();

    struct TickResult
    {
        bool inboxDue = false;       // every 3rd tick: the linked-command inbox
        bool hostMeasured = false;   // every 30th tick: host and process sampled
        bool heartbeatRan = false;   // every 150th tick: locks and session refreshed
        bool firstHeartbeat = false; // the first of those
    };

    // One 30 Hz heartbeat tick: the alive mark, pending loudness faults
    // written (those the check still accepts), and the periodic steps.
    TickResult tick (const PendingLoudnessFaults::ValidityCheck& isFaultCurrent);

    // Start of the destructor: loudness journal unregistered, active scope
    // "app.shutdown", event "app.shutdown" with "phase=begin".
    void beginShutdown();

    // Among the shutdown steps: "instance.closed", session file deleted,
    // Set locks released; an instance that never registered gives back the
    // number it reserved.
    void unregisterInstance();

    // The services, for the rest of the program. Declared in construction
    // order; destroyed in reverse.
private:
    RuntimePaths paths;
    std::unique_ptr<AsyncFileLogger> debugLogger;

public:
    HostProfiler hostProfiler;
    ProcessResourceSampler resourceSampler;
    LoudnessFaultJournal loudnessJournal;
    PendingLoudnessFaults pendingLoudnessFaults;
    CoordinationLog coordinationLog;
    InstanceIdentity identity;
    SetLockService locks;
    MtDiagnosticsLog diagnostics;
    LinkedCommandMailbox mailbox;
    RuntimeSessionStore sessionStore;
    InstanceRuntime instanceRuntime;

private:
    std::int64_t ticks = 0;
    bool heartbeatDone = false;
};

} // namespace tarvelo
