// The import service: which files are importable, single-file outcomes and
// batches staged in parallel, settled in input order and cancelled cleanly.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"

#include "library/ImportService.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// True while a thread of this process carries a stage worker's OS name.
bool stageWorkerRunning()
{
    // Linux lists each thread of the process as a folder here, with its name in `comm`. A thread
    // that ends meanwhile reads as empty text and doesn't match.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().startsWith ("import stage"))
            return true;
    return false;
}

// Worker threads are detached once joined, so the kernel may list one for a
// moment after its batch returned; wait for that before watching a new batch.
void waitUntilNoStageWorker()
{
    // At most 20000 sleeps of 1 ms, so a worker that never ends fails the test after some 20
    // seconds instead of hanging it.
    for (int i = 0; i < 20000 && stageWorkerRunning(); ++i)
        juce::Thread::sleep (1);
    ASSERT_FALSE (stageWorkerRunning());
}

// Gives each test an open library with a service on it, and a sources folder beside it for the
// tones. Without the outside tools SetUp skips, and the test body is not run.
class ImportServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox and sqlite3";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        ASSERT_TRUE (sources().createDirectory());
    }

    juce::File sources() const { return dir.file ("sources"); }

    juce::File tone (const juce::String& name, double seconds = 0.4)
    {
        const auto f = sources().getChildFile (name);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (soxTone (f, seconds));
        return f;
    }

    // Counts the asset folders on disk at any depth. Set against the number of assets, it shows a
    // staged copy left behind, which the database alone would not. The wildcard is wide;
    // isManagedAssetFolderName decides.
    int assetFolderCount() const
    {
        int n = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (library.getUploadsDirectory(), true, "media_*",
                                                                juce::File::findDirectories))
            n += isManagedAssetFolderName (entry.getFile().getFileName()) ? 1 : 0;
        return n;
    }

    // The order matters: the service is built on the library, and the library's files lie in
    // `dir`, so each member is destroyed before what it rests on.
    TempDir dir;
    MediaLibrary library;
    ImportService service { library };
};

// The one audio-file check of imports, folder scans, drops and watched
// folders: the last extension of the name, in any case.
TEST (ImportServiceRulesTest, SupportedAudioIsDecidedByTheLastExtension)
{
    // The odd names: .wav alone is an extension and passes; wav without a dot, and x. with nothing
    // after the dot, do not. Dots in a folder's name decide nothing.
    const struct
    {
        const char* path;
        bool supported;
    } cases[] = {
        { "/m/a.wav", true },         { "/m/b.aiff", true },         { "/m/c.aif", true },
        { "/m/d.flac", true },        { "/m/e.mp3", true },          { "/m/f.ogg", true },
        { "/m/g.m4a", true },         { "/m/h.aac", true },          { "/m/i.m4b", true },
        { "/m/Song.WAV", true },      { "/m/intro.M4B", true },      { "/m/Mixed.FlAc", true },
        { "/m/take.1.mp3", true },    { "/m/.wav", true },           { "/m/dir.txt/x.ogg", true },
        { "/m/notes.txt", false },    { "/m/Song.wav.bak", false },  { "/m/README", false },
        { "/m/x.opus", false },       { "/m/wav", false },           { "/m/x.wave", false },
        { "/m/x.mp", false },         { "/m/x.", false },            { "/m/dir.wav/readme", false },
        { "/m/x.m4v", false },        { "/m/x.mp4", false },
    };
    for (const auto& c : cases)
    {
        // None of these files is made, so the answer comes from the name alone.
        EXPECT_EQ (ImportService::isSupportedAudioFile (juce::File (c.path)), c.supported) << c.path;
        // The same answer from the name as text, the way a path of another machine is judged.
        const auto name = juce::String (c.path).fromLastOccurrenceOf ("/", false, false);
        EXPECT_EQ (ImportService::isSupportedAudioExtension (ImportService::extensionOfFileName (name)), c.supported)
            << c.path;
    }
    // The dot and the letter case are kept, so ignoring case is left to the extension check.
    EXPECT_EQ (ImportService::extensionOfFileName ("Horn.WMA"), ".WMA");
    EXPECT_EQ (ImportService::extensionOfFileName ("Horn"), "");
}

TEST_F (ImportServiceTest, SingleFileOutcomes)
{
    const auto song = tone ("song.wav");
    const auto first = service.importOneFile (song, "/f");
    EXPECT_EQ (first.status, ImportService::Imported);
    const auto second = service.importOneFile (song, "/f");
    EXPECT_EQ (second.status, ImportService::AlreadyInLibrary);
    EXPECT_EQ (second.assetId, first.assetId);

    // A folder with an audio name passes the extension check but is no file to read, hence
    // Inaccessible.
    ASSERT_TRUE (sources().getChildFile ("Drums.wav").createDirectory());
    EXPECT_EQ (service.importOneFile (sources().getChildFile ("Drums.wav"), {}).status, ImportService::Inaccessible);
    // This notes.txt doesn't exist, yet the answer is Unsupported: the extension is judged before
    // the file is looked for.
    EXPECT_EQ (service.importOneFile (sources().getChildFile ("notes.txt"), {}).status, ImportService::Unsupported);
    const auto broken = sources().getChildFile ("broken.wav");
    ASSERT_TRUE (brokenWav (broken));
    const auto failed = service.importOneFile (broken, {});
    EXPECT_EQ (failed.status, ImportService::Failed);
    EXPECT_EQ (failed.assetId, "");
}

