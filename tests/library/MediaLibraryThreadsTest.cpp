// The library used from several threads at once, as the program does: the
// message thread, a package worker building an import plan, a worker
// committing, and workers whose writes wait for another process's lock.
// Run under ThreadSanitizer in its own tree.
#include "LibraryTestSupport.h"
#include "library/AssetCacheAppendGuard.h"
#include "library/PendingExactLengthRollback.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The counts asserted in the tests derive from this number: 40 seeded assets, 80 once the
// committing worker has appended one for each of them, and 120 waveform rows at three per asset.
constexpr int threadTestAssets = 40;

// Ids have twelve hex digits after the prefix, so asset 10 is "media_10000000000a". The assets the
// worker appends start from 0x200000000000 instead, so the two ranges can't meet.
juce::String threadAssetId (int i)
{
    return "media_" + juce::String::toHexString (0x100000000000LL + i);
}

// Seeds the database from outside the library, then opens the library on it, so the tests begin
// with a full asset list that was read from disk rather than built by calls under test.
class MediaLibraryThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        {
            // A first library creates media.db with its tables and is closed again before the
            // sqlite3 tool writes the rows. The library under test opens last, so its list already
            // holds them.
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (root())) << maker.getLastError();
            ASSERT_TRUE (maker.close());
        }
        // One transaction around all 80 inserts: either the whole seed is there or none of it.
        juce::String sql = "BEGIN;";
        for (int i = 0; i < threadTestAssets; ++i)
        {
            const auto copy = dir.file ("copies/" + juce::String (i) + ".wav");
            copy.getParentDirectory().createDirectory();
            // One byte of text is enough here: the copy has to exist for findExistingMediaFile to
            // return it, and no test decodes these files.
            copy.replaceWithText ("x");
            sql << assetInsertSql (threadAssetId (i), "/src/" + juce::String (i) + ".wav")
                << "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES ('var_" << i
                << "', '" << threadAssetId (i) << "', 'original_copy', '" << copy.getFullPathName() << "');";
        }
        sql << "COMMIT;";
        ASSERT_TRUE (sqliteRun (db(), sql));
        ASSERT_TRUE (library.open (root())) << library.getLastError();
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // Members are destroyed in reverse order, so the library goes first, while the object for its
    // directory is still alive.
    TempDir dir;
    MediaLibrary library;
};
} // namespace

