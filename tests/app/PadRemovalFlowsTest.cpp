// Emptying pads and removing media with the real Set session, Set files,
// media library and purge pool under the test's application-data folder,
// and no window: the removal question's texts, the removal in a writable and
// a read-only instance, the clearing of a reopened Set's orphaned pads in
// the switch tail, and the tombstone purge.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/pads/PadRemovalFlows.h"

#include "support/AudioFixtures.h"
#include "platform/WorkerPool.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace
{
// Asks the sqlite3 command-line program, a process of its own, so the answer is what stands in the
// file and not what the session or the model holds in memory. A failed command is recorded as a
// test failure but the test goes on. The answer comes back as trimmed text, which is why counts
// are compared with strings such as "0".
std::string sqlite (const juce::File& file, const std::string& sql)
{
    const auto result = test::runCommand ({ "sqlite3", "-batch", file.getFullPathName().toStdString(), sql });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return juce::String (result.output).trim().toStdString();
}


// Fixture that wires PadRemovalFlows to the services of a SetSessionRig and to a fake voice
// engine. Whatever the flows report to their host lands in statuses, deckRowsDropped and
// forgotten. Two message box logs keep the speakers apart: sessionBoxes holds what the session
// shows, asked holds the removal question.
class PadRemovalFlowsTest : public ::testing::Test
{
protected:
    // The data folder goes first, so that the rig and the library start without rows or files of
    // an earlier test. The flows are made after the rig because they are handed the rig's own
    // objects.
    void SetUp() override
    {
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        // The box object is handed over but its log is shared with the fixture, so entries can
        // still be read after the rig has been replaced.
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (sessionBoxes));
        rig->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
        ASSERT_TRUE (library().open (app::appDataRoot())) << library().getLastError();
        ASSERT_TRUE (rig->getDefaultSetsFolder().createDirectory());
        cache.setDeviceSampleRate (test::deviceRate);
        makeFlows();
        // The hook looks up flows when it runs, not when it is set, so it calls whichever flows
        // object the fixture holds at that moment.
        rig->onReconcileOrphanedPads = [this] { flows->reconcileOrphanedPadsOnOpen(); };
    }

    // The order matters: purge jobs work on the library and its folders, so the pool is emptied
    // while both exist. The flows go before the rig whose objects they were given, and the folder
    // is deleted once nothing has its files open.
    void TearDown() override
    {
        purgePool.removeAllJobsAndWait();
        flows.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    // Must be called again whenever the rig is replaced, since the services passed here belong to
    // the rig of the moment.
    void makeFlows()
    {
        PadRemovalFlows::Callbacks host;
        host.forgetCart = [this] (int cartId) { forgotten.push_back (cartId); };
        host.showStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        host.removeDeckRowsForAssets = [this] (const juce::StringArray& ids) { deckRowsDropped.addArray (ids); };
        flows = std::make_unique<PadRemovalFlows> (
            PadRemovalFlows::Services { rig->getSetModel(), session(), cache, library(), rig->getSetHistory(), purgePool,
                                        boxes },
            voices, std::move (host));
    }

    // These accessors ask the rig on each call, so they stay right after a test has built a new
    // rig. A reference kept from before would dangle.
    SetSession& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }
    MediaLibrary& library() { return rig->getMediaLibrary(); }

    // An asset of the library with its stored folder (a file and a nested
    // folder in it), as an import leaves it.
    juce::String addAsset (const juce::String& title)
    {
        const auto id = MediaLibrary::newAssetId();
        // The row is written by SQL, without an import. The date and the source key are fixed on
        // purpose: assetFolder relies on January 2020, and a pad on /music/<id>.wav matches the
        // asset by its source path. The middle of the month is the same month in every time zone.
        EXPECT_TRUE (library().withConnection ([&] (SQLiteDatabase& db) {
            return db.exec ("INSERT INTO media_assets (id, title, date_imported, source_path_key) VALUES ('" + id + "', '"
                            + title + "', '2020-01-15T10:00:00.000Z', '/music/" + id + ".wav');");
        }));
        // The insert went past the library's own list, so the list has to be read again before
        // assetFolder can find the asset.
        EXPECT_TRUE (library().reloadAssets());
        const auto folder = assetFolder (id);
        EXPECT_TRUE (folder.getChildFile ("nested").createDirectory());
        EXPECT_TRUE (folder.getChildFile ("original.wav").replaceWithText ("audio"));
        EXPECT_TRUE (folder.getChildFile ("nested/peaks.bin").replaceWithText ("peaks"));
        return id;
    }

    // Works before and after a removal. While the asset is listed, the library names the folder;
    // once it is gone from the list, the path is rebuilt as 2020/01/<id>, which holds only for
    // assets imported in that month, as addAsset makes them.
    juce::File assetFolder (const juce::String& id)
    {
        const auto asset = library().findAssetById (id);
        return asset ? library().assetDirectoryFor (id, juce::Time (asset->dateImported))
                     : library().getUploadsDirectory().getChildFile ("2020/01/" + id);
    }

    // A Set file in the Sets folder whose Bank 1 pads play these assets,
    // in slot order (an empty id: a pad on a plain file).
    juce::File writeSet (const juce::String& name, const juce::StringArray& assetIds)
    {
        // Goes through a model and a store of its own, so the session knows nothing of the file
        // until open() loads it. The assets { id, "", id } give Pad 0, Pad 1 and Pad 2 on the same
        // wav path, with Pad 1 naming no asset.
        const auto file = rig->getDefaultSetsFolder().getChildFile (name + ".tarvelo");
        SetModel m;
        m.resetToNewSet();
        m.displayName = name;
        for (int i = 0; i < assetIds.size(); ++i)
        {
            auto& cart = m.getOrCreateCart (0, i);
            cart.assignSource (wav.getFullPathName(), assetIds[i]);
            cart.name = "Pad " + juce::String (i);
        }
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (m));
        // Closed here so that this store no longer holds the file when the session opens it or the
        // sqlite3 program reads it.
        store.close();
        return file;
    }

    // Returns only after the switch has ended and the messages it posted have run, because the
    // clearing of orphaned pads happens in that tail. A failed ASSERT leaves this helper, not the
    // calling test.
    void open (const juce::File& file)
    {
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        EXPECT_TRUE (test::drainPostedMessages()); // the switch tail
    }

    // Saves the open Set, which records the media it uses in the library (as
    // every earlier save of it by the program would have).
    void saveOpenSet()
    {
        // Tests change the model directly, which does not mark the Set, so it is marked here to
        // give the flush something to write.
        session().saving.markDirty();
        session().saving.flushPendingAutoSave();
        ASSERT_FALSE (session().saving.isDirty());
        session().saving.reindexSetMediaUsage();
        // The usage rows are written in the background. A test that went on without waiting could
        // have the purge decide on old rows and take a used asset for an unused one.
        ASSERT_TRUE (test::waitUntil ([&] { return session().saving.isMediaUsageWritten(); }));
    }

    // Changes only the mode in the status and leaves the open Set as it is, so a test can prepare
    // and save as a writable instance and then switch.
    void makeReadOnly()
    {
        auto status = rig->getInstanceStatusModel().getStatus();
        status.mode = InstanceMode::readOnly;
        rig->getInstanceStatusModel().setStatus (status);
    }

    // Counts in the saved file, so a pad cleared in the model still counts here until the Set has
    // been saved.
    juce::String padsWithAsset (const juce::File& set, const juce::String& id)
    {
        return sqlite (set, ("SELECT count(*) FROM carts WHERE media_asset_id = '" + id + "';").toStdString());
    }

    // Waits for both halves of a purge, the folder and the tombstone row. The work is done on the
    // purge pool, so messages are pumped meanwhile; false means that the wait ran out.
    bool purgedOf (const juce::String& id)
    {
        return pumpMessagesUntil ([&] { return ! assetFolder (id).exists() && ! library().hasTombstone (id); });
    }

    // Declared first, so JUCE is up before the other members are built and is shut down after they
    // are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    // Has to stay above wav, whose initialiser asks it for a path.
    test::TempDir scratch;
    juce::File wav = scratch.file ("bed.wav");
    std::shared_ptr<test::RecordingMessageBoxes::Log> sessionBoxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    // Its answer field is the index of the button that the question is answered with: 0 is Remove,
    // 1 is Cancel.
    std::shared_ptr<test::RecordingMessageBoxes::Log> asked = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes = std::make_unique<test::RecordingMessageBoxes> (asked);
    std::unique_ptr<test::SetSessionRig> rig;
    SampleCache cache;
    test::FakeCueVoiceEngine voices;
    platform::WorkerPool purgePool { { "purge test pool", 1, false } };
    std::unique_ptr<PadRemovalFlows> flows;
    juce::StringArray statuses, deckRowsDropped;
    std::vector<int> forgotten;
};
} // namespace

