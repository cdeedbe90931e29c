/*
 * Exercises the background Set loader and the shadow check that compares its read with a model
 * opened synchronously. A request gets a generation number and results are polled, so the tests
 * can tell which request survives a newer one, a cancel or the loader's destruction. The fixtures
 * build on one another: the first writes a Set file, the second adds usage rows and a media
 * library, the third drains results into log lines. A gated load function holds a read at a known
 * point, which makes overlapping requests repeatable without relying on timing.
 */
#include "model/SetLoader.h"
#include "model/SetShadowCheck.h"

#include "FakeMediaLibrary.h"
#include "SetFileFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarvelo
{
namespace
{
using Kind = SetLoadKind;
using Fault = SetLoadFault;

// Upper limit for the waits. A passing test moves on as soon as its condition holds, so only a
// missing event or result costs the full 30 seconds.
constexpr int waitMs = 30000;

// Takes results until `count` have arrived or the time-out passes.
std::vector<LoadedSet> collect (SetLoader& loader, size_t count)
{
    // May return fewer than count after the time-out, so callers assert the size before indexing.
    // It may also return more, because a batch from takeResults is taken whole; a stray result in
    // the same batch then fails a check for exactly one.
    std::vector<LoadedSet> all;
    const auto until = juce::Time::getMillisecondCounterHiRes() + waitMs;
    while (all.size() < count && juce::Time::getMillisecondCounterHiRes() < until)
    {
        for (auto& r : loader.takeResults())
            all.push_back (std::move (r));
        juce::Thread::sleep (2);
    }
    return all;
}

// Requests and results carry kind and fault as plain 32-bit integers, so the tests convert the
// enumerators before comparing.
std::int32_t asInt (Kind k) { return static_cast<std::int32_t> (k); }
std::int32_t asInt (Fault f) { return static_cast<std::int32_t> (f); }

// A load function whose loads of `blockingFile` wait for `release` (paying
// no attention to cancellation unless told to), and whose other loads are
// the standard read.
struct GatedLoads
{
    // The gate must outlive the loader, because the function it hands out keeps a pointer to it
    // and runs on the loader's thread. Tests therefore declare the gate before the loader. The
    // file and honourCancellation are not synchronised and have to be set before the first
    // request.
    juce::File blockingFile;
    bool honourCancellation = false;
    juce::WaitableEvent started, release;
    std::atomic<bool> sawCancellation { false };
    std::atomic<int> blockingLoadsFinished { 0 };

    SetLoader::LoadFunction function()
    {
        return [this, standard = makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly)] (const SetLoadRequest& r,
                                                                                              const SetLoader::Cancelled& cancelled) {
            if (r.file != blockingFile)
                return standard (r, cancelled);
            // Tells the test that this load is really running, and not merely queued, before the
            // test sends its next request.
            started.signal();
            const auto until = juce::Time::getMillisecondCounterHiRes() + waitMs;
            // Waits in steps of 1 ms so that a cancellation is noticed in between. The event keeps
            // a signal until a wait consumes it, so a release sent before this loop begins is not
            // lost. The time limit ends the load if nobody releases it.
            while (! release.wait (1) && juce::Time::getMillisecondCounterHiRes() < until)
                if (honourCancellation && cancelled())
                    break;
            // Sampled after the hold ends, so it records whether the request was overtaken in the
            // meantime. The result below claims success even then, which leaves it to the loader
            // to drop it.
            sawCancellation = cancelled();
            LoadedSet done; // a complete, successful-looking result
            done.ok = true;
            done.file = r.file;
            ++blockingLoadsFinished;
            return done;
        };
    }
};

class SetLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto model = test::makeVariedModel();
        test::writeCurrentFile (setFile, *model);
    }

    // The synchronous open of the main component: read, keep the cue usage
    // rows, fill the model.
    void loadSynchronously (SetModel& model, std::vector<CueUsageRow>& capturedUsage)
    {
        SQLiteSetStore store;
        // A failed ASSERT leaves only this helper and not the calling test, which then continues
        // with an unfilled model.
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite)) << store.openFailureMessage();
        SetSnapshot snapshot;
        ASSERT_TRUE (store.readSnapshot (snapshot, "main", {}));
        // Copied out before the snapshot is moved into the model, since its contents cannot be
        // relied on after the move.
        capturedUsage = snapshot.cueUsage;
        ASSERT_TRUE (SQLiteSetStore::applySnapshotToModel (model, std::move (snapshot)));
    }

    // Has to be declared before setFile, whose initialiser uses it.
    test::TempDir dir;
    juce::File setFile = dir.file ("show.tarvelo");
};

