// Staging of imports and their commit: what lands in "media.db" and on
// disk for every format, what a rejected, deferred, duplicate or failed
// commit leaves, and the naming rules of import.
#include "ImportFixtures.h"
#include "LibraryTestSupport.h"
#include "support/ScopedFileSizeLimit.h"

#include "library/MediaProbe.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Takes real media files through staging and commit in a library opened in a temporary folder.
// Each test writes its sources, calls stageImport or stageImportForPackage, passes the record to
// commitStagedImport and then checks the record, the rows in the database, the folders on disk and
// the notifications. Staging already writes files and picks the asset id, while rows appear only
// at commit, so a test can look at the state between the two. The two suites at the end need no
// library: they check the readiness rules on a record filled by hand, and the naming functions.
class StagedImportTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion returns from here at once, and the test body then does not run,
    // so the tests can count on an open library and an existing sources folder.
    void SetUp() override
    {
        if (! haveImportTools() || ! haveLibraryTools())
            GTEST_SKIP() << "needs sox, lame, ffmpeg, sqlite3, sha256sum and truncate";
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        // Set before a test commits anything, so no notification is missed. The count is "1" when
        // the row was committed before the call and "0" when the call came too early.
        library.setMediaChangedCallback (
            [this] (const juce::String& id)
            {
                notified.add (id);
                // Another connection already sees the committed row.
                committedAtCallback.add (sql ("SELECT count(*) FROM cue_meta WHERE status = 1 AND media_key = 'asset:"
                                              + id + "';"));
            });
        // Sources lie beside the library root and not in it, so what a test writes there never
        // counts as an asset folder.
        ASSERT_TRUE (sources().createDirectory());
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }
    juce::File sources() const { return dir.file ("sources"); }
    juce::File uploads() const { return library.getUploadsDirectory(); }

    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }

    // The asset folders under uploads (year/month/media_...).
    int assetFolderCount() const
    {
        int n = 0;
        // The wildcard is only a coarse filter: a folder that merely starts with "media_" is
        // counted only if the program's own name check accepts it too.
        for (const auto& entry : juce::RangedDirectoryIterator (uploads(), true, "media_*", juce::File::findDirectories))
            n += isManagedAssetFolderName (entry.getFile().getFileName()) ? 1 : 0;
        return n;
    }

    // JUCE counts months from 0, hence the + 1: 5 March 2031 has getMonth() 2 and gives
    // "2031-03-05".
    juce::File todaysBadMedia() const
    {
        const auto t = juce::Time::getCurrentTime();
        return uploads().getChildFile ("bad media")
            .getChildFile (juce::String::formatted ("%04d-%02d-%02d", t.getYear(), t.getMonth() + 1, t.getDayOfMonth()));
    }

    // Declared before the library, so it is destroyed after it: the library goes while the folder
    // object still exists.
    TempDir dir;
    MediaLibrary library;
    juce::StringArray notified;
    // Runs parallel to `notified`: entry i is the answer for the id at i.
    juce::StringArray committedAtCallback;
};