// Three threads share one library: the worker writes 40 times while the other two keep looking up
// seeded assets, which nothing here removes. A single miss therefore means that a reader saw a
// half-made list.
TEST_F (MediaLibraryThreadsTest, AWorkerCommitsWhileAPlanBuilderAndTheMessageThreadLookUp)
{
    std::atomic<bool> workerDone { false };
    // Atomic because the callback and the worker may count on another thread than the one that
    // reads the totals.
    std::atomic<int> committed { 0 }, notified { 0 };
    library.setMediaChangedCallback ([&] (const juce::String&) { ++notified; });

    std::thread worker ([&]
    {
        const juce::MemoryBlock payload (14, true), seeker (4, true);
        for (int i = 0; i < threadTestAssets; ++i)
        {
            MediaCueMarkerRow marker { 0, {}, threadAssetId (i), 1, 1.0 + i, 0, "cue", 0xff000000u };
            MediaLibrary::CueMetaRow row;
            row.mediaKey = "asset:" + threadAssetId (i);
            row.assetId = threadAssetId (i);
            row.srcFrames = 480000;
            row.srcRate = 48000.0;
            row.channels = 2;
            row.lufs = -200.0;
            {
                // A commit that appends its asset before it commits.
                PendingExactLengthRollback pending (library);
                // Both guards stand outside withConnection, so they outlive the transaction whose
                // outcome decides about them. If it fails they leave the scope undismissed, the
                // append guard before the pending one, because it was made later.
                AssetCacheAppendGuard append (library);
                MediaLibrary::Asset fresh;
                fresh.id = "media_" + juce::String::toHexString (0x200000000000LL + i);
                fresh.sourcePathKey = "/new/" + juce::String (i) + ".wav";
                library.appendCachedAsset (fresh);
                // Only the cue meta row is written here. The fresh asset goes into the cached list
                // alone, which is why the totals at the end differ between the list and the
                // tables.
                const bool ok = library.withConnection ([&] (SQLiteDatabase& db)
                {
                    SQLiteTransaction transaction (db, db.beginImmediate());
                    // The first test stops the publish when BEGIN IMMEDIATE did not succeed, since
                    // the row would otherwise be written outside a transaction.
                    if (! transaction.active || ! library.publishCueMeta (row, { seeker, payload, payload, {} }, false))
                        return false;
                    // A successful commit clears the flag, so the transaction object has nothing
                    // left to undo. A failed one leaves it set, and the callback then returns
                    // false.
                    transaction.active = ! db.commit();
                    return ! transaction.active;
                });
                if (ok)
                {
                    // The order matters: the append and the pending lengths are first made final,
                    // and only then are the pending lengths flushed.
                    append.dismiss();
                    pending.dismiss();
                    library.flushPendingExactLengths();
                }
            }
            // Counted only if the marker and the waveform set both went in, so a total of 40
            // proves 80 successful writes. They run after the guards' scope has ended, as writes
            // of their own.
            if (library.insertCueMarkerIfFree (marker)
                && library.storeWaveformSet (threadAssetId (i), "fp", 48000, 10000, payload, seeker, payload))
                ++committed;
        }
        // Set after the loop whether or not the writes succeeded, because the other two threads
        // spin until they see it.
        workerDone = true;
    });

    // The package worker's plan builder.
    std::atomic<int> planMisses { 0 };
    // The flag is read between passes, so a pass that has begun covers all 40 assets. Misses are
    // counted and checked after the join, which keeps the loop free of assertions on a second
    // thread.
    std::thread planBuilder ([&]
    {
        while (! workerDone)
            for (int i = 0; i < threadTestAssets; ++i)
                if (! library.findAssetBySourcePathKey ("/src/" + juce::String (i) + ".wav").has_value()
                    || library.findExistingMediaFile (threadAssetId (i)).isEmpty())
                    ++planMisses;
    });

    // The message thread.
    int lookupMisses = 0;
    while (! workerDone)
    {
        for (int i = 0; i < threadTestAssets; ++i)
            if (! library.findAssetById (threadAssetId (i)).has_value())
                ++lookupMisses;
        // The list grows from 40 to 80 during the run, so any size from 40 up is right and only a
        // smaller one shows a gap.
        if (library.getAssets().size() < (size_t) threadTestAssets)
            ++lookupMisses;
        // The answer is ignored. The call is there to have this read run beside the worker's
        // writes.
        library.isCueMetaReady (threadAssetId (0));
    }
    worker.join();
    planBuilder.join();

    EXPECT_EQ (committed.load(), threadTestAssets);
    EXPECT_EQ (planMisses.load(), 0);
    EXPECT_EQ (lookupMisses, 0);
    // The seeded 40 plus the 40 the worker appended. A guard that had undone its append would
    // leave fewer.
    EXPECT_EQ (library.getAssetCount(), (size_t) (2 * threadTestAssets));
    // The tables are asked through the sqlite3 tool, so these two counts show what reached the
    // file, not what the library remembers.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_cue_markers;"), juce::String (threadTestAssets));
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM media_waveforms;"), juce::String (3 * threadTestAssets));
    EXPECT_EQ (notified.load(), 0) << "unverified loudness: the waveform sets publish nothing ready";
    // The callback refers to a counter on this test's stack, while the library belongs to the
    // fixture and lives longer, so it is taken out before the counter goes.
    library.setMediaChangedCallback ({});
}

