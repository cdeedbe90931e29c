// The missing-media flows over a real Set file (its history table), real
// files and folders, a real media library and a message loop: which pads
// count as missing, relinking one pad and the folder search (ambiguous
// names, subsets, a link cycle, a pad edited during the scan), the history
// details, the CSV and JSON reports read back by Python's csv module and
// jq, a folder at the report's place, the indicator's newest-refresh rule
// and the window's ties to its Set.
#include "app/library/MissingMediaFlows.h"

#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetHistoryLog.h"
#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Creates the parent folders first, so a test can name a file in a folder that doesn't exist yet.
// The default one-byte text is no valid audio; it serves where only the file's presence counts.
// The fatal assertions leave this helper alone: the calling test carries on with the failure
// recorded.
void touch (const juce::File& file, const juce::String& text = "x")
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

// Gives back what the tool printed, error output included, since JUCE captures both streams by
// default. When the tool can't start, the marker text comes back instead, so a comparison fails
// with a readable reason.
juce::String runTool (const juce::StringArray& args, const juce::String& input = {})
{
    juce::ChildProcess child;
    if (! child.start (args))
        return "<could not start>";
    juce::ignoreUnused (input);
    // Read before waiting: a child that fills its output pipe blocks until someone reads it, so
    // waiting first could hang until the timeout.
    auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return out;
}

// Real model, store, history and library around the flows, with the application's side replaced by
// callbacks that record what they were told. The tests act on the flows and then read those
// records, the model and the history table.
class MissingMediaFlowsTest : public ::testing::Test
{
protected:
    // The order matters: the store is opened and the Set saved before the history is attached,
    // because the history works on the store's own database handle.
    void SetUp() override
    {
        ASSERT_TRUE (ensureGuiSession());
        model.resetToNewSet();
        model.displayName = "Friday Show";
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        history.attach (&store.database());
        openFile = setFile;
    }

    // Takes things down in reverse: the flows go first, while all that their callbacks write to
    // still exists, then the history lets go of the database before the store closes it.
    void TearDown() override
    {
        flows.reset();
        history.detach();
        store.close();
    }

    // Gives a pad its name and path. Tests use it again on the same slot to put a pad back to its
    // start state, and they hold the returned reference while adding more pads, so it must stay
    // valid as the model grows.
    Cart& pad (int bank, int slot, const juce::String& name, const juce::String& path)
    {
        auto& cart = model.getOrCreateCart (bank, slot);
        cart.name = name;
        cart.filePath = path;
        return cart;
    }

    // Reads one column of the newest row, by id; an empty string means no row or a failed query.
    // The column becomes part of the SQL text, as names can't be bound like values, so pass a
    // plain column name.
    juce::String lastHistory (const juce::String& column)
    {
        auto q = store.database().prepare ("SELECT " + column + " FROM set_history_logs ORDER BY id DESC LIMIT 1");
        return q.isValid() && q.step() ? q.columnText (0) : juce::String();
    }

