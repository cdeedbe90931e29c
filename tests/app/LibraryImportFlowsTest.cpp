// Audio into the Media Library with the real library (staging on its stage
// workers, commits into "media.db"), the import gate and a message loop, no
// main window: the texts, file and folder-group runs over real WAV files
// (duplicates, repeats, a case-differing pair, cancel, a Set opened
// mid-run, two folders of one name, a lowered scan limit), drops, the
// rejected-media dialog and review with its re-import and Open Folder,
// folder refresh and removal keeping what Sets still use, and watching a
// folder.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/library/LibraryImportFlows.h"
#include "app/library/StagedMediaImport.h"
#include "library/BoundedStagedImportQueue.h"
#include "library/WatchedFolders.h"
#include "library/views/RejectedMediaReviewComponent.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/CommandLineArguments.h"
#include "ui/widgets/ConfirmDialog.h"

#include "../library/ImportFixtures.h"
#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace
{
// Substring search over the captured lines, for checks where the rest of the line varies from run
// to run (the counts before " canceled=1") or where no line of a kind may exist at all.
bool anyLineHas (const test::CapturingLogger& log, const juce::String& part)
{
    for (const auto& line : log.lines())
        if (line.contains (part))
            return true;
    return false;
}

//==============================================================================
TEST (LibraryImportTextsTest, SummaryDialogAndQuestionTexts)
{
    // Each row fills its tally by position: imported, duplicate, unsupported, inaccessible,
    // failed, then the list of failed files. So { 3, 0, 2, 1, 0 } must read "3 imported, 2
    // unsupported, 1 inaccessible": zero counts are left out, and a tally of zeros becomes
    // "nothing imported". Reordering the fields of LibraryImportTally would silently change what
    // these rows mean.
    struct SummaryRow
    {
        LibraryImportTally tally;
        const char* label;
        const char* text;
    };
    const SummaryRow summaries[] = {
        { { 12, 3, 0, 0, 1, {} }, "Media Library", "Media Library: 12 imported, 3 duplicate, 1 failed" },
        { { 0, 5, 0, 0, 0, {} }, "Library drop", "Library drop: 5 duplicate" },
        { {}, "add-folder", "add-folder: nothing imported" },
        { { 3, 0, 2, 1, 0, {} }, "add-folder", "add-folder: 3 imported, 2 unsupported, 1 inaccessible" },
    };
    for (const auto& row : summaries)
        EXPECT_EQ (formatImportSummary (row.label, row.tally), juce::String (row.text));

    // juce::Time counts months from zero, so 2 is March and the text must say 03. One minute
    // before midnight is chosen because a conversion to UTC would already give the next day in any
    // zone west of Greenwich.
    EXPECT_EQ (localDateText (juce::Time (2026, 2, 7, 23, 59)), "2026-03-07");
    // The dash is spelled as its three UTF-8 bytes and wrapped in CharPointer_UTF8, because
    // juce::String takes a plain char literal as ASCII.
    const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (formatImportRejectionsMessage (1, "2026-03-07"),
               "1 file couldn't be imported " + dash
                   + " Tarvelo couldn't read or analyse the audio. A copy of each was set aside in your uploads \"bad media\" "
                     "folder (dated 2026-03-07).\n\nChoose Check now to review them and re-import once fixed.");
    EXPECT_TRUE (formatImportRejectionsMessage (2, "2026-03-07").startsWith ("2 files couldn't be imported " + dash));

    // Nine entries sit one past the number the dialog lists. Eight are written out in full with a
    // closing line break; with nine, the list still stops at Take 8 and ends in "... and 1 more",
    // without a line break. A single entry checks the singular "file".
    std::vector<MissingSourceAsset> missing;
    for (int i = 1; i <= 9; ++i)
        missing.push_back ({ "id" + juce::String (i), "Take " + juce::String (i) });
    auto eight = missing;
    eight.pop_back();
    EXPECT_EQ (formatMissingFilesDialogText (eight),
               "8 missing source files:\n\n  - Take 1\n  - Take 2\n  - Take 3\n  - Take 4\n  - Take 5\n  - Take 6\n"
               "  - Take 7\n  - Take 8\n");
    EXPECT_TRUE (formatMissingFilesDialogText (missing).endsWith ("  - Take 8\n  ... and 1 more"));
    EXPECT_EQ (formatMissingFilesDialogText ({ missing.front() }), "1 missing source file:\n\n  - Take 1\n");

    // The last argument says whether the owned copies go too, and it changes just the final
    // paragraph. The count picks "1 file" or "4 files".
    EXPECT_EQ (formatRemoveFolderMessage ("Standalone", 1, false),
               "Remove the \"Standalone\" folder (1 file) from the Media Library?\n\nThe original audio files on your "
               "disk will not be touched.\n\nThe Tarvelo-owned copies will stay on disk so you can recover by "
               "re-importing the folder.");
    EXPECT_TRUE (formatRemoveFolderMessage ("Drums", 4, true)
                     .endsWith ("(4 files) from the Media Library?\n\nThe original audio files on your disk will not be "
                                "touched.\n\nThe Tarvelo-owned copies of these files will also be deleted (per the Media "
                                "Library setting)."));
}

TEST (StagedMediaImportTest, HelpersTextsAndCancelTest)
{
    // Every number differs, so two swapped fields would show up in the text. The hold time is
    // rounded to three decimals (1.23456 becomes 1.235), the flags print as 0 or 1, and
    // callbackFailed is left at its default to show the 0.
    ParallelStageStats stats;
    stats.stageCalls = 4;
    stats.emitted = 3;
    stats.maxActive = 2;
    stats.maxQueued = 1;
    stats.maxCompletedHeld = 5;
    stats.orderedHeld = 6;
    stats.maxOrderedHoldMs = 1.23456;
    stats.cancelled = true;
    EXPECT_EQ (describeParallelStageStats (stats),
               " stageCalls=4 emitted=3 maxActive=2 maxQueued=1 maxCompletedHeld=5 orderedHeld=6 maxOrderedHoldMs=1.235 "
               "cancelled=1 callbackFailed=0");

    // isCanceledResult has its table beside the package operation frame.

    test::CapturingLogger log;
    // The operation name is fixed when the hook is made; phase, time and detail come with each
    // call. Times keep three decimals, so 0.0004 ms prints as 0.000 rather than in exponent form,
    // and an empty detail adds nothing after the time.
    auto hook = makePackagePerfHook ("export");
    hook ("zip", 12.5, "");
    hook ("verify", 0.0004, "files=3");
    EXPECT_TRUE (log.contains ("[package.perf] op=export phase=zip ms=12.500"));
    EXPECT_TRUE (log.contains ("[package.perf] op=export phase=verify ms=0.000 files=3"));
}

//==============================================================================
class LibraryImportFlowsTest : public ::testing::Test
{
protected:
    // The order matters: the data root is emptied first so that nothing from an earlier test is
    // counted, then the rig supplies the library, which must be open before the watched folders
    // are given it as their database. The flows come last, because they are built from all the
    // others.
    void SetUp() override
    {
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        ASSERT_TRUE (library().open (app::appDataRoot())) << library().getLastError();
        watched.setDatabase (&library());
        ASSERT_TRUE (media.createDirectory());
        flows = std::make_unique<LibraryImportFlows> (
            LibraryImportFlows::Services { { library(), gate, badge, rig->getSetModel(), rig->getSetsRegistry(), watched,
                                             rig->getSettingsStore(), boxes },
                                           rig->getSetHistory(),
                                           choosers },
            LibraryImportFlows::Callbacks { [this] (const juce::String& text) { statuses.add (text); }, {}, {},
                                            [this] (const juce::File& folder, std::function<void()> onNoAnswer)
                                            {
                                                // Plays the file manager: it records the folder, and
                                                // when fileManagerAnswers is false it reports the
                                                // missing answer at once, from inside the call. It
                                                // returns true in both cases, so the missing answer
                                                // reaches the flows through the callback and not
                                                // through the return value.
                                                opened.add (folder.getFullPathName());
                                                if (! fileManagerAnswers)
                                                    onNoAnswer();
                                                return true;
                                            } });
    }

    // Takes things down in the reverse of their dependence. The gate is wound up while the flows
    // and the library its work uses still exist. The watched folders hold a plain pointer to the
    // rig's library, so it is cleared before the rig is destroyed, and the files are deleted once
    // nothing has them open.
    void TearDown() override
    {
        gate.cancelJoinAndDeliver();
        flows.reset();
        watched.setDatabase (nullptr);
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    MediaLibrary& library() { return rig->getMediaLibrary(); }
    // An unchecked cast: it holds as long as choosers is the ScriptedFileChoosers made in the
    // member list below. A test that put another chooser there would have to stop using this
    // helper.
    test::ScriptedFileChoosers& scripted() { return static_cast<test::ScriptedFileChoosers&> (*choosers); }

    // Writes half a second of stereo sine: 22050 frames at 44100 Hz, which is the 500 ms some
    // tests expect as durationMs. The name may hold subfolders ("a/Drums/kick.wav"); they are
    // created on the way. Files made with the default pitch have the same content and differ by
    // path alone.
    juce::File tone (const juce::String& name, double hz = 440.0)
    {
        const auto f = media.getChildFile (name);
        EXPECT_TRUE (f.getParentDirectory().createDirectory());
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, 22050, test::sine (hz, 44100.0)));
        return f;
    }

    // Runs the message loop until the gate is free. The ASSERT leaves just this helper when it
    // times out, so the test goes on to its own checks. A free gate doesn't mean the last status
    // is out: dialogs and removals can follow, and tests that need those pump again for the text
    // they expect.
    void settle() { ASSERT_TRUE (pumpMessagesUntil ([&] { return ! gate.isBusy(); })); }

    // Counts the media_* directories at any depth below uploads. A staged file has one before it
    // is committed, so comparing this number with the asset count reveals staged copies that were
    // left behind.
    int assetFolders() const
    {
        return app::appDataRoot().getChildFile ("uploads").findChildFiles (juce::File::findDirectories, true, "media_*").size();
    }

    // Joins the names of all Library Folders holding the asset, in the order the library lists
    // them. Comparing with one name therefore also proves that the asset is in no second folder,
    // and "" means it is in none.
    juce::String folderOf (const juce::String& assetId)
    {
        const auto folders = library().getLibraryFoldersOfAsset (assetId);
        juce::StringArray names;
        for (const auto& row : library().listLibraryFolders())
            if (folders.contains (row.id))
                names.add (row.folderName);
        return names.joinIntoString (",");
    }

    // Looks an asset up by the path it was imported from, not by its content. An unknown path
    // gives an empty string instead of a failure, so tests can also use it to show that a file
    // isn't in the library.
    juce::String idOf (const juce::File& source)
    {
        const auto asset = library().findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (source.getFullPathName()));
        return asset ? asset->id : juce::String();
    }

    // Members are built from top to bottom and destroyed in reverse, so JUCE is up before anything
    // else here and goes down last.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<test::SetSessionRig> rig;
    WatchedFolders watched;
    ImportGate gate;
    ImportProgressBadge badge;
    // Shared between the test and the boxes: the boxes record each question here, and the test
    // sets "answer", the index of the button to press, before the question comes. It has to be
    // declared above boxes, which is constructed from it.
    std::shared_ptr<test::RecordingMessageBoxes::Log> shown = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes = std::make_unique<test::RecordingMessageBoxes> (shown);
    std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<test::ScriptedFileChoosers>();
    // Stays below the gate, badge, boxes and choosers it is given, so that it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<LibraryImportFlows> flows;
    juce::StringArray statuses;
    juce::StringArray opened;
    bool fileManagerAnswers = true;
    test::TempDir scratch;
    // Lies inside scratch and so must be declared after it. SetUp creates the directory; this just
    // names it.
    juce::File media { scratch.file ("media") };
};