TEST_F (MediaLibraryThreadsTest, LookupsReturnWhileAWriterWaitsForAnotherProcessesLock)
{
    SqliteShell other (db(), dir.path());
    // The shell waits for the lock rather than failing at once: the
    // library's own connection may hold it for a moment just then, and a
    // failed BEGIN would leave the UPDATE to commit on its own.
    ASSERT_TRUE (other.send (".timeout 60000"));
    ASSERT_TRUE (other.send ("BEGIN IMMEDIATE;"));
    // Sets each codec to itself: a real write inside the open transaction that changes no value
    // the tests could see.
    ASSERT_TRUE (other.send ("UPDATE media_assets SET codec = codec;"));
    // Sending a command does not say that the shell has run it. Without this wait the writer could
    // start first and succeed.
    ASSERT_TRUE (waitUntil ([&] { return writeLockHeldElsewhere (db()); }));

    // The worker's commit waits out the busy time-out inside the library.
    std::atomic<bool> writerDone { false };
    // Starts as true, so the false expected later can only come from the insert itself.
    std::atomic<bool> writerResult { true };
    std::thread writer ([&]
    {
        MediaCueMarkerRow marker { 0, {}, threadAssetId (0), 1, 1.0, 0, {}, 0 };
        writerResult = library.insertCueMarkerIfFree (marker);
        writerDone = true;
    });
    // The second condition ends the wait if the writer is done before this thread ever saw the
    // connection busy.
    ASSERT_TRUE (waitUntil ([&] { return library.isConnectionBusy() || writerDone; }));

    // Lookups made entirely while the writer holds the connection.
    int answeredWhileBusy = 0;
    while (! writerDone)
    {
        const bool busyBefore = library.isConnectionBusy();
        const auto byId = library.findAssetById (threadAssetId (7));
        const auto byKey = library.findAssetBySourcePathKey ("/src/7.wav");
        // A round counts only if the connection was busy before and after both lookups and the
        // writer had not finished. A lookup that had to wait for the writer would come back with
        // writerDone set and be left out.
        if (busyBefore && library.isConnectionBusy() && ! writerDone)
        {
            ++answeredWhileBusy;
            EXPECT_TRUE (byId.has_value() && byKey.has_value());
        }
    }
    writer.join();
    // Without one such round the check inside the loop would never have run, and the test would
    // pass having shown nothing.
    EXPECT_GE (answeredWhileBusy, 1);
    EXPECT_FALSE (writerResult.load()) << "the other process kept its lock";

    other.end();
    // The same marker as the writer's: that it goes in now shows the lock was what refused it, not
    // the row.
    MediaCueMarkerRow marker { 0, {}, threadAssetId (0), 1, 1.0, 0, {}, 0 };
    EXPECT_TRUE (library.insertCueMarkerIfFree (marker));
}