TEST_F (ImportServiceTest, BatchSettlesInInputOrderWithProgressPerFile)
{
    ASSERT_TRUE (sources().getChildFile ("notes.txt").replaceWithText ("text"));
    const auto flac = sources().getChildFile ("song.flac");
    ASSERT_TRUE (soxTone (flac, 0.5));
    // Only the FLAC needs staging; the missing file and the text file are settled without it but
    // keep their places in the result.
    const juce::Array<juce::File> files { sources().getChildFile ("missing.wav"), flac, sources().getChildFile ("notes.txt") };

    std::vector<ImportProgress> progress;
    bool workersSeen = false;
    const auto result = service.importFiles (files, "/batch", CancelToken(), [&] (const ImportProgress& p)
                                             {
                                                 progress.push_back (p);
                                                 workersSeen = workersSeen || stageWorkerRunning();
                                             });
    ASSERT_EQ (result.files.size(), 3u);
    EXPECT_EQ (result.files[0].status, ImportService::Inaccessible);
    EXPECT_EQ (result.files[1].status, ImportService::Imported);
    EXPECT_EQ (result.files[2].status, ImportService::Unsupported);
    EXPECT_EQ (result.inaccessible + result.imported + result.unsupported, 3);
    ASSERT_EQ (progress.size(), 3u);
    // The refused files count as well: `completed` goes 1, 2, 3 in input order.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (progress[(size_t) i].completed, i + 1);
        EXPECT_EQ (progress[(size_t) i].total, 3);
        EXPECT_EQ (progress[(size_t) i].fileName, files[i].getFileName());
    }
    EXPECT_EQ (library.findAssetById (result.files[1].assetId)->parentFolderPath, "/batch");
    EXPECT_FALSE (workersSeen); // one file to stage: it stages on the calling thread
}

TEST_F (ImportServiceTest, DuplicatesInsideABatchAndNamesThatDifferInCase)
{
    const auto upper = tone ("a/X.wav");
    const auto lower = tone ("a/x.wav");
    const auto known = tone ("known.wav");
    const auto knownId = service.importOneFile (known, {}).assetId;
    // Another spelling of X.wav's path: a duplicate of a file that is not in the library yet when
    // the batch starts.
    const auto dotted = juce::File (sources().getFullPathName() + "/a/./X.wav");

    bool workersSeen = false;
    const auto result = service.importFiles ({ upper, lower, dotted, known }, {}, CancelToken(),
                                             [&] (const ImportProgress&) { workersSeen = workersSeen || stageWorkerRunning(); });
    ASSERT_EQ (result.files.size(), 4u);
    EXPECT_EQ (result.files[0].status, ImportService::Imported);
    EXPECT_EQ (result.files[1].status, ImportService::Imported);
    EXPECT_NE (result.files[0].assetId, result.files[1].assetId);
    // The third entry takes the id the first one got in this same batch; the fourth finds the id
    // from before it.
    EXPECT_EQ (result.files[2].status, ImportService::AlreadyInLibrary);
    EXPECT_EQ (result.files[2].assetId, result.files[0].assetId);
    EXPECT_EQ (result.files[3].status, ImportService::AlreadyInLibrary);
    EXPECT_EQ (result.files[3].assetId, knownId);
    EXPECT_EQ (result.imported, 2);
    EXPECT_EQ (result.alreadyInLibrary, 2);
    // known.wav, X.wav and x.wav: three assets and as many folders, so neither duplicate left a
    // copy.
    EXPECT_EQ (library.getAssetCount(), 3u);
    EXPECT_EQ (assetFolderCount(), 3);
    // Two files need staging here, yet workers are expected only where stageMachineCores() is
    // above 2; otherwise none may be seen.
    EXPECT_EQ (workersSeen, stageMachineCores() > 2);

    // The same batch one at a time: no worker at all, the same outcome.
    ImportService::BatchOptions sequential;
    sequential.sequential = true;
    waitUntilNoStageWorker();
    workersSeen = false;
    const auto again = service.importFiles ({ upper, lower }, {}, CancelToken(),
                                            [&] (const ImportProgress&) { workersSeen = workersSeen || stageWorkerRunning(); },
                                            sequential);
    EXPECT_EQ (again.alreadyInLibrary, 2);
    EXPECT_FALSE (workersSeen);
}

TEST_F (ImportServiceTest, ACancelledBatchKeepsOnlyWhatSettledAndLeavesNoStagedCopy)
{
    juce::Array<juce::File> files;
    // Lengths run from 0.30 to 0.68 seconds, so the files don't all take equally long to stage.
    for (int i = 0; i < 20; ++i)
        files.add (tone ("batch/t" + juce::String (i).paddedLeft ('0', 2) + ".wav", 0.3 + 0.02 * i));

    CancelToken cancel;
    ImportService::BatchOptions options;
    // Up to three workers may stage ahead of the file being settled, so copies of later files can
    // exist when the cancel comes; these must go.
    options.maxWorkers = 3;
    int progressCalls = 0;
    const auto result = service.importFiles (files, {}, cancel, [&] (const ImportProgress& p)
                                             {
                                                 ++progressCalls;
                                                 // The cancel comes from inside the report on the
                                                 // fifth file, which has settled by then and stays
                                                 // imported; no sixth report follows.
                                                 if (p.completed == 5)
                                                     cancel.cancel();
                                             },
                                             options);
    // The result holds the settled files only, not twenty entries with the rest marked as
    // cancelled.
    ASSERT_EQ (result.files.size(), 5u);
    EXPECT_EQ (result.imported, 5);
    EXPECT_EQ (progressCalls, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (result.files[(size_t) i].file, files[i]);
    EXPECT_EQ (library.getAssetCount(), 5u);
    // Five folders for five assets: no copy staged for a later file is left.
    EXPECT_EQ (assetFolderCount(), 5);
}

} // namespace