TEST_F (SetLoaderTest, NewerRequestCancelsOlderAndItsResultIsDropped)
{
    GatedLoads gate;
    gate.blockingFile = dir.file ("first.tarvelo");
    SetLoader loader (gate.function());

    const auto first = loader.request (gate.blockingFile, nullptr, {}, 0, asInt (Kind::Open));
    ASSERT_TRUE (gate.started.wait (waitMs));
    const auto second = loader.request (setFile, nullptr, {}, 0, asInt (Kind::Open));
    EXPECT_EQ (second, first + 1);
    EXPECT_EQ (loader.currentGeneration(), second);
    // Released only once the second request is in, so the first load is certain to finish as an
    // outdated one.
    gate.release.signal();

    auto results = collect (loader, 1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].generation, second);
    EXPECT_EQ (results[0].kind, asInt (Kind::Open));
    EXPECT_EQ (results[0].file, setFile);
    EXPECT_TRUE (results[0].ok);
    EXPECT_EQ (results[0].fault, asInt (Fault::None));
    // Loads run one after another, so the held load has ended by the time the newer result is
    // here.
    EXPECT_EQ (gate.blockingLoadsFinished.load(), 1);
    EXPECT_TRUE (gate.sawCancellation) << "the older load saw itself cancelled";
    EXPECT_TRUE (loader.takeResults().empty()) << "the older, complete result was never queued";
}

TEST_F (SetLoaderTest, BurstOfRequestsLeavesOnlyTheNewestPending)
{
    GatedLoads gate;
    gate.blockingFile = dir.file ("first.tarvelo");
    SetLoader loader (gate.function());

    loader.request (gate.blockingFile, nullptr, {}, 0, asInt (Kind::Open));
    ASSERT_TRUE (gate.started.wait (waitMs));
    // The held load keeps the loader busy, so these requests stay pending and are replaced in
    // turn. Their files do not exist, so reading one would show up as an extra result with an open
    // failure.
    for (int i = 0; i < 5; ++i)
        loader.request (dir.file ("never-read-" + juce::String (i) + ".tarvelo"), nullptr, {}, 0, asInt (Kind::Open));
    // Its kind differs from that of the requests before it, so the check below also shows that the
    // kind stays with its own request.
    const auto last = loader.request (setFile, nullptr, {}, 0, asInt (Kind::ShadowCheck));
    gate.release.signal();

    auto results = collect (loader, 1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].generation, last);
    EXPECT_EQ (results[0].kind, asInt (Kind::ShadowCheck));
    // A later request is the barrier: had anything else been queued, it
    // would come before this one.
    const auto barrier = loader.request (setFile, nullptr, {}, 0, asInt (Kind::Open));
    results = collect (loader, 1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].generation, barrier);
}

TEST_F (SetLoaderTest, CancelWhileALoadRunsQueuesNothing)
{
    GatedLoads gate;
    gate.blockingFile = dir.file ("first.tarvelo");
    gate.honourCancellation = true;
    SetLoader loader (gate.function());

    const auto requested = loader.request (gate.blockingFile, nullptr, {}, 0, asInt (Kind::Open));
    ASSERT_TRUE (gate.started.wait (waitMs));
    // Cancelling takes a generation number of its own, which makes the running load outdated with
    // nothing to replace it. Release is never signalled in this test; the load ends because it
    // sees the cancellation.
    EXPECT_EQ (loader.cancel(), requested + 1);

    const auto barrier = loader.request (setFile, nullptr, {}, 0, asInt (Kind::Open));
    auto results = collect (loader, 1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].generation, barrier);
    EXPECT_TRUE (gate.sawCancellation);
    EXPECT_TRUE (loader.takeResults().empty());
    EXPECT_TRUE (loader.takeResults().empty());
}