    // A failed query gives -1, so it can't pass for an empty history in checks that expect 0.
    int historyCount()
    {
        auto q = store.database().prepare ("SELECT COUNT(*) FROM set_history_logs");
        return q.isValid() && q.step() ? q.columnInt (0) : -1;
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it.
    juce::File setFile = dir.file ("show.tarvelo");
    // What the flows are told is the open Set. Tests clear or swap it to act out closing or
    // changing the Set, without touching the store.
    juce::File openFile;
    SetModel model;
    SQLiteSetStore store;
    SetHistoryLog history;
    MediaLibrary library;
    SampleCache cache;
    // Status messages and callback records, each in order of arrival. Joined with "|" they show
    // both the order and that nothing else was reported.
    juce::StringArray statuses, calls;
    int dirtyMarks = 0;
    // Each count handed to the indicator, in order, so a superseded refresh that still published
    // would show up here.
    std::vector<int> published;
    // The answer of the permission callback; false acts out a Set that may not be changed.
    bool writable = true;
    // Declared last, so it is built after the objects it is handed and destroyed before them. The
    // callbacks are given by position, so their order must follow the struct; the second and third
    // are left empty.
    std::unique_ptr<MissingMediaFlows> flows = std::make_unique<MissingMediaFlows> (
        MissingMediaServices { model, library, cache, history },
        MissingMediaCallbacks {
            [this] (const juce::String& s) { statuses.add (s); }, {}, {}, [this] { return openFile; },
            [this] (const juce::String& label)
            {
                // Recorded before answering, so refused attempts appear in the list too.
                calls.add ("allow " + label);
                return writable;
            },
            [this] { ++dirtyMarks; }, [this] (int id) { calls.add ("stop " + juce::String (id)); },
            [this] (int id) { calls.add ("unbind " + juce::String (id)); },
            [this] (const Cart& c, int bank, int slot)
            { calls.add ("notify " + juce::String (c.id) + " " + juce::String (bank) + " " + juce::String (slot)); },
            [this] (int id) { calls.add ("editor " + juce::String (id)); },
            [this] (int count) { published.push_back (count); } });
};

// The pads are created out of order on purpose: bank 1 first, then slots 5, 1, 0, 3 and 4 of bank
// 0. The list must still come back as bank 0 slot 0, bank 0 slot 5, bank 1 slot 2.
TEST_F (MissingMediaFlowsTest, OnlyPadsWithoutAnyPlayableCopyAreListedInBankAndSlotOrder)
{
    const auto present = dir.file ("media/present.wav");
    touch (present);
    // The assertion also ends the loop: if a bank were refused, the size would never reach 2.
    while (model.banks.size() < 2)
        ASSERT_GE (model.addBank(), 0);
    model.banks[1].name = "Second";
    pad (1, 2, "Late", dir.file ("gone/late.wav").getFullPathName());
    pad (0, 5, "Gone", dir.file ("gone/gone.wav").getFullPathName());
    pad (0, 1, "Here", present.getFullPathName());
    pad (0, 0, "", dir.file ("gone/first.wav").getFullPathName());
    pad (0, 3, "Empty", {});

    // A library copy of the pad's source is enough.
    const auto source = dir.file ("media/kept.wav");
    ASSERT_TRUE (writeWav (source, 44100, 1, 4410, sine (440, 44100)));
    ASSERT_TRUE (library.open (dir.file ("library")));
    // The import must come before the source is deleted, as it is what makes the library's copy.
    ASSERT_TRUE (library.importFile (source, {}).isNotEmpty());
    ASSERT_TRUE (source.deleteFile());
    pad (0, 4, "Library copy", source.getFullPathName());

    const auto entries = flows->collectMissingMediaEntries();
    // Six pads were made; "Here", "Empty" and "Library copy" drop out. The pad without a name
    // stays in, since only its path counts.
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].slotIndex, 0);
    EXPECT_EQ (entries[0].fileName, "first.wav");
    EXPECT_EQ (entries[1].cueName, "Gone");
    EXPECT_EQ (entries[1].bankIndex, 0);
    EXPECT_EQ (entries[1].stableBankId, model.banks[0].stableBankId);
    EXPECT_EQ (entries[2].cueName, "Late");
    EXPECT_EQ (entries[2].bankIndex, 1);
    EXPECT_EQ (entries[2].bankName, "Second");
    // An empty path is not present, yet the pad called "Empty" was not listed above: a pad without
    // a file has nothing to miss. The two questions differ just there.
    EXPECT_FALSE (flows->isMediaPresent ({}));
    EXPECT_TRUE (flows->isMediaPresent (source.getFullPathName()));
}