//==============================================================================
TEST (AssetRemovalQuestionTest, TitleAndItemsSayWhatElseIsCleared)
{
    const juce::String footer = juce::CharPointer_UTF8 (
        "The original file on your disk is not touched \xe2\x80\x94 only the copy Tarvelo owns is removed. "
        "This cannot be undone.");
    const juce::String bullet = juce::CharPointer_UTF8 ("  \xe2\x80\xa2 ");
    struct Row
    {
        AssetRemovalFacts facts;
        juce::String title;
        juce::StringArray items;
    };
    // The facts read in order: files to remove, title of the first, pads in this Set, whether this
    // instance may write, other Sets, and whether the deck playlist holds one. So { 3, "Kick", 4,
    // false, 1, false } counts files in the title, says the 4 pads are cleared later, and names 1
    // other Set without a plural.
    const Row rows[] = {
        { { 1, "", 0, true, 0, false }, "Remove \"this file\" from the library?", {} },
        { { 1, "Kick", 1, true, 0, false }, "Remove \"Kick\" from the library?", { "1 cue pad in this Set" } },
        { { 2, "Kick", 1, true, 2, true },
          "Remove 2 files from the library?",
          { "1 cue pad in this Set", "cue pads in 2 other Sets (cleared automatically the next time each Set is opened)",
            "its DJ Playlist entry (a track playing there keeps playing to the end)" } },
        { { 3, "Kick", 4, false, 1, false },
          "Remove 3 files from the library?",
          { "4 cue pads in this Set (cleared when it is next opened writable)",
            "cue pads in 1 other Set (cleared automatically the next time each Set is opened)" } },
    };
    for (const auto& row : rows)
    {
        const auto question = describeAssetRemoval (row.facts);
        EXPECT_EQ (question.title, row.title);
        juce::String expected;
        // Without items the heading must be missing too, leaving the footer as the whole message.
        if (! row.items.isEmpty())
        {
            expected << "This also clears:\n";
            for (const auto& item : row.items)
                expected << bullet << item << "\n";
            expected << "\n";
        }
        EXPECT_EQ (question.message, expected + footer) << row.title;
    }
}

