// Files dropped on the DJ deck, its playlist and a saved-playlist draft,
// imported with the real media library under the test app-data root and the
// real run-order store ("media.db"), the import gate and a message loop:
// delivery in drop order, duplicates and repeats matched rather than
// staged, files with nothing to import, refused files, a Set switched while
// staging, and an append that cannot be stored.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/shell/AppPaths.h"
#include "app/deck/DeckDropImportFlows.h"
#include "deck/DeckQueueAdapter.h"

#include "../library/ImportFixtures.h"
#include "../library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace deck_drop_import_flows_test
{
// Matches the start of a line only, so a line that goes on with a changing value, such as elapsed
// milliseconds, can be checked by its fixed part.
bool anyLineStarts (const test::CapturingLogger& log, const juce::String& start)
{
    for (const auto& line : log.lines())
        if (line.startsWith (start))
            return true;
    return false;
}

// Builds the same comma-separated form as RecordingDeck's loads, queued() and queuedOnDisk(), so
// expected ids compare as plain strings with order and repeats kept.
juce::String joined (std::initializer_list<juce::String> ids)
{
    juce::StringArray list;
    for (const auto& id : ids)
        list.add (id);
    return list.joinIntoString (",");
}

// The deck view as the import sees it: what it was asked to load, and the
// rest appended through the store, as the deck sidebar does.
struct RecordingDeck final : IDeckDropTarget
{
    explicit RecordingDeck (deck::DeckQueueStore& s) : store (s) {}

    bool loadAssetsOnDeck (const juce::StringArray& ids) override
    {
        // Recorded before the refusal check, so a refused request shows up in loads as well.
        loads.add (ids.joinIntoString (","));
        if (refuse)
            return false;
        // The first id counts as loaded on the deck and the others go to the store: ids a,b,c,d
        // leave b,c,d in the run order. A single id returns true without touching the store or the
        // refresh count.
        juce::StringArray rest (ids);
        rest.remove (0);
        if (rest.isEmpty())
            return true;
        const bool appended = store.appendAssets (rest);
        refreshPlaylist();
        return appended;
    }
    void refreshPlaylist() override { ++refreshes; }

    // Held by reference, so the store must outlive the deck; TearDown resets the deck first.
    deck::DeckQueueStore& store;
    juce::StringArray loads;
    int refreshes = 0;
    bool refuse = false;
};

class DeckDropImportFlowsTest : public ::testing::Test
{
protected:
    // The steps build on each other: the library opens under a freshly emptied root, the store is
    // made from the open library, the deck refers to the store, and makeFlows() hands out pointers
    // to both.
    void SetUp() override
    {
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        ASSERT_TRUE (library().open (app::appDataRoot())) << library().getLastError();
        store = std::make_unique<deck::DeckQueueAdapter> (library());
        ASSERT_TRUE (store->readAtStartup());
        deckView = std::make_unique<RecordingDeck> (*store);
        ASSERT_TRUE (media.createDirectory());
        flows = makeFlows (store.get());
    }

    void TearDown() override
    {
        // Running work is ended while the flows, deck and store it may report to still exist. They
        // then go in the reverse of their creation order, and the app-data folder is deleted only
        // after the library that was opened in it.
        gate.cancelJoinAndDeliver();
        flows.reset();
        deckView.reset();
        store.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    // A null queueStore stands for having no run-order store. The deck is set as target on each
    // new object, so deckView must exist first. Assigning the result to flows destroys the former
    // object, which the tests do only when no import is running.
    std::unique_ptr<DeckDropImportFlows> makeFlows (deck::DeckQueueStore* queueStore)
    {
        auto made = std::make_unique<DeckDropImportFlows> (
            DeckDropImportFlows::Services { library(), gate, badge, boxes, queueStore },
            DeckDropImportFlows::Callbacks { [this] (const juce::String& text) { statuses.add (text); },
                                             [this] (const LibraryImportTally& t) { offered.add (t.failedFiles.joinIntoString ("|")); } });
        made->setTarget (deckView.get());
        return made;
    }

    MediaLibrary& library() { return rig->getMediaLibrary(); }

    // The name may hold a subfolder, as in "Set Two/b.wav", which is created on the way. Different
    // values of hz give the files different contents.
    juce::File tone (const juce::String& name, double hz = 440.0)
    {
        const auto f = media.getChildFile (name);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, 22050, test::sine (hz, 44100.0)));
        return f;
    }

    // The content is plain text whatever the extension says, cover.jpg included.
    juce::File text (const juce::String& name)
    {
        const auto f = media.getChildFile (name);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (f.replaceWithText ("not audio"));
        return f;
    }

    // Looks the asset up by the key of its source path. The result is empty when the library has
    // no asset for that path.
    juce::String idOf (const juce::File& source)
    {
        const auto asset = library().findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (source.getFullPathName()));
        return asset ? asset->id : juce::String();
    }

    // The run order as the store object reports it; queuedOnDisk() gives the same form from the
    // database file, so the two can be compared.
    juce::String queued() const
    {
        juce::StringArray ids;
        for (const auto& row : store->storedRows())
            ids.add (row.mediaAssetId);
        return ids.joinIntoString (",");
    }

    // The inner query sorts by position before the ids are joined, because group_concat alone
    // promises no order. ifnull turns the null it gives for an empty table into an empty string.
    juce::String queuedOnDisk() const
    {
        return test::sqliteAnswer (app::appDataRoot().getChildFile ("media.db"),
                                   "SELECT ifnull(group_concat(media_asset_id, ','), '') FROM "
                                   "(SELECT * FROM deck_queue ORDER BY position);");
    }

    // Counts matching folders at any depth on disk, not library entries, so copies that were
    // staged but never committed are counted too.
    int assetFolders() const
    {
        return app::appDataRoot().getChildFile ("uploads").findChildFiles (juce::File::findDirectories, true, "media_*").size();
    }

    // Drops finish through the message loop, so a test must pump it before looking at results. The
    // ASSERT leaves only this helper; after a timeout the test body goes on and its own checks
    // run.
    void settle() { ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.isBusy(); })); }

    static juce::StringArray pathsOf (std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        return paths;
    }

    // Declared first so that JUCE is initialised before the other members are built and shut down
    // after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<test::SetSessionRig> rig;
    std::unique_ptr<deck::DeckQueueAdapter> store;
    std::unique_ptr<RecordingDeck> deckView;
    ImportGate gate;
    ImportProgressBadge badge;
    // Shared with the message boxes below, so a test can set the answer and read the titles shown.
    // It must be declared before boxes, whose initialiser uses it.
    std::shared_ptr<test::RecordingMessageBoxes::Log> shown = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes = std::make_unique<test::RecordingMessageBoxes> (shown);
    std::unique_ptr<DeckDropImportFlows> flows;
    juce::StringArray statuses;
    // One entry for each callback, holding the failed files' paths joined with "|"; an empty entry
    // means that no file failed.
    juce::StringArray offered;
    test::TempDir scratch;
    // Initialised from scratch, so it has to stay declared after it.
    juce::File media { scratch.file ("media") };
};
} // namespace deck_drop_import_flows_test
using namespace deck_drop_import_flows_test;

