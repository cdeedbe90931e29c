#include "RuntimeTestSupport.h"

#include "runtime/RuntimeServices.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (RuntimeServicesTest, AStartHeartbeatAndShutdownLeaveTheExpectedTraces)
{
    TempDir dir;
    RuntimePaths paths { dir.file ("Tarvelo"), dir.file ("Documents/Tarvelo-Diagnostics") };
    juce::File session, debugLog, diagnosticsLog;
    {
        RuntimeServices services (paths);
        services.startDebugLog();
        services.measureHost (0, 512);
        services.openLoudnessJournal();
        EXPECT_EQ (LoudnessFaultJournal::instance(), &services.loudnessJournal);
        services.startCoordination ({ "0.1.0", "42", true });
        EXPECT_STREQ (services.diagnostics.getActiveScope(), "app.startup");
        services.registerInstance();
        services.publishCoordination (CoordinationAction::stopOthers, "Main Show", InstanceProtectionLevel::normal,
                                      "backup-playback");
        services.finishStartup();

        session = services.sessionStore.getSessionFile();
        debugLog = paths.diagnosticsFolder.getChildFile ("tarvelo-debug.log");
        diagnosticsLog = services.diagnostics.getFile();
        EXPECT_EQ (diagnosticsLog.getFileName(), "mt-diagnostics-" + makeInstanceTag (services.identity.instanceId) + ".log");
        ASSERT_TRUE (eventually ([&] { return parseSessionFile (session).activeProfileId == "backup-playback"; }));
        EXPECT_EQ (parseSessionFile (session).coordinationAction, CoordinationAction::stopOthers);

        // A fault found at launch is written on the next tick.
        services.pendingLoudnessFaults.add ({ 3, 1, "/m/a.wav", 1, 0.0f, 2, 0.0f });
        int measured = 0, heartbeats = 0, first = 0;
        for (int tick = 1; tick <= 300; ++tick)
        {
            const auto r = services.tick ([] (std::int32_t, std::uintptr_t, const juce::String&) { return true; });
            measured += r.hostMeasured ? 1 : 0;
            heartbeats += r.heartbeatRan ? 1 : 0;
            first += r.firstHeartbeat ? 1 : 0;
            EXPECT_EQ (r.heartbeatRan, tick % 150 == 0) << tick;
        }
        EXPECT_EQ (measured, 10);
        EXPECT_EQ (heartbeats, 2);
        EXPECT_EQ (first, 1);
        EXPECT_EQ (services.loudnessJournal.readSummary().records, 1);

        services.beginShutdown();
        EXPECT_EQ (LoudnessFaultJournal::instance(), nullptr);
        services.unregisterInstance();
        EXPECT_FALSE (session.exists());
        juce::Logger::writeToLog ("[test] written during shutdown");
    }
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);

    const auto debugText = debugLog.loadFileAsString();
    EXPECT_TRUE (debugText.contains ("Tarvelo debug log\r\nLog started: "));
    EXPECT_TRUE (debugText.contains ("[diag] log file: " + debugLog.getFullPathName()));
    EXPECT_TRUE (debugText.contains ("[hostprofile] ramTotalMB="));
    EXPECT_TRUE (debugText.contains ("[test] written during shutdown"));

    const auto diagnostics = diagnosticsLog.loadFileAsString();
    EXPECT_TRUE (diagnostics.contains ("[app.start] instance="));
    EXPECT_TRUE (diagnostics.contains (" version=0.1.0 build=42 instance_number=1 multi_instance=1\n"));
    EXPECT_TRUE (diagnostics.contains ("[app.startup_complete] instance="));
    EXPECT_TRUE (diagnostics.contains ("[app.shutdown] instance=") && diagnostics.contains (" phase=begin\n"));

    const auto journal = textWithoutZeroBytes (paths.coordinationJournal());
    EXPECT_TRUE (journal.contains ("\"instance.registered\""));
    EXPECT_TRUE (journal.contains ("\"instance.closed\""));
    EXPECT_TRUE (paths.locksFolder().isDirectory());
}