TEST (MediaReferencesTest, IndicesOfPathsInListAndWhereTheIndexLands)
{
    const juce::StringArray paths { "a", "b", "c", "d" };
    struct Row
    {
        int index;
        juce::StringArray removed;
        std::vector<std::int32_t> indices;
        int adjusted;
    };
    // With b and d removed, index 2 (c) moves to 1, because one removed path stood before it.
    // Index 3 is d itself, so it becomes -1, and an index of -1 stays so. "B" matches nothing, as
    // the comparison heeds case. Removing a, b and c brings index 3 down to 0.
    const Row rows[] = {
        { 2, { "b", "d" }, { 1, 3 }, 1 },  { 3, { "b", "d" }, { 1, 3 }, -1 }, { -1, { "b", "d" }, { 1, 3 }, -1 },
        { 0, { "b", "d" }, { 1, 3 }, 0 },  { 3, { "B" }, {}, 3 },              { 3, { "a", "b", "c" }, { 0, 1, 2 }, 0 },
        { 1, {}, {}, 1 },
    };
    for (const auto& row : rows)
    {
        const auto result = indicesOfPathsInList (paths, row.index, row.removed);
        EXPECT_EQ (result.indices, row.indices) << row.index << " " << row.removed.joinIntoString (",");
        EXPECT_EQ (result.adjustedIndex, row.adjusted) << row.index << " " << row.removed.joinIntoString (",");
    }
}