TEST_F (DeckDropImportFlowsTest, AFolderAndLooseFilesOnTheDeckArriveInDropOrder)
{
    const auto first = tone ("first.wav", 300.0);
    const auto folder = media.getChildFile ("Set Two");
    // b.wav is written before A.wav, so the expected order A, b cannot come from the order of
    // creation.
    const auto b = tone ("Set Two/b.wav", 500.0), a = tone ("Set Two/A.wav", 400.0);
    text ("Set Two/notes.txt");
    const auto last = tone ("last.wav", 600.0);

    test::CapturingLogger log;
    flows->runDeckOsDropImport (pathsOf ({ first, folder, last }), false, {});
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Deck drop: 4 imported, 1 unsupported");
    EXPECT_TRUE (log.contains ("[deck.drop] Deck drop async imported=4 duplicate=0 unsupported=1 inaccessible=0 failed=0 "
                               "not_reached=0"));
    EXPECT_TRUE (anyLineStarts (log, "[import.perf] flow=deck-drop event=begin elapsedMs="));
    EXPECT_TRUE (anyLineStarts (log, "[import.perf] flow=deck-drop event=summary total=4 "))
        << "three dropped items, four audio files";

    // The folder's files in the scanner's order (A before b), between the loose ones.
    const juce::String ids[] = { idOf (first), idOf (a), idOf (b), idOf (last) };
    // A missing asset would give an empty id, and the comparisons below could then match on empty
    // strings.
    for (const auto& id : ids)
        ASSERT_TRUE (id.isNotEmpty());
    ASSERT_EQ (deckView->loads.size(), 1);
    EXPECT_EQ (deckView->loads[0], joined ({ ids[0], ids[1], ids[2], ids[3] }));
    // The first of the four ids went to the deck, so the run order holds the other three.
    EXPECT_EQ (queued(), joined ({ ids[1], ids[2], ids[3] }));
    EXPECT_EQ (queuedOnDisk(), queued());
    EXPECT_EQ (library().findAssetById (idOf (a))->parentFolderPath, folder.getFullPathName());
    EXPECT_EQ (flows->getLastTally().imported, 4);
    EXPECT_TRUE (offered.isEmpty() || offered.strings.getLast().isEmpty()) << "nothing was refused";
}