TEST_F (LibraryImportFlowsTest, FileRunsCountDuplicatesRepeatsAndTheCaseDifferingPair)
{
    // All six files carry the same tone. That they still count as separate imports shows that a
    // duplicate is judged by its source path and not by what is in the file.
    const auto x = tone ("x.wav"), y = tone ("y.wav"), z = tone ("z.wav"), w = tone ("w.wav");
    const auto upper = tone ("Case.wav"), lower = tone ("case.wav");
    // Importing y and z directly, ahead of the run, makes them duplicates when the run reaches
    // them.
    ASSERT_TRUE (library().importFile (y, {}).isNotEmpty());
    ASSERT_TRUE (library().importFile (z, {}).isNotEmpty());

    test::CapturingLogger log;
    // x twice under the same path: one staged, the repeat counted once x commits.
    flows->runAsyncLibraryImport ({ x, y, z, x, w, upper, lower }, "/show/folder", "Media Library", 0, false, {});
    settle();
    // Seven paths go in: x, w and the two spellings of "case" are new, which makes 4; y, z and the
    // second x are the 3 duplicates.
    EXPECT_EQ (statuses.strings.getLast(), "Media Library: 4 imported, 3 duplicate");
    EXPECT_TRUE (log.contains ("[library.import] Media Library async imported=4 duplicate=3 unsupported=0 inaccessible=0 "
                               "failed=0 not_reached=0"));
    // The 4 new assets plus y and z from before. The folder count further down has to match, which
    // shows that the repeated x left no staged copy of its own.
    EXPECT_EQ ((int) library().getAssetCount(), 6);
    // On Linux the two names are two files, two assets.
    EXPECT_NE (idOf (upper), idOf (lower));
    // The second argument of the run is stored with each new asset as its parent folder path.
    EXPECT_EQ (library().findAssetById (idOf (w))->parentFolderPath, "/show/folder");
    EXPECT_EQ (assetFolders(), 6);

    // Everything again: all in the library, nothing staged, no worker.
    statuses.clear();
    // A second logger, so that the line written by the first run can't satisfy or spoil the checks
    // that follow.
    test::CapturingLogger again;
    flows->runAsyncLibraryImport ({ x, w }, {}, "Media Library", 0, false, {});
    // Asked without pumping messages first: the run has to be finished by the time the call
    // returns, which is possible because no file is left to stage.
    EXPECT_FALSE (gate.isBusy());
    EXPECT_EQ (statuses.strings.getLast(), "Media Library: 2 duplicate");
    EXPECT_FALSE (anyLineHas (again, "[library.import]"));

    // Nothing at all.
    flows->runAsyncLibraryImport ({}, {}, "Media Library", 2, true, {});
    // The 2 and the true were passed in by the caller, as a scan would report them: files it
    // passed over, and the limit it ran into. They must reach the summary even with an empty file
    // list. That case is logged as "sync", while the run of duplicates above wrote no import line.
    EXPECT_EQ (statuses.strings.getLast(), "Media Library: 2 unsupported - scan limit reached");
    EXPECT_TRUE (again.contains ("[library.import] Media Library sync imported=0 duplicate=0 unsupported=2 inaccessible=0 "
                                 "failed=0 limitReached=1"));
}