//==============================================================================
TEST_F (PadRemovalFlowsTest, ClearingAPadRecordsItOnlyWithMediaAndAlwaysMarksTheSetModified)
{
    const auto id = addAsset ("Bed");
    const auto set = writeSet ("Show", { id, "" });
    open (set);
    model().findCart (0, 1)->filePath.clear(); // a pad without a file
    const int playing = model().findCart (0, 0)->id;
    // Makes the fake engine report this pad as playing, so that clearing it has a voice to stop.
    voices.playingCarts.insert (playing);

    flows->clearSlot (0, 3, true); // an empty place
    EXPECT_TRUE (session().saving.isDirty());
    // Saving resets the modified mark. Otherwise the next check would pass on the mark left by the
    // empty place.
    saveOpenSet();
    flows->clearSlot (0, 1, true);
    EXPECT_TRUE (session().saving.isDirty());
    EXPECT_EQ (model().findCart (0, 1), nullptr);
    // Pad 1 had lost its file path above, so its removal leaves no history entry.
    EXPECT_EQ (sqlite (set, "SELECT count(*) FROM set_history_logs WHERE event_type = 'cue.removed';"), "0");

    flows->clearSlot (0, 0, true);
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    ASSERT_FALSE (voices.posted.empty());
    EXPECT_EQ (voices.posted.back().type, stopCartCommand);
    EXPECT_NE (std::find (forgotten.begin(), forgotten.end(), playing), forgotten.end());
    const auto bankId = model().banks[0].stableBankId.toStdString();
    // Read before the next save, so the entry has to reach the file on its own and not along with
    // the pads. It keeps the bank, slot, name and file name of a pad that no longer exists in the
    // model.
    EXPECT_EQ (sqlite (set, "SELECT event_message || '|' || details_json FROM set_history_logs WHERE event_type = 'cue.removed';"),
               "Pad 0|{\"bank_name\": \"" + model().banks[0].name.toStdString() + "\", \"stable_bank_id\": \"" + bankId
                   + "\", \"bank_index\": 0, \"slot_index\": 0, \"cue_name\": \"Pad 0\", \"media_filename\": \"bed.wav\"}");
    saveOpenSet();
    EXPECT_EQ (sqlite (set, "SELECT count(*) FROM carts;"), "0");

    // A pad cleared without stopping is not stopped.
    voices.posted.clear();
    model().getOrCreateCart (0, 4).assignSource (wav.getFullPathName(), {});
    flows->clearSlot (0, 4, false);
    EXPECT_TRUE (voices.posted.empty());

    // A read-only instance clears nothing.
    model().getOrCreateCart (0, 4).assignSource (wav.getFullPathName(), {});
    makeReadOnly();
    flows->clearSlot (0, 4, true);
    EXPECT_NE (model().findCart (0, 4), nullptr);
    // The refusal is shown by the session's boxes, not by the ones that ask the removal question.
    EXPECT_TRUE (sessionBoxes->hasTitle ("Action Disabled"));
}

TEST_F (PadRemovalFlowsTest, TheQuestionListsThePadsHereTheOtherSetsAndTheDeckPlaylist)
{
    const auto kick = addAsset ("Kick");
    const auto snare = addAsset ("Snare");
    // Two other Sets use them, one Set both; the deck playlist plays one.
    ASSERT_TRUE (library().replaceSetMediaUsage ("set-other-1", "Other 1", "/sets/o1.tarvelo",
                                                 { { kick, "b1", "Bank 1", 0 }, { snare, "b1", "Bank 1", 1 } }));
    // Three usage rows now name the two assets, but they come from two Sets. The question must
    // count Sets, so it says 2 and not 3.
    ASSERT_TRUE (library().replaceSetMediaUsage ("set-other-2", "Other 2", "/sets/o2.tarvelo", { { snare, "b1", "Bank 1", 4 } }));
    ASSERT_TRUE (library().withConnection ([&] (SQLiteDatabase& db) {
        return db.exec ("INSERT INTO deck_queue (position, media_asset_id) VALUES (0, '" + snare + "');");
    }));
    const auto set = writeSet ("Show", { kick });
    open (set);
    saveOpenSet(); // the open Set's own rows do not count as another Set

    asked->answer = 1; // Cancel
    flows->requestRemoveAssetsFromLibrary ({ kick, snare });
    ASSERT_EQ (asked->shown.size(), 1u);
    // Two files, the first titled Kick, 1 pad here, writable, 2 other Sets, and a deck entry
    // through Snare alone.
    const auto expected = describeAssetRemoval ({ 2, "Kick", 1, true, 2, true });
    EXPECT_EQ (asked->shown[0].title, "Remove 2 files from the library?");
    EXPECT_EQ (asked->shown[0].message, expected.message);
    EXPECT_EQ (asked->shown[0].buttons, juce::StringArray ("Remove", "Cancel"));
    EXPECT_EQ (asked->shown[0].icon, CustomConfirmDialog::warning);
    EXPECT_TRUE (library().findAssetById (kick).has_value()); // Cancel removed nothing

    // One unknown id; nothing for an empty list.
    flows->requestRemoveAssetsFromLibrary ({ "media_0000deadbeef" });
    flows->requestRemoveAssetsFromLibrary ({});
    // Two questions so far: the first one and the one for the unknown id, which has no title to
    // show. The empty list asked nothing.
    ASSERT_EQ (asked->shown.size(), 2u);
    EXPECT_EQ (asked->shown[1].title, "Remove \"this file\" from the library?");

    // A pad here that names no asset but plays the copy, its own file gone:
    // not cleared, and the question says it will have nothing to play.
    model().getOrCreateCart (0, 7).assignSource ("/music/" + kick + ".wav", {});
    asked->answer = 1;
    flows->requestRemoveAssetsFromLibrary ({ kick });
    ASSERT_EQ (asked->shown.size(), 3u);
    EXPECT_TRUE (asked->shown[2].message.contains ("\n\n1 cue pad in this Set plays this copy because its own file is "
                                                   "missing: it will have nothing to play.\n\n"))
        << asked->shown[2].message;
    // Pad 7 is told of in its own paragraph and is not added to this count, which stays at the one
    // pad in slot 0.
    EXPECT_TRUE (asked->shown[2].message.contains (juce::CharPointer_UTF8 ("  \xe2\x80\xa2 1 cue pad in this Set\n"))) << "the pad naming it";
    model().findCart (0, 7)->assignSource (wav.getFullPathName(), {});
    flows->requestRemoveAssetsFromLibrary ({ kick });
    ASSERT_EQ (asked->shown.size(), 4u);
    EXPECT_FALSE (asked->shown[3].message.contains ("plays this copy")) << "its own file is there";
    model().removeCart (0, 7);

    // Read-only: the pads here stay until the Set is next opened writable.
    makeReadOnly();
    flows->requestRemoveAssetsFromLibrary ({ kick });
    ASSERT_EQ (asked->shown.size(), 5u);
    EXPECT_EQ (asked->shown[4].title, "Remove \"Kick\" from the library?");
    EXPECT_TRUE (asked->shown[4].message.contains ("1 cue pad in this Set (cleared when it is next opened writable)\n"));
}