TEST_F (StagedImportTest, EveryFormatCommitsItsCopyRowsWaveformsAndExactLength)
{
    // One format: `make` writes the source, `oracle` counts its frames with a tool other than the
    // library, and `codec` is the label expected in the row.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        // The count is taken from the finished file and not from the seconds asked for, because
        // MP3 and AAC encoders pad the audio.
        std::function<juce::int64 (const juce::File&)> oracle;
        const char* codec;
    };
    // The WAV that a lossy encoder reads, such as "mp3-src.wav". The suffix keeps it apart from
    // the tone files that are imported.
    const auto wavOf = [this] (const char* n) { return sources().getChildFile (juce::String (n) + "-src.wav"); };
    const std::vector<Case> cases {
        { "tone.wav", [] (const juce::File& f) { return soxTone (f, 3.0); }, soxiSamples, "WAV" },
        { "tone.flac", [] (const juce::File& f) { return soxTone (f, 2.5, 48000); }, soxiSamples, "FLAC" },
        { "tone.ogg", [] (const juce::File& f) { return soxTone (f, 2.0, 44100, 1); }, soxiSamples, "OGG" },
        { "tone.mp3",
          [wavOf] (const juce::File& f) { return soxTone (wavOf ("mp3"), 3.0) && lameEncode (wavOf ("mp3"), f); },
          mp3PacketSamples, "MP3" },
        { "tone.m4a",
          [wavOf] (const juce::File& f)
          { return soxTone (wavOf ("m4a"), 3.0, 48000) && ffmpegConvert (wavOf ("m4a"), f, { "-c:a", "aac" }); },
          containerSamples, "M4A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = sources().getChildFile (c.name);
        ASSERT_TRUE (c.make (source));
        // Counted before staging. A count of 0 ends the test here, as it could not serve as an
        // expectation.
        const auto expectedFrames = c.oracle (source);
        ASSERT_GT (expectedFrames, 0);

        const auto staged = library.stageImport (source, "/music", {});
        ASSERT_TRUE (staged.ok);
        EXPECT_EQ (staged.commitReadiness(), StagedImport::ready);
        EXPECT_TRUE (staged.isCueReady());
        // The id is chosen at staging, so a commit of a new source must return exactly that one.
        const auto id = library.commitStagedImport (staged);
        ASSERT_EQ (id, staged.assetId) << library.getLastError();

        const auto where = "media_asset_id = '" + id + "'";
        // The inner ORDER BY fixes the order that group_concat joins in, so the answer does not
        // depend on which variant was inserted first.
        EXPECT_EQ (sql ("SELECT group_concat(variant_type, ',') FROM (SELECT variant_type FROM media_variants WHERE "
                        + where + " ORDER BY variant_type);"),
                   "original_copy,source_reference");
        EXPECT_EQ (sql ("SELECT file_path FROM media_variants WHERE " + where + " AND variant_type = 'source_reference';"),
                   source.getFullPathName());
        const juce::File copy (sql ("SELECT file_path FROM media_variants WHERE " + where
                                    + " AND variant_type = 'original_copy';"));
        // The copy is always named "original" and keeps the source's extension: "tone.mp3" becomes
        // "original.mp3". The name the user knows survives in the source_reference row.
        EXPECT_EQ (copy, staged.assetDirectory.getChildFile ("original" + source.getFileExtension()));
        EXPECT_EQ (sha256Of (copy), sha256Of (source));

        const auto rate = sql ("SELECT sample_rate FROM media_assets WHERE id = '" + id + "';").getIntValue();
        // The detail waveform has 150 bins a second, rounded up. The FLAC case has 2.5 s at 48000
        // Hz, so 120000 frames give 375 bins and 14 * 375 = 5250 bytes; one frame more would make
        // it 376 bins.
        const auto detailBins = (juce::int64) std::ceil ((double) expectedFrames / rate * 150.0);
        // Only detail grows with the length. The overview has 2048 bins of 14 bytes (28672) and
        // the seeker 512 bins of 4 bytes (2048), for every format here.
        EXPECT_EQ (sql ("SELECT group_concat(resolution || '=' || length(payload) || '/' || bin_count, ',') FROM (SELECT "
                        "* FROM media_waveforms WHERE " + where + " ORDER BY resolution);"),
                   "detail=" + juce::String (14 * detailBins) + "/" + juce::String (detailBins)
                       + ",overview=28672/2048,seeker=2048/512");
        // src_frames must equal the oracle's count to the frame. The two peak blobs have the byte
        // sizes of the overview and the seeker.
        EXPECT_EQ (sql ("SELECT status || ' ' || src_frames || ' ' || meta_version || ' ' || length(peaks_hi) || ' ' || "
                        "length(peaks_lo) FROM cue_meta WHERE media_key = 'asset:" + id + "';"),
                   "1 " + juce::String (expectedFrames) + " 2 28672 2048");
        // Loudness differs a little between codecs, so it is checked only as a yes or no: above
        // -40 proves that a measured value was stored and not the -200 placeholder. Reason 0 goes
        // with verified loudness.
        EXPECT_EQ (sql ("SELECT codec || ' ' || parent_folder_path || ' ' || (lufs_db > -40) || ' ' || "
                        "loudness_unverified_reason FROM media_assets WHERE id = '" + id + "';"),
                   juce::String (c.codec) + " /music 1 0");
        EXPECT_TRUE (library.isCueMetaReady (id));
    }
    // All cases share one library, so the totals also show that no format was taken for a
    // duplicate of another.
    EXPECT_EQ ((int) library.getAssetCount(), (int) cases.size());
    EXPECT_EQ (notified.size(), (int) cases.size());
}