TEST_F (LibraryImportFlowsTest, CancelAndASetOpenedMidRunLeaveNothingStagedBehind)
{
    // The sixth file is a pipe: its staging copy waits for the test's
    // writer, so the run is certainly still going when the chip is pressed.
    juce::Array<juce::File> ten;
    // The five files ahead of the pipe, t0 to t4, can be committed even where there is a single
    // stage worker, so the three commits awaited below are within reach on any machine.
    for (int i = 0; i < 10; ++i)
        ten.add (tone ("t" + juce::String (i) + ".wav", 200.0 + 50 * i));
    const auto pipeContent = tone ("pipe-content.wav", 990.0);
    ASSERT_TRUE (ten[5].deleteFile());
    ASSERT_EQ (::mkfifo (ten[5].getFullPathName().toRawUTF8(), 0600), 0);

    test::CapturingLogger log;
    flows->runAsyncLibraryImport (ten, {}, "Media Library", 0, false, {});
    int writer = -1;
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        // Opening a pipe for writing with O_NONBLOCK fails until someone has it open for reading,
        // so the attempt is repeated on each turn. Success proves that the staging copy has
        // reached this file. From then on the reader waits, because the pipe has a writer but no
        // data.
        if (writer < 0)
            writer = ::open (ten[5].getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        return writer >= 0 && library().getAssetCount() >= 3;
    }));
    // Set while three or more files are committed and the pipe is still unread, so the cancel
    // falls into the middle of the run and not before or after it.
    gate.getCancelFlag()->store (true); // the chip
    {
        // Raising the flag doesn't wake a reader that is blocked on the pipe. It has to be given
        // data, or the end of file that closing the writer brings, before it can notice the cancel
        // and the worker can finish.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (pipeContent.loadFileAsData (bytes));
        // Clears O_NONBLOCK, which was needed just for opening. With it still set, a write into a
        // full pipe would fail at once instead of waiting for the reader to make room.
        ASSERT_EQ (::fcntl (writer, F_SETFL, 0), 0);
        std::signal (SIGPIPE, SIG_IGN); // a reader that stops early must not end the test
        size_t written = 0;
        while (written < bytes.getSize())
        {
            // A write to a pipe may take fewer bytes than offered, so the loop goes on from what
            // was taken. With SIGPIPE ignored, a reader that has closed its end shows up as -1
            // here and ends the loop.
            const auto n = ::write (writer, static_cast<const char*> (bytes.getData()) + written, bytes.getSize() - written);
            if (n <= 0)
                break; // the reader gave up: the cancel reached it first
            written += (size_t) n;
        }
        ::close (writer);
    }
    settle();
    const auto& t = flows->getLastTally();
    EXPECT_TRUE (statuses.strings.getLast().endsWith (" - canceled")) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (anyLineHas (log, " canceled=1"));
    EXPECT_GE (t.imported, 3);
    // Everything is accounted for: committed, refused while cancelled, or never reached.
    const auto line = log.lines().joinIntoString ("\n").fromFirstOccurrenceOf ("async imported=", false, false)
                          .fromFirstOccurrenceOf ("not_reached=", false, false);
    // The text in line starts right after "not_reached=", and getIntValue reads the number at its
    // beginning and ignores what follows. With 5 committed, 1 refused and 4 never reached, the sum
    // is 10. How the files divide depends on timing; the sum must not.
    EXPECT_EQ (t.imported + t.inaccessible + line.getIntValue(), 10) << log.lines().joinIntoString ("\n");
    EXPECT_EQ ((int) library().getAssetCount(), t.imported);
    EXPECT_EQ (assetFolders(), t.imported) << "no staged copy outlives the run";

    // Another Set opens before the first commit turn.
    juce::Array<juce::File> more;
    for (int i = 0; i < 4; ++i)
        more.add (tone ("m" + juce::String (i) + ".wav", 900.0 + 50 * i));
    const auto before = (int) library().getAssetCount();
    statuses.clear();
    flows->runAsyncLibraryImport (more, {}, "Library drop", 0, false, {});
    // Called straight after the start, with no message pumped in between. Staging may be under way
    // on the workers, but no commit can have had its turn on this thread, so the whole run belongs
    // to the old generation and must add nothing.
    gate.advanceGeneration();
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Library drop: import canceled - library/Set changed.");
    EXPECT_EQ ((int) library().getAssetCount(), before);
    // Waits instead of comparing at once, since the staged copies may still be on their way out
    // when the gate becomes free.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return assetFolders() == before; })) << assetFolders();
}

// A folder whose first file is still being read (a pipe: its content comes
// only when the test writes it) holds back none of the files behind it:
// each is in the library as soon as its own analysis is done, and the long
// one follows with its folder, the summary and nothing staged left over.
TEST_F (LibraryImportFlowsTest, AFileStillBeingReadHoldsBackNoneOfTheFilesBehindIt)
{
    // With one worker the pipe would hold up the only thread that stages, and the files behind it
    // couldn't be committed until it had been written. The test would then fail for want of cores,
    // so it is skipped.
    if (parallelStageWorkerCount (6, {}, stageMachineCores()) < 2)
        GTEST_SKIP() << "one stage worker on this machine: files are staged one after another";
    const auto folder = media.getChildFile ("Show Folder");
    // The "00" puts this file ahead of "01" to "05" in name order, so the one that can't be read
    // yet is also the first in line.
    const auto first = folder.getChildFile ("00 long bed.wav");
    juce::Array<juce::File> behind;
    for (int i = 1; i <= 5; ++i)
        behind.add (tone ("Show Folder/0" + juce::String (i) + " cue.wav", 300.0 + 50 * i));
    // The pipe is made after the other files, because it is tone that creates "Show Folder". The
    // content it will deliver is kept outside that folder, where the drop's scan doesn't find it.
    ASSERT_EQ (::mkfifo (first.getFullPathName().toRawUTF8(), 0600), 0);
    const auto content = tone ("long-content.wav", 220.0);

    test::CapturingLogger log;
    flows->handleLibraryDrop ({ folder.getFullPathName() }, {}, {});
    int writer = -1;
    const bool behindCommittedFirst = pumpMessagesUntil ([&]
    {
        // Same retry as in the cancel test: the open succeeds once a worker has begun reading the
        // pipe. Together with the count of five, it shows that the others were committed while
        // this read was pending.
        if (writer < 0)
            writer = ::open (first.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        return writer >= 0 && library().getAssetCount() >= (size_t) behind.size();
    });
    // An EXPECT and not an ASSERT, so that after a failure the test still goes on to feed the
    // pipe, rather than leaving a worker waiting in its read.
    EXPECT_TRUE (behindCommittedFirst) << "committed while the first file was unread: " << library().getAssetCount();
    EXPECT_EQ (idOf (first), juce::String());
    for (const auto& file : behind)
        EXPECT_NE (idOf (file), juce::String()) << file.getFileName();
    ASSERT_GE (writer, 0);
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (content.loadFileAsData (bytes));
        ASSERT_EQ (::fcntl (writer, F_SETFL, 0), 0);
        // The descriptor is blocking again, so a single write returns when the whole file has gone
        // through. Closing the pipe then gives the reader its end of file.
        ASSERT_EQ (::write (writer, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
        ::close (writer);
    }
    settle();

    EXPECT_EQ (statuses.strings.getLast(), "Library drop: 6 imported") << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[library.import] Library drop async(groups) imported=6 duplicate=0 unsupported=0 "
                               "inaccessible=0 failed=0"))
        << log.lines().joinIntoString ("\n");
    ASSERT_NE (idOf (first), juce::String());
    // 22050 frames at 44100 Hz make 500 ms. The right length shows that the content was measured
    // in full although it arrived late and through a pipe.
    EXPECT_EQ (library().findAssetById (idOf (first))->durationMs, 500);
    for (const auto& file : behind)
        EXPECT_EQ (folderOf (idOf (file)), "Show Folder");
    EXPECT_EQ (folderOf (idOf (first)), "Show Folder");
    EXPECT_EQ (assetFolders(), 6) << "no staged copy outlives the run";
}

