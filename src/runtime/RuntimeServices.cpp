/*
 * Runs the start, the periodic work and the shutdown of one process's instance services. The
 * identity comes first in coordination, since the locks, the diagnostics log, the command inbox
 * and the session record are all set up with it. Afterwards a single tick counter paces the
 * measuring and the heartbeat and tells the caller what ran or is due. Shutdown withdraws the
 * process-wide journal pointer first and later gives up the session or the reserved number.
 */
#include "runtime/RuntimeServices.h"

#include "platform/ProgramVersion.h"
#include "runtime/DebugLog.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{
namespace
{
// At 30 ticks a second these give ten inbox drains and one measurement a second, and a heartbeat
// every 5 s, so six heartbeats fit into staleHeartbeatMs.
constexpr int ticksPerInboxDrain = 3;
constexpr int ticksPerMeasurement = 30;
constexpr int ticksPerHeartbeat = 150;
constexpr const char* diagnosticsPrefix = "mt-diagnostics-";
constexpr int diagnosticsFilesKept = 8;
} // namespace

RuntimeServices::RuntimeServices (RuntimePaths p) : paths (std::move (p)), identity (makeInstanceIdentity()) {}

RuntimeServices::~RuntimeServices()
{
    if (LoudnessFaultJournal::instance() == &loudnessJournal)
        LoudnessFaultJournal::setInstance (nullptr);
    unregisterInstance();
}

void RuntimeServices::startDebugLog()
{
    // Assigning alone would build the new logger before the old one is destroyed, and the old
    // one's uninstalling would then come last.
    debugLogger.reset(); // the old logger uninstalls itself
    debugLogger = tarvelo::startDebugLog (paths.diagnosticsFolder, paths.instancesFolder());
}

void RuntimeServices::measureHost (int percentSetting, int maxMBSetting)
{
    hostProfiler.applySettings (percentSetting, maxMBSetting);
    hostProfiler.refresh();
    juce::Logger::writeToLog (HostProfiler::describe (hostProfiler.current()));
}

void RuntimeServices::measureHost (const AppSettingsStore& settings)
{
    measureHost (readCacheBudgetPercent (settings), readCacheBudgetMaxMB (settings));
}

void RuntimeServices::openLoudnessJournal()
{
    loudnessJournal.open (paths.loudnessJournal());
    // Registered after the open. The pointer names a member, so it must be withdrawn before this
    // object goes, as beginShutdown and the destructor do.
    LoudnessFaultJournal::setInstance (&loudnessJournal);
}

void RuntimeServices::assignIdentity()
{
    if (identity.assigned)
        return;
    coordinationLog.open (paths.coordinationJournal());
    identity.assign (paths.instancesFolder(), &coordinationLog);
}

void RuntimeServices::startCoordination (const StartInfo& info)
{
    assignIdentity();
    locks.initialise (paths.locksFolder(), identity);

    const auto logs = paths.logsFolder();
    logs.createDirectory();
    // Prunes before this run's own log is opened, so that file isn't among those counted.
    pruneOldLogFiles (logs, diagnosticsPrefix, diagnosticsFilesKept);
    diagnostics.open (logs.getChildFile (diagnosticsPrefix + makeInstanceTag (identity.instanceId) + ".log"));
    diagnostics.setInstanceIdentity (identity.instanceId, identity.pid);
    diagnostics.logEvent ("app.start", juce::String ("version=") + platform::programVersion()
                                           + " build=" + juce::String (platform::programBuildNumber())
                                           + " instance_number=" + juce::String (identity.instanceNumber)
                                           + " multi_instance=" + (info.multiInstance ? "1" : "0"));
    diagnostics.startWatchdog();
    diagnostics.setActiveScope ("app.startup");
    mailbox.initialise (paths.commandsFolder(), identity);
}

void RuntimeServices::registerInstance()
{
    instanceRuntime.registerInstance (identity, sessionStore, &locks, coordinationLog, paths.instancesFolder());
}

void RuntimeServices::publishCoordination (CoordinationAction action, const juce::String& group,
                                           InstanceProtectionLevel level, const juce::String& activeProfileId)
{
    // Both setters drop the values when the store isn't running, so registerInstance has to have
    // succeeded first.
    sessionStore.setCoordination (action, group, level);
    sessionStore.setActiveProfileId (activeProfileId);
}

void RuntimeServices::finishStartup()
{
    diagnostics.setActiveScope (nullptr);
    diagnostics.markMessageThreadAlive();
    diagnostics.logEvent ("app.startup_complete");
}

RuntimeServices::TickResult RuntimeServices::tick (const PendingLoudnessFaults::ValidityCheck& isFaultCurrent)
{
    TickResult result;
    // Counted before the tests, so the first call is tick 1 and the first heartbeat falls on tick
    // 150, where the other two steps are due as well.
    ++ticks;
    diagnostics.markMessageThreadAlive();
    pendingLoudnessFaults.flush (isFaultCurrent);

    result.inboxDue = ticks % ticksPerInboxDrain == 0;
    if (ticks % ticksPerMeasurement == 0)
    {
        hostProfiler.refresh();
        resourceSampler.sample();
        result.hostMeasured = true;
    }
    if (ticks % ticksPerHeartbeat == 0)
    {
        instanceRuntime.heartbeat();
        result.heartbeatRan = true;
        // Read before the flag is set on the next line; the other way round it would never be
        // true.
        result.firstHeartbeat = ! heartbeatDone;
        heartbeatDone = true;
    }
    return result;
}

void RuntimeServices::beginShutdown()
{
    LoudnessFaultJournal::setInstance (nullptr);
    diagnostics.setActiveScope ("app.shutdown");
    diagnostics.logEvent ("app.shutdown", "phase=begin");
}

void RuntimeServices::unregisterInstance()
{
    instanceRuntime.unregisterInstance();
    // The number this instance reserved, when it never registered (a
    // registered one's session file went with the store).
    if (! sessionStore.isRunning())
        releaseReservation (paths.instancesFolder(), identity);
}

} // namespace tarvelo