// What the deck reads at every tick of the message thread (a track's
// peaks, its stored tempo, its files) answers while a worker's write waits
// for another process's lock on media.db: the workers wait without holding
// the library's connection. Each write gives up after the busy time-out,
// and goes through once the lock is free.
TEST_F (MediaLibraryThreadsTest, TheTicksReadsAnswerWhileAWorkersWriteWaitsForAnotherProcessesLock)
{
    const juce::MemoryBlock payload (140, true), seeker (40, true);
    const auto shown = threadAssetId (7);
    // Asset 7 gets its peaks and tempo before the lock is taken, so the reads have something to
    // find. The writers below use assets 1, 2 and 3 and two new files, and leave it alone.
    ASSERT_TRUE (library.storeWaveformSet (shown, "fp-7", 48000, 10000, payload, seeker, payload));
    ASSERT_TRUE (library.publishAnalysisReady (shown, "tarvelo.analysis.bpm", 2, 0, R"({"bpm":120.0})", "", ""));
    const auto relinked = dir.file ("relinked/take.wav");
    const auto refreshed = dir.file ("folder/new take.wav");
    for (const auto& f : { relinked, refreshed })
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        // These two are real audio, 24000 frames at 48000 Hz or half a second, unlike the one-byte
        // copies of the fixture, because they are registered and imported.
        ASSERT_TRUE (writeWav (f, 48000.0, 2, 24000, sine (440.0, 48000.0)));
    }

    // Wraps five different library writes as one yes-or-no call. Each is run twice, first against
    // the lock and then with the lock gone, so the closures must be repeatable.
    struct Writer
    {
        const char* name;
        std::function<bool()> write;
    };
    const std::vector<Writer> writers {
        { "waveform backfill", [&] { return library.storeWaveformSet (threadAssetId (1), "fp", 48000, 10000, payload, seeker, payload); } },
        { "Set usage rewrite", [&] { return library.replaceSetMediaUsage ("set-1", "Show", "/show.tarvelo",
                                                                          { { threadAssetId (2), "bank-1", "Bank", 3 } }); } },
        { "analysis result", [&] { return library.publishAnalysisReady (threadAssetId (3), "tarvelo.analysis.bpm", 2, 0,
                                                                        R"({"bpm":90.0})", "", ""); } },
        { "relinked file", [&] { return library.registerExistingFile (relinked, relinked.getFullPathName(),
                                                                      relinked.getParentDirectory().getFullPathName())
                                            .isNotEmpty(); } },
        { "folder refresh", [&] { return library.importFile (refreshed, refreshed.getParentDirectory().getFullPathName())
                                             .isNotEmpty(); } },
    };

    SqliteShell other (db(), dir.path());
    ASSERT_TRUE (other.send (".timeout 60000"));
    ASSERT_TRUE (other.send ("BEGIN IMMEDIATE;"));
    ASSERT_TRUE (other.send ("UPDATE media_assets SET codec = codec;"));
    ASSERT_TRUE (waitUntil ([&] { return writeLockHeldElsewhere (db()); }));

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        std::atomic<bool> writerDone { false }, written { true };
        // Both times are taken on the worker, tightly around the write, so the cost of starting
        // the thread is not part of the span.
        std::atomic<double> began { 0.0 }, ended { 0.0 };
        std::thread worker ([&]
        {
            began = now();
            written = writer.write();
            ended = now();
            writerDone = true;
        });
        // When each read made while the write ran came back.
        std::vector<double> answeredAt;
        bool allFound = true;
        while (! writerDone)
        {
            WaveformRow row;
            AnalysisRowRead tempo;
            // All three reads have to hit. The chain stops at the first failure, which makes the
            // whole round a miss.
            const bool found = library.readWaveform (shown, 0, row)
                               && library.readReadyScalarAnalysis (shown, "tarvelo.analysis.bpm", 2, tempo)
                               && ! library.getVariants (shown).empty();
            // A round that ended after the write is dropped, as it may have come back only because
            // the write had given the connection up.
            if (! writerDone)
            {
                answeredAt.push_back (now());
                allFound = allFound && found;
            }
        }
        worker.join();
        EXPECT_FALSE (written.load()) << "the other process kept its lock";
        EXPECT_TRUE (allFound);
        // The write spends most of its time waiting out the busy time-out:
        // reads come back all through it, not only before it began waiting
        // or once it gave up.
        const double from = began + 0.5 * (ended - began), to = began + 0.9 * (ended - began);
        const auto during = std::count_if (answeredAt.begin(), answeredAt.end(),
                                           [&] (double t) { return t > from && t < to; });
        EXPECT_GT (during, 0) << answeredAt.size() << " reads in " << (ended - began) << " ms, none while it waited";
    }

    other.end();
    // The second run uses the same closures with the lock gone, so a write that was refused must
    // also have left nothing behind that blocks it now.
    for (const auto& writer : writers)
        EXPECT_TRUE (writer.write()) << writer.name << ": " << library.getLastError();
}