TEST_F (LibraryImportFlowsTest, FolderGroupsMakeOneLibraryFolderEachInPathOrder)
{
    const auto first = media.getChildFile ("a/Drums");
    const auto second = media.getChildFile ("b/Drums");
    const auto kick = tone ("a/Drums/kick.wav"), snare = tone ("a/Drums/snare.wav"), hat = tone ("b/Drums/hat.wav");
    ASSERT_TRUE (media.getChildFile ("a/Drums/readme.txt").replaceWithText ("notes"));
    const auto loose = tone ("loose.wav");
    // Takes the plain name "Drums" before the drop, so neither dropped folder can have it and both
    // must be numbered.
    const auto libFolder = library().createLibraryFolder ("Drums");
    ASSERT_TRUE (libFolder.isNotEmpty());
    // hat is in the library already: its group's folder still holds it.
    ASSERT_TRUE (library().importFile (hat, {}).isNotEmpty());

    test::CapturingLogger log;
    // The folders are dropped in the reverse of their path order, so the numbering checked below
    // can't come from the order of the drop. "lf_x" is the id of no folder made here, and the
    // loose file ends up in none.
    flows->handleLibraryDrop ({ second.getFullPathName(), loose.getFullPathName(), first.getFullPathName() }, "/shown", "lf_x");
    settle();
    // kick, snare and loose are the 3 imports, hat is the duplicate and readme.txt the unsupported
    // file.
    EXPECT_EQ (statuses.strings.getLast(), "Library drop: 3 imported, 1 duplicate, 1 unsupported");
    EXPECT_TRUE (log.contains ("[library.import] Library drop async(groups) imported=3 duplicate=1 unsupported=1 "
                               "inaccessible=0 failed=0"));
    // The scan of a/Drums sees three files, of which the two WAVs are candidates. readme.txt makes
    // up the difference and is the 1 unsupported in the summary.
    EXPECT_TRUE (log.contains ("[library.scan] drop(groups) folder=\"" + first.getFullPathName()
                               + "\" dirs=1 filesSeen=3 candidates=2 skippedLinks=0"));
    // a/Drums sorts before b/Drums: it gets the first free name.
    EXPECT_EQ (folderOf (idOf (kick)), "Drums (1)");
    EXPECT_EQ (folderOf (idOf (snare)), "Drums (1)");
    EXPECT_EQ (folderOf (idOf (hat)), "Drums (2)");
    EXPECT_EQ (folderOf (idOf (loose)), "");
    // A file dropped by itself takes the parent path given with the drop, while a file from a
    // dropped folder takes the path of that folder.
    EXPECT_EQ (library().findAssetById (idOf (loose))->parentFolderPath, "/shown");
    EXPECT_EQ (library().findAssetById (idOf (kick))->parentFolderPath, first.getFullPathName());

    // A lowered scan limit stops the scan and marks the run.
    flows->setScanLimit (1);
    const auto many = media.getChildFile ("many");
    for (int i = 0; i < 3; ++i)
        tone ("many/f" + juce::String (i) + ".wav");
    flows->importFolderAsGroup (many, true, "add-folder");
    settle();
    // Beginning and end are checked separately; the exact counts are left to the log line below,
    // which shows one of the three files imported and limitReached=1.
    EXPECT_TRUE (statuses.strings.getLast().startsWith ("add-folder: 1 imported")) << statuses.strings.getLast();
    EXPECT_TRUE (statuses.strings.getLast().endsWith (" - scan limit reached"));
    EXPECT_TRUE (log.contains ("[library.import] add-folder async(groups) imported=1 duplicate=0 unsupported=0 "
                               "inaccessible=0 failed=0 limitReached=1"));
}

TEST_F (LibraryImportFlowsTest, FilesDroppedOnALibraryFolderAreFiledAndAGonePathIsInaccessible)
{
    const auto folderId = library().createLibraryFolder ("Show");
    const auto a = tone ("a.wav"), b = tone ("b.wav");
    ASSERT_TRUE (library().importFile (b, {}).isNotEmpty());
    // Never created, so the path in the drop leads nowhere and has to be counted as inaccessible,
    // without holding up the other two.
    const auto gone = media.getChildFile ("gone.wav");

    test::CapturingLogger log;
    flows->handleLibraryDrop ({ a.getFullPathName(), b.getFullPathName(), gone.getFullPathName() }, {}, folderId);
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Library drop: 1 imported, 1 duplicate, 1 inaccessible");
    // The number filed can be higher than the number imported: b was in the library before and
    // counts as a duplicate, yet it is put into the folder along with a. The missing file resolves
    // to no asset and isn't part of the 2.
    EXPECT_TRUE (log.contains ("[library.import] drop -> Library Folder " + folderId + " added=2 of 2 resolved"));
    EXPECT_EQ (library().getLibraryFolderAssetIds (folderId).size(), 2);
}