TEST_F (SetLoaderTest, DestroyingTheLoaderDuringAReadCancelsIt)
{
    GatedLoads gate;
    gate.blockingFile = dir.file ("first.tarvelo");
    gate.honourCancellation = true;
    auto loader = std::make_unique<SetLoader> (gate.function());
    loader->request (gate.blockingFile, nullptr, {}, 0, asInt (Kind::Open));
    ASSERT_TRUE (gate.started.wait (waitMs));

    // The load ran to its own end (a thread killed by force would never
    // count itself finished).
    loader.reset();
    // Release is never signalled, so without a cancel from the destructor the load would end only
    // at its time limit and this flag would be false. Reading both values straight after the reset
    // relies on the destructor waiting for the load.
    EXPECT_TRUE (gate.sawCancellation);
    EXPECT_EQ (gate.blockingLoadsFinished.load(), 1);
}

TEST_F (SetLoaderTest, UnreadableFilesGiveTheStoresRefusal)
{
    const auto garbage = dir.file ("garbage.tarvelo");
    garbage.replaceWithText (juce::String::repeatedString ("not a database ", 400));
    const auto newer = dir.file ("newer.tarvelo");
    ASSERT_TRUE (setFile.copyFileTo (newer));
    // A copy of the good file with only its version number raised, so the refusal can have no
    // other cause.
    test::execOnFile (newer, "PRAGMA user_version = 20;");
    const auto empty = dir.file ("empty.tarvelo");
    {
        SQLiteSetStore store;
        // Opening for writing creates the file, and the end of the scope closes the store before
        // the loader reads it. No Set is saved into it.
        ASSERT_TRUE (store.open (empty, SQLiteSetStore::OpenMode::ReadWrite));
    }

    SetLoader loader (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));
    struct Case
    {
        juce::File file;
        Fault fault;
    };
    // The empty database opens without a fault but holds no Set, so its result has ok false
    // together with Fault::None. Code that uses a result must therefore test ok and not take the
    // absence of a fault for success.
    const Case cases[] = {
        { garbage, Fault::OpenFailed },
        { newer, Fault::OpenFailed },
        { dir.file ("missing.tarvelo"), Fault::OpenFailed },
        { empty, Fault::None },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto generation = loader.request (c.file, nullptr, {}, 0, asInt (Kind::Open));
        auto results = collect (loader, 1);
        ASSERT_EQ (results.size(), 1u);
        const auto& r = results[0];
        EXPECT_EQ (r.generation, generation);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.fault, asInt (c.fault));
        EXPECT_EQ (r.file, c.file);
        if (c.fault == Fault::OpenFailed)
        {
            // Opens the same file directly to obtain the expected message. The test thus leaves
            // the wording to the store and requires only that the loader passes it on unchanged.
            SQLiteSetStore direct;
            ASSERT_FALSE (direct.open (c.file, SQLiteSetStore::OpenMode::ReadOnly));
            EXPECT_EQ (r.errorMessage, direct.openFailureMessage());
            EXPECT_TRUE (r.errorMessage.isNotEmpty());
            EXPECT_TRUE (r.snapshot.banks.empty());
        }
        else
        {
            EXPECT_TRUE (r.errorMessage.isEmpty());
        }
    }
    EXPECT_EQ (setLoadFaultName (2), "ReadFailed");
    // A number outside the known faults still gets a printable name.
    EXPECT_EQ (setLoadFaultName (9), "Unknown");
}

//==============================================================================
// The shadow check as the main component drives it.
class SetShadowCheckTest : public SetLoaderTest
{
protected:
    void SetUp() override
    {
        // The base class writes the Set file, which must exist before the load below. Reading the
        // model back from it gives the usage rows and assets the ids that the file holds.
        SetLoaderTest::SetUp();
        SetModel model;
        std::vector<CueUsageRow> unused;
        loadSynchronously (model, unused);
        // Usage rows for some pads, and library assets with real files for
        // every pad that has an asset id.
        const auto now = juce::Time::getCurrentTime();
        std::vector<CueUsageRow> usage;
        // One row for each Bank, with the slot cycling through 0, 3 and 6. Bank index 4, for
        // example, gets slot 3, a count of 5 and a time 24 hours back.
        for (int i = 0; i < (int) model.banks.size(); ++i)
            usage.push_back ({ model.banks[(size_t) i].stableBankId, 3 * (i % 3), "Pad", i + 1, 0.5 + i,
                               (now - juce::RelativeTime::hours (6.0 * i)).toISO8601 (true) });
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.saveCueUsage (usage));
        // Closed explicitly, and checked, so that the rows are in the file before a loader opens
        // it.
        ASSERT_TRUE (store.close());