// A file that cannot be analysed still stages with ok set. The refusal comes at commit, which
// returns an empty id, removes the asset folder and leaves the source alone.
TEST_F (StagedImportTest, RejectedFilesGoToTodaysBadMediaFolderNumbered)
{
    const auto first = sources().getChildFile ("a/broken.wav");
    const auto second = sources().getChildFile ("b/broken.wav");
    const auto nan = sources().getChildFile ("nan.wav");
    ASSERT_TRUE (first.getParentDirectory().createDirectory() && second.getParentDirectory().createDirectory());
    ASSERT_TRUE (brokenWav (first) && brokenWav (second));
    // A single NaN, in the first channel at frame 7, must be enough to reject a file that is
    // otherwise a steady 0.1. The samples are written as floats, since integer PCM cannot hold a
    // NaN.
    ASSERT_TRUE (writeWav (nan, 48000.0, 2, 48000,
                           [] (int c, juce::int64 i) { return c == 0 && i == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; },
                           32, true));

    // The order matters: `first` takes the plain name in the bad media folder, so `second`, which
    // has the same file name, must get the number.
    for (const auto& source : { first, second, nan })
    {
        SCOPED_TRACE (source.getFullPathName());
        const auto staged = library.stageImport (source, {}, {});
        ASSERT_TRUE (staged.ok);
        EXPECT_EQ (staged.commitReadiness(), StagedImport::rejected);
        EXPECT_EQ (library.commitStagedImport (staged), "");
        EXPECT_EQ (library.getLastError(), "analysis failed (import rejected)");
        EXPECT_FALSE (staged.assetDirectory.exists());
        EXPECT_TRUE (source.existsAsFile());
    }
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "0");
    EXPECT_EQ (assetFolderCount(), 0);
    EXPECT_EQ (sha256Of (todaysBadMedia().getChildFile ("broken.wav")), sha256Of (first));
    // The number goes between the name and the extension and starts at 2.
    EXPECT_EQ (sha256Of (todaysBadMedia().getChildFile ("broken2.wav")), sha256Of (second));
    EXPECT_TRUE (todaysBadMedia().getChildFile ("nan.wav").existsAsFile());
    EXPECT_TRUE (notified.isEmpty());
}