// WAVs whose names are Latin-1 bytes, not UTF-8: in a dropped folder and
// dropped alone, each is imported (through its link) and measured, never
// called unreadable audio; dropped again, it is the same asset.
TEST_F (LibraryImportFlowsTest, NamesThatAreNotUtf8AreImportedFromAFolderAndADrop)
{
    const auto folder = media.getChildFile ("Latin Beds");
    // Kept as std::string because these are raw bytes: 0xe9 is an accented e in Latin-1 but not
    // valid UTF-8 before "m" or ".". A juce::String, which holds Unicode text, couldn't carry the
    // name unchanged.
    const auto inFolder = folder.getFullPathName().toStdString() + "/Th\xe9me.wav";
    const auto alone = media.getFullPathName().toStdString() + "/Caf\xe9.wav";
    for (const auto& [bytes, hz] : { std::pair { inFolder, 330.0 }, std::pair { alone, 550.0 } })
    {
        // The WAV is first written under a plain name and then renamed at system level, where a
        // file name is just bytes. The target folder has to exist before the rename, hence the
        // line in between.
        const auto made = tone (juce::String (hz) + ".wav", hz);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (std::rename (made.getFullPathName().toRawUTF8(), bytes.c_str()), 0);
    }
    const auto links = app::pathLinksFolder();

    // The folder, and the file as a drop's text of it reads.
    flows->handleLibraryDrop ({ folder.getFullPathName() }, {}, {});
    settle();
    flows->handleLibraryDrop ({ juce::String::fromUTF8 (alone.data(), (int) alone.size()) }, {}, {});
    settle();
    EXPECT_FALSE (shown->hasTitle ("Some media couldn't be imported"));
    EXPECT_EQ ((int) library().getAssetCount(), 2);
    for (const auto& bytes : { inFolder, alone })
    {
        // Asking for the path of the same bytes again has to give the same link, since the lookup
        // goes by the path the asset was imported under. The same property makes the second drop
        // of the file a duplicate further down.
        const auto link = platform::utf8PathFor (bytes, links);
        const auto id = idOf (link);
        ASSERT_TRUE (id.isNotEmpty()) << link.getFullPathName();
        const auto asset = library().findAssetById (id);
        ASSERT_TRUE (asset.has_value());
        EXPECT_EQ (asset->durationMs, 500);
        EXPECT_TRUE (juce::File (library().findExistingMediaFile (id)).existsAsFile());
    }
    EXPECT_EQ (folderOf (idOf (platform::utf8PathFor (inFolder, links))), "Latin Beds");

    flows->handleLibraryDrop ({ juce::String::fromUTF8 (alone.data(), (int) alone.size()) }, {}, {});
    settle();
    EXPECT_EQ ((int) library().getAssetCount(), 2);
    EXPECT_EQ (statuses.strings.getLast(), "Library drop: 1 duplicate");
}

// A file the analysis refuses: the dialog, then the review; its re-import
// refuses it again (a second dialog), and Open Folder shows today's folder.
TEST_F (LibraryImportFlowsTest, RejectedFilesOfferTheReviewWhoseReimportComesBack)
{
    ASSERT_TRUE (test::ensureGuiSession());
    const auto good = tone ("good.wav");
    const auto bad1 = media.getChildFile ("bad one.wav"), bad2 = media.getChildFile ("bad two.wav");
    ASSERT_TRUE (test::brokenWav (bad1) && test::brokenWav (bad2));

    // Answers are indexes into the buttons in the order shown: 0 is "Check now", 1 is "OK, later".
    shown->answer = 1; // "OK, later"
    flows->runAsyncLibraryImport ({ bad1 }, {}, "Media Library", 0, false, {});
    settle();
    ASSERT_TRUE (shown->hasTitle ("Some media couldn't be imported"));
    EXPECT_TRUE (shown->messageOf ("Some media couldn't be imported").startsWith ("1 file couldn't be imported "));
    EXPECT_EQ (shown->shown.back().buttons, juce::StringArray ({ "Check now", "OK, later" }));
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0) << "OK, later opens nothing";

    // The recorder keeps everything it was shown, so it is emptied before each new run; otherwise
    // the old dialog would satisfy the search by title.
    shown->shown.clear();
    shown->answer = 0; // "Check now"
    flows->runAsyncLibraryImport ({ good, bad1, bad2 }, {}, "Media Library", 0, false, {});
    settle();
    // bad one.wav fails a second time and isn't called a duplicate, because a refused file doesn't
    // become an asset. The good file in the same run is imported all the same.
    EXPECT_EQ (statuses.strings.getLast(), "Media Library: 1 imported, 2 failed");
    EXPECT_TRUE (shown->messageOf ("Some media couldn't be imported").startsWith ("2 files couldn't be imported "));

    RejectedMediaReviewComponent* review = nullptr;
    // The review opens in its own window some time after the run, so the top-level windows are
    // searched on each turn. Both the type of the content and the window's name must match, and
    // review is left pointing at the component for the steps below.
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dw = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if ((review = dynamic_cast<RejectedMediaReviewComponent*> (dw->getContentComponent())) != nullptr)
                    return dw->getName() == "Media that couldn't be imported";
        return false;
    }));
    ASSERT_EQ (review->getEntries().size(), 2u);
    EXPECT_EQ (review->getEntries()[0].fileName, "bad one.wav");
    EXPECT_EQ (review->getEntries()[1].path, bad2.getFullPathName());

    review->getOpenFolderButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return opened.size() == 1; }));
    // Copies of refused files are collected by day, in a folder named with the local date below
    // "bad media".
    EXPECT_EQ (opened[0], library().getUploadsDirectory().getChildFile ("bad media")
                              .getChildFile (localDateText (juce::Time::getCurrentTime())).getFullPathName());

    // Where no file manager answers, a dialog over the review says so and
    // names the folder.
    fileManagerAnswers = false;
    review->getOpenFolderButton().triggerClick();
    juce::DialogWindow* saying = nullptr;
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dw = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                dw != nullptr && dw->getName() == "Open Folder")
                saying = dw;
        return saying != nullptr;
    }));
    auto* text = dynamic_cast<CustomConfirmDialog*> (saying->getContentComponent());
    ASSERT_NE (text, nullptr);
    // opened[1] is the folder recorded by the second click; the text has to name that same folder.
    EXPECT_EQ (text->getMessage(), noFileManagerText (juce::File (opened[1])));
    // Nobody presses a button in this dialog, so the test deletes the window itself. Left open, it
    // would keep the count of top-level windows above zero, which the end of the test waits for.
    delete saying;

    // Re-import the second (still broken): it is refused again and offered again.
    shown->shown.clear();
    // "OK, later" this time, so that the dialog after the re-import doesn't open another review
    // and the wait for no windows can succeed.
    shown->answer = 1;
    // Row 1 is bad two.wav, as the entries above show, and it alone may appear in the failed
    // files. The re-import closes the review, so the review pointer must not be used after it.
    review->getList().selectRow (1);
    review->getReimportButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return shown->hasTitle ("Some media couldn't be imported"); }));
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "Library drop: 1 failed");
    EXPECT_EQ (flows->getLastTally().failedFiles, juce::StringArray (bad2.getFullPathName()));
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0; }))
        << "Re-import closes the review";
}