        for (auto& cart : model.carts)
            if (cart->mediaAssetId.isNotEmpty())
            {
                auto media = dir.file (cart->mediaAssetId + ".wav");
                media.replaceWithText ("audio");
                library.add (cart->mediaAssetId, 120000, 48000, { { "original_copy", media.getFullPathName() } });
            }
    }

    // Requests a shadow read of the model's file as the main component does.
    LoadedSet shadowRead (SetLoader& loader, const SetModel& model)
    {
        // The library is queried here on the calling thread, and the request carries only the
        // finished lookup, so the loader is not handed the library itself.
        auto snapshot = std::make_shared<MediaResolveSnapshot>();
        snapshot->assets = lookupCartMediaAssets (library, model.carts);
        const auto generation = loader.request (setFile, std::move (snapshot), visible,
                                                juce::Time::currentTimeMillis(), asInt (Kind::ShadowCheck));
        auto results = collect (loader, 1);
        EXPECT_EQ (results.size(), 1u);
        // The EXPECT above records a failure but does not return, and an ASSERT cannot be used in
        // a function that returns a value. This keeps the index below within range.
        if (results.empty())
            return {};
        EXPECT_EQ (results[0].generation, generation);
        return std::move (results[0]);
    }

    test::FakeMediaLibrary library;
    std::unordered_set<std::int32_t> visible;
};

TEST_F (SetShadowCheckTest, SetReadTwiceMatchesOnEveryComparison)
{
    SetModel model;
    std::vector<CueUsageRow> captured;
    loadSynchronously (model, captured);
    visible = { model.banks[1].id, model.banks[4].id };

    SetLoader loader (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));
    const auto loaded = shadowRead (loader, model);
    ASSERT_TRUE (loaded.ok);
    EXPECT_EQ (loaded.kind, asInt (Kind::ShadowCheck));
    EXPECT_EQ (loaded.visibleBankIds, visible);

    const auto set = diffLoadedSetAgainstModel (loaded.snapshot, model);
    EXPECT_TRUE (set.match) << set.formatSetLine (loaded.generation);
    const auto usage = diffCueUsageRows (loaded.snapshot.cueUsage, captured);
    EXPECT_TRUE (usage.match) << usage.formatCueUsageLine (loaded.generation);
    // The set-up wrote one usage row per Bank. Without this check two empty lists would also count
    // as a match.
    EXPECT_EQ (captured.size(), model.banks.size());

    ASSERT_EQ (loaded.mediaResolution.size(), model.carts.size());
    const auto media = diffMediaResolveRows (loaded.mediaResolution, buildModelMediaResolveRows (library, model));
    EXPECT_TRUE (media.match) << media.formatResolveLine (loaded.generation);
    EXPECT_EQ (media.firstCartId, -1);

    ASSERT_EQ (loaded.decodePriorities.size(), model.carts.size());
    const auto preload = compareDecodePriorityCandidates (loaded.decodePriorities, recomputeDecodePriorities (loaded, model));
    EXPECT_TRUE (preload.match) << preload.formatPreloadLine (loaded.generation);
    // Visible Banks first, the hottest played pad of them at the top.
    EXPECT_TRUE (loaded.decodePriorities.front().visible);
    // Bank indexes 1 and 4 are visible, and both have a usage row for slot 3. The first has count
    // 2 from 6 hours ago, the second count 5 from 24 hours ago, and the second ranks higher
    // although it is older.
    EXPECT_EQ (loaded.decodePriorities.front().cartId, model.findCart (4, 3)->id);
    EXPECT_FALSE (loaded.decodePriorities.back().visible);

    // Without a time the load ranks nothing, whatever Banks are visible.
    loader.request (setFile, nullptr, visible, 0, asInt (Kind::ShadowCheck));
    auto plain = collect (loader, 1);
    ASSERT_EQ (plain.size(), 1u);
    // A time of 0 turns the ranking off, and the visible ids passed in are dropped with it. The
    // null media snapshot likewise leaves the resolution empty.
    EXPECT_TRUE (plain[0].decodePriorities.empty());
    EXPECT_TRUE (plain[0].visibleBankIds.empty());
    EXPECT_EQ (plain[0].usageNowMs, 0);
    EXPECT_TRUE (plain[0].mediaResolution.empty());
}