// Each staging step that fails says which step, where, and the system's
// reason, and leaves no asset folder; a file that stages well says nothing.
TEST_F (StagedImportTest, AFailedStepNamesItsFolderOrFileAndTheSystemReason)
{
    const auto tone = sources().getChildFile ("tone4.wav");
    ASSERT_TRUE (soxTone (tone, 3.0));
    const auto broken = sources().getChildFile ("broken.wav");
    ASSERT_TRUE (brokenWav (broken));
    const auto now = juce::Time::getCurrentTime();
    // The folder that staging puts today's assets in, year and then month, padded to four and two
    // digits: "2031/03" for March 2031.
    const auto month = uploads().getChildFile (juce::String (now.getYear()).paddedLeft ('0', 4))
                           .getChildFile (juce::String (now.getMonth() + 1).paddedLeft ('0', 2));

    // An expected `error` that ends in "/" is compared as the start of the message, any other as
    // the whole of it. `arrange` and `undo` may be empty, and calling an empty std::function
    // throws, hence the tests before the calls.
    struct Case
    {
        const char* what;
        juce::File source;
        std::function<void()> arrange, undo;
        bool limitFileSize;
        bool ok;
        juce::String error;
    };
    // Puts a plain file where the month folder belongs; the year folder must exist first to hold
    // it. The assertion returns from this lambda only, not from the test.
    const auto monthAsFile = [&] { ASSERT_TRUE (month.getParentDirectory().createDirectory() && month.replaceWithText ("x")); };
    // Without this the next case would meet the same obstacle and fail for the wrong reason.
    const auto removeMonth = [&] { month.deleteFile(); };
    // The last case differs from the other faulty ones: the copy worked, so ok is true and the
    // error only tells why there is no analysis.
    const std::vector<Case> cases {
        { "a healthy WAV", tone, {}, {}, false, true, "" },
        { "the month folder is a file", tone, monthAsFile, removeMonth, false, false,
          "could not make folder " + month.getFullPathName() + "/" },
        { "the copy hits the file size limit", tone, {}, {}, true, false,
          "could not copy into " + month.getFullPathName() + ": File too large" },
        { "the source is gone", sources().getChildFile ("gone.wav"), {}, {}, false, false,
          "file not found: " + sources().getChildFile ("gone.wav").getFullPathName() },
        { "the file is no audio", broken, {}, {}, false, true, "not a readable audio file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.arrange)
            c.arrange();
        StagedImport staged;
        {
            // The limit must end with this block, before the checks and the clean-up run. The
            // pointer makes it optional without changing where it ends.
            std::unique_ptr<ScopedFileSizeLimit> limit;
            if (c.limitFileSize)
            {
                // 65536 bytes is far less than three seconds of the WAV tone, so the write fails
                // in the middle of the copy, with the source readable and the folder already made.
                limit = std::make_unique<ScopedFileSizeLimit> (65536);
                ASSERT_TRUE (limit->applied);
            }
            staged = library.stageImport (c.source, {}, {});
        }
        EXPECT_EQ (staged.ok, c.ok);
        // The message goes on with a folder name that the test cannot know in advance, so only its
        // start and its end are compared.
        if (c.error.endsWith ("/"))
            EXPECT_TRUE (staged.error.startsWith (c.error)
                         && staged.error.endsWith (month.getFullPathName() + " is a file: Not a directory"))
                << staged.error;
        else
            EXPECT_EQ (staged.error, c.error);
        // Called for failed records too, where it must do no harm. For the healthy and the
        // unreadable file it is what removes the copy.
        staged.discard();
        EXPECT_EQ (assetFolderCount(), 0);
        if (c.undo)
            c.undo();
    }
}

TEST_F (StagedImportTest, SameSourceCommitsToTheExistingAssetAndLeavesNoCopy)
{
    const auto source = sources().getChildFile ("song.wav");
    ASSERT_TRUE (soxTone (source, 1.0));
    const auto first = library.stageImport (source, {}, {});
    // JUCE resolves the "./", so both records name one source path. Both are staged before either
    // is committed: the duplicate can only be found at commit.
    const auto again = library.stageImport (sources().getChildFile ("./song.wav"), {}, {});
    const auto id = library.commitStagedImport (first);
    ASSERT_TRUE (id.isNotEmpty());
    // The second commit succeeds with the first asset's id, not with the id its own record
    // carries, and its now useless folder goes.
    EXPECT_EQ (library.commitStagedImport (again), id);
    EXPECT_FALSE (again.assetDirectory.exists());
    EXPECT_TRUE (first.assetDirectory.exists());
    EXPECT_EQ (sql ("SELECT count(*) FROM media_assets;"), "1");

    // A record that never staged commits to nothing, with no error.
    StagedImport notStaged;
    EXPECT_EQ (library.commitStagedImport (notStaged), "");
    EXPECT_EQ (library.getLastError(), "");
}

TEST_F (StagedImportTest, AFailedVariantInsertUndoesRowsListPendingLengthsAndFolder)
{
    const auto source = sources().getChildFile ("song.wav");
    ASSERT_TRUE (soxTone (source, 1.0));
    // RAISE(ABORT) undoes only the statement that fired the trigger, not the transaction around
    // it. Rows written earlier in the commit therefore vanish only if the library rolls back
    // itself.
    ASSERT_TRUE (sqliteRun (db(), "CREATE TRIGGER refuse_copy BEFORE INSERT ON media_variants WHEN NEW.variant_type = "
                                  "'original_copy' BEGIN SELECT RAISE(ABORT, 'copy refused'); END;"));
    const auto staged = library.stageImport (source, {}, {});
    ASSERT_TRUE (staged.ok);
    // Read after staging, so that a difference below can come only from the commit.
    const auto pendingBefore = library.pendingExactLengthCount();

    EXPECT_EQ (library.commitStagedImport (staged), "");
    EXPECT_EQ (library.getLastError(), "original variant insert failed: copy refused");
    // Counts cannot be negative, so a sum of 0 proves all four tables empty in one query.
    EXPECT_EQ (sql ("SELECT (SELECT count(*) FROM media_assets) + (SELECT count(*) FROM media_variants) + (SELECT "
                    "count(*) FROM media_waveforms) + (SELECT count(*) FROM cue_meta);"),
               "0");
    // What the library holds in memory must be undone as well as the rows: the asset list, the
    // lookup by source path and the pending lengths.
    EXPECT_EQ (library.getAssetCount(), 0u);
    EXPECT_FALSE (library.findAssetBySourcePathKey (staged.sourcePathKey).has_value());
    EXPECT_EQ (library.pendingExactLengthCount(), pendingBefore);
    EXPECT_FALSE (staged.assetDirectory.exists());
    EXPECT_EQ (assetFolderCount(), 0);
    EXPECT_TRUE (notified.isEmpty());

    // The same file commits once the trigger is gone.
    ASSERT_TRUE (sqliteRun (db(), "DROP TRIGGER refuse_copy;"));
    // Staged anew, because the failed commit deleted the first record's folder.
    EXPECT_TRUE (library.commitStagedImport (library.stageImport (source, {}, {})).isNotEmpty());
    EXPECT_EQ (notified.size(), 1);
}

TEST_F (StagedImportTest, LargeMp3FromAPackageCommitsDeferredAndPending)
{
    const auto packageFile = sources().getChildFile ("extracted.mp3");
    // 300 MiB in size, but sparse, so it takes up little disk space.
    ASSERT_TRUE (sparseLargeMp3 (packageFile, 300LL * 1024 * 1024));

    // The second argument is the path the media had on its original machine. The name and the
    // title come from it even with backslashes, and not from "extracted.mp3".
    const auto staged = MediaLibrary::stageImportForPackage (packageFile, "C:\\Show\\Long Mix.mp3", {}, {});
    ASSERT_TRUE (staged.ok);
    EXPECT_FALSE (staged.ownsFiles);
    EXPECT_TRUE (staged.deferredAnalysis);
    EXPECT_EQ (staged.originalFilename, "Long Mix.mp3");
    EXPECT_EQ (staged.title, "Long Mix");
    EXPECT_EQ (staged.commitReadiness(), StagedImport::deferredAccepted);
    EXPECT_FALSE (staged.isCueReady());

    const auto id = library.commitStagedImport (staged);
    ASSERT_TRUE (id.isNotEmpty()) << library.getLastError();
    // Without an analysis the row gets a duration of 0 and a loudness of -200. The key holds the
    // original path with forward slashes.
    EXPECT_EQ (sql ("SELECT duration_ms || ' ' || lufs_db || ' ' || source_path_key FROM media_assets;"),
               "0 -200.0 C:/Show/Long Mix.mp3");
    // Both variant rows exist although nothing was copied: package media is used where it lies,
    // which is why no asset folder is counted below.
    EXPECT_EQ (sql ("SELECT count(*) FROM media_variants;"), "2");
    EXPECT_EQ (sql ("SELECT count(*) FROM media_waveforms;"), "0");
    // Status 0 is a pending cue row; a finished one has 1. Nobody is notified while it is pending.
    EXPECT_EQ (sql ("SELECT status FROM cue_meta WHERE media_key = 'asset:" + id + "';"), "0");
    EXPECT_TRUE (notified.isEmpty());
    EXPECT_EQ (packageFile.getSize(), 300LL * 1024 * 1024);
    EXPECT_EQ (assetFolderCount(), 0);
}

TEST_F (StagedImportTest, PackageMediaIsNeverDeletedOrQuarantined)
{
    const auto packageFile = sources().getChildFile ("broken.wav");
    ASSERT_TRUE (brokenWav (packageFile));
    auto staged = MediaLibrary::stageImportForPackage (packageFile, "/pkg/broken.wav", {}, {});
    ASSERT_TRUE (staged.ok);
    EXPECT_EQ (library.commitStagedImport (staged), "");
    EXPECT_EQ (library.getLastError(), "analysis failed (import rejected)");
    // False, because the record does not own its file and there is nothing to delete.
    EXPECT_FALSE (staged.discard());
    EXPECT_TRUE (packageFile.existsAsFile());
    EXPECT_FALSE (todaysBadMedia().exists());

    // Both refusals come from staging itself: one for an empty original path, one for a cancel
    // that is already set at the first question.
    EXPECT_FALSE (MediaLibrary::stageImportForPackage (packageFile, "", {}, {}).ok);
    EXPECT_FALSE (MediaLibrary::stageImportForPackage (packageFile, "/pkg/x.wav", {}, [] { return true; }).ok);
}

TEST_F (StagedImportTest, CancelDuringTheCopyLeavesNothingAndDuringMeasuringLeavesNoAnalysis)
{
    const auto source = sources().getChildFile ("long.wav");
    ASSERT_TRUE (soxTone (source, 6.0)); // about 1 MiB: several copy blocks

    int asked = 0;
    // The first two questions get a no and the third a yes. By the order listed below, that one
    // comes before the copy's first read.
    auto duringCopy = library.stageImport (source, {}, [&asked] { return ++asked > 2; });
    EXPECT_FALSE (duringCopy.ok);
    EXPECT_FALSE (duringCopy.assetDirectory.exists());
    EXPECT_EQ (assetFolderCount(), 0);

    // Asked at the start, before the copy opens the files, before each of
    // its reads (the last finds the end), at its end and once more after
    // it: the next question comes from the measuring, which then gives up.
    const int beforeMeasuring = (int) ((source.getSize() + 262143) / 262144) + 5;
    // For a source of 1058444 bytes the reads fill 5 blocks of 262144, so beforeMeasuring is 5 + 5
    // = 10: two questions before the reads, six for the reads, one at the end and one after it.
    // The 11th gets the yes.
    int calls = 0;
    auto duringMeasure = library.stageImport (source, {}, [&] { return ++calls > beforeMeasuring; });
    // A cancel this late is no failed staging: the copy is complete and owned, only the analysis
    // is absent. Commit readiness is what keeps such a record out of the library.
    EXPECT_TRUE (duringMeasure.ok);
    EXPECT_TRUE (duringMeasure.stagedFile.existsAsFile());
    EXPECT_TRUE (duringMeasure.overviewPayload.isEmpty());
    EXPECT_FALSE (duringMeasure.loudnessVerified);
    EXPECT_EQ (duringMeasure.commitReadiness(), StagedImport::rejected);
    EXPECT_TRUE (duringMeasure.discard());
    // The first call deleted the folder, so the second has nothing to do and says so.
    EXPECT_FALSE (duringMeasure.discard());
    EXPECT_EQ (assetFolderCount(), 0);
}

TEST_F (StagedImportTest, ADeviceIsRefusedAndAPipeNobodyWritesEndsAtACancel)
{
    // /dev/zero would fill the disk; a pipe nobody writes would hold the
    // import (and its Cancel, and the quit that waits for it) for ever.
    const auto zero = sources().getChildFile ("zero.wav");
    // The link has an audio file's name, so only the type of what it points to can give it away.
    // The error names the link, not the device.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, false));
    const auto refused = library.stageImport (zero, {}, {});
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "not a regular file: " + zero.getFullPathName());
    EXPECT_EQ (assetFolderCount(), 0);

    const auto pipe = sources().getChildFile ("pipe.wav");
    // Opening a pipe for reading normally blocks until a writer opens it, and none comes here.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    int asked = 0;
    // Staging must go on asking while it waits: the yes comes only with the 11th question. That
    // this call returns at all is part of the check.
    auto staged = library.stageImport (pipe, {}, [&asked] { return ++asked > 10; });
    EXPECT_FALSE (staged.ok);
    EXPECT_TRUE (staged.error.isEmpty()) << "a cancel is no failure: " << staged.error;
    EXPECT_EQ (assetFolderCount(), 0);
}

