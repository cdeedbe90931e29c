// Reset Library on a test application-data root, with the real media
// library, Sets registry, sample cache and planner reader: what goes, what
// stays (checked from outside with sqlite3 and sha256sum), and the
// refusals, which delete nothing, while another process uses the library.
#include "app/library/ResetLibraryFlows.h"

#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/library/ImportGate.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "library/WatchedFolders.h"
#include "packages/PackageWorker.h"
#include "planner/PlannerMetaBackend.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/RuntimeFiles.h"
#include "runtime/RuntimeSessionStore.h"
#include "sets/SetsRegistry.h"
#include "support/ChildProcess.h"
#include "support/RecordingXdgOpen.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace tarvelo;

namespace
{
std::string resetSql (const juce::File& file, const std::string& sql)
{
    const auto result = test::runCommand ({ "sqlite3", "-batch", file.getFullPathName().toStdString(), sql });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return juce::String (result.output).trim().toStdString();
}

std::string resetChecksums (const std::vector<juce::File>& files)
{
    std::vector<std::string> argv { "sha256sum" };
    for (const auto& file : files)
        argv.push_back (file.getFullPathName().toStdString());
    const auto result = test::runCommand (argv, false);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.output;
}

class ResetLibraryFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.deleteRecursively();
        ASSERT_TRUE (library.open (root)) << library.getLastError();
        ASSERT_TRUE (registry.open (root.getChildFile ("sets.db"))) << registry.lastError();
        watched.setDatabase (&library);
        cache.setCacheDirectory (cacheRoot);

        // What the reset must remove: rows of both databases, an imported
        // copy, the cache's own files and a watched folder.
        resetSql (mediaDb(), "CREATE TABLE old_marker (x); INSERT INTO cue_meta (media_key, status, meta_version) "
                             "VALUES ('old-key', 1, 2);");
        resetSql (setsDb(), "CREATE TABLE old_marker (x);");
        ASSERT_TRUE (importedCopy.getParentDirectory().createDirectory());
        ASSERT_TRUE (importedCopy.replaceWithText ("pcm"));
        for (auto name : { "audio/0123456789abcdef.pcm", "waveforms/0123456789abcdef.wf", "meta/0123456789abcdef.json" })
            ASSERT_TRUE (cacheRoot.getChildFile (name).replaceWithText ("cached"));
        // What it must leave alone.
        ASSERT_TRUE (operatorFile.replaceWithText ("mine"));
        for (const auto& file : keptFiles)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("kept " + file.getFileName()));
        }
        const auto musicFolder = scratch.file ("music");
        ASSERT_TRUE (musicFolder.createDirectory());
        ASSERT_GE (watched.addFolder (musicFolder), 0);
        keptBefore = resetChecksums (keptFiles);

        planner = std::make_unique<PlannerMetaBackend> (mediaDb());
        ASSERT_TRUE (planner->fetchDecodeFacts ("old-key").valid);
        makeFlows();
    }

    void TearDown() override
    {
        flows.reset();
        if (packageWorker.isBusy())
            packageWorker.cancelAndJoin (-1);
    }

    void makeFlows()
    {
        flows = std::make_unique<ResetLibraryFlows> (
            ResetLibraryServices { cache, library, watched, registry, importGate, packageWorker, boxes,
                                   root.getChildFile ("instances") },
            ResetLibraryCallbacks { [this] (const juce::String& text) { statuses.add (text); },
                                    {},
                                    [this] { ++preloadsCancelled; },
                                    [this] { ++lookupsCleared; },
                                    [this] { planner->close(); },
                                    [this] { planner->reopen(); },
                                    [this] { ++lastSetForgotten; },
                                    [this] { ++setsListRefreshed; },
                                    [this] { ++padsRefreshed; },
                                    [this] (const juce::String& text) { progress.add (text); },
                                    [this] (bool ok) { finishedResults.push_back (ok); } });
    }

    // Runs the message loop until the reset started last has reported its
    // end (the file work runs on a worker, its end is posted back).
    bool awaitResetEnd (size_t ends = 1)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 60000;
        while (finishedResults.size() < ends && juce::Time::getMillisecondCounterHiRes() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return finishedResults.size() >= ends && ! flows->isResetRunning();
    }

    juce::File mediaDb() const { return root.getChildFile ("media.db"); }
    juce::File setsDb() const { return root.getChildFile ("sets.db"); }

    // Nothing of the library is gone.
    void expectNothingDeleted()
    {
        EXPECT_EQ (resetSql (mediaDb(), "SELECT count(*) FROM sqlite_master WHERE name = 'old_marker';"), "1");
        EXPECT_EQ (resetSql (setsDb(), "SELECT count(*) FROM sqlite_master WHERE name = 'old_marker';"), "1");
        EXPECT_TRUE (importedCopy.existsAsFile());
        EXPECT_TRUE (cacheRoot.getChildFile ("audio/0123456789abcdef.pcm").existsAsFile());
        EXPECT_EQ (watched.getFolders().size(), 1u);
        EXPECT_EQ (lookupsCleared + preloadsCancelled, 0);
        EXPECT_EQ (resetChecksums (keptFiles), keptBefore);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir scratch;
    const juce::File root = app::appDataRoot();
    const juce::File cacheRoot = root.getChildFile ("cache");
    const juce::File importedCopy = root.getChildFile ("uploads/media/2026/01/media_0123456789ab/take.wav");
    const juce::File operatorFile = cacheRoot.getChildFile ("audio/keep.txt");
    const std::vector<juce::File> keptFiles { root.getChildFile ("Tarvelo.settings"),
                                              root.getChildFile ("backups/show.tarvelopkg"),
                                              root.getChildFile ("logs/tarvelo.log"),
                                              root.getChildFile ("sets/Morning Show.tarvelo"),
                                              scratch.file ("music/bed.wav") };
    std::string keptBefore;

    MediaLibrary library;
    SetsRegistry registry;
    WatchedFolders watched;
    SampleCache cache;
    ImportGate importGate;
    PackageWorker packageWorker;
    std::shared_ptr<test::RecordingMessageBoxes::Log> asked = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes = std::make_unique<test::RecordingMessageBoxes> (asked);
    std::unique_ptr<PlannerMetaBackend> planner;
    std::unique_ptr<ResetLibraryFlows> flows;
    juce::StringArray statuses, progress;
    std::vector<bool> finishedResults;
    int preloadsCancelled = 0, lookupsCleared = 0, lastSetForgotten = 0, setsListRefreshed = 0, padsRefreshed = 0;
};

