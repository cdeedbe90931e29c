// The media resolution of an opened Set with the real Set session, media
// library and import worker, real files under the test's application-data
// folder: the status texts of a mixed result, cancel, a Set that is no
// longer open when the staging ends, and a busy worker.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/sets/SetMediaResolutionFlows.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace
{
// Runs the resolution flow against a real Set session and media library, both living under the
// test's application-data folder. A test writes audio into `folder`, opens a Set whose pads name
// paths under /away, calls `startResolution` and then pumps messages, because completions arrive
// on the message thread. Results are read from `statuses`, the library and the saved Set file.
class SetMediaResolutionFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptied before the rig and library are built on it: the tests compare absolute asset
        // counts, so an asset left from an earlier run would break them.
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        // The rig's observer and the flow's own callback below append to one list, so a test that
        // expects silence or a single text covers both routes.
        rig->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
        ASSERT_TRUE (rig->getMediaLibrary().open (app::appDataRoot())) << rig->getMediaLibrary().getLastError();
        SetMediaResolutionCallbacks host;
        host.showStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        host.refreshPadsFromModel = [this] { ++padRefreshes; };
        flows = std::make_unique<SetMediaResolutionFlows> (
            SetMediaResolutionServices { rig->getMediaLibrary(), rig->getSetModel(), openStore(), rig->getSetSession(),
                                         importWorker, packageWorker, badge },
            std::move (host));
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (rig->getDefaultSetsFolder().createDirectory());
    }

    void TearDown() override
    {
        // Both workers are joined before the flows and the rig go, since a running job may still
        // use them. The data folder is deleted last, after the objects that work in it.
        importWorker.cancelAndJoin (-1);
        packageWorker.cancelAndJoin (-1);
        flows.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    std::unique_ptr<SQLiteSetStore>& openStore() { return rig->openSetStoreForTests(); }
    SetSession& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }

    juce::File wav (const juce::String& name, double frequency = 440.0)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, 88200, test::sine (frequency, 44100.0)));
        return f;
    }

    // A Set in the Sets folder with pads naming these paths (and assets), opened.
    juce::File openSetWith (const std::vector<std::pair<juce::String, juce::String>>& pads)
    {
        const auto file = rig->getDefaultSetsFolder().getChildFile ("Brought.tarvelo");
        SetModel m;
        m.resetToNewSet();
        // Pad i of the list lands in bank 0, slot i. An empty second string makes a pad without a
        // library asset, which can only be resolved by finding its file.
        for (int i = 0; i < (int) pads.size(); ++i)
            m.getOrCreateCart (0, i).assignSource (pads[(size_t) i].first, pads[(size_t) i].second);
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (m));
        store.close();
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        // Both conditions are needed: "no switch in progress" could also hold before the switch
        // has begun, while the previous Set or none is open.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        return file;
    }

    void startResolution (const juce::File& file)
    {
        // Texts from opening the Set, or from an earlier run in the same test, are dropped, so
        // later checks see this run alone.
        statuses.clear();
        // Has to come before the start, which takes the remembered roots. The list names one
        // folder twice and one that does not exist, so duplicates and missing roots must do no
        // harm.
        flows->rememberMediaSearchRoots (file, { folder, folder, app::appDataRoot().getChildFile ("none") });
        flows->startOpenSetMediaResolutionIfNeeded (file, session().switching.getAppliedSetSequence());
    }

    // Declared first, so JUCE is initialised before the other members are built and shut down
    // after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<test::SetSessionRig> rig;
    PackageWorker importWorker, packageWorker;
    ImportProgressBadge badge;
    std::unique_ptr<SetMediaResolutionFlows> flows;
    juce::StringArray statuses;
    int padRefreshes = 0;
    test::TempDir scratch;
    // Built from `scratch`, so it must stay declared after it.
    juce::File folder { scratch.file ("brought-from") };
};

TEST_F (SetMediaResolutionFlowsTest, AMixedResultIsImportedRelinkedSavedAndReported)
{
    auto& library = rig->getMediaLibrary();
    const auto assetId = library.importFile (wav ("already.wav", 330.0), {});
    ASSERT_TRUE (library.isCueMetaReady (assetId));
    for (const auto* name : { "one.wav", "two.wav", "three.wav" })
        wav (name);
    // Found by name in the search folder but not decodable, so these two count as failed, while
    // the lost files below count as missing.
    for (const auto* name : { "junk1.wav", "junk2.wav" })
        folder.getChildFile (name).replaceWithText ("not audio");

    // Eight pads: one is relinked through its asset id, three WAVs are imported, two junk files
    // fail and two are found nowhere. That gives 1 + 3 = 4 resolved, 2 failed, 2 missing.
    const auto file = openSetWith ({ { "/away/already.wav", assetId }, { "/away/one.wav", {} }, { "/away/two.wav", {} },
                                     { "/away/three.wav", {} }, { "/away/junk1.wav", {} }, { "/away/junk2.wav", {} },
                                     { "/away/lost1.wav", {} }, { "/away/lost2.wav", {} } });
    startResolution (file);
    EXPECT_TRUE (flows->takeMediaSearchRoots (file).isEmpty()) << "taken by the start";
    ASSERT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n"); // the relink alone is not reported yet
    EXPECT_TRUE (badge.isVisible() || importWorker.isBusy());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.contains ("Resolved 4 Set media files. 2 failed. 2 missing."); }))
        << statuses.joinIntoString ("\n");
    // Checked without pumping again: when the final text appears, the worker must already be idle
    // and the Set saved.
    EXPECT_FALSE (importWorker.isBusy());
    EXPECT_FALSE (session().saving.isDirty());

    // The saved file holds the library's copies; the usage index follows.
    SetModel saved;
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadOnly));
    ASSERT_TRUE (store.loadInto (saved));
    int inLibrary = 0;
    for (const auto& cart : saved.carts)
        if (cart->filePath.startsWith (library.getUploadsDirectory().getFullPathName()) && cart->mediaAssetId.isNotEmpty())
            ++inLibrary;
    EXPECT_EQ (inLibrary, 4);
    // The usage index may be written later than the Set itself, so it is waited for.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return session().saving.isMediaUsageWritten(); }));
    EXPECT_EQ (library.getMediaUsageRows (assetId).size(), 1u);
    // One asset from before plus three imports. The relinked file also lies in the search folder
    // and must not be imported a second time; the three new WAVs hold the same tone and still
    // become separate assets.
    EXPECT_EQ (library.getAssetCount(), 4u);
}

