/*
 * Takes the runtime services through a whole life, from opening the logs over registration and
 * timed ticks to shutdown, and then reads the traces left on disk. The services live in an inner
 * block because their destruction is part of the test, and the files are judged after it. A
 * second, shorter life ends before registration and must leave no session file. Each test has its
 * own temporary folder, so instance numbers start from 1 in both.
 */
#include "RuntimeTestSupport.h"

#include "platform/ProgramVersion.h"
#include "runtime/RuntimeServices.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (RuntimeServicesTest, AStartHeartbeatAndShutdownLeaveTheExpectedTraces)
{
    TempDir dir;
    RuntimePaths paths { dir.file ("Tarvelo"), dir.file ("Documents/Tarvelo-Diagnostics") };
    // Declared outside the block so that the paths outlive the services, whose destructor has to
    // run before the logs are read.
    juce::File session, debugLog, diagnosticsLog;
    {
        RuntimeServices services (paths);
        services.startDebugLog();
        services.measureHost (0, 512);
        services.openLoudnessJournal();
        EXPECT_EQ (LoudnessFaultJournal::instance(), &services.loudnessJournal);
        services.startCoordination ({ true });
        EXPECT_STREQ (services.diagnostics.getActiveScope(), "app.startup");
        EXPECT_TRUE (services.mailbox.getInbox().isDirectory());
        // The inbox is a folder named after the instance id, which keeps the commands for one
        // instance apart from those for another.
        EXPECT_EQ (services.mailbox.getInbox(), paths.commandsFolder().getChildFile (services.identity.instanceId));
        services.registerInstance();
        services.publishCoordination (CoordinationAction::stopOthers, "Main Show", InstanceProtectionLevel::normal,
                                      "backup-playback");
        services.finishStartup();

        session = services.sessionStore.getSessionFile();
        debugLog = paths.diagnosticsFolder.getChildFile ("tarvelo-debug.log");
        diagnosticsLog = services.diagnostics.getFile();
        EXPECT_EQ (diagnosticsLog.getFileName(), "mt-diagnostics-" + makeInstanceTag (services.identity.instanceId) + ".log");
        // The change reaches the session file some time after publishCoordination() returns, so
        // the test polls for it. The coordination action is read afterwards, from a file known to
        // hold the new record.
        ASSERT_TRUE (eventually ([&] { return parseSessionFile (session).activeProfileId == "backup-playback"; }));
        EXPECT_EQ (parseSessionFile (session).coordinationAction, CoordinationAction::stopOthers);

        // A fault found at launch is written on the next tick.
        services.pendingLoudnessFaults.add ({ 3, 1, "/m/a.wav", 1, 0.0f, 2, 0.0f });
        // Over 300 ticks the counts come to one host measurement per 30 ticks, one inbox check per
        // 3 and one heartbeat per 150. The heartbeats fall on ticks 150 and 300, and the first of
        // them alone is flagged as the first.
        int measured = 0, heartbeats = 0, first = 0, drains = 0;
        for (int tick = 1; tick <= 300; ++tick)
        {
            const auto r = services.tick ([] (std::int32_t, std::uintptr_t, const juce::String&) { return true; });
            measured += r.hostMeasured ? 1 : 0;
            drains += r.inboxDue ? 1 : 0;
            heartbeats += r.heartbeatRan ? 1 : 0;
            first += r.firstHeartbeat ? 1 : 0;
            EXPECT_EQ (r.heartbeatRan, tick % 150 == 0) << tick;
        }
        EXPECT_EQ (measured, 10);
        EXPECT_EQ (drains, 100);
        EXPECT_EQ (heartbeats, 2);
        EXPECT_EQ (first, 1);
        EXPECT_EQ (services.loudnessJournal.readSummary().records, 1);

        services.beginShutdown();
        // The global pointer is cleared at the start of shutdown, while the journal it pointed to
        // still exists. Left set, it would dangle once the services are destroyed.
        EXPECT_EQ (LoudnessFaultJournal::instance(), nullptr);
        services.unregisterInstance();
        EXPECT_FALSE (session.exists());
        // Written after the instance has unregistered but before the services are destroyed: the
        // debug log has to stay the current logger until the very end.
        juce::Logger::writeToLog ("[test] written during shutdown");
    }
    // The destructor takes its logger out of JUCE's global slot; otherwise later log calls would
    // go to a destroyed object.
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);

    const auto debugText = debugLog.loadFileAsString();
    EXPECT_TRUE (debugText.contains ("Tarvelo debug log\r\nLog started: "));
    EXPECT_TRUE (debugText.contains ("[diag] log file: " + debugLog.getFullPathName()));
    EXPECT_TRUE (debugText.contains ("[hostprofile] ramTotalMB="));
    EXPECT_TRUE (debugText.contains ("[test] written during shutdown"));

    const auto diagnostics = diagnosticsLog.loadFileAsString();
    EXPECT_TRUE (diagnostics.contains ("[app.start] instance="));
    // The one version of the program, as the loudness-fault records carry it too.
    EXPECT_TRUE (diagnostics.contains (juce::String (" version=") + platform::programVersion() + " build="
                                       + juce::String (platform::programBuildNumber())
                                       + " instance_number=1 multi_instance=1\n"))
        << diagnostics;
    // The journal holds one JSON record per line, so the text is cut at the first line break
    // before it is parsed.
    const auto fault = juce::JSON::parse (paths.loudnessJournal().loadFileAsString().upToFirstOccurrenceOf ("\n", false, false));
    EXPECT_EQ (fault["v"].toString(), platform::programVersion());
    EXPECT_TRUE (diagnostics.contains ("[app.startup_complete] instance="));
    EXPECT_TRUE (diagnostics.contains ("[app.shutdown] instance=") && diagnostics.contains (" phase=begin\n"));

    const auto journal = textWithoutZeroBytes (paths.coordinationJournal());
    EXPECT_TRUE (journal.contains ("\"instance.registered\""));
    EXPECT_TRUE (journal.contains ("\"instance.closed\""));
    EXPECT_TRUE (paths.locksFolder().isDirectory());
}

// Starting coordination already reserves a number through a session file. If the services are
// destroyed without registerInstance(), nothing else would remove that file, and the number would
// stay taken.
TEST (RuntimeServicesTest, AnInstanceThatEndsBeforeRegisteringGivesItsNumberBack)
{
    TempDir dir;
    RuntimePaths paths { dir.file ("Tarvelo"), dir.file ("Documents/Tarvelo-Diagnostics") };
    {
        RuntimeServices services (paths);
        services.startCoordination ({ false });
        // The running instance holds number 1, so the next free one is 2.
        EXPECT_EQ (lowestFreeInstanceNumber (paths.instancesFolder()), 2) << "reserved while it runs";
    }
    EXPECT_EQ (paths.instancesFolder().getNumberOfChildFiles (juce::File::findFiles, "*.session.json"), 0);
}