// Asks the same question in three ways, per pad, through the list and through the indicator's
// count, and expects one answer. A rule changed in only one of them fails here.
TEST_F (MissingMediaFlowsTest, TheCountAndTheWindowAgreeOnWhatIsMissing)
{
    ASSERT_TRUE (library.open (dir.file ("library")));
    // Imports a WAV made at `path`, then removes the source: only the
    // library's copy is left. Returns the asset id.
    auto importedThenGone = [&] (const juce::File& source)
    {
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can't be used in a
        // function that returns a value.
        EXPECT_TRUE (writeWav (source, 44100, 1, 4410, sine (440, 44100)));
        const auto id = library.importFile (source, {});
        EXPECT_TRUE (id.isNotEmpty());
        EXPECT_TRUE (source.deleteFile());
        return id;
    };
    const auto present = dir.file ("media/present.wav");
    touch (present);
    const auto keptId = importedThenGone (dir.file ("media/kept.wav"));
    const auto upperId = importedThenGone (dir.file ("media/upper.wav"));
    const auto lostCopyId = importedThenGone (dir.file ("media/lostcopy.wav"));
    // The asset stays known to the library while its copied file is removed, which gives the case
    // where an asset id alone must not count as present.
    const juce::File lostCopy (library.findExistingMediaFile (lostCopyId));
    ASSERT_TRUE (lostCopy.existsAsFile());
    ASSERT_TRUE (lostCopy.deleteFile());
    ASSERT_TRUE (upperId.isNotEmpty());

    struct Case
    {
        const char* what;
        juce::String path, assetId;
        bool missing;
    };
    // One pad per row, in slots 0 to 8 of bank 0. Five of the nine are missing, so the list must
    // hold five ids and the indicator must reach 5.
    const Case cases[] = {
        { "own file exists", present.getFullPathName(), {}, false },
        { "own file gone, nothing in the library", dir.file ("media/nowhere.wav").getFullPathName(), {}, true },
        { "gone, a library copy of that source remains", dir.file ("media/kept.wav").getFullPathName(), {}, false },
        // Linux names differ by case: another file, not the library's source.
        { "gone, the library source differs only in case", dir.file ("media/UPPER.wav").getFullPathName(), {}, true },
        { "gone, its asset's copy remains", dir.file ("elsewhere/x.wav").getFullPathName(), keptId, false },
        { "own file exists, asset unknown", present.getFullPathName(), "media_00000000ffff", false },
        { "gone, asset unknown", dir.file ("media/other.wav").getFullPathName(), "media_00000000ffff", true },
        { "gone, its asset's copy gone too", dir.file ("media/lostcopy.wav").getFullPathName(), lostCopyId, true },
        { "a relative path", "media/present.wav", {}, true },
    };
    std::set<int> expectedMissing;
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        auto& cart = pad (0, i, cases[i].what, cases[i].path);
        cart.mediaAssetId = cases[i].assetId;
        if (cases[i].missing)
            expectedMissing.insert (cart.id);
        EXPECT_EQ (flows->isCartMediaPresent (cart), ! cases[i].missing) << cases[i].what;
    }

    // Compared by pad id and as sets, because the order is covered by the test above.
    std::set<int> listed;
    for (const auto& entry : flows->collectMissingMediaEntries())
        listed.insert (entry.cartId);
    EXPECT_EQ (listed, expectedMissing);

    flows->refreshMissingMediaIndicator();
    // The count arrives through the message loop, so the loop has to run until it does.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return flows->getPublishedMissingCount() == (int) expectedMissing.size(); }));
}

