// "Export set..." without a screen: the Set session over real files, the
// real package worker, journal and badge, scripted choosers and recorded
// questions. The answers to the unsaved-changes question decide what the
// package holds; the completion records "set.exported" in the Set; a Cancel
// during "Writing package..." leaves an earlier package byte for byte and no
// temporaries.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/library/ImportGate.h"
#include "app/packages/PackageOperationFrame.h"
#include "app/packages/SetPackageExportFlows.h"
#include "app/shell/AppPaths.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageWorker.h"

#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvelo;

namespace
{

// Runs the export flow with its own worker, journal, badge and frame around a Set session opened
// on disk. Status texts, activity texts and message boxes are collected in lists that the tests
// read while they pump the message loop. Questions stay open until a test answers them, and a job
// can be held at a named stage, so each test decides how far the export has got before it acts.
class SetPackageExportFlowsTest : public ::testing::Test
{
protected:
    // Runs more than once on the same fixture object when a test loops over rows, so it empties
    // the lists and rebuilds the rig, frame, choosers and flows. The order matters: the journal
    // gets its folder before the frame is built on it, and the flows come last because they refer
    // to the frame, the rig's model and the choosers.
    void SetUp() override
    {
        if (! test::haveProgram ("sqlite3") || ! test::haveProgram ("unzip"))
            GTEST_SKIP() << "needs the sqlite3 and unzip tools";
        ASSERT_TRUE (test::ensureGuiSession());
        app::appDataRoot().deleteRecursively();
        statuses.clear();
        activity.clear();
        boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
        // Leaves a question unanswered until answer() picks a button, so a test can tell which
        // question is open at each step.
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        rig = std::make_unique<test::SetSessionRig>();
        // The session and the flows each own a box object, but both write to the one log in
        // `boxes`, so a question is found there whichever of them asked it.
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        rig->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
        journal.initialise (app::appDataRoot().getChildFile ("package-operations"));
        journal.setSafeCleanupRoot (app::stagingRoot (app::appDataRoot()));
        frame = std::make_unique<PackageOperationFrame> (
            PackageOperationFrame::Services { worker, importGate, badge, journal },
            PackageOperationFrame::Callbacks { [this] (const juce::String& text) { statuses.add (text); },
                                               [this] (const juce::String& text) { activity.add (text); },
                                               [this] { session().saving.cancelAutoSave(); },
                                               {}, {} });
        messageBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
        auto scripted = std::make_unique<test::ScriptedFileChoosers>();
        // Kept because fileChoosers holds only the interface type; this plain pointer owns nothing
        // and gives the tests access to the scripted answers and recorded requests.
        choosers = scripted.get();
        fileChoosers = std::move (scripted);
        flows = std::make_unique<SetPackageExportFlows> (
            SetPackageExportFlows::Services { *frame, worker, journal, rig->getSetModel(), session(), rig->getSetHistory(),
                                              fileChoosers, messageBoxes, app::stagingRoot (app::appDataRoot()) },
            SetPackageExportFlows::Callbacks { {}, [this] (const juce::String& text) { heldAtStage (text); } });
    }