TEST_F (PadRemovalFlowsTest, RemovalClearsThePadsSavesTheSetAndPurgesWhatNothingUses)
{
    const auto used = addAsset ("Used");
    const auto unused = addAsset ("Unused");
    const auto set = writeSet ("Show", { used, "", used });
    open (set);
    // Records that this Set uses the asset, so the purge below can only succeed if the removal
    // also takes that record back.
    saveOpenSet();

    asked->answer = 0;
    flows->requestRemoveAssetsFromLibrary ({ used, unused });
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    EXPECT_EQ (model().findCart (0, 2), nullptr);
    EXPECT_NE (model().findCart (0, 1), nullptr);
    EXPECT_FALSE (session().saving.isDirty()); // saved at once
    EXPECT_EQ (padsWithAsset (set, used), "0");
    // One entry for each of the two cleared pads; the pad between them named no asset and was left
    // alone.
    EXPECT_EQ (sqlite (set, "SELECT count(*) FROM set_history_logs WHERE event_type = 'cue.removed';"), "2");
    EXPECT_EQ (statuses[statuses.size() - 1], "2 files removed from the library.");
    // Both ids are passed on in the order of the request, including the one that no pad used.
    EXPECT_EQ (deckRowsDropped, juce::StringArray (used, unused));
    EXPECT_FALSE (library().findAssetById (used).has_value());
    // The folder may go only once nothing uses the asset, which is why the removal saves the Set
    // at once instead of leaving it to the auto-save.
    EXPECT_TRUE (purgedOf (used));
    EXPECT_TRUE (purgedOf (unused));

    // An asset no pad uses: the pending auto-save is neither cut short nor
    // written.
    const auto loose = addAsset ("Loose");
    model().getOrCreateCart (0, 7).assignSource (wav.getFullPathName(), {});
    // Starts the auto-save delay. Since Loose is on no pad, the removal has no reason to save, and
    // both the modified mark and the running timer must outlast it.
    session().saving.markDirty();
    flows->requestRemoveAssetsFromLibrary ({ loose });
    EXPECT_EQ (statuses[statuses.size() - 1], "1 file removed from the library.");
    EXPECT_TRUE (session().saving.isDirty());
    EXPECT_TRUE (session().saving.getAutoSaveDebouncer().isTimerRunning());
    EXPECT_TRUE (purgedOf (loose));
}