TEST_F (MissingMediaFlowsTest, RelinkOneChangesThePadAndRecordsItsHistory)
{
    auto& bed = pad (0, 2, "Bed", dir.file ("old/bed.wav").getFullPathName());
    const auto target = dir.file ("new/bed take 2.wav");
    touch (target);
    // Taken once and used for all four attempts below, so each starts from the same listed row.
    const auto entries = flows->collectMissingMediaEntries();
    ASSERT_EQ (entries.size(), 1u);

    // Refused, gone and own path change nothing.
    writable = false;
    flows->relinkSelected (entries[0], target);
    writable = true;
    flows->relinkSelected (entries[0], dir.file ("new/none.wav"));
    // The whole list is compared, which also shows that the refused attempt gave no status
    // message.
    EXPECT_EQ (statuses.joinIntoString ("|"), "Relink target file no longer exists.");
    const juce::File own (bed.filePath);
    // The pad's own file is put back for a moment so that the attempt gets past the check for a
    // vanished target and tests only the unchanged path. It is deleted again so the pad is missing
    // for the real relink.
    touch (own);
    flows->relinkSelected (entries[0], own);
    ASSERT_TRUE (own.deleteFile());
    EXPECT_EQ (bed.filePath, dir.file ("old/bed.wav").getFullPathName());
    EXPECT_EQ (historyCount(), 0);
    EXPECT_EQ (dirtyMarks, 0);

    // The attempts above have already left permission records, which would spoil the exact
    // comparison.
    calls.clear();
    flows->relinkSelected (entries[0], target);
    EXPECT_EQ (bed.filePath, target.getFullPathName());
    // Permission comes before any change, then the pad is stopped and unbound, and the editor and
    // the notification follow. The trailing "0 2" is the pad's bank and slot.
    EXPECT_EQ (calls.joinIntoString ("|"), "allow media.relink|stop " + juce::String (bed.id) + "|unbind "
                                                + juce::String (bed.id) + "|editor " + juce::String (bed.id)
                                                + "|notify " + juce::String (bed.id) + " 0 2");
    EXPECT_EQ (dirtyMarks, 1);
    EXPECT_EQ (statuses[statuses.size() - 1], "Relinked \"Bed\" to bed take 2.wav");
    EXPECT_EQ (lastHistory ("event_type"), "media.relinked");
    EXPECT_EQ (lastHistory ("event_message"), "Bed");
    // Checked as raw text, because parsing would hide the order of the keys and the single-line
    // layout.
    const auto details = lastHistory ("details_json");
    EXPECT_FALSE (details.containsChar ('\n'));
    EXPECT_TRUE (details.startsWith ("{\"bank_name\": ")) << details;
    const char* order[] = { "bank_name", "stable_bank_id", "bank_index", "cue_name", "slot_index",
                            "old_path",  "new_path",       "relink_method" };
    // Each key must start further along than the one before: "bank_name" is found at 1, after the
    // opening brace, and 1 > -1. A key that isn't there gives -1 and fails, and the next one is
    // then measured from -1 again.
    int at = -1;
    for (auto* key : order)
    {
        const int found = details.indexOf ("\"" + juce::String (key) + "\"");
        EXPECT_GT (found, at) << key;
        at = found;
    }
    EXPECT_TRUE (details.contains ("\"relink_method\": \"manual_file\""));
    EXPECT_TRUE (flows->collectMissingMediaEntries().empty());
}

// The relinked file is registered in the library on a thread of its own;
// closing while it measures an hour-long file stops the measuring at once
// (the close does not wait for the file's end) and registers nothing.
TEST_F (MissingMediaFlowsTest, ClosingWhileARelinkedHourLongFileIsMeasuredRegistersNothing)
{
    ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
    auto& bed = pad (0, 2, "Bed", dir.file ("old/bed.wav").getFullPathName());
    const auto target = dir.file ("new/bed.wav");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // One hour is 3600 * 48000 = 172,800,000 frames, long enough for the measuring to be still
    // under way when the flows are closed.
    ASSERT_TRUE (writeLongSparseWav (target, 48000.0, 2, (juce::int64) 3600 * 48000, 48000));
    const auto entries = flows->collectMissingMediaEntries();
    ASSERT_EQ (entries.size(), 1u);
    flows->relinkSelected (entries[0], target);
    // The pad has its new path at once; only the registration goes on in the background.
    ASSERT_EQ (bed.filePath, target.getFullPathName());
    ASSERT_TRUE (flows->isRegistering());
    // Makes sure the thread has really begun on the file. Without this wait the reset could come
    // before any measuring, and the test would pass without trying the interruption.
    ASSERT_TRUE (waitUntil ([&] { return processHasFileOpen (0, target); })) << "the file is being measured";
    // Destroys the flows while the library is still alive. The checks right after it rely on no
    // registration arriving once this returns.
    flows.reset();
    EXPECT_EQ (library.getAssetCount(), 0u);
    EXPECT_FALSE (library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (target.getFullPathName())).has_value());
}

