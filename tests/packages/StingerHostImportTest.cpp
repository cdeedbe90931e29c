// The host import of a Stinger bank on a real media library in a temporary
// root: one staged file and one asset per distinct local file, the Bank and
// its cue pads, and every way staged or committed media is given back
// (cancel, a Set filled meanwhile, nothing importable, an abandoned job, a
// roll-back that spares assets the library already held).
#include "packages/StingerHostImport.h"

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "packages/PackageWorker.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvelo;

namespace stinger_host_import_test
{

// Every test gets a fresh temporary root, library and Set. The helpers build a request from real
// files, run the staging, and then look at the result from outside the library, through the
// database and the folders on disk.
class StingerHostImportTest : public ::testing::Test
{
protected:
    // A skip or a fatal failure in here keeps the test body from running, so the tests can rely on
    // an open library.
    void SetUp() override
    {
        if (! test::haveProgram ("sqlite3") || ! test::haveProgram ("find"))
            GTEST_SKIP() << "needs sqlite3 and find";
        // Keeps the uploads inside the temporary root, where uploadsTree and assetFolders look for
        // them.
        library.setUploadsDirectoryOverride (dir.file ("uploads"));
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        set.resetToNewSet();
        // Also creates the parent folder banks, into which requestFor writes the bank file.
        ASSERT_TRUE (dir.file ("banks/audio").createDirectory());
    }

    // Writes real stereo audio, since the library has to accept it. The length is given in
    // seconds: 1.5 s makes 72000 frames at 48 kHz.
    juce::File wav (const juce::String& relative, double seconds)
    {
        const auto file = dir.file (relative);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (test::writeWav (file, 48000.0, 2, (juce::int64) (seconds * 48000.0), test::sine (440.0, 48000.0)));
        return file;
    }

    // The request the flow would build for `text` read as banks/show.stg.
    BsiStingerHostImportRequest requestFor (const juce::String& text, const juce::Array<juce::File>& folders = {})
    {
        // Resolution and layout are both made from the same parsed bank, so that they speak of the
        // same buttons. A second call in one test overwrites show.stg, but a request built earlier
        // keeps its own parsed copy.
        BsiStingerHostImportRequest request;
        request.stingerFile = dir.file ("banks/show.stg");
        EXPECT_TRUE (request.stingerFile.replaceWithText (text));
        request.bankFile = loadBsiStingerBankFile (request.stingerFile);
        EXPECT_TRUE (request.bankFile.ok) << request.bankFile.error;
        request.resolution = resolveBsiStingerMedia (request.bankFile, request.stingerFile, folders, true, {});
        request.layout = layoutBsiStingerButtons (request.bankFile.buttons);
        return request;
    }

    // Staging on a thread of its own, as on the package worker.
    BsiStingerHostStageResult stageOffThread (const BsiStingerHostImportStart& start, const CancelToken& cancel)
    {
        BsiStingerHostStageResult result;
        // The lambda captures locals and parameters by reference, which holds only because the
        // thread is joined before the function returns. The join also makes the result visible to
        // this thread, so it needs no lock.
        std::thread worker ([&] { result = stageBsiStingerBankHostImportMedia (library, start, cancel, {}, {}); });
        worker.join();
        return result;
    }

    juce::String sql (const juce::String& query) const
    {
        // A separate sqlite3 process reads the database file, so it sees only what the library has
        // committed. Several rows come back separated by newlines.
        const auto r = test::runCommand ({ "sqlite3", dir.file ("Tarvelo/media.db").getFullPathName().toStdString(),
                                           query.toStdString() });
        return juce::String (r.output).trim();
    }

    // The files and asset folders below the uploads folder, as find lists
    // them (a discard leaves the year and month folders it made, empty).
    juce::String uploadsTree() const
    {
        // With sh -c the first argument after the script becomes $0, so the path never has to be
        // quoted into the script text. Sorting makes two listings comparable as plain strings.
        const auto r = test::runCommand ({ "sh", "-c", "find \"$0\" -mindepth 1 \\( -type f -o -name 'media_*' \\) | sort",
                                           dir.file ("uploads").getFullPathName().toStdString() });
        return juce::String (r.output);
    }