//==============================================================================
// Missing sources after a refresh, and folder removal: what the open Set
// uses stays, copy and all; the rest goes as answered.
TEST_F (LibraryImportFlowsTest, RefreshAndRemovalKeepWhatTheOpenSetUses)
{
    const auto folder = media.getChildFile ("Show");
    juce::Array<juce::File> takes;
    for (int i = 1; i <= 9; ++i)
        takes.add (tone ("Show/Take " + juce::String (i) + ".wav", 200.0 + 30 * i));
    ASSERT_EQ (library().importFolder (folder).added, 9);
    // Id, copy and hash are taken while the source still exists. The hash lets the later checks
    // show that the kept copy is unchanged, and not merely that some file is there.
    const auto usedId = idOf (takes[0]);
    const auto usedCopy = library().findExistingMediaFile (usedId);
    const auto usedHash = test::sha256Of (juce::File (usedCopy));
    ASSERT_TRUE (usedHash.isNotEmpty());
    // The cart belongs to the rig's open Set and stands for its use of Take 1. The reference is
    // kept because the last part of the test clears it again.
    auto& cart = rig->getSetModel().getOrCreateCart (0, 0);
    cart.mediaAssetId = usedId;
    for (const auto& f : takes)
        ASSERT_TRUE (f.deleteFile());
    const auto newTake = tone ("Show/New.wav");

    shown->answer = 1; // "Remove (keep copies)"
    flows->refreshFolderInMediaLibrary (folder.getFullPathName());
    settle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return shown->hasTitle ("Missing files detected"); }));
    // The answer's removal waits for the Sets' files to be read.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Cleaned up"); }));
    // Looked up anywhere in the list, since the clean-up has put its own status after it by now.
    // The one new file is New.wav and the nine missing are the takes deleted above.
    EXPECT_TRUE (statuses.contains ("Refreshed Show: 1 new file, 9 missing on disk")) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (shown->messageOf ("Missing files detected").endsWith ("  ... and 1 more"));
    EXPECT_EQ (shown->shown.back().buttons,
               juce::StringArray ({ "Remove + delete copies", "Remove (keep copies)", "Cancel" }));
    // Nine sources are missing and one of them is used by the open Set, so eight assets go and one
    // stays. The answer "keep copies" applies to the eight.
    EXPECT_EQ (statuses.strings.getLast(), "Cleaned up 8 missing-source assets (copies kept on disk), 1 kept (in use)");
    EXPECT_TRUE (library().findAssetById (usedId).has_value());
    EXPECT_EQ (test::sha256Of (juce::File (usedCopy)), usedHash);
    EXPECT_TRUE (library().findAssetById (idOf (newTake)).has_value());

    // Removing the folder with "mediaDeleteOnRemove" on: the used asset stays.
    rig->getSettingsStore().setBool (LibraryImportFlows::deleteOnRemoveKey, true);
    // The setting decides what happens to the copies in a folder removal, where the question has
    // no separate button for it. Answer 0 confirms.
    shown->answer = 0;
    flows->removeFolderFromMediaLibrary (folder.getFullPathName());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Removed"); }));
    EXPECT_EQ (statuses.strings.getLast(), "Removed 1 asset from \"Show\" (copies deleted), 1 kept (in use)");
    // Two files are left in the folder: Take 1, kept because it is in use, and New.wav. The
    // removal then takes New.wav and again keeps the other.
    EXPECT_TRUE (shown->messageOf ("Remove folder from library?").startsWith ("Remove the \"Show\" folder (2 files)"));
    EXPECT_EQ (test::sha256Of (juce::File (usedCopy)), usedHash);

    // Unused now: "Remove + delete copies" takes it, copy and all.
    cart.mediaAssetId = {};
    shown->answer = 0;
    flows->refreshFolderInMediaLibrary (folder.getFullPathName());
    settle();
    // An earlier "Cleaned up" is still in the list, but the check reads the last entry, which was
    // "Removed ..." before this refresh, so the wait can't end on the old text.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Cleaned up"); }));
    EXPECT_EQ (statuses.strings.getLast(), "Cleaned up 1 missing-source asset (copies deleted)");
    EXPECT_FALSE (library().findAssetById (usedId).has_value());
    EXPECT_FALSE (juce::File (usedCopy).exists());
}

// Cancel on the badge reaches into the file the refresh is importing: the
// run ends without it, says that it was cancelled and what it had done, and
// asks nothing about the folder's missing files.
TEST_F (LibraryImportFlowsTest, ACancelledRefreshStopsInsideItsFileAndSaysSo)
{
    const auto folder = media.getChildFile ("Long");
    const auto gone = tone ("Long/Gone.wav");
    ASSERT_EQ (library().importFolder (folder).added, 1);
    ASSERT_TRUE (gone.deleteFile());
    const auto hours = folder.getChildFile ("Two hours.wav");
    // Two hours at 8000 Hz are 57,600,000 frames. The file is sparse, so it is made quickly, yet
    // it is long enough for the cancel to arrive while it is being copied or measured.
    ASSERT_TRUE (test::writeLongSparseWav (hours, 8000.0, 1, (juce::int64) 2 * 3600 * 8000, 8000));

    flows->refreshFolderInMediaLibrary (folder.getFullPathName());
    EXPECT_EQ (badge.title, "Refreshing Long");
    ASSERT_TRUE (badge.getCancelButton().isVisible());
    // Its asset folder is made before the copy: from then on the file is
    // being copied or measured.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return assetFolders() == 2; }));
    badge.getCancelButton().triggerClick();
    settle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Refresh of"); }))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (statuses.contains ("Canceling import..."));
    EXPECT_EQ (statuses.strings.getLast(), "Refresh of Long cancelled: 0 new files imported");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! badge.isVisible(); }));
    EXPECT_FALSE (shown->hasTitle ("Missing files detected"));
    EXPECT_TRUE (idOf (hours).isEmpty());
    // The folder of the interrupted file has been cleared away again. What remains is Gone.wav's,
    // whose asset also stays, although its source is missing, because the question about missing
    // files wasn't asked.
    EXPECT_EQ (assetFolders(), 1);
    EXPECT_EQ ((int) library().getAssetCount(), 1);
}