// A row listed before its pad changed: the relink leaves the newer choice
// alone, says so and records nothing.
TEST_F (MissingMediaFlowsTest, ARelinkFromAStaleRowLeavesTheReassignedPadAlone)
{
    const auto target = dir.file ("new/bed take 2.wav");
    touch (target);
    const auto other = dir.file ("media/other bed.wav");
    touch (other);
    struct Row
    {
        const char* what;
        juce::String newPath; // what the pad holds when the row is used
    };
    const Row rows[] = {
        { "another file assigned", other.getFullPathName() },
        { "another missing file assigned", dir.file ("gone/else.wav").getFullPathName() },
        { "the file cleared", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        statuses.clear();
        // Sets the old path again for each round, so every row begins with the same missing pad
        // and exactly one entry.
        auto& bed = pad (0, 2, "Bed", dir.file ("old/bed.wav").getFullPathName());
        const auto entries = flows->collectMissingMediaEntries();
        ASSERT_EQ (entries.size(), 1u);
        // Changes the pad behind the entry's back. The entry still holds the old path, and the
        // difference between the two is what marks it as stale.
        bed.filePath = row.newPath;
        // The fixture is shared by the three rounds, so the counts are compared with those just
        // before the attempt.
        const auto before = historyCount();
        const auto marks = dirtyMarks;
        flows->relinkSelected (entries[0], target);
        // In the second round the pad is still missing a file, yet it is left alone: being missing
        // is not enough, its path must be the one that was listed.
        EXPECT_EQ (bed.filePath, row.newPath);
        EXPECT_EQ (historyCount(), before);
        EXPECT_EQ (dirtyMarks, marks);
        // The file named is the one from the stale row, not the pad's present one, so the text is
        // the same in all three rounds.
        EXPECT_EQ (statuses.joinIntoString ("|"), "Not relinked: \"Bed\" no longer uses bed.wav - rescan the list.");
    }
}

// A folder search lists at most its file limit (a NAS root can hold
// millions) and says so; one cancelled by the window's close finds nothing.
TEST_F (MissingMediaFlowsTest, AFolderSearchStopsAtItsFileLimitAndWhenCancelled)
{
    const auto folder = dir.file ("big");
    // Thirty files against a limit of 10, none of them called lost.wav, so only the limit can end
    // the listing early.
    for (int i = 0; i < 30; ++i)
        touch (folder.getChildFile ("other " + juce::String (i) + ".wav"));
    auto& lost = pad (0, 0, "Lost", dir.file ("gone/lost.wav").getFullPathName());
    const auto lostPath = lost.filePath;

    flows->setFolderSearchFileLimit (10);
    bool done = false;
    flows->searchFolderRelink (folder, true, {}, [&] { done = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }));
    EXPECT_EQ (statuses[statuses.size() - 1],
               "Search Folder: no filename matches in big (10 files scanned recursively, stopped at the limit)");

    // Cancelled before its listing comes back: nothing is relinked.
    touch (folder.getChildFile ("lost.wav"));
    // Back to the normal limit: with 10 of 31 files listed, lost.wav could be left out by chance
    // and the check would prove nothing.
    flows->setFolderSearchFileLimit (MissingMediaFlows::folderSearchFileLimit);
    statuses.clear();
    done = false;
    flows->searchFolderRelink (folder, true, {}, [&] { done = true; });
    // Called before the message loop runs again, so the search's result can't have been delivered
    // yet. The completion callback must still fire, or the wait below would time out.
    flows->closeRepairWindows();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }));
    EXPECT_FALSE (flows->isSearchRunning());
    EXPECT_EQ (lost.filePath, lostPath);
    // Just the starting message: a cancelled search reports no result.
    EXPECT_EQ (statuses.joinIntoString ("|"), "Scanning big (recursive)...");
}