    int assetFolders() const
    {
        int n = 0;
        // The wildcard only narrows the search; isManagedAssetFolderName decides what counts.
        // Folders that are staged but not yet committed count too, which some tests rely on.
        for (const auto& entry : juce::RangedDirectoryIterator (dir.file ("uploads"), true, "media_*", juce::File::findDirectories))
            n += isManagedAssetFolderName (entry.getFile().getFileName()) ? 1 : 0;
        return n;
    }

    // Leaves the Set without room for an imported bank. Adding banks up to the limit is followed
    // by naming a pad in each, so that no bank is left empty, and the final check confirms that
    // the Set now refuses.
    void fillSet()
    {
        // The work is done in the condition: addBank is called until it returns a negative value.
        while (set.addBank() >= 0)
        {
        }
        for (int i = 0; i < (int) set.banks.size(); ++i)
            set.getOrCreateCart (i, 0).name = "busy";
        ASSERT_FALSE (set.canAddImportedBanks (1));
    }

    // The order of the members matters, as they are destroyed in reverse: the library goes before
    // the temporary folder that holds its database, and JUCE's message handling outlives them all.
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    MediaLibrary library;
    SetModel set;
};

// Buttons 0, 1 and 2 name horn.wav in different case and with different folders, and button 3
// names a file that doesn't exist. Buttons 36 and 576 share bed.wav, but only 576 has a place in
// the grid, so 36 must not yield a pad.
const char* const threeSpellings = "[Buttons]\n"
                                   "0file=Audio\\Horn.wav\n"
                                   "0color=255\n"
                                   "1file=AUDIO\\horn.WAV\n"
                                   "2file=C:\\Show\\horn.wav\n"
                                   "3file=C:\\Show\\gone.wav\n"
                                   "36file=bed.wav\n"
                                   "576file=bed.wav\n"
                                   "576endposition=0\n"
                                   "576loopaudio= TRUE\n";

TEST_F (StingerHostImportTest, ThreeSpellingsOfOneFileMakeOneAssetAndThreePads)
{
    // The lengths are chosen to fall on either side of the three-second rule: 1.5 s has to give
    // multi, 5 s single.
    const auto horn = wav ("banks/audio/horn.wav", 1.5);
    const auto bed = wav ("banks/bed.wav", 5.0);
    const auto request = requestFor (threeSpellings, { dir.file ("banks/audio") });
    // Five of the six buttons resolve, including the surplus 36. Only button 3 is missing.
    ASSERT_EQ (request.resolution.resolved.size(), 5u);

    PackageWorker worker;
    juce::StringArray stageTexts;
    std::vector<std::pair<int, int>> progress;
    std::optional<BsiStingerHostPreparedImport> prepared;
    bool launched = false;
    BsiStingerWorkerImportHooks hooks;
    hooks.onLaunch = [&] { launched = true; };
    hooks.onStageText = [&] (const juce::String& text) { stageTexts.add (text); };
    hooks.onProgress = [&] (int done, int total) { progress.emplace_back (done, total); };
    hooks.onPrepared = [&] (BsiStingerHostPreparedImport&& p) { prepared = std::move (p); };
    const auto launch = runBsiStingerBankHostImportWorker (worker, set, library, request, CancelToken(), hooks);
    // The launch hook must already have run when the call returns, as no message loop has been run
    // yet.
    ASSERT_TRUE (launch.started);
    EXPECT_TRUE (launched);
    // The prepared import arrives through the message loop, so the test has to run it instead of
    // just waiting.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return prepared.has_value(); }));

    EXPECT_EQ (stageTexts[0], "Copying media...");
    // The total is the number of distinct files, 2, not the number of buttons.
    EXPECT_EQ (progress, (std::vector<std::pair<int, int>> { { 1, 2 }, { 2, 2 } }));
    EXPECT_EQ (prepared->status, bsiStingerHostStatus::prepared);
    EXPECT_EQ (prepared->stagedCount, 2);
    EXPECT_EQ (prepared->fileCount, 2);
    EXPECT_EQ (prepared->committedCount, 2);
    // Button 3, whose file is gone. The surplus button 36 is not counted as missing.
    EXPECT_EQ (prepared->missingCount, 1);
    EXPECT_EQ (prepared->bankName, "show");
    EXPECT_EQ (prepared->stingerFile, request.stingerFile);
    EXPECT_EQ (prepared->createdAssetIds.size(), 2);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "2");
    EXPECT_EQ (assetFolders(), 2);