TEST_F (StagedImportTest, TruePeakImplausibleFileIsKeptWithUnverifiedLoudness)
{
    const auto source = sources().getChildFile ("spike.wav");
    // One sample of 20.0 at frame 24000 in two seconds of very quiet sine. Only float samples can
    // exceed full scale like this.
    ASSERT_TRUE (writeWav (source, 48000.0, 2, 96000,
                           [] (int c, juce::int64 i) { return c == 0 && i == 24000 ? 20.0f : 0.01f * (float) std::sin ((double) i * 0.13); },
                           32, true));
    const auto staged = library.stageImport (source, {}, {});
    ASSERT_TRUE (staged.truePeakImplausible);
    EXPECT_FALSE (staged.loudnessVerified);
    const auto id = library.commitStagedImport (staged);
    ASSERT_TRUE (id.isNotEmpty()) << library.getLastError();
    // 20 * log10(20) is 26.02 dB, which rounds to 26.0. The peak is stored as measured, while the
    // loudness gets the placeholder and reason 1.
    EXPECT_EQ (sql ("SELECT lufs_db || ' ' || round(true_peak_db) || ' ' || loudness_unverified_reason FROM media_assets;"),
               "-200.0 26.0 1");
    // Unverified loudness does not hold back the cue data: the asset is ready and its one
    // notification is sent.
    EXPECT_TRUE (library.isCueMetaReady (id));
    EXPECT_EQ (notified, juce::StringArray (id));
    EXPECT_EQ (committedAtCallback, juce::StringArray ("1"));
}