TEST_F (MissingMediaFlowsTest, FolderSearchMatchesUniqueNamesAndCountsTheRest)
{
    const auto folder = dir.file ("found");
    // Directly in the folder there is only top.wav, so a flat scan counts 1 file. The recursive
    // one counts 4: alpha.wav, beta.wav, BETA.wav and top.wav.
    touch (folder.getChildFile ("deep/alpha.wav"));
    touch (folder.getChildFile ("deep/one/beta.wav"));
    touch (folder.getChildFile ("deep/BETA.wav")); // differs only in case: ambiguous
    touch (folder.getChildFile ("top.wav"));
    // A link back up the tree is listed, never followed.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("deep/loop"), true));
    // The pad asks for Alpha.WAV and the disk has alpha.wav: names match without regard to case,
    // which is also why Beta has two candidates and gets neither.
    auto& alpha = pad (0, 0, "Alpha", dir.file ("lost/Alpha.WAV").getFullPathName());
    auto& beta = pad (0, 1, "Beta", dir.file ("lost/beta.wav").getFullPathName());
    auto& gamma = pad (0, 2, "Gamma", dir.file ("lost/gamma.wav").getFullPathName());
    const auto alphaPath = alpha.filePath, betaPath = beta.filePath;

    struct Case
    {
        bool recursive;
        bool alphaOnly;
        juce::String status;
    };
    const Case cases[] = {
        { false, false, "Search Folder: no filename matches in found (1 file scanned)" },
        { true, true, "Search Folder: 1 relinked (4 files scanned recursively)" },
    };
    for (const auto& c : cases)
    {
        statuses.clear();
        // Left empty it means all missing pads, not none; the first case relies on that.
        std::vector<MissingMediaEntry> subset;
        if (c.alphaOnly)
            for (const auto& e : flows->collectMissingMediaEntries())
                if (e.cartId == alpha.id)
                    subset.push_back (e);
        bool done = false;
        flows->searchFolderRelink (folder, c.recursive, subset, [&] { done = true; });
        // Read before the loop runs, so the starting message has to be set within the call itself.
        EXPECT_EQ (statuses[0], c.recursive ? "Scanning found (recursive)..." : "Scanning found...");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }));
        EXPECT_EQ (statuses[statuses.size() - 1], c.status);
    }
    EXPECT_EQ (alpha.filePath, folder.getChildFile ("deep/alpha.wav").getFullPathName());
    EXPECT_EQ (beta.filePath, betaPath);
    // One row after two searches: the one without matches wrote nothing, and a search that relinks
    // writes a single batch row.
    EXPECT_EQ (historyCount(), 1);
    EXPECT_EQ (lastHistory ("event_type"), "media.relinked_batch");
    EXPECT_EQ (lastHistory ("event_message"), "found");
    auto details = juce::JSON::parse (lastHistory ("details_json"));
    EXPECT_EQ (details["folder"].toString(), folder.getFullPathName());
    EXPECT_TRUE ((bool) details["recursive"]);
    // Counts the rows asked for, here just Alpha, while matched_count tells how many of them were
    // relinked.
    EXPECT_EQ ((int) details["subset_requested"], 1);
    EXPECT_EQ ((int) details["scanned_files"], 4);
    EXPECT_EQ ((int) details["matched_count"], 1);
    EXPECT_EQ (details["relink_method"].toString(), "search_folder_recursive");

    // Every pad: Beta ambiguous, Gamma unresolved; a pad edited during the
    // scan keeps its new file.
    touch (folder.getChildFile ("deep/gamma.wav"));
    statuses.clear();
    bool done = false;
    flows->searchFolderRelink (folder, true, {}, [&] { done = true; });
    // Runs between the start of the search and the delivery of its result, since the loop has not
    // run yet. The new gamma.wav would have matched the old path, so only the edit keeps this pad
    // from being relinked.
    gamma.filePath = dir.file ("elsewhere/gamma.wav").getFullPathName();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }));
    EXPECT_EQ (gamma.filePath, dir.file ("elsewhere/gamma.wav").getFullPathName());
    EXPECT_EQ (beta.filePath, betaPath);
    // Five files now, with gamma.wav added. Alpha is no longer missing, Beta is ambiguous and
    // Gamma was edited, so no match is left to report.
    EXPECT_EQ (statuses[statuses.size() - 1], "Search Folder: no filename matches in found (5 files scanned recursively)");
    juce::ignoreUnused (alphaPath);

    // Nothing to do, and a folder that is not there.
    statuses.clear();
    // Both calls end at once with a status, so no completion callback or message loop is needed.
    // The second names only Alpha, whose file has been found by now.
    flows->searchFolderRelink (dir.file ("nowhere"), true, {});
    flows->searchFolderRelink (folder, true, { MissingMediaEntry { 0, {}, {}, 0, alpha.id } });
    EXPECT_EQ (statuses.joinIntoString ("|"), "Selected folder is not accessible.|No missing media to search for.");
}