TEST_F (PadRemovalFlowsTest, AReadOnlyInstanceTombstonesButClearsNoPad)
{
    const auto id = addAsset ("Held");
    const auto set = writeSet ("Show", { id });
    open (set);
    saveOpenSet();
    makeReadOnly();

    asked->answer = 0;
    flows->requestRemoveAssetsFromLibrary ({ id });
    EXPECT_NE (model().findCart (0, 0), nullptr);
    EXPECT_TRUE (library().hasTombstone (id));
    EXPECT_FALSE (library().findAssetById (id).has_value());
    EXPECT_EQ (statuses[statuses.size() - 1], "1 file removed from the library.");
    // The removal must pass over the pads quietly in this mode, without running into the refusal
    // that clearSlot shows.
    EXPECT_FALSE (sessionBoxes->hasTitle ("Action Disabled"));
    EXPECT_EQ (padsWithAsset (set, id), "1");
    // The Set still uses it: its folder stays.
    EXPECT_TRUE (test::drainPostedMessages());
    EXPECT_TRUE (assetFolder (id).isDirectory());
    // The tombstone has to outlive the session: it is what tells a later writable open that the
    // pads naming this asset are orphaned.
    EXPECT_TRUE (library().hasTombstone (id));
}

TEST_F (PadRemovalFlowsTest, ASetOpenedWritableLosesItsOrphanedPadsAndIsSavedAReadOnlyOpenKeepsThem)
{
    const auto id = addAsset ("Gone");
    const auto show = writeSet ("Show", { id, "", id });
    const auto other = writeSet ("Other", {});
    open (show);
    saveOpenSet();
    // Opening the other Set closes Show, so the removal below cannot reach Show's pads in the
    // model and they are left orphaned in its file.
    open (other);
    asked->answer = 0;
    flows->requestRemoveAssetsFromLibrary ({ id }); // while Show is closed
    ASSERT_TRUE (library().hasTombstone (id));
    EXPECT_TRUE (test::drainPostedMessages());
    EXPECT_TRUE (assetFolder (id).isDirectory()); // Show still uses it

    // Read-only: nothing is cleared and the file is not written.
    makeReadOnly();
    session().readOnly.loadSetFileNonExclusive (show, {}, InstanceMode::readOnly, {});
    // Waits for the pad as well as the file, since the checks below would mean nothing on a model
    // that is not loaded yet.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return session().switching.getOpenSetFile() == show && model().findCart (0, 0) != nullptr; }));
    EXPECT_TRUE (test::drainPostedMessages());
    // Called directly, so the check does not depend on whether a read-only open runs the hook
    // itself.
    flows->reconcileOrphanedPadsOnOpen();
    EXPECT_NE (model().findCart (0, 0), nullptr);
    EXPECT_EQ (padsWithAsset (show, id), "2");
    EXPECT_TRUE (library().hasTombstone (id));

    // Writable, in a fresh instance: the switch tail clears both pads and
    // saves, and the purge then removes the stored copy.
    purgePool.removeAllJobsAndWait();
    flows.reset();
    rig.reset();
    rig = std::make_unique<test::SetSessionRig>();
    rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (sessionBoxes));
    ASSERT_TRUE (library().open (app::appDataRoot()));
    makeFlows();
    rig->onReconcileOrphanedPads = [this] { flows->reconcileOrphanedPadsOnOpen(); };
    // Must exist before the open, because the line about reconciled pads is logged during the
    // switch tail.
    test::CapturingLogger log;
    open (show);
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    EXPECT_EQ (model().findCart (0, 2), nullptr);
    EXPECT_NE (model().findCart (0, 1), nullptr);
    EXPECT_FALSE (session().saving.isDirty());
    EXPECT_EQ (padsWithAsset (show, id), "0");
    // Of the three pads only the one without an asset is left.
    EXPECT_EQ (sqlite (show, "SELECT count(*) FROM carts;"), "1");
    EXPECT_TRUE (log.contains ("[cascade-remove] reconciled 2 orphaned pad(s) on open of Show.tarvelo"));
    EXPECT_TRUE (purgedOf (id));
    EXPECT_TRUE (log.contains ("[cascade-remove] purged bytes for " + id));
}