TEST_F (SetShadowCheckTest, RowChangedBetweenReadsIsNamed)
{
    SetModel model;
    std::vector<CueUsageRow> captured;
    loadSynchronously (model, captured);
    visible = { model.banks[0].id };

    // Pad 4 (the fifth in list order, with media) and one usage row change
    // in the file after the synchronous read.
    const auto& changed = *model.carts[4];
    ASSERT_TRUE (changed.mediaAssetId.isNotEmpty());
    // Both updates go straight to the file, while the model and the captured rows keep the earlier
    // values. That difference is what the comparisons have to find.
    test::execOnFile (setFile, "UPDATE carts SET trim_start_ms = 777 WHERE id = " + juce::String (changed.id) + ";");
    // Slot 3 occurs where the Bank index leaves 1 when divided by 3, so at least indexes 1 and 4
    // are hit. The usage check below therefore asks for a mismatch without fixing the count.
    test::execOnFile (setFile, "UPDATE cue_usage SET play_count = 99 WHERE slot = 3;");

    SetLoader loader (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));
    const auto loaded = shadowRead (loader, model);
    ASSERT_TRUE (loaded.ok);

    const auto set = diffLoadedSetAgainstModel (loaded.snapshot, model);
    // Exactly one mismatch, so the changed usage rows do not count here. This comparison names the
    // pad by its list position, 4, whereas the resolve comparison further down reports its id.
    EXPECT_EQ (set.mismatches, 1);
    EXPECT_EQ (set.firstField, "cart[4].trimStartMs");

    const auto usage = diffCueUsageRows (loaded.snapshot.cueUsage, captured);
    EXPECT_FALSE (usage.match);
    // The key joins a Bank id and the slot with a bar. Any of the changed rows may come first, so
    // only the two ends of the name are checked.
    EXPECT_TRUE (usage.firstField.startsWith ("cueUsage[")) << usage.firstField;
    EXPECT_TRUE (usage.firstField.endsWith ("|3].playCount")) << usage.firstField;

    const auto media = diffMediaResolveRows (loaded.mediaResolution, buildModelMediaResolveRows (library, model));
    EXPECT_EQ (media.mismatches, 1);
    EXPECT_EQ (media.firstCartId, changed.id);
    EXPECT_EQ (media.firstField, "trimStartMs");
    EXPECT_EQ (media.formatResolveLine (loaded.generation),
               "[set-shadow] resolve gen=" + juce::String (loaded.generation) + " match=false mismatches=1 firstCartId="
                   + juce::String (changed.id) + " firstField=trimStartMs");
}

//==============================================================================
// The heartbeat's drain: lines for the current shadow read only, open
// results passed on.
class SetShadowDriverTest : public SetShadowCheckTest
{
protected:
    // Drains until `lines` lines and `opens` open results have arrived.
    void drainUntil (SetShadowCheck& check, SetLoader& loader, const SetModel& model, int lines, int opens)
    {
        // The counts are totals held in the fixture, not new arrivals, so a test that already has
        // one open result passes 1 again to wait for lines alone. A time-out is not reported here;
        // it shows in the comparison that the caller makes afterwards.
        const auto until = juce::Time::getMillisecondCounterHiRes() + waitMs;
        while ((written.size() < lines || (int) openResults.size() < opens)
               && juce::Time::getMillisecondCounterHiRes() < until)
        {
            check.drain (loader, model, &library, [this] (LoadedSet&& r) { openResults.push_back (std::move (r)); });
            juce::Thread::sleep (2);
        }
    }