    EXPECT_EQ (prepared->bank.name, "show");
    EXPECT_EQ (prepared->bank.gridRows, 8);
    EXPECT_EQ (prepared->bank.gridCols, 9);
    // Six buttons less the missing 3 and the surplus 36 leave four pads.
    ASSERT_EQ (prepared->carts.size(), 4u);
    // Button 576 is placed in row 4, column 0, which is slot 4 * 9 + 0 = 36. That this equals the
    // number of the surplus button is a coincidence of the numbers.
    const int slots[] = { 0, 1, 2, 36 };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ (prepared->carts[i].slot, slots[i]);
    const auto hornAsset = prepared->carts[0].mediaAssetId;
    EXPECT_EQ (prepared->carts[1].mediaAssetId, hornAsset);
    EXPECT_EQ (prepared->carts[2].mediaAssetId, hornAsset);
    EXPECT_NE (prepared->carts[3].mediaAssetId, hornAsset);
    EXPECT_EQ (prepared->carts[0].colour, 0xFFFF0000u);
    EXPECT_EQ (prepared->carts[0].playback.concurrencyState, InheritState::override);
    EXPECT_EQ (prepared->carts[0].playback.concurrencyOverride, CartConcurrency::multi);
    // The bank says endposition=0, which stands for playing to the end.
    EXPECT_EQ (prepared->carts[3].trimEndMs, -1);
    EXPECT_EQ (prepared->carts[3].playback.behaviorOverride, CartBehavior::looped);
    EXPECT_EQ (prepared->carts[3].playback.concurrencyOverride, CartConcurrency::single);
    // The pad has to point at the library's copy, not at the source file.
    EXPECT_EQ (prepared->carts[0].filePath, library.findExistingMediaFile (hornAsset));
    EXPECT_TRUE (prepared->carts[0].filePath.startsWith (dir.file ("uploads").getFullPathName()));
    // The map leads from the copy in the library back to the file it was made from.
    EXPECT_EQ (prepared->sourceByMediaFile.at (prepared->carts[0].filePath), horn.getFullPathName());
    EXPECT_EQ (prepared->sourceByMediaFile.at (prepared->carts[3].filePath), bed.getFullPathName());

    // The hand-over to the Bank commit, and a refusal there.
    const auto createdIds = prepared->createdAssetIds;
    // Moves the prepared import away, which is why the ids were copied first. Below this line only
    // the hand-over may be read.
    const auto handOver = makeBsiStingerBankHandOver (std::move (*prepared));
    EXPECT_EQ (handOver.packageFile, request.stingerFile);
    EXPECT_EQ (handOver.bankName, "show");
    EXPECT_EQ (handOver.mediaTotalCount, 2);
    EXPECT_EQ (handOver.mediaCopiedCount, 2);
    EXPECT_EQ (handOver.mediaRegisteredCount, 2);
    EXPECT_EQ (handOver.mediaMissingCount, 1);
    EXPECT_EQ (handOver.mediaReusedCount + handOver.mediaInvalidCount, 0);
    EXPECT_TRUE (handOver.mediaIncluded);
    EXPECT_EQ (handOver.carts.size(), 4u);
    EXPECT_EQ (handOver.createdAssetIds, createdIds);
    // The return value counts the assets removed. Both were created by this import, so the
    // database and the asset folders must be empty again.
    EXPECT_EQ (rollBackBsiStingerBankImport (library, handOver.createdAssetIds), 2);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
    EXPECT_EQ (assetFolders(), 0);
    // Rolling back removes only the library's copies; the user's own files stay where they were.
    EXPECT_TRUE (horn.existsAsFile());
    EXPECT_TRUE (bed.existsAsFile());
}