TEST_F (MissingMediaFlowsTest, ReportsReadBackExactlyAndReplaceAtomically)
{
    // Made by hand, with no such pads in the model: the export writes the rows it is given. The
    // texts hold commas, quotes and the leading characters -, @, = and + that a spreadsheet could
    // take for a formula.
    std::vector<MissingMediaEntry> entries {
        { 0, "Main, \"A\"", "b1", 0, 1, "Intro, \"loud\"", "/m/intro.wav", "intro.wav" },
        { 0, "Main", "b1", 1, 2, "-6 dB bed", "/m/bed.wav", "bed.wav" },
        { 1, "@team", "b2", 2, 3, "=SUM(A1)", "/m/+1.wav", "+1.wav" },
    };
    // The extension is in capitals and must still give a CSV report.
    const auto csv = dir.file ("out/report.CSV");
    ASSERT_TRUE (csv.getParentDirectory().createDirectory());
    flows->exportReport (entries, csv);
    EXPECT_EQ (statuses[statuses.size() - 1], "Missing media report saved: report.CSV");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (csv.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    EXPECT_FALSE (raw.startsWith (juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf"))));
    EXPECT_TRUE (raw.startsWith ("bank_name,cue_name,slot_index,filename,original_path,status\r\n"));
    // Once the CR LF pairs are removed no line feed may remain, so no line ends in a bare one.
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfChar ('\n'), -1);

    // Skipped where Python is not installed; the raw line checked further down still covers the
    // quoting.
    if (haveProgram ("python3"))
    {
        const auto parsed = runTool ({ "python3", "-c",
                                       "import csv,sys,json;print(json.dumps(list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))))",
                                       csv.getFullPathName() });
        const auto rows = juce::JSON::parse (parsed);
        // The header and three entries.
        ASSERT_EQ (rows.size(), 4) << parsed;
        EXPECT_EQ (rows[1][0].toString(), "Main, \"A\"");
        EXPECT_EQ (rows[1][1].toString(), "Intro, \"loud\"");
        // Cells that begin with such a character get a leading apostrophe, so a spreadsheet treats
        // them as text. The path "/m/+1.wav" begins with a slash and needs none; its file name
        // "+1.wav" does.
        EXPECT_EQ (rows[2][1].toString(), "'-6 dB bed");
        EXPECT_EQ (rows[3][0].toString(), "'@team");
        EXPECT_EQ (rows[3][1].toString(), "'=SUM(A1)");
        EXPECT_EQ (rows[3][3].toString(), "'+1.wav");
        EXPECT_EQ (rows[3][2].toString(), "2");
        EXPECT_EQ (rows[3][5].toString(), "missing");
    }
    EXPECT_TRUE (raw.contains ("\r\nMain,\"'-6 dB bed\",1,bed.wav,/m/bed.wav,missing\r\n"));

    const auto json = dir.file ("out/report.json");
    // An older report is already there, so the export has to replace it and give the same message
    // as for a new file.
    touch (json, "old report");
    flows->exportReport (entries, json);
    EXPECT_EQ (statuses[statuses.size() - 1], "Missing media report saved: report.json");
    const auto parsed = juce::JSON::parse (json.loadFileAsString());
    EXPECT_EQ (parsed["report_type"].toString(), "tarvelo.missing_media");
    EXPECT_EQ (parsed["set_name"].toString(), "Friday Show");
    EXPECT_EQ (parsed["source_file"].toString(), setFile.getFullPathName());
    EXPECT_EQ ((int) parsed["missing_count"], 3);
    if (haveProgram ("jq"))
    {
        // JSON keeps the texts as they are: "-6 dB bed" and "@team" come without the apostrophe
        // that the CSV adds.
        EXPECT_EQ (runTool ({ "jq", "-r", ".entries[1].cue_name, .entries[2].bank_name, .entries[0].status",
                              json.getFullPathName() }),
                   "-6 dB bed\n@team\nmissing\n");
        const auto exportedAt = runTool ({ "jq", "-r", ".exported_at", json.getFullPathName() }).trim();
        // Local time with milliseconds and a numeric offset from UTC; a plain "Z" at the end would
        // not match.
        EXPECT_TRUE (std::regex_match (exportedAt.toStdString(),
                                       std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2})")))
            << exportedAt;
    }
    // Nothing but the two reports is left beside them.
    EXPECT_EQ (json.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // A folder in the report's place stays.
    const auto folder = dir.file ("out/taken.json");
    // Creates taken.json as a folder with something in it, so both the folder and its content can
    // be seen to survive.
    touch (folder.getChildFile ("inside.txt"));
    flows->exportReport (entries, folder);
    EXPECT_EQ (statuses[statuses.size() - 1], "Could not replace existing report file.");
    EXPECT_TRUE (folder.getChildFile ("inside.txt").existsAsFile());
    // The two reports and the folder; inside.txt is not a direct child and isn't counted.
    EXPECT_EQ (json.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
}

TEST_F (MissingMediaFlowsTest, OnlyTheNewestIndicatorRefreshPublishes)
{
    pad (0, 0, "Gone", dir.file ("gone.wav").getFullPathName());
    pad (0, 1, "Gone too", dir.file ("gone2.wav").getFullPathName());
    flows->refreshMissingMediaIndicator();
    // Read between the two refreshes, so it belongs to the first, which the second then makes out
    // of date.
    const auto older = flows->getIndicatorGeneration();
    flows->refreshMissingMediaIndicator();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return flows->getPublishedMissingCount() == 2; }));
    // An older count arriving last is not shown.
    flows->applyIndicatorResult (older, 7);
    EXPECT_EQ (flows->getPublishedMissingCount(), 2);
    // A single publication for two refreshes: neither the first one's own result nor the late 7
    // got through.
    EXPECT_EQ (published, std::vector<int> ({ 2 }));

    // Without an open Set the count drops to 0 at once.
    openFile = juce::File();
    flows->refreshMissingMediaIndicator();
    // Checked without running the message loop, so the 0 must be set within the call.
    EXPECT_EQ (flows->getPublishedMissingCount(), 0);
}

TEST_F (MissingMediaFlowsTest, TheWindowBelongsToItsSet)
{
    openFile = juce::File();
    flows->showMissingMediaRepairView();
    EXPECT_EQ (statuses.joinIntoString ("|"), "Open a Set first to scan for missing media.");
    EXPECT_EQ (flows->openWindowCount(), 0);

    openFile = setFile;
    auto& bed = pad (0, 0, "Bed", dir.file ("gone/bed.wav").getFullPathName());
    const auto target = dir.file ("new/bed.wav");
    touch (target);
    flows->showMissingMediaRepairView();
    ASSERT_EQ (flows->openWindowCount(), 1);
    MissingMediaRepairComponent* view = nullptr;
    // The flows give out only a count of windows, so the view is looked up among the desktop's
    // dialog windows.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && view == nullptr; ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            view = dynamic_cast<MissingMediaRepairComponent*> (w->getContentComponent());
    ASSERT_NE (view, nullptr);
    // Turns null when the component is deleted, which makes the closing visible below without
    // touching a pointer that may no longer be valid.
    juce::Component::SafePointer<MissingMediaRepairComponent> shown (view);
    // The list comes from a one-shot thread.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! view->isScanning(); }));
    EXPECT_EQ (view->getTitleText(), "1 missing media file");

    // Another Set is open now (same pad ids): the old window's actions do nothing.
    openFile = dir.file ("other.tarvelo");
    const auto entry = view->getEntries()[0];
    // The view's callbacks are called directly in place of clicks. The target exists, so this
    // relink would succeed if the window's own Set were open.
    view->onRelink (entry, target);
    view->onExportReport (view->getEntries(), dir.file ("r.json"));
    EXPECT_EQ (bed.filePath, dir.file ("gone/bed.wav").getFullPathName());
    EXPECT_FALSE (dir.file ("r.json").exists());
    view->onRescan();
    EXPECT_FALSE (view->isScanning()) << "a window of another Set is not scanned";

    flows->closeRepairWindows();
    // The window is deleted by way of the message loop, so the loop has to run before the pointer
    // can turn null.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown == nullptr; }));
    EXPECT_EQ (flows->openWindowCount(), 0);
}

} // namespace
} // namespace tarvelo