TEST_F (MediaLibraryThreadsTest, HotCuesAndWaveformFiguresAnswerFromMemoryWhileAWriterWaits)
{
    // What a press reads (the pad's hot cue) and what re-analysis compares
    // (the waveform rows' fingerprints) are in memory from the writes on.
    MediaCueMarkerRow hotCue { 0, {}, threadAssetId (7), MediaCueMarkerRow::hotCueType, 12.5, 2, {}, 0 };
    ASSERT_TRUE (library.insertCueMarkerIfFree (hotCue));
    const juce::MemoryBlock payload (140, true), seeker (40, true);
    ASSERT_TRUE (library.storeWaveformSet (threadAssetId (7), "fp-7", 48000, 10000, payload, seeker, payload));
    // Starts as true, so the check for false proves that the call cleared it.
    bool unavailable = true;
    auto inMemory = library.getCueMarkersInMemory (threadAssetId (7), &unavailable);
    EXPECT_FALSE (unavailable);
    ASSERT_EQ (inMemory.size(), 1u);
    EXPECT_EQ (inMemory[0].uid, hotCue.uid);
    EXPECT_EQ (inMemory[0].positionSeconds, 12.5);
    WaveformRow stamp;
    ASSERT_TRUE (library.readWaveformStamp (threadAssetId (7), 2, stamp));
    EXPECT_EQ (stamp.fingerprint, "fp-7");
    EXPECT_EQ (stamp.durationMs, 10000);
    // A stamp carries the row's figures without its peaks: the payload stays empty although 140
    // bytes were stored.
    EXPECT_EQ (stamp.payload.getSize(), 0u);

    // A move and a delete through the library follow at once.
    ASSERT_TRUE (library.moveCueMarker (hotCue, 20.0));
    // Read with no reload between, so the move has to update the copy in memory as well as the
    // table.
    EXPECT_EQ (library.getCueMarkersInMemory (threadAssetId (7))[0].positionSeconds, 20.0);
    // Asset 8 never had waveforms in this test: deleting nothing still succeeds, and the stamp
    // lookup then reports that there is no row.
    ASSERT_TRUE (library.deleteWaveforms (threadAssetId (8)));
    EXPECT_FALSE (library.readWaveformStamp (threadAssetId (8), 0, stamp));

    SqliteShell other (db(), dir.path());
    ASSERT_TRUE (other.send (".timeout 60000"));
    ASSERT_TRUE (other.send ("BEGIN IMMEDIATE;"));
    ASSERT_TRUE (other.send ("UPDATE media_assets SET codec = codec;"));
    ASSERT_TRUE (waitUntil ([&] { return writeLockHeldElsewhere (db()); }));

    std::atomic<bool> writerDone { false };
    std::thread writer ([&]
    {
        MediaCueMarkerRow marker { 0, {}, threadAssetId (0), 1, 1.0, 0, {}, 0 };
        library.insertCueMarkerIfFree (marker);
        writerDone = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return library.isConnectionBusy() || writerDone; }));

    int answeredWhileBusy = 0;
    while (! writerDone)
    {
        const bool busyBefore = library.isConnectionBusy();
        // Set to true again in each round, so an answer that forgot to clear it would be noticed
        // in that round.
        bool markersUnavailable = true;
        const auto markers = library.getCueMarkersInMemory (threadAssetId (7), &markersUnavailable);
        WaveformRow row;
        const bool stamped = library.readWaveformStamp (threadAssetId (7), 0, row);
        if (busyBefore && library.isConnectionBusy() && ! writerDone)
        {
            ++answeredWhileBusy;
            EXPECT_FALSE (markersUnavailable);
            EXPECT_EQ (markers.size(), 1u);
            EXPECT_TRUE (stamped && row.fingerprint == "fp-7");
        }
    }
    writer.join();
    EXPECT_GE (answeredWhileBusy, 1);
    other.end();

    // Closed, the markers are unavailable rather than empty.
    ASSERT_TRUE (library.close());
    // The flag was last seen false, so a true value now comes from this call. The returned list is
    // left unchecked, as the flag is what tells a closed library from an asset without markers.
    library.getCueMarkersInMemory (threadAssetId (7), &unavailable);
    EXPECT_TRUE (unavailable);
}

// One thread reloads the list 50 times while the other looks up the same 40 paths without a pause.
// If a reload emptied the shared list before refilling it, some lookup would fall into the gap.
TEST_F (MediaLibraryThreadsTest, AReloadNeverShowsAnotherThreadAnEmptyList)
{
    std::atomic<bool> done { false };
    std::atomic<int> reloads { 0 };
    std::thread reloader ([&]
    {
        for (int i = 0; i < 50; ++i)
            if (library.reloadAssets())
                ++reloads;
        done = true;
    });

    int misses = 0;
    while (! done)
        for (int i = 0; i < threadTestAssets; ++i)
            if (! library.findAssetBySourcePathKey ("/src/" + juce::String (i) + ".wav").has_value())
                ++misses;
    reloader.join();

    // Each reload has to succeed, because failed ones would leave the old list in place and make
    // the lookups prove nothing.
    EXPECT_EQ (reloads.load(), 50);
    EXPECT_EQ (misses, 0);
    // Still 40 after 50 reloads: each one replaces the list rather than adding to it.
    EXPECT_EQ (library.getAssetCount(), (size_t) threadTestAssets);
}