    // GoogleTest calls this even after SetUp skipped or failed, so the pointers may still be null
    // here; reset() on an empty unique_ptr does nothing.
    void TearDown() override
    {
        // Both flags go up before the join: the waiting loops look at nothing but their flag, so a
        // held job would not end by being cancelled. SetUp does not lower them again, so a stage
        // hold works only before the first TearDown of a fixture.
        releaseStage = true;
        releaseOtherJob = true;
        worker.cancelAndJoin (-1);
        // The flows refer to the frame, and the frame's callbacks reach into the rig's session, so
        // they are destroyed in that order.
        flows.reset();
        frame.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    SetSession& session() { return rig->getSetSession(); }

    // A Set with one pad playing `media`, open in the session.
    juce::File openSetWithPad (const juce::File& media)
    {
        const auto file = rig->getDefaultSetsFolder().getChildFile ("Show.tarvelo");
        file.getParentDirectory().createDirectory();
        {
            // The model and the store live only in this block, so the file is written and closed
            // before the session opens it.
            SetModel model;
            model.resetToNewSet();
            model.displayName = "Show";
            auto cart = std::make_unique<Cart>();
            cart->id = model.nextCartId++;
            cart->bankId = model.banks.front().id;
            cart->name = "Kick";
            cart->filePath = media.getFullPathName();
            model.carts.push_back (std::move (cart));
            SQLiteSetStore store;
            // EXPECT rather than ASSERT, because the ASSERT macros return without a value and
            // cannot be used in a function that returns a file.
            EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
            EXPECT_TRUE (store.save (model));
            EXPECT_TRUE (store.close());
        }
        // The switch finishes through the message loop, so the helper pumps until no switch is
        // running and the session names this very file as open; one condition alone could hold too
        // early.
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        EXPECT_TRUE (test::pumpMessagesUntil ([&]
        { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        return file;
    }

    // The pad renamed in the model and not saved yet.
    void renamePad (const juce::String& name)
    {
        // Changes the model only. markDirty() brings up the unsaved-changes question, and stopping
        // the auto-save keeps the old name in the file; otherwise "Export Anyway" could find "Kick
        // Renamed" already saved.
        rig->getSetModel().carts.front()->name = name;
        session().saving.markDirty();
        session().saving.cancelAutoSave();
    }

    // Answers the question with this title, once it is asked.
    void answer (const juce::String& title, int button)
    {
        // `button` counts from 0 in the order of the question's buttons.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return boxes->held != nullptr && boxes->hasTitle (title); })) << title;
        boxes->answerHeld (button);
    }

    // Has to be called off the message thread: it blocks until releaseStage is set, and the test
    // sets that only after pumping messages in the meantime. holdAtStage is a plain string, so a
    // test must set it before the export starts and leave it alone while the job runs.
    void heldAtStage (const juce::String& text)
    {
        if (text != holdAtStage)
            return;
        stageReached = true;
        while (! releaseStage.load())
            juce::Thread::sleep (2);
    }

    // Reads the file through the sqlite3 tool in a process of its own, so the result is what is on
    // disk and not what the session has in memory. Trimming removes the newline the tool adds, so
    // results compare directly with "ok" or "0".
    static juce::String sqlite (const juce::File& database, const juce::String& sql)
    {
        const auto result = test::runCommand ({ "sqlite3", "-batch", database.getFullPathName().toStdString(),
                                                sql.toStdString() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::String (result.output).trim();
    }

    // The output holds the path as well as the hash, so two results can be compared only when they
    // come from the same path.
    static std::string sha256Of (const juce::File& file)
    {
        return test::runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output;
    }

    // The packaged Set, extracted beside the package.
    static juce::File extractSet (const juce::File& package)
    {
        // Emptied first, because unzip would ask before overwriting a file left by an earlier
        // extraction.
        const auto into = package.getSiblingFile ("extracted");
        into.deleteRecursively();
        EXPECT_EQ (test::runCommand ({ "unzip", "-q", package.getFullPathName().toStdString(), "set-data/set.tarvelo", "-d",
                                       into.getFullPathName().toStdString() })
                       .exitCode,
                   0);
        return into.getChildFile ("set-data/set.tarvelo");
    }

    // Searches subfolders too and matches files and folders by name. The "set-data" folder made by
    // extractSet() lies inside a searched folder but is not counted, since the prefix looked for
    // ends in a hyphen.
    static juce::StringArray temporariesUnder (const juce::File& folder)
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto name = entry.getFile().getFileName();
            if (name.contains (".tmp-") || name.startsWith ("set-data-") || name.startsWith ("set-export-"))
                found.add (entry.getFile().getFullPathName());
        }
        return found;
    }

    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes;
    std::unique_ptr<test::SetSessionRig> rig;
    juce::StringArray statuses, activity;
    PackageOperationJournal journal;
    PackageWorker worker;
    ImportGate importGate;
    ImportProgressBadge badge;
    // Holds references to the worker, import gate, badge and journal, which are declared before it
    // and so outlive it.
    std::unique_ptr<PackageOperationFrame> frame;
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    test::ScriptedFileChoosers* choosers = nullptr;
    std::unique_ptr<SetPackageExportFlows> flows;
    juce::String holdAtStage;
    // Atomic because the job's thread and the test's thread both use them: the job sets
    // stageReached and waits for releaseStage, which the test sets.
    std::atomic<bool> stageReached { false }, releaseStage { false };
    // Lets go of another operation's job that holds the worker. A member, not
    // a local of the test: the worker may start that job only after the test
    // body has ended, and it must then read a flag that still exists.
    std::atomic<bool> releaseOtherJob { false };
};

} // namespace

TEST_F (SetPackageExportFlowsTest, AnswersDecideWhatThePackageHolds)
{
    // One full export per row. Saving first puts the new pad name in the package, while exporting
    // anyway packs the file as last saved, with the old one. "Out.zip" is written as
    // "Out.tarvelopkg", but "Out.tarveloset" keeps its name. `entries` is the number of lines in
    // the zip listing: 6 with the media file, 4 without.
    struct Row
    {
        const char* name;
        int saveAnswer;  // 0 "Save & Export", 1 "Export Anyway"
        int modeAnswer;  // 0 "Metadata Only", 1 "Include Media Files"
        const char* chosenName;
        const char* writtenName;
        const char* packagedPadName;
        int entries;
    };
    const Row rows[] = {
        { "save and export with media", 0, 1, "Out.zip", "Out.tarvelopkg", "Kick Renamed", 6 },
        { "export anyway, metadata only", 1, 0, "Out.tarveloset", "Out.tarveloset", "Kick", 4 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // GoogleTest has already set up the fixture for the first row and tears it down after the
        // last, so only the later rows need a fresh start here. `row` is a reference into the
        // array, which is what makes the address comparison work.
        if (&row != &rows[0])
        {
            TearDown();
            SetUp();
        }
        const auto media = rig->getDefaultSetsFolder().getSiblingFile ("media/kick.wav");
        media.getParentDirectory().createDirectory();
        ASSERT_TRUE (media.replaceWithText ("not really audio"));
        const auto setFile = openSetWithPad (media);
        renamePad ("Kick Renamed");
        const auto outFolder = setFile.getSiblingFile ("Exports");
        // Queued before the export starts, so that the answer is there when the flow asks for a
        // file.
        choosers->answers.push_back (outFolder.getChildFile (row.chosenName));

        flows->exportSetPackage();
        answer ("Save before export?", row.saveAnswer);
        answer ("Export Set Package", row.modeAnswer);
        const auto package = outFolder.getChildFile (row.writtenName);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return boxes->hasTitle ("Export Complete"); }))
            << statuses.joinIntoString ("\n");

        ASSERT_EQ (choosers->requests.size(), 1u);
        const auto& request = choosers->requests.front();
        EXPECT_EQ (request.title, row.modeAnswer == 1 ? "Export Set Package (with media)" : "Export Set Package");
        EXPECT_EQ (request.initialLocation, setFile.getSiblingFile ("Show.tarvelopkg"));
        EXPECT_TRUE (request.saveMode && request.warnAboutOverwrite);
        // The chooser offers this one pattern in both modes, although a chosen ".tarveloset" name
        // is accepted too.
        EXPECT_EQ (request.patterns, "*.tarvelopkg");

        EXPECT_TRUE (package.existsAsFile());
        EXPECT_EQ (test::runCommand ({ "unzip", "-Z1", package.getFullPathName().toStdString() }).output.empty(), false);
        const auto packaged = extractSet (package);
        EXPECT_EQ (sqlite (packaged, "PRAGMA quick_check;"), "ok");
        EXPECT_EQ (sqlite (packaged, "SELECT name FROM carts;"), row.packagedPadName);
        // The packaged Set must not carry the session's layout entry.
        EXPECT_EQ (sqlite (packaged, "SELECT count(*) FROM meta WHERE key = 'session.layout';"), "0");
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (test::runCommand (
                                                                   { "unzip", "-Z1", package.getFullPathName().toStdString() })
                                                                   .output)
                                                     .trim())
                       .size(),
                   row.entries);