// Sets that are not open count too: the Sets list's files are read, by
// asset id and by file. A Set file that cannot be read stops every removal
// and the status names it; nothing is removed until it reads again.
TEST_F (LibraryImportFlowsTest, RemovalsKeepWhatClosedSetsPlayAndStopOnAnUnreadableSet)
{
    const auto folder = media.getChildFile ("Tour");
    const auto byId = tone ("Tour/by id.wav", 300.0), byFile = tone ("Tour/by file.wav", 400.0),
               unused = tone ("Tour/unused.wav", 500.0);
    ASSERT_EQ (library().importFolder (folder).added, 3);
    const auto byIdAsset = idOf (byId), byFileAsset = idOf (byFile), unusedAsset = idOf (unused);
    const auto byIdCopy = library().findExistingMediaFile (byIdAsset);
    const auto byFileCopy = library().findExistingMediaFile (byFileAsset);
    // The copy must be a different file from the source. Otherwise the Set saved below would refer
    // to the source, and the test wouldn't show that the library's own copy is recognised.
    ASSERT_TRUE (byFileCopy.isNotEmpty() && byFileCopy != byFile.getFullPathName());

    // Two closed Sets of the Sets list, saved by the Set store: one plays an
    // asset by its id, the other the copy of another by its file (written in
    // other letter case and with backslashes, as on another system). The
    // library records neither.
    const auto saveClosedSet = [&] (const juce::String& name, const juce::String& assetId, const juce::String& path)
    {
        SetModel model;
        model.resetToNewSet();
        model.stableSetId = "closed-" + name;
        model.displayName = name;
        auto& cart = model.getOrCreateCart (0, 3);
        cart.mediaAssetId = assetId;
        cart.filePath = path;
        const auto file = scratch.file ("sets/" + name + ".tarvelo");
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
        EXPECT_TRUE (rig->getSetsRegistry().touch (model, file, true));
        return file;
    };
    saveClosedSet ("Matinee", byIdAsset, {});
    const auto evening = saveClosedSet ("Evening", {}, byFileCopy.toUpperCase().replaceCharacter ('/', '\\'));
    // Makes sure the library itself knows of no use. If the two assets survive the removal, it can
    // only be because the Set files were read.
    ASSERT_TRUE (library().getSetsUsingAsset (byIdAsset).empty());
    ASSERT_TRUE (library().getSetsUsingAsset (byFileAsset).empty());

    // Their sources gone, "Remove + delete copies": only the unused asset goes.
    for (const auto& f : { byId, byFile, unused })
        ASSERT_TRUE (f.deleteFile());
    shown->answer = 0;
    flows->refreshFolderInMediaLibrary (folder.getFullPathName());
    settle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Cleaned up"); }));
    // Three sources are missing: "unused" is removed with its copy, while the one named by id in
    // Matinee and the one named by file in Evening are kept.
    EXPECT_EQ (statuses.strings.getLast(), "Cleaned up 1 missing-source asset (copies deleted), 2 kept (in use)");
    EXPECT_FALSE (library().findAssetById (unusedAsset).has_value());
    for (const auto& [id, copy] : { std::pair { byIdAsset, byIdCopy }, std::pair { byFileAsset, byFileCopy } })
    {
        EXPECT_TRUE (library().findAssetById (id).has_value()) << id;
        EXPECT_TRUE (juce::File (copy).existsAsFile()) << copy;
    }

    // One Set file no longer reads: removing the folder removes nothing and
    // says which Set stopped it.
    const auto before = test::sha256Of (juce::File (byFileCopy));
    // Replaces the saved Set with plain text. It stays in the Sets list under the same path but
    // can't be opened as a Set any more.
    ASSERT_TRUE (evening.replaceWithText ("this is no longer a Set file"));
    test::CapturingLogger log;
    rig->getSettingsStore().setBool (LibraryImportFlows::deleteOnRemoveKey, true);
    // An asset no Set uses, filed under the folder's path so that the removal covers it. A removal
    // that merely skipped doubtful assets would take this one; one that stops entirely leaves it.
    const auto fresh = tone ("Tour/fresh.wav", 600.0);
    ASSERT_TRUE (library().importFile (fresh, folder.getFullPathName()).isNotEmpty());
    shown->answer = 0;
    flows->removeFolderFromMediaLibrary (folder.getFullPathName());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Nothing removed"); }));
    EXPECT_EQ (statuses.strings.getLast(), "Nothing removed: the Set " + evening.getFullPathName().quoted()
                                               + " could not be read, so it is unknown which media it plays.");
    EXPECT_TRUE (log.contains ("[library.remove] refused reason=set-unreadable path=" + evening.getFullPathName().quoted()));
    EXPECT_TRUE (library().findAssetById (idOf (fresh)).has_value()) << "an unused asset stays too";
    EXPECT_EQ (test::sha256Of (juce::File (byFileCopy)), before);

    // Read again, the removal goes ahead and keeps what the Sets play.
    ASSERT_TRUE (evening.deleteFile());
    saveClosedSet ("Evening", {}, byFileCopy);
    flows->removeFolderFromMediaLibrary (folder.getFullPathName());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Removed"); }));
    // The one asset removed is fresh.wav, the same one the refused attempt left alone.
    EXPECT_EQ (statuses.strings.getLast(), "Removed 1 asset from \"Tour\" (copies deleted), 2 kept (in use)");
    EXPECT_TRUE (library().findAssetById (byFileAsset).has_value());
    EXPECT_FALSE (library().findAssetById (idOf (fresh)).has_value());
}

TEST (LibraryImportTextsTest, RemovalRefusalNamesTheUnreadableSets)
{
    // An empty text means there is nothing to refuse. The flag says whether the Sets list itself
    // could be read, the second argument holds the Set files that could not. The wording for a
    // single file is checked in the removal test above.
    EXPECT_EQ (formatRemovalRefusal (true, {}), "");
    EXPECT_EQ (formatRemovalRefusal (false, {}),
               "Nothing removed: the Sets list could not be read, so it is unknown which media the Sets play.");
    EXPECT_EQ (formatRemovalRefusal (true, { "/a/One.tarvelo", "/b/Two.tarvelo" }),
               "Nothing removed: 2 Sets could not be read (\"/a/One.tarvelo\", \"/b/Two.tarvelo\"), so it is "
               "unknown which media they play.");
}

TEST_F (LibraryImportFlowsTest, FolderTextsStandaloneAndWatchedFolders)
{
    // Both calls are answered before they return, so the status is read without pumping: the first
    // path doesn't exist on disk, the second has no assets in the library.
    flows->refreshFolderInMediaLibrary (media.getChildFile ("nowhere").getFullPathName());
    EXPECT_EQ (statuses.strings.getLast(), "Folder no longer exists: " + media.getChildFile ("nowhere").getFullPathName());
    flows->removeFolderFromMediaLibrary ("/no/such");
    EXPECT_EQ (statuses.strings.getLast(), "Folder is already empty: /no/such");

    // An empty folder refresh: 0 new files, plural, none missing.
    const auto empty = media.getChildFile ("Empty");
    ASSERT_TRUE (empty.createDirectory());
    flows->refreshFolderInMediaLibrary (empty.getFullPathName());
    settle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Refreshed"); }));
    EXPECT_EQ (statuses.strings.getLast(), "Refreshed Empty: 0 new files (duplicates skipped, none missing)");

    // Standalone: the assets without a parent folder path.
    ASSERT_TRUE (library().importFile (tone ("solo.wav"), {}).isNotEmpty());
    shown->answer = 0;
    // An empty path stands for the assets imported without a parent folder, which the question
    // calls "Standalone". Their copies are kept here, as this test doesn't switch on deletion with
    // a removal.
    flows->removeFolderFromMediaLibrary ({});
    EXPECT_TRUE (shown->messageOf ("Remove folder from library?").startsWith ("Remove the \"Standalone\" folder (1 file)"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast().startsWith ("Removed"); }));
    EXPECT_EQ (statuses.strings.getLast(), "Removed 1 asset from \"Standalone\" (copies kept)");

    // Watching a folder, then refreshing it by its exact path only.
    const auto watchedFolder = media.getChildFile ("Watched");
    // This file is there before the folder is added, and yet the refresh at the end imports it as
    // new: adding a folder records it but doesn't bring in its files.
    tone ("Watched/one.wav");
    scripted().answers.push_back (watchedFolder);
    flows->chooseLibraryFolder();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast() == "Added Watched to library"; }));
    EXPECT_EQ (scripted().requests.back().title, "Add folder to library");
    EXPECT_TRUE (scripted().requests.back().chooseFolders);
    ASSERT_EQ (watched.getFolders().size(), 1u);
    // The same path in capitals and with backslashes must both be unknown. Unlike the file paths
    // in Sets, a watched folder isn't matched across letter case or kind of slash.
    for (const auto& variant : { watchedFolder.getFullPathName().toUpperCase(),
                                 watchedFolder.getFullPathName().replaceCharacter ('/', '\\') })
    {
        flows->refreshWatchedFolder (variant);
        EXPECT_EQ (statuses.strings.getLast(), "Unknown watched folder: " + variant);
    }
    flows->refreshWatchedFolder (watchedFolder.getFullPathName());
    settle();
    EXPECT_EQ (statuses.strings.getLast(), "watched-refresh: 1 imported");
}