TEST_F (ResetLibraryFlowsTest, ConfirmedResetEmptiesTheLibraryAndLeavesEverythingElse)
{
    asked->answer = 0; // "Reset Library"
    flows->confirmResetLibrary();
    ASSERT_EQ (asked->shown.size(), 1u);
    EXPECT_EQ (asked->shown[0].title, "Reset Library?");
    EXPECT_EQ (asked->shown[0].buttons, juce::StringArray ({ "Reset Library", "Cancel" }));

    // The file work runs on its worker: the message thread is free at once
    // and a second reset meanwhile is refused without touching anything.
    EXPECT_TRUE (flows->isResetRunning());
    EXPECT_FALSE (flows->resetLibrary());
    ASSERT_TRUE (awaitResetEnd());
    EXPECT_EQ (finishedResults, std::vector<bool> ({ true }));
    EXPECT_EQ (statuses, juce::StringArray ({ ResetLibraryFlows::alreadyRunningText, ResetLibraryFlows::doneText }));
    EXPECT_EQ (progress[0], ResetLibraryFlows::clearingCacheText);

    // Fresh databases at their schema versions, without rows.
    EXPECT_EQ (resetSql (mediaDb(), "SELECT value FROM meta WHERE key = 'schema_version';"), "15");
    EXPECT_EQ (resetSql (mediaDb(), "SELECT (SELECT count(*) FROM media_assets) + (SELECT count(*) FROM cue_meta) + "
                                    "(SELECT count(*) FROM sqlite_master WHERE name = 'old_marker');"),
               "0");
    EXPECT_EQ (resetSql (setsDb(), "PRAGMA user_version;"), "2");
    EXPECT_EQ (resetSql (setsDb(), "SELECT (SELECT count(*) FROM sets) + "
                                   "(SELECT count(*) FROM sqlite_master WHERE name = 'old_marker');"),
               "0");
    EXPECT_TRUE (library.isOpen());
    EXPECT_TRUE (registry.isOpen());
    EXPECT_TRUE (watched.getFolders().empty());

    // No cache entry left, the operator's own file kept, imported copies gone.
    for (auto sub : { "audio", "waveforms", "meta" })
    {
        const auto folder = cacheRoot.getChildFile (sub);
        EXPECT_TRUE (folder.isDirectory()) << sub;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            EXPECT_EQ (file, operatorFile);
    }
    EXPECT_EQ (operatorFile.loadFileAsString(), "mine");
    EXPECT_FALSE (importedCopy.exists());
    EXPECT_EQ (cache.getCacheDirectory(), cacheRoot);

    // Settings, backups, logs, Set files and original audio: byte for byte.
    EXPECT_EQ (resetChecksums (keptFiles), keptBefore);

    // The planner's reader answers from the new media.db.
    EXPECT_FALSE (planner->fetchDecodeFacts ("old-key").valid);
    resetSql (mediaDb(), "INSERT INTO cue_meta (media_key, status, meta_version, src_frames) VALUES ('new-key', 1, 2, 480);");
    const auto facts = planner->fetchDecodeFacts ("new-key");
    EXPECT_TRUE (facts.valid);
    EXPECT_EQ (facts.sourceFrames, 480);

    EXPECT_EQ (preloadsCancelled, 1);
    EXPECT_EQ (lookupsCleared, 1);
    EXPECT_EQ (lastSetForgotten, 1);
    EXPECT_EQ (setsListRefreshed, 1);
    EXPECT_EQ (padsRefreshed, 1);
    EXPECT_EQ (importGate.getGeneration(), 1);
}