TEST_F (StingerHostImportTest, AnAssetAlreadyHeldSurvivesARollBack)
{
    wav ("banks/audio/horn.wav", 1.0);
    const auto bed = wav ("banks/bed.wav", 1.0);
    // Imports bed.wav before the bank does, so that the bank's import of it must find the asset
    // already there.
    const auto held = library.importFile (bed, {});
    ASSERT_TRUE (held.isNotEmpty()) << library.getLastError();
    // Looked up before the roll-back, so that the check at the end tests the path the asset had
    // originally.
    const auto heldFile = library.findExistingMediaFile (held);

    const auto request = requestFor ("[Buttons]\n0file=audio\\horn.wav\n1file=bed.wav\n");
    const auto start = beginBsiStingerBankHostImport (set, request);
    ASSERT_EQ (start.status, bsiStingerHostStatus::ready);
    auto stage = stageOffThread (start, {});
    const auto prepared = prepareBsiStingerBankHostImport (set, library, request, start, stage, {});
    ASSERT_EQ (prepared.status, bsiStingerHostStatus::prepared);
    // Both files count as committed, but only the horn is listed as created. That list is what a
    // roll-back works from, so an asset that was merely reused must not appear in it.
    EXPECT_EQ (prepared.committedCount, 2);
    ASSERT_EQ (prepared.createdAssetIds.size(), 1);
    EXPECT_NE (prepared.createdAssetIds[0], held);
    ASSERT_EQ (prepared.carts.size(), 2u);
    EXPECT_EQ (prepared.carts[1].mediaAssetId, held);

    // Only the horn is removed. The held asset keeps its row, its file and its folder, and the one
    // folder left shows that staging bed.wav again left no second copy.
    EXPECT_EQ (rollBackBsiStingerBankImport (library, prepared.createdAssetIds), 1);
    EXPECT_EQ (sql ("SELECT id FROM media_assets;"), held);
    EXPECT_TRUE (juce::File (heldFile).existsAsFile());
    EXPECT_EQ (assetFolders(), 1);
}