TEST_F (PadRemovalFlowsTest, PurgeDeletesOnlyTheLibrarysOwnAssetFoldersAndNeverFollowsALink)
{
    const auto uploads = library().getUploadsDirectory();
    const auto outside = scratch.file ("elsewhere");
    ASSERT_TRUE (outside.getChildFile ("precious.txt").create());

    // A library folder with a link to a folder outside uploads and a link to
    // a file there.
    const auto good = addAsset ("Good");
    // The link is made inside the asset folder and points outside it. A deletion that walked
    // through it would take precious.txt along.
    ASSERT_TRUE (outside.createSymbolicLink (assetFolder (good).getChildFile ("link-to-folder"), true));
    ASSERT_TRUE (outside.getChildFile ("precious.txt").createSymbolicLink (assetFolder (good).getChildFile ("nested/link-to-file"), true));
    // A managed name outside uploads; a misnamed folder inside; a folder
    // deleted by hand; an empty folder text.
    const auto stray = outside.getChildFile ("2020/01/media_0000000000aa");
    ASSERT_TRUE (stray.getChildFile ("keep.wav").create());
    // Differs from a managed name only in its capital M, so the check on folder names has to heed
    // case.
    const auto misnamed = uploads.getChildFile ("2020/01/Media_0000000000bb");
    ASSERT_TRUE (misnamed.getChildFile ("keep.wav").create());
    const auto byHand = uploads.getChildFile ("2020/01/media_0000000000cc");
    struct Row
    {
        juce::String id, dir;
        bool droppedUnpurgeable;
    };
    // The last column tells whether the tombstone is given up without deleting anything. A folder
    // that is already gone does not count as that: its purge has reached its goal and is logged as
    // done.
    const Row rows[] = {
        { good, assetFolder (good).getFullPathName(), false },
        { "media_0000000000aa", stray.getFullPathName(), true },
        { "media_0000000000bb", misnamed.getFullPathName(), true },
        { "media_0000000000cc", byHand.getFullPathName(), false },
        { "media_0000000000dd", "", true },
    };
    ASSERT_TRUE (library().removeAssetWithTombstone (good));
    for (const auto& row : rows)
        if (row.id != good)
        {
            // These ids have no asset row to remove, so their tombstones are written by SQL with
            // exactly the folder text under test.
            ASSERT_TRUE (library().withConnection ([&] (SQLiteDatabase& db) {
                return db.exec ("INSERT INTO removed_media_assets (media_asset_id, asset_dir, removed_at) VALUES ('" + row.id
                                + "', '" + row.dir + "', '2020-02-01T00:00:00.000Z');");
            }));
        }

    test::CapturingLogger log;
    flows->purgeDereferencedTombstones();
    for (const auto& row : rows)
    {
        // The tombstone goes in both cases. One that can never be purged must not stay, or each
        // later purge would meet it again.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! library().hasTombstone (row.id); })) << row.id;
        EXPECT_EQ (log.contains ("[cascade-remove] dropped un-purgeable tombstone assetId=\"" + row.id + "\" dir=\""
                                 + row.dir + "\""),
                   row.droppedUnpurgeable)
            << row.id;
        // Exactly one of the two log lines may appear for a row, so the expectation is the reverse
        // of the one above.
        EXPECT_EQ (log.contains ("[cascade-remove] purged bytes for " + row.id), ! row.droppedUnpurgeable) << row.id;
    }
    EXPECT_FALSE (assetFolder (good).exists());
    EXPECT_TRUE (outside.getChildFile ("precious.txt").existsAsFile());
    EXPECT_TRUE (stray.getChildFile ("keep.wav").existsAsFile());
    EXPECT_TRUE (misnamed.getChildFile ("keep.wav").existsAsFile());
}

TEST (FolderDeletionTest, AStopRequestEndsTheDeletionBetweenTwoEntries)
{
    test::TempDir dir;
    const auto folder = dir.file ("media_000000000001");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (folder.getChildFile ("f" + juce::String (i)).create());
    int asked = 0;
    // The stop question comes before each entry. The first two calls give 1 and 2, which are not
    // above 2, so two files go; the third call stops the work, leaving 3 of 5 and the folder
    // itself.
    EXPECT_FALSE (deleteFolderEntryByEntry (folder, [&] { return ++asked > 2; }));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3);
    // An empty function means that nobody can stop it. The second call picks up what the first one
    // left and removes the folder too, so an interrupted deletion can simply be run again.
    EXPECT_TRUE (deleteFolderEntryByEntry (folder, {}));
    EXPECT_FALSE (folder.exists());
}