// From its start until its end has run, the reset holds the import gate:
// every import asked for meanwhile is refused with a message (none can stage
// a copy into the uploads folder the worker deletes), and the next one runs.
TEST_F (ResetLibraryFlowsTest, ImportsAskedForDuringTheResetAreRefusedWithAMessage)
{
    ASSERT_TRUE (flows->resetLibrary());
    // The reset's end is posted to the message thread, which has not run yet.
    EXPECT_TRUE (importGate.isBusy());
    for (const auto source : { ImportBusySource::cueGrid, ImportBusySource::library, ImportBusySource::deck })
    {
        asked->shown.clear();
        EXPECT_TRUE (importGate.denyImportIfBusy (source, 1, *boxes));
        ASSERT_EQ (asked->shown.size(), 1u);
        EXPECT_EQ (asked->shown[0].title, "Library Reset Running");
        EXPECT_EQ (asked->shown[0].message, "Reset Library is still running - import again once it has finished.");
    }
    ASSERT_TRUE (awaitResetEnd());
    EXPECT_EQ (finishedResults, std::vector<bool> ({ true }));
    EXPECT_FALSE (importGate.isBusy());
    asked->shown.clear();
    EXPECT_FALSE (importGate.denyImportIfBusy (ImportBusySource::cueGrid, 1, *boxes));
    EXPECT_TRUE (asked->shown.empty());
}

TEST_F (ResetLibraryFlowsTest, CancelledQuestionDeletesNothing)
{
    asked->answer = 1; // "Cancel"
    flows->confirmResetLibrary();
    EXPECT_EQ (asked->shown.size(), 1u);
    EXPECT_TRUE (statuses.isEmpty());
    expectNothingDeleted();
}

TEST_F (ResetLibraryFlowsTest, RefusedWhileAPackageOperationRuns)
{
    std::atomic<bool> release { false };
    ASSERT_TRUE (packageWorker.start ("export", {}, [&] { test::waitUntil ([&] { return release.load(); }); }, {}, {}, {}));
    flows->confirmResetLibrary();
    EXPECT_FALSE (flows->resetLibrary());
    release = true;
    EXPECT_EQ (statuses, juce::StringArray ({ ResetLibraryFlows::packageBusyConfirmText,
                                              ResetLibraryFlows::packageBusyResetText }));
    EXPECT_TRUE (asked->shown.empty());
    expectNothingDeleted();
}