TEST_F (StingerHostImportTest, EveryFileFailingIngestEndsWithStatusFiveAndTheLibraryAsItWas)
{
    const auto kept = wav ("elsewhere/kept.wav", 1.0);
    // Puts one asset into the library first, so that "as it was" is more than an empty library.
    ASSERT_TRUE (library.importFile (kept, {}).isNotEmpty());
    // The names and extensions look like audio but the contents do not. The files therefore
    // resolve and the import may begin; the failure comes only when they are ingested.
    ASSERT_TRUE (dir.file ("banks/audio/a.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (dir.file ("banks/b.flac").replaceWithText ("nor this"));
    // Ordered by id, so that the two snapshots can be compared as plain text.
    const auto before = sql ("SELECT id, original_source_path FROM media_assets ORDER BY id;");
    const auto foldersBefore = assetFolders();

    const auto request = requestFor ("[Buttons]\n0file=audio\\a.wav\n1file=b.flac\n");
    const auto start = beginBsiStingerBankHostImport (set, request);
    ASSERT_EQ (start.status, bsiStingerHostStatus::ready);
    auto stage = stageOffThread (start, {});
    const auto prepared = prepareBsiStingerBankHostImport (set, library, request, start, stage, {});
    // Failed files must end in this status with no ids and no pads, so that no bank is made from
    // them.
    EXPECT_EQ (prepared.status, bsiStingerHostStatus::nothingImported);
    EXPECT_TRUE (prepared.createdAssetIds.isEmpty());
    EXPECT_TRUE (prepared.carts.empty());
    EXPECT_EQ (sql ("SELECT id, original_source_path FROM media_assets ORDER BY id;"), before);
    EXPECT_EQ (assetFolders(), foldersBefore);
}

TEST_F (StingerHostImportTest, ASetFilledOrACancelBeforeTheCommitLeavesTheUploadsTreeUnchanged)
{
    wav ("banks/audio/horn.wav", 1.0);
    const auto request = requestFor ("[Buttons]\n0file=audio\\horn.wav\n");
    // All three blocks below compare with this one listing, so each has to clean up completely for
    // the next to pass.
    const auto treeBefore = uploadsTree();

    {
        const auto start = beginBsiStingerBankHostImport (set, request);
        auto stage = stageOffThread (start, {});
        ASSERT_EQ (stage.status, bsiStingerHostStatus::ready);
        EXPECT_EQ (assetFolders(), 1); // staged, not committed
        CancelToken cancel;
        // The cancel comes after staging, which ran with a token of its own. It is thus
        // prepareBsiStingerBankHostImport that has to notice it and discard the staged file.
        cancel.cancel();
        EXPECT_EQ (prepareBsiStingerBankHostImport (set, library, request, start, stage, cancel).status,
                   bsiStingerHostStatus::canceled);
        EXPECT_EQ (uploadsTree(), treeBefore);
    }
    {
        CancelToken cancel;
        // Here the token is cancelled before staging begins, so nothing may be staged and there is
        // nothing to hand on to the prepare step.
        cancel.cancel();
        const auto start = beginBsiStingerBankHostImport (set, request);
        const auto stage = stageOffThread (start, cancel);
        EXPECT_EQ (stage.status, bsiStingerHostStatus::canceled);
        EXPECT_TRUE (stage.stagedImports.empty());
        EXPECT_EQ (uploadsTree(), treeBefore);
    }
    {
        const auto start = beginBsiStingerBankHostImport (set, request);
        auto stage = stageOffThread (start, {});
        // The Set fills up after the start was accepted, so the room has to be checked again
        // before the commit. This block must come last, because the Set stays full.
        fillSet();
        EXPECT_EQ (prepareBsiStingerBankHostImport (set, library, request, start, stage, {}).status,
                   bsiStingerHostStatus::noRoomForBank);
        EXPECT_EQ (uploadsTree(), treeBefore);
        EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
        // With the Set already full, the import is refused at the start, before anything is
        // staged.
        EXPECT_EQ (beginBsiStingerBankHostImport (set, request).status, bsiStingerHostStatus::noRoomForBank);
    }
}

TEST_F (StingerHostImportTest, ARunThatCannotStartCallsNoHook)
{
    wav ("banks/audio/horn.wav", 1.0);
    PackageWorker worker;
    int hookCalls = 0;
    BsiStingerWorkerImportHooks hooks;
    hooks.onLaunch = [&] { ++hookCalls; };
    hooks.onPrepared = [&] (BsiStingerHostPreparedImport&&) { ++hookCalls; };

    // Nothing placed resolves: only surplus and missing buttons.
    const auto nothing = requestFor ("[Buttons]\n40file=audio\\horn.wav\n1file=gone.wav\n");
    auto launch = runBsiStingerBankHostImportWorker (worker, set, library, nothing, {}, hooks);
    EXPECT_FALSE (launch.started);
    EXPECT_FALSE (launch.busy);
    EXPECT_EQ (launch.status, bsiStingerHostStatus::noMedia);

    // The worker runs another job.
    std::atomic<bool> release { false };
    ASSERT_TRUE (worker.start ("Other", {}, [&] { while (! release) juce::Thread::sleep (1); }, {}, {}, {}));
    const auto request = requestFor ("[Buttons]\n0file=audio\\horn.wav\n");
    launch = runBsiStingerBankHostImportWorker (worker, set, library, request, {}, hooks);
    EXPECT_FALSE (launch.started);
    // A busy worker is reported by its own flag, apart from the status.
    EXPECT_TRUE (launch.busy);
    release = true;
    // The worker has to be idle again before the next launch, or that would be refused as busy and
    // not for want of room.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! worker.isBusy(); }));

    fillSet();
    launch = runBsiStingerBankHostImportWorker (worker, set, library, request, {}, hooks);
    EXPECT_FALSE (launch.started);
    EXPECT_EQ (launch.status, bsiStingerHostStatus::noRoomForBank);
    // One counter for all three refusals, so a single launch or prepared call in any of them fails
    // the test.
    EXPECT_EQ (hookCalls, 0);
}

TEST_F (StingerHostImportTest, AnAbandonedJobDiscardsWhatItStaged)
{
    wav ("banks/audio/horn.wav", 1.0);
    wav ("banks/bed.wav", 1.0);
    const auto treeBefore = uploadsTree();
    const auto request = requestFor ("[Buttons]\n0file=audio\\horn.wav\n1file=bed.wav\n");

    PackageWorker worker;
    // Atomic, since the progress hook may run on the worker's thread while this thread polls the
    // value.
    std::atomic<int> staged { 0 };
    bool preparedCalled = false;
    BsiStingerWorkerImportHooks hooks;
    hooks.onProgress = [&] (int done, int) { staged = done; };
    hooks.onPrepared = [&] (BsiStingerHostPreparedImport&&) { preparedCalled = true; };
    // No cancel hook: the job does not hear the cancel and keeps what it staged.
    ASSERT_TRUE (runBsiStingerBankHostImportWorker (worker, set, library, request, {}, hooks).started);
    // Waits until both files are staged, so that the abandoned job really has something to
    // discard.
    ASSERT_TRUE (test::waitUntil ([&] { return staged == 2; }));
    EXPECT_TRUE (worker.cancelAndJoin (-1));
    // Gives a message that might still be queued the time to arrive. Without running the loop,
    // preparedCalled would be false whether or not the import was dropped.
    test::runMessageLoopFor (100);
    EXPECT_FALSE (preparedCalled);
    // Nothing calls the prepare step for an abandoned job, so the staged files have to be removed
    // without it.
    EXPECT_EQ (uploadsTree(), treeBefore);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
}

TEST_F (StingerHostImportTest, ATargetThatChangedDuringStagingDiscardsItBeforeAnyCommit)
{
    wav ("banks/audio/horn.wav", 1.0);
    const auto treeBefore = uploadsTree();
    const auto request = requestFor ("[Buttons]\n0file=audio\\horn.wav\n");
    PackageWorker worker;
    std::optional<BsiStingerHostPreparedImport> prepared;
    BsiStingerWorkerImportHooks hooks;
    // Says that the target changed only if exactly one asset folder exists at that moment. If the
    // staging were discarded before the question, the answer would be false and the status below
    // would differ.
    hooks.targetChangedBeforeCommit = [&] { return assetFolders() == 1; }; // asked with the staging still there
    hooks.onPrepared = [&] (BsiStingerHostPreparedImport&& p) { prepared = std::move (p); };
    ASSERT_TRUE (runBsiStingerBankHostImportWorker (worker, set, library, request, {}, hooks).started);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return prepared.has_value(); }));
    EXPECT_EQ (prepared->status, bsiStingerHostStatus::targetChanged);
    // The count still tells what was staged, although the files are gone by now.
    EXPECT_EQ (prepared->stagedCount, 1);
    EXPECT_EQ (uploadsTree(), treeBefore);
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
}