// Two files the library holds, a new one dropped twice and one the analysis
// refuses: only the new ones are staged (once), the repeat and the library
// matches count as duplicates and arrive with their ids in drop position.
TEST_F (DeckDropImportFlowsTest, DuplicatesAndRepeatsAreMatchedNotStagedAgain)
{
    const auto known1 = tone ("known1.wav", 300.0), known2 = tone ("known2.wav", 350.0);
    ASSERT_TRUE (library().importFile (known1, {}).isNotEmpty());
    ASSERT_TRUE (library().importFile (known2, {}).isNotEmpty());
    const auto fresh = tone ("fresh.wav", 700.0);
    const auto bad = media.getChildFile ("bad.wav");
    ASSERT_TRUE (test::brokenWav (bad));
    // Taken after the two library imports, so the difference later counts only what the drop left
    // behind.
    const int foldersBefore = assetFolders();

    test::CapturingLogger log;
    shown->answer = 1; // "OK, later" to the rejected-media question
    flows->runDeckOsDropImport (pathsOf ({ known1, fresh, bad, known2, fresh }), true, {});
    settle();
    // The five dropped items add up: fresh is imported, known1, known2 and the second fresh are
    // duplicates, and bad fails.
    EXPECT_EQ (statuses.strings.getLast(), "Deck playlist drop: 1 imported, 3 duplicate, 1 failed");
    EXPECT_TRUE (log.contains ("[deck.drop] Deck playlist drop async imported=1 duplicate=3 unsupported=0 inaccessible=0 "
                               "failed=1 not_reached=0"));
    EXPECT_EQ (assetFolders(), foldersBefore + 1) << "fresh staged once; the refused copy is gone";
    EXPECT_EQ (offered.strings.getLast(), bad.getFullPathName());

    // The refused file leaves no gap: the four remaining ids close up in drop order, with fresh in
    // there twice.
    const auto expected = joined ({ idOf (known1), idOf (fresh), idOf (known2), idOf (fresh) });
    EXPECT_EQ (queued(), expected);
    EXPECT_EQ (queuedOnDisk(), expected);
    // A playlist drop appends without asking the deck to load, so the deck sees one refresh and no
    // load.
    EXPECT_EQ (deckView->refreshes, 1);
    EXPECT_TRUE (deckView->loads.isEmpty());

    // A saved-playlist draft gets the ids, duplicates included; the run order is untouched.
    statuses.clear();
    juce::StringArray received;
    // Counted apart from received, which a second delivery would simply overwrite.
    int calls = 0;
    flows->runDeckOsDropImport (pathsOf ({ fresh, known1, fresh }), true, [&] (juce::StringArray ids)
    {
        received = ids;
        ++calls;
    });
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Saved playlist drop: 3 duplicate");
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (received.joinIntoString (","), joined ({ idOf (fresh), idOf (known1), idOf (fresh) }));
    EXPECT_EQ (queuedOnDisk(), expected);
}