// Another process with the library open: a second instance with a live
// session, or any process holding sets.db or media.db.
TEST_F (ResetLibraryFlowsTest, RefusedWhileAnotherProcessUsesTheLibrary)
{
    const auto ready = scratch.file ("holder-ready");
    // Holds the file open (descriptor 3 of the sleep it becomes), as another
    // program's connection would, then says so.
    const char* holderScript = "exec 3<\"$1\"; : > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"; exec sleep 100000";
    enum class Other
    {
        liveSession,
        holdsSetsDb,
        holdsMediaDb
    };
    for (const auto other : { Other::liveSession, Other::holdsSetsDb, Other::holdsMediaDb })
    {
        SCOPED_TRACE ((int) other);
        statuses.clear();
        ready.deleteFile();
        test::ChildProcess child;
        const auto sessionFile = root.getChildFile ("instances/peer.session.json");
        if (other == Other::liveSession)
        {
            // A second instance: a running process whose session file is fresh.
            ASSERT_TRUE (child.start ({ "sleep", "100000" }));
            SessionRecord peer;
            peer.instanceId = "peer";
            peer.instanceNumber = 2;
            peer.pid = child.pid();
            peer.host = makeInstanceIdentity().host;
            peer.startedAtMs = peer.heartbeatAtMs = juce::Time::currentTimeMillis();
            ASSERT_TRUE (writeJsonFileAtomically (sessionFile, sessionRecordToJson (peer)));
        }
        else
        {
            const auto db = other == Other::holdsSetsDb ? setsDb() : mediaDb();
            ASSERT_TRUE (child.start ({ "sh", "-c", holderScript, "holder", db.getFullPathName().toStdString(),
                                        ready.getFullPathName().toStdString() }));
            ASSERT_TRUE (test::waitUntil ([&] { return ready.existsAsFile() || ! child.isRunning(); }));
            ASSERT_TRUE (ready.existsAsFile()) << "the holder did not open the database";
        }

        EXPECT_TRUE (flows->otherInstanceUsesLibrary());
        flows->confirmResetLibrary();
        EXPECT_FALSE (flows->resetLibrary());
        EXPECT_EQ (statuses, juce::StringArray ({ ResetLibraryFlows::otherInstanceText, ResetLibraryFlows::otherInstanceText }));
        EXPECT_TRUE (asked->shown.empty());
        expectNothingDeleted();
        EXPECT_TRUE (planner->fetchDecodeFacts ("old-key").valid);

        child.kill();
        sessionFile.deleteFile();
    }
    // Once the other process is gone the reset runs.
    EXPECT_FALSE (flows->otherInstanceUsesLibrary());
    EXPECT_TRUE (flows->resetLibrary());
    ASSERT_TRUE (awaitResetEnd());
    EXPECT_EQ (finishedResults, std::vector<bool> ({ true }));
}

TEST (ResetLibraryDiagnosticsFolderTest, OpensTheFolderOrSaysWhyNot)
{
    test::TempDir dir;
    test::RecordingXdgOpen opener (dir.path());
    ASSERT_TRUE (opener.isInstalled());
    juce::StringArray shown;
    const auto show = [&] (const juce::String& text) { shown.add (text); };
    const auto documents = dir.file ("Documents");

    {
        test::ScopedSearchPath path (opener.binFolder().getFullPathName());
        openDiagnosticsFolder (show, documents);
    }
    const auto folder = documents.getChildFile ("Tarvelo Diagnostics");
    ASSERT_TRUE (test::waitUntil ([&] { return opener.hasRun(); }));
    EXPECT_EQ (opener.recordedLines().joinIntoString ("\n"), "1\n" + folder.getFullPathName());

    // A file where the Documents folder should be: the folder cannot be made.
    const auto blocked = dir.file ("NotAFolder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    openDiagnosticsFolder (show, blocked);
    ASSERT_EQ (shown.size(), 2);
    EXPECT_EQ (shown[0], "Opened diagnostics folder: " + folder.getFullPathName());
    EXPECT_EQ (shown[1], "Could not create diagnostics folder: "
                             + blocked.getChildFile ("Tarvelo Diagnostics").getFullPathName());
}
} // namespace