// A folder whose row the library refuses (a trigger made with sqlite3, as a
// full or damaged database would) is not reported as added.
TEST_F (LibraryImportFlowsTest, WatchingAFolderTheLibraryCannotStoreSaysSo)
{
    const auto refused = media.getChildFile ("Refused");
    ASSERT_TRUE (refused.createDirectory());
    // The statements below are run by a separate sqlite3 process on the database file the library
    // has open, so the library learns of them only through its own next access.
    const auto database = library().getDatabaseFile().getFullPathName().toStdString();
    ASSERT_EQ (test::runCommand ({ "sqlite3", database, "CREATE TRIGGER refuse_watch BEFORE INSERT ON watched_folders "
                                                        "BEGIN SELECT RAISE(ABORT, 'no room for it'); END;" }).exitCode, 0);
    scripted().answers.push_back (refused);
    flows->chooseLibraryFolder();
    // No status has been given in this test so far, so the first one to arrive is the result. It
    // has to carry the text raised by the trigger, which SQLite returns as the error of the
    // refused insert.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.strings.getLast(), "Could not add Refused to library: no room for it");
    EXPECT_TRUE (watched.getFolders().empty());

    // Stored by another instance meanwhile: it is watched, under that row.
    ASSERT_EQ (test::runCommand ({ "sqlite3", database,
                                   "DROP TRIGGER refuse_watch; INSERT INTO watched_folders (id, folder_path, "
                                   "folder_path_key, display_name, enabled, recursive, last_scan_at, created_at, "
                                   "updated_at) VALUES ('wf_other', '" + refused.getFullPathName().toStdString() + "', '"
                                   + WatchedFolders::folderKey (refused).toStdString() + "', 'Refused', 1, 1, '', '', '');"
                                   "CREATE UNIQUE INDEX one_watch ON watched_folders (folder_path_key);" }).exitCode, 0);
    // The row now exists with the key folderKey gives for this folder, and the unique index
    // forbids a second one. Another insert has to fail, and the flow must take the existing row
    // instead of reporting an error.
    scripted().answers.push_back (refused);
    flows->chooseLibraryFolder();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.strings.getLast() == "Added Refused to library"; }));
    ASSERT_EQ (watched.getFolders().size(), 1u);
    // The id of the row written by sqlite3, which shows that it was adopted and not replaced by a
    // new one.
    EXPECT_EQ (watched.getFolders()[0].id, "wf_other");
}

// The cancel is asked through the copy and the measuring of each file, not
// only between files: stopped at any of its questions, the folder import
// keeps exactly the files it finished before and nothing of the one it was
// in (no row, no copy, nothing set aside as rejected).
TEST (MediaLibraryImportFolderTest, ACancelAtAnyPointKeepsOnlyTheFilesFinishedBeforeIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    const auto folder = dir.file ("src");
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (test::writeWav (folder.getChildFile ("f" + juce::String (i) + ".wav"), 44100.0, 1, 3 * 44100,
                                     test::sine (300.0 + i * 100, 44100.0)));

    // How often a whole run asks.
    int questions = 0;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.open (dir.file ("all")));
        const auto counts = library.importFolder (folder, [&] { ++questions; return false; });
        ASSERT_EQ (counts.added, 2);
        ASSERT_FALSE (counts.cancelled);
    }
    // With two files, more than six questions leave over three per file on average, too many for a
    // check between files alone.
    ASSERT_GT (questions, 6) << "the cancel is asked inside each file too";

    for (int stopAt = 1; stopAt <= questions; ++stopAt)
    {
        SCOPED_TRACE ("cancelled at question " + juce::String (stopAt) + " of " + juce::String (questions));
        // Each pass has its own library, because files imported in an earlier one would be
        // duplicates here and change both the counts and the questions.
        const auto root = dir.file ("run" + juce::String (stopAt));
        MediaLibrary library;
        ASSERT_TRUE (library.open (root));
        int asked = 0;
        // Says yes at question stopAt and at every later one, so a step that asks again while
        // backing out gets the same answer. At stopAt 1 the very first question cancels.
        const auto counts = library.importFolder (folder, [&] { return ++asked >= stopAt; });
        EXPECT_TRUE (counts.cancelled);
        // Even the last question must come before the second file is finished; otherwise a run
        // could report a cancel with both files imported.
        EXPECT_LT (counts.added, 2);
        EXPECT_EQ (counts.failed, 0);
        EXPECT_EQ ((int) library.getAssetCount(), counts.added);
        const auto uploads = library.getUploadsDirectory();
        // Folders and original.* files are counted separately: an abandoned file could leave an
        // empty folder behind as well as a copy, and either would break the match with the number
        // of assets.
        EXPECT_EQ (uploads.findChildFiles (juce::File::findDirectories, true, "media_*").size(), counts.added);
        EXPECT_EQ (uploads.findChildFiles (juce::File::findFiles, true, "original.*").size(), counts.added);
        EXPECT_FALSE (uploads.getChildFile ("bad media").exists());
    }
}

//==============================================================================
TEST (StageMediaImportsParallelTest, EmptyAndSingleItemRuns)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    MediaLibrary library;
    ASSERT_TRUE (library.open (dir.file ("root")));
    auto trace = std::make_shared<ImportPerformanceTrace> ("test", 0);
    // Nothing is taken out until the staging call has returned, so the queue must have room for
    // everything a run puts in. Eight places are plenty for the single item here.
    BoundedStagedImportQueue queue (8);
    int progressCalls = 0, queued = 0;
    // An empty list must come back at once, with no stage call and no progress report. The queued
    // counter runs on into the next call, so the 1 expected there also proves that this one
    // announced nothing.
    const auto none = stageMediaImportsParallel (library, {}, CancelToken(), queue, [&] { ++queued; },
                                                 [&] (int, int, const juce::File&) { ++progressCalls; }, trace);
    EXPECT_EQ (none.stageCalls, 0);
    EXPECT_EQ (progressCalls, 0);

    const auto file = dir.file ("one.wav");
    ASSERT_TRUE (test::writeWav (file, 44100.0, 2, 44100, test::sine (440.0, 44100.0)));
    std::vector<std::tuple<int, int, juce::String>> reports;
    const auto one = stageMediaImportsParallel (library, { { file, "/f" } }, CancelToken(), queue, [&] { ++queued; },
                                                [&] (int d, int t, const juce::File& f) { reports.emplace_back (d, t, f.getFileName()); },
                                                trace);
    EXPECT_EQ (one.stageCalls, 1);
    ASSERT_EQ (reports.size(), 1u);
    // Progress is reported as files done, files in total and the file itself, counted after the
    // file is done: a single file gives 1 of 1 and no 0 of 1 before it.
    EXPECT_EQ (reports[0], std::make_tuple (1, 1, juce::String ("one.wav")));
    EXPECT_EQ (queued, 1);
    auto items = queue.popBatch (8);
    ASSERT_EQ (items.size(), 1u);
    EXPECT_TRUE (items[0].staged.ok);
    EXPECT_EQ (items[0].staged.parentFolderPath, "/f");
    // This test commits nothing, so it gives up the staged copy itself, as whoever takes an item
    // from the queue without committing it has to do.
    items[0].staged.discard();
}
} // namespace