TEST_F (DeckDropImportFlowsTest, DropsWithNothingToImportSaySoAndDeliverNothing)
{
    const auto notes = text ("notes.txt"), cover = text ("cover.jpg");
    const auto empty = media.getChildFile ("Empty");
    ASSERT_TRUE (empty.createDirectory());

    struct Case
    {
        juce::StringArray paths;
        bool toPlaylist;
        const char* status;
    };
    // The count in brackets appears only when unsupported files were found: two text files give
    // "(2 unsupported)", while an empty folder and an empty drop give none.
    const Case cases[] = {
        { pathsOf ({ notes, cover }), false, "Deck drop: no supported audio files (2 unsupported)." },
        { pathsOf ({ empty }), true, "Deck playlist drop: no supported audio files." },
        { {}, false, "Deck drop: no supported audio files." },
    };
    for (const auto& c : cases)
    {
        // A new logger for each case, so that a line from an earlier case cannot satisfy the
        // check.
        test::CapturingLogger log;
        flows->runDeckOsDropImport (c.paths, c.toPlaylist, {});
        settle();
        EXPECT_EQ (statuses.strings.getLast(), juce::String (c.status));
        EXPECT_TRUE (anyLineStarts (log, "[deck.drop] ")) << c.status;
    }
    EXPECT_TRUE (deckView->loads.isEmpty());
    EXPECT_EQ (deckView->refreshes, 0);
    EXPECT_EQ (queuedOnDisk(), "");
    EXPECT_EQ ((int) library().getAssetCount(), 0);
}

// The Set changes before the first commit turn: nothing is committed or
// delivered, every staged copy is removed, and the next drop runs.
TEST_F (DeckDropImportFlowsTest, ASetSwitchWhileStagingDeliversNothing)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 5; ++i)
        files.add (tone ("s" + juce::String (i) + ".wav", 300.0 + 40 * i));
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());

    // The test pumps no messages before settle(), so the second drop and the generation change
    // both meet an import that is still running.
    flows->runDeckOsDropImport (paths, false, {});
    // A second drop meanwhile is refused, its callback never called.
    int calls = 0;
    flows->runDeckOsDropImport (paths, true, [&] (juce::StringArray) { ++calls; });
    EXPECT_TRUE (shown->hasTitle ("Import Already Running"));
    gate.advanceGeneration(); // what a Set switch does
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Deck drop: import canceled - library/Set changed.");
    EXPECT_EQ ((int) library().getAssetCount(), 0);
    // Staged copies may outlast the busy gate, so their removal is waited for rather than checked
    // once.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return assetFolders() == 0; })) << assetFolders();
    EXPECT_TRUE (deckView->loads.isEmpty());
    EXPECT_EQ (calls, 0);

    // A file from the canceled drop counts as imported, not as a duplicate, which shows that the
    // cancel left no asset behind.
    flows->runDeckOsDropImport ({ paths[0] }, false, {});
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Deck drop: 1 imported");
    EXPECT_EQ (deckView->loads.joinIntoString (";"), idOf (files[0]));
}

TEST_F (DeckDropImportFlowsTest, AnAppendThatCannotBeStoredAsksToTryAgain)
{
    const auto x = tone ("x.wav", 300.0), y = tone ("y.wav", 400.0), z = tone ("z.wav", 500.0);

    // No run-order store at all.
    flows = makeFlows (nullptr);
    flows->runDeckOsDropImport (pathsOf ({ x, y }), true, {});
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Couldn't add 2 tracks to the Deck Playlist - please try again.");

    // The deck could not append the rest of three.
    flows = makeFlows (store.get());
    deckView->refuse = true;
    // Three ids with the first meant for the deck leave two to append, hence "2 tracks" in the
    // message.
    flows->runDeckOsDropImport (pathsOf ({ x, y, z }), false, {});
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Couldn't add 2 tracks to the Deck Playlist - please try again.");
    // With a single file there is no rest to append, yet the message still counts the one track
    // and uses the singular.
    flows->runDeckOsDropImport (pathsOf ({ z }), false, {});
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Couldn't add 1 track to the Deck Playlist - please try again.");
    // The refusing deck returns before it reaches the store, so no row was written.
    EXPECT_EQ (queuedOnDisk(), "");
}