    // Appends to the fixture's list without a lock, so lines have to be written on the thread that
    // drains.
    SetShadowCheck::LineSink sink() { return [this] (const juce::String& line) { written.add (line); }; }

    juce::StringArray written;
    std::vector<LoadedSet> openResults;
};

TEST_F (SetShadowDriverTest, SetReadTwiceLogsFourMatchingComparisons)
{
    SetModel model;
    std::vector<CueUsageRow> captured;
    loadSynchronously (model, captured);
    SetShadowCheck check (sink());
    SetLoader loader (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));

    const auto gen = juce::String (check.requestAfterSynchronousOpen (loader, setFile, model, captured, &library,
                                                                      { model.banks[2].id },
                                                                      juce::Time::currentTimeMillis()));
    drainUntil (check, loader, model, 4, 0);
    const juce::StringArray expected { "[set-shadow] gen=" + gen + " match=true mismatches=0",
                                       "[set-shadow] cueUsage gen=" + gen + " match=true mismatches=0",
                                       "[set-shadow] resolve gen=" + gen + " match=true mismatches=0",
                                       "[set-shadow] preload gen=" + gen + " match=true mismatches=0" };
    // Comparing the whole list fixes the order too: Set, cue usage, resolve, preload, under one
    // generation.
    EXPECT_EQ (written, expected);
    EXPECT_TRUE (openResults.empty());
}

TEST_F (SetShadowDriverTest, OnlyTheCurrentShadowReadIsLoggedAndOpenResultsArePassedOn)
{
    SetModel model;
    std::vector<CueUsageRow> captured;
    loadSynchronously (model, captured);
    GatedLoads gate;
    // Only this file is held at the gate; reads of the Set file go through the standard load.
    gate.blockingFile = dir.file ("next.tarvelo");
    SetShadowCheck check (sink());
    SetLoader loader (gate.function());

    // A shadow read made stale by an open request: no line, whichever side
    // dropped it; the open result is handed on.
    check.requestAfterSynchronousOpen (loader, setFile, model, captured, &library, {}, juce::Time::currentTimeMillis());
    const auto open = loader.request (gate.blockingFile, nullptr, {}, 0, asInt (Kind::Open));
    // Once this load has started, the shadow read is no longer running, so whatever became of it
    // is settled before the drain begins.
    ASSERT_TRUE (gate.started.wait (waitMs));
    gate.release.signal();
    drainUntil (check, loader, model, 0, 1);
    ASSERT_EQ (openResults.size(), 1u);
    EXPECT_EQ (openResults[0].generation, open);
    EXPECT_TRUE (written.isEmpty()) << written.joinIntoString ("\n");

    // A shadow read without a capture of its own: the Set line and the
    // skipped line, no resolve or preload line (it carried neither).
    const auto plain = juce::String (loader.request (setFile, nullptr, {}, 0, asInt (Kind::ShadowCheck)));
    // The earlier capture belongs to another generation, so it is not compared with this read even
    // though the file is the same. One open result is already held, so only the two lines are
    // waited for.
    drainUntil (check, loader, model, 2, 1);
    EXPECT_EQ (written, (juce::StringArray { "[set-shadow] gen=" + plain + " match=true mismatches=0",
                                             "[set-shadow] cueUsage gen=" + plain
                                                 + " skipped (no matching synchronous-load capture)" }));

    // A file that cannot be read gives only the failed-read line.
    written.clear();
    const auto garbage = dir.file ("garbage.tarvelo");
    garbage.replaceWithText (juce::String::repeatedString ("not a database ", 400));
    const auto failed = juce::String (loader.request (garbage, nullptr, {}, 0, asInt (Kind::ShadowCheck)));
    // The list was cleared above, so a single new line is enough to end the wait.
    drainUntil (check, loader, model, 1, 1);
    // The fault appears by name and not by number, and no comparison line follows because there is
    // no snapshot to compare.
    EXPECT_EQ (written, juce::StringArray ("[set-shadow] gen=" + failed + " read-failed fault=OpenFailed"));
}

} // namespace
} // namespace tarvelo