TEST (StagedImportRecordTest, ReadinessAndCueReadinessAtTheQuarterSecond)
{
    StagedImport s;
    s.ok = true;
    // One bin of each waveform, by the sizes that the format test finds: 14, 4 and 14 bytes.
    s.overviewPayload.setSize (14);
    s.seekerPayload.setSize (4);
    s.detailPayload.setSize (14);
    s.durationMs = 250;
    s.sampleRate = 48000;
    s.channels = 2;
    // Exactly a quarter of a second: 12000 / 48000 = 0.25.
    s.frames = 12000;
    s.loudnessVerified = true;
    s.lufs = -20.0f;
    EXPECT_EQ (s.commitReadiness(), StagedImport::ready);
    EXPECT_TRUE (s.isCueReady());
    // One frame short. durationMs still says 250, so this shows that cue readiness goes by the
    // exact frame count, while commit readiness does not care.
    s.frames = 11999;
    EXPECT_EQ (s.commitReadiness(), StagedImport::ready);
    EXPECT_FALSE (s.isCueReady());

    s.frames = 12000;
    // The frames are put back first, so only the loudness differs. A value this near the -200
    // placeholder rejects the record even though loudnessVerified is still set.
    s.lufs = -199.5f;
    EXPECT_EQ (s.commitReadiness(), StagedImport::rejected);
    // An implausible true peak explains the absent loudness, so the same record may be committed.
    s.truePeakImplausible = true;
    EXPECT_EQ (s.commitReadiness(), StagedImport::ready);
    s.deferredAnalysis = true;
    EXPECT_FALSE (s.isCueReady());
}