TEST_F (SetMediaResolutionFlowsTest, CancelAndASetNoLongerOpenCommitNothing)
{
    auto& library = rig->getMediaLibrary();
    wav ("one.wav");
    const auto file = openSetWith ({ { "/away/one.wav", {} } });

    // Cancelled through the badge's Cancel button.
    startResolution (file);
    ASSERT_TRUE (badge.getCancelButton().isVisible() || badge.footerHeight() > 0);
    // Set before any message is pumped, so the completion cannot have run ahead of the cancel.
    flows->getImportCancelFlag()->store (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.contains ("Canceled Set media resolution."); }))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (library.getAssetCount(), 0u);

    // The staging ends after the Set was closed: discarded without a word.
    startResolution (file);
    // A staged copy in the uploads folder shows that the worker got that far. This wait must not
    // deliver messages: a completion handled here would still find the Set open and commit the
    // import.
    ASSERT_TRUE (test::waitUntil ([&] { return ! library.getUploadsDirectory().findChildFiles (juce::File::findFiles, true, "original.*").isEmpty(); }));
    openStore()->close();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! importWorker.isBusy(); }));
    EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n");
    EXPECT_EQ (library.getAssetCount(), 0u);
    // Discarding also removes the staged copy, so no file is left in the uploads folder without an
    // asset.
    EXPECT_TRUE (library.getUploadsDirectory().findChildFiles (juce::File::findFiles, true, "original.*").isEmpty());
}

TEST_F (SetMediaResolutionFlowsTest, ABusyWorkerSkipsTheImportsButNotTheRelinks)
{
    auto& library = rig->getMediaLibrary();
    const auto assetId = library.importFile (wav ("already.wav"), {});
    wav ("one.wav");
    const auto file = openSetWith ({ { "/away/already.wav", assetId }, { "/away/one.wav", {} } });
    // Shared with the worker's job, which may look at it once more after
    // this body has returned (the tear-down joins the worker).
    const auto release = std::make_shared<std::atomic<bool>> (false);
    // The job occupies the package worker, not the import worker: either one being busy must hold
    // back imports. It loops until `release` is set, by the last line of this test or by the
    // second lambda.
    ASSERT_TRUE (packageWorker.start ("", {}, [release] { while (! *release) juce::Thread::sleep (1); }, {},
                                      [release] { *release = true; }, {}));

    startResolution (file);
    // Compared at once and as the whole list: the skip is reported during the start itself, as the
    // only text.
    EXPECT_EQ (statuses.joinIntoString ("\n"), "Opened Set. Media resolution skipped because another import is running.");
    EXPECT_EQ (model().findCart (0, 0)->filePath, library.findExistingMediaFile (assetId));
    EXPECT_EQ (model().findCart (0, 1)->filePath, "/away/one.wav");
    EXPECT_FALSE (session().saving.isDirty());
    *release = true;
}

TEST_F (SetMediaResolutionFlowsTest, ASetTakenOverDuringTheStagingIsNotWrittenAndStaysModified)
{
    wav ("one.wav");
    const auto file = openSetWith ({ { "/away/one.wav", {} } });
    // The completion runs on the message thread, so only after the other
    // instance has taken the lock here.
    startResolution (file);
    auto& locks = rig->getRuntime().locks;
    // Starts from this instance's own lock record and replaces the identity fields. The pid is
    // that of the running test process, so the lock does not look like one left behind by a dead
    // process.
    auto info = locks.makeOwnLockInfo (file.getFullPathName(), {}, LockMode::readWrite);
    info.instanceId = "00000000-0000-4000-8000-00000000beef";
    info.instanceNumber = 7;
    info.instanceName = "Studio B";
    info.pid = (std::int64_t) getpid();
    ASSERT_TRUE (SetLockService::writeLockFile (locks.lockFileForPath (file.getFullPathName()), info));

    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.joinIntoString ("\n").contains ("could not save Set"); }))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (statuses.contains ("Resolved Set media, but could not save Set: this instance no longer owns the Set lock"));
    // The resolved paths stay in the open model as unsaved changes, while the file, read back
    // below through a separate store, keeps its old path.
    EXPECT_TRUE (session().saving.isDirty());
    SetModel onDisk;
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadOnly));
    ASSERT_TRUE (store.loadInto (onDisk));
    EXPECT_EQ (onDisk.findCart (0, 0)->filePath, "/away/one.wav");
}

} // namespace