        const auto status = juce::String ("Exported ") + row.writtenName;
        // The text goes through CharPointer_UTF8 because a juce::String made from a plain char
        // literal expects ASCII.
        EXPECT_TRUE (statuses.contains (row.modeAnswer == 1 ? status + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 1 media")) : status))
            << statuses.joinIntoString ("\n");
        EXPECT_EQ (boxes->messageOf ("Export Complete").startsWith ("Set Package written to:\n" + package.getFullPathName()),
                   true);
        EXPECT_EQ (boxes->messageOf ("Export Complete").contains ("Media: 1 files included"), row.modeAnswer == 1);
        // The history row lies in the exported Set itself.
        EXPECT_EQ (sqlite (setFile, "SELECT event_message FROM set_history_logs WHERE event_type = 'set.exported';"),
                   row.writtenName);
        EXPECT_FALSE (frame->isOperationInProgress());
        // A finished export leaves no record behind in the journal's folder.
        EXPECT_EQ (journal.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_TRUE (temporariesUnder (setFile.getParentDirectory()).isEmpty());
        EXPECT_TRUE (temporariesUnder (app::stagingRoot (app::appDataRoot())).isEmpty());
    }
}

TEST_F (SetPackageExportFlowsTest, CancelWhileWritingLeavesTheEarlierPackage)
{
    const auto media = rig->getDefaultSetsFolder().getSiblingFile ("media/kick.wav");
    media.getParentDirectory().createDirectory();
    ASSERT_TRUE (media.replaceWithText ("not really audio"));
    const auto setFile = openSetWithPad (media);
    const auto package = setFile.getSiblingFile ("Show.tarvelopkg");
    // Plain text will do as the earlier package, since only its bytes are compared before and
    // after.
    ASSERT_TRUE (package.replaceWithText ("the package exported yesterday"));
    const auto before = sha256Of (package);

    holdAtStage = "Writing package...";
    choosers->answers.push_back (package);
    flows->exportSetPackage(); // nothing unsaved: straight to the mode
    answer ("Export Set Package", 0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return activity.contains ("Writing package..."); }));
    ASSERT_TRUE (stageReached.load());
    EXPECT_TRUE (frame->isOperationInProgress());
    EXPECT_TRUE (frame->holdsAutoSave());
    ASSERT_TRUE (badge.getCancelButton().isVisible());
    badge.getCancelButton().triggerClick();
    // triggerClick() only posts a message, so the cancel takes effect while pumping. Releasing the
    // stage before the token is cancelled would let the job write the package to its end.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return frame->currentCancelToken().isCancelled(); }));
    EXPECT_TRUE (statuses.contains ("Canceling Set Package export..."));
    releaseStage = true;

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return statuses.contains ("Set package export canceled"); }));
    EXPECT_FALSE (boxes->hasTitle ("Export Complete"));
    EXPECT_FALSE (boxes->hasTitle ("Export Failed"));
    EXPECT_EQ (sha256Of (package), before);
    EXPECT_TRUE (temporariesUnder (setFile.getParentDirectory()).isEmpty())
        << temporariesUnder (setFile.getParentDirectory()).joinIntoString ("\n");
    EXPECT_TRUE (temporariesUnder (app::appDataRoot()).isEmpty());
    EXPECT_FALSE (frame->isOperationInProgress());
    EXPECT_EQ (journal.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    // A cancelled export must not be recorded in the Set's history.
    EXPECT_EQ (sqlite (setFile, "SELECT count(*) FROM set_history_logs WHERE event_type = 'set.exported';"), "0");
}