// Needs no library or files on disk: the paths are only names and the resolved list is made by
// hand.
TEST (StingerMediaFilesTest, PlacedButtonsShareOneFilePerKeyInButtonOrder)
{
    std::vector<BsiStingerButton> buttons (4);
    // Numbers 0 and 5 share one path, 40 has no place in the grid, and 576 differs from the first
    // path only in the case of one letter.
    const std::int32_t numbers[] = { 0, 5, 40, 576 };
    const char* const paths[] = { "/a/Horn.wav", "/a/Horn.wav", "/a/surplus.wav", "/a/horn.wav" };
    std::vector<BsiStingerMediaResolution::Resolved> resolved;
    for (std::size_t i = 0; i < 4; ++i)
    {
        buttons[i].number = numbers[i];
        resolved.push_back ({ buttons[i], juce::File (paths[i]) });
    }
    const auto layout = layoutBsiStingerButtons (buttons);
    // The key function is passed in and decides which paths count as the same file; here it is the
    // library's own.
    const auto media = collectBsiStingerMediaFiles (buttons, layout, resolved, &MediaLibrary::makeSourcePathKey);
    // Linux keys keep the case: Horn.wav and horn.wav are two files.
    EXPECT_EQ (media.files, (std::vector<juce::File> { juce::File ("/a/Horn.wav"), juce::File ("/a/horn.wav") }));
    // The map has an entry for each placed button, 0, 5 and 576, although there are only two
    // files. The surplus 40 gets none, and its file is not in the list either.
    EXPECT_EQ (media.fileByButtonNumber.size(), 3u);
    EXPECT_EQ (media.fileByButtonNumber.count (40), 0u);
}

} // namespace stinger_host_import_test