TEST (ImportNamingTest, CodecLabelsAndPackageTitles)
{
    // Case does not matter, both AIFF spellings share one label, and an empty extension gives an
    // empty label and not a default.
    for (const auto& [ext, label] : std::vector<std::pair<const char*, const char*>> {
             { ".WAV", "WAV" }, { ".mp3", "MP3" }, { ".flac", "FLAC" }, { ".aif", "AIFF" }, { ".AIFF", "AIFF" },
             { ".ogg", "OGG" }, { ".m4a", "M4A" }, { ".aac", "AAC" }, { ".m4b", "M4B" }, { "", "" } })
        EXPECT_EQ (codecNameForExtension (ext), label) << ext;

    struct Case
    {
        const char* name;
        const char* fallback;
        const char* proposed;
        const char* title;
    };
    // The file name without its extension wins, unless it is "original" in any case; then the
    // trimmed proposal is used. If the proposal is "original" as well, the name stays as spelled.
    // A blank name falls back to the path's file name, and the last row shows that "Original" is
    // not taken as a proposal there either.
    for (const auto& c : { Case { "Intro.wav", "/x/y.wav", "Other", "Intro" },
                           Case { "original.mp3", "/x/y.wav", " Opening Theme ", "Opening Theme" },
                           Case { "ORIGINAL.mp3", "/x/y.wav", "original", "ORIGINAL" },
                           Case { "", "C:\\pkg\\Theme.flac", "", "Theme" },
                           Case { "  ", "/pkg/Theme.flac", "Original", "Theme" } })
        EXPECT_EQ (MediaLibrary::deriveAssetTitle (c.name, c.fallback, c.proposed), c.title) << c.name;
}

} // namespace