TEST_F (SetPackageExportFlowsTest, RefusalsChangeNothing)
{
    // No Set open.
    flows->exportSetPackage();
    EXPECT_EQ (statuses.strings.getLast(), SetPackageExportFlows::noSetText);
    EXPECT_TRUE (boxes->shown.empty());

    // The worker busy with another operation: refused after the file choice,
    // without a journal record.
    const auto media = rig->getDefaultSetsFolder().getSiblingFile ("media/kick.wav");
    const auto setFile = openSetWithPad (media);
    // Occupies the worker until releaseOtherJob is set, so the export below meets a busy worker
    // however fast the machine is.
    ASSERT_TRUE (worker.start ("other", {}, [this] { while (! releaseOtherJob.load()) juce::Thread::sleep (2); }, {}, {}, {}));
    // Called directly with a destination, past the questions and the chooser, so the last status
    // is the refusal itself.
    flows->startExport (setFile.getSiblingFile ("Busy.tarvelopkg"), false);
    EXPECT_EQ (statuses.strings.getLast(), PackageOperationFrame::exportBusyText);
    EXPECT_EQ (journal.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (frame->isOperationInProgress());
    releaseOtherJob = true;

    // The extension rule of the chosen file.
    EXPECT_EQ (withSetPackageExtension (juce::File ("/x/a.zip")), juce::File ("/x/a.tarvelopkg"));
    // The two package extensions differ from the rest: ".tarveloset" stays, while ".zip" is
    // replaced and a bare name gets ".tarvelopkg" added.
    EXPECT_EQ (withSetPackageExtension (juce::File ("/x/a.tarveloset")), juce::File ("/x/a.tarveloset"));
    EXPECT_EQ (withSetPackageExtension (juce::File ("/x/a")), juce::File ("/x/a.tarvelopkg"));
}
