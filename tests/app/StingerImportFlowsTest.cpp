// The Stinger bank import flow with the real package worker, media library
// and Set model, a message loop, scripted choosers and recorded questions:
// the missing-media question and its folder chooser (a folder chosen thrice
// is searched once, a cancelled chooser asks again), the preview, the
// hand-over of the prepared Bank with its counts and map, a refusal that
// rolls back only the assets this import created, and a Set switched while
// the media was staged.
#include "app/packages/StingerImportFlows.h"

#include "RecordingMessageBoxes.h"
#include "app/library/ImportGate.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Joins real parts (worker, library, journal, Set model) with scripted ones (message boxes, file
// choosers) and a host that only records. Nothing is committed to the Set here: a test reads the
// hand-over and decides for itself whether to call the roll-back.
class StingerImportFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGuiSession());
        library.setUploadsDirectoryOverride (dir.file ("uploads"));
        ASSERT_TRUE (library.open (dir.file ("appdata")));
        journal.initialise (dir.file ("appdata/package-operations"));
        importGate.setPackageWorker (&packageWorker);
        parent.setSize (800, 600);
        // Added without being made visible, so the badge shows only when an operation asks for it.
        parent.addChildComponent (badge);
        // Questions stay open until the test calls answerHeld(). A test that sets the answer to 0
        // instead has each one answered at once with its first button.
        answers->answer = RecordingMessageBoxes::Log::heldAnswer;
        boxes = std::make_unique<RecordingMessageBoxes> (answers);
        auto scripted = std::make_unique<ScriptedFileChoosers>();
        // The raw pointer is taken before ownership moves to fileChoosers, so that tests can go on
        // queueing answers and reading requests.
        choosers = scripted.get();
        fileChoosers = std::move (scripted);
        set.resetToNewSet();
        set.stableSetId = "set-a";

        StingerImportFlows::Callbacks host;
        host.showStatus = [this] (const juce::String& text) { statuses.add (text); };
        host.showBankLimitReached = [this] (const juce::String& action) { statuses.add ("limit: " + action); };
        host.setIsOpen = [] { return true; };
        host.openSetFile = [this] { return openSet; };
        // Takes the place of the commit and only keeps its two arguments, so the imported assets
        // stay in the library until a test runs rollBack.
        host.commitImportBankPackageStageTwo = [this] (BsiStingerBankHandOver&& handOver, std::function<void()> rollBack)
        {
            handedOver = std::move (handOver);
            this->rollBack = std::move (rollBack);
        };
        flows = std::make_unique<StingerImportFlows> (
            StingerImportFlows::Services { frame, packageWorker, library, set, boxes, fileChoosers }, std::move (host));
    }

    // Done while all members still exist: the flows go before the worker they were given, and the
    // gate, which has a pointer to that worker, comes last.
    void TearDown() override
    {
        flows.reset();
        packageWorker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
    }

    // Writes a stereo tone at 48 kHz, creating the folders on the way; the length is seconds *
    // 48000 frames, so 4 seconds are 192000.
    juce::File wav (const juce::String& relative, double seconds = 1.0)
    {
        const auto file = dir.file (relative);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (writeWav (file, 48000.0, 2, (juce::int64) (seconds * 48000.0), sine (440.0, 48000.0)));
        return file;
    }

    // The name and folder are fixed because tests rely on both: the imported Bank is called
    // "Morning" after the file, and relative media paths are looked up from "banks". A second call
    // replaces the text.
    juce::File stg (const juce::String& text)
    {
        const auto file = dir.file ("banks/Morning.stg");
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Waits for an open question whose text begins with `start`.
    bool waitForQuestion (const juce::String& start)
    {
        return runMessageLoopUntil ([&]
        {
            // `shown` keeps answered questions too, so its last text alone proves nothing; `held`
            // tells that a question is still waiting.
            return answers->held != nullptr && ! answers->shown.empty() && answers->shown.back().message.startsWith (start);
        });
    }

    int questionsShown() const { return (int) answers->shown.size(); }
    const RecordingMessageBoxes::Shown& last() const { return answers->shown.back(); }

    // Counts the asset folders on disk, at any depth, so that one left behind is noticed even when
    // the library no longer lists its asset.
    int assetFolders() const
    {
        int n = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (dir.file ("uploads"), true, "media_*", juce::File::findDirectories))
            n += isManagedAssetFolderName (entry.getFile().getFileName()) ? 1 : 0;
        return n;
    }

    // Declared first, since openSet is initialised from it and the library and journal keep their
    // files in it until they are destroyed.
    TempDir dir;
    MediaLibrary library;
    SetModel set;
    PackageOperationJournal journal;
    PackageWorker packageWorker;
    ImportGate importGate;
    juce::Component parent;
    ImportProgressBadge badge;
    // Built from the worker, gate, badge and journal, so it has to be declared after them.
    PackageOperationFrame frame { { packageWorker, importGate, badge, journal },
                                  { [this] (const juce::String& text) { statuses.add (text); } } };
    // Shared with the message boxes: they write each question here and the test reads and answers
    // it.
    std::shared_ptr<RecordingMessageBoxes::Log> answers = std::make_shared<RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    // Not an owner; it points into fileChoosers and is valid only as long as that object.
    ScriptedFileChoosers* choosers = nullptr;
    juce::StringArray statuses;
    juce::File openSet = dir.file ("sets/A.tarvelo");
    // Empty until the commit callback runs, which makes it the signal that tests wait for.
    std::optional<BsiStingerBankHandOver> handedOver;
    std::function<void()> rollBack;
    std::unique_ptr<StingerImportFlows> flows;
};
} // namespace

TEST_F (StingerImportFlowsTest, AFolderChosenThriceIsSearchedOnceAndTheBankIsHandedOver)
{
    // The bank file says "Audio\Horn.wav", so finding this file takes both a turned separator and
    // a match that ignores case.
    const auto horn = wav ("banks/audio/horn.wav");
    const auto bed = wav ("elsewhere/music/Bed.wav", 4.0);
    // Four buttons: horn is found for 0 and 36, while bed and gone are not at their C: paths,
    // hence "2 of 4". In the end 0 and 35 are imported, 36 does not fit and 576 stays missing.
    const auto file = stg ("[Buttons]\n0file=Audio\\Horn.wav\n0color=255\n35file=C:\\Show\\bed.wav\n"
                           "576file=C:\\Show\\gone.wav\n36file=audio\\horn.wav\n");

    // Chooser answers are queued ahead of the request. Only one is queued here, so the next
    // chooser finds none and counts as cancelled.
    choosers->answers.push_back (file);
    flows->importBsiStingerBank();
    ASSERT_TRUE (waitForQuestion ("2 of 4 media files were not found"));
    EXPECT_EQ (choosers->requests.at (0).title, "Import BSI/Stinger Bank");
    EXPECT_EQ (choosers->requests.at (0).patterns, "*.stg");
    EXPECT_EQ (last().title, "Import BSI/Stinger Bank");
    EXPECT_EQ (last().icon, (int) CustomConfirmDialog::warning);
    EXPECT_EQ (last().message, "2 of 4 media files were not found at their original location.\n\n"
                               "Choose a folder to search for them, or continue importing only the 2 found.");
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Choose folder...", "Import found only", "Cancel" }));

    // A cancelled folder chooser brings the same question back.
    const int before = questionsShown();
    answers->answerHeld (0);
    // The repeated question has the same text, so the number of questions is what tells the new
    // one from the old.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return questionsShown() > before && answers->held != nullptr; }));
    EXPECT_EQ (last().message, answers->shown[(std::size_t) before - 1].message);
    EXPECT_TRUE (choosers->requests.back().chooseFolders);
    EXPECT_EQ (choosers->requests.back().title, "Choose media folder");

    // The same folder three times: searched once, so Bed.wav is not ambiguous.
    for (int i = 0; i < 3; ++i)
    {
        choosers->answers.push_back (dir.file ("elsewhere"));
        answers->answerHeld (0);
        // The folder holds Bed.wav but no gone.wav, so one file stays missing however often it is
        // chosen.
        ASSERT_TRUE (waitForQuestion ("1 of 4 media files were not found")) << statuses.joinIntoString ("\n");
    }
    answers->answerHeld (1); // Import found only
    ASSERT_TRUE (waitForQuestion ("New bank: "));
    EXPECT_EQ (last().icon, (int) CustomConfirmDialog::information);
    // The four buttons add up: 2 cues, 1 missing and 1 surplus. The Set is new, so its empty first
    // Bank is replaced instead of another being added.
    EXPECT_EQ (last().message, "New bank: \"Morning\"  (9 x 8 grid)\nCues to import: 2\nMissing media (skipped): 1\n"
                               "Did not fit (surplus): 1\n\nA new Bank takes the place of the empty Bank \"Bank 1\": its "
                               "name, colour and triggers are replaced by the imported Bank's.");
    EXPECT_EQ (last().buttons, juce::StringArray ({ "Import", "Cancel" }));

    answers->answerHeld (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return handedOver.has_value(); })) << statuses.joinIntoString ("\n");
    EXPECT_EQ (handedOver->packageFile, file);
    EXPECT_EQ (handedOver->bankName, "Morning");
    // The total counts the media of the imported cues, not all four buttons; the missing one is
    // reported separately.
    EXPECT_EQ (handedOver->mediaTotalCount, 2);
    EXPECT_EQ (handedOver->mediaCopiedCount, 2);
    EXPECT_EQ (handedOver->mediaMissingCount, 1);
    ASSERT_EQ (handedOver->carts.size(), 2u);
    EXPECT_EQ (handedOver->carts[0].slot, 0);
    EXPECT_EQ (handedOver->carts[1].slot, 35);
    // A cart's filePath is the key to the file it was copied from. For slot 35 that is Bed.wav in
    // the searched folder, not the path written in the bank file.
    EXPECT_EQ (handedOver->sourceByMediaFile.at (handedOver->carts[0].filePath), horn.getFullPathName());
    EXPECT_EQ (handedOver->sourceByMediaFile.at (handedOver->carts[1].filePath), bed.getFullPathName());
    EXPECT_FALSE (badge.isVisible() && ! badge.hidePending); // the badge is on its way out
    EXPECT_FALSE (frame.isOperationInProgress());
    EXPECT_EQ (library.getAssetCount(), 2u);
}

TEST_F (StingerImportFlowsTest, ARefusedCommitDeletesOnlyTheAssetsThisImportCreated)
{
    const auto horn = wav ("banks/horn.wav");
    const auto bed = wav ("banks/bed.wav");
    // Puts bed into the library before the import, so the import finds it there and creates only
    // horn.
    const auto held = library.importFile (bed, {});
    ASSERT_TRUE (held.isNotEmpty());
    answers->answer = 0; // every question answered with its first button
    flows->readChosenStingerFile (stg ("[Buttons]\n0file=horn.wav\n1file=bed.wav\n"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return handedOver.has_value(); })) << statuses.joinIntoString ("\n");
    // Two carts but one created asset. Only ids in this list may be deleted by a roll-back, since
    // other Sets may use the rest.
    EXPECT_EQ (handedOver->createdAssetIds.size(), 1);
    EXPECT_EQ (library.getAssetCount(), 2u);

    // The commit's write guard refuses: it calls the roll-back.
    rollBack();
    EXPECT_EQ (library.getAssetCount(), 1u);
    EXPECT_TRUE (library.findAssetById (held).has_value());
    EXPECT_TRUE (juce::File (library.findExistingMediaFile (held)).existsAsFile());
    // The folder on disk has to go together with the library entry, which leaves bed's folder
    // alone.
    EXPECT_EQ (assetFolders(), 1);
    // Deleting the asset removes the library's copy and not the user's source file.
    EXPECT_TRUE (horn.existsAsFile());
}

TEST_F (StingerImportFlowsTest, ASetSwitchedDuringStagingGetsNothing)
{
    wav ("banks/horn.wav", 2.0);
    answers->answer = 0;
    flows->readChosenStingerFile (stg ("[Buttons]\n0file=horn.wav\n"));
    // The preview was answered at once: the staging job runs now. Another Set opens meanwhile.
    openSet = dir.file ("sets/B.tarvelo");
    set.stableSetId = "set-b";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statuses.contains (StingerImportFlows::setChangedText); }))
        << statuses.joinIntoString ("\n");
    // The import ends before the hand-over, so the new Set receives no Bank, and the checks below
    // show that the staged media is gone from the library and the disk.
    EXPECT_FALSE (handedOver.has_value());
    EXPECT_EQ (library.getAssetCount(), 0u);
    EXPECT_EQ (assetFolders(), 0);
    EXPECT_FALSE (packageWorker.isBusy());
    EXPECT_FALSE (badge.isVisible() && ! badge.hidePending); // the badge is on its way out
    EXPECT_FALSE (frame.isOperationInProgress());
}

TEST_F (StingerImportFlowsTest, CancelDuringTheFolderScanEndsWithoutADialog)
{
    wav ("elsewhere/horn.wav");
    flows->readChosenStingerFile (stg ("[Buttons]\n0file=C:\\Show\\horn.wav\n"));
    ASSERT_TRUE (waitForQuestion ("1 of 1 media files"));
    choosers->answers.push_back (dir.file ("elsewhere"));
    answers->answerHeld (0);
    // Queued behind the chooser's answer, which starts the scan: the badge's
    // Cancel comes before the scan's completion can.
    bool cancelled = false;
    juce::MessageManager::callAsync ([&]
    {
        // Proves that the scan has really started, so the cancel below hits running work and not
        // an idle worker.
        EXPECT_TRUE (packageWorker.isBusy());
        frame.currentCancelToken().cancel();
        cancelled = true;
    });
    // Taken after the first question was answered, so any further dialog would raise the count.
    const int shown = questionsShown();
    // An idle worker alone is not enough to end the wait, because it is also idle before the scan
    // starts; `cancelled` shows that the scan was reached.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cancelled && ! packageWorker.isBusy(); }));
    EXPECT_EQ (statuses[statuses.size() - 1], StingerImportFlows::canceledText);
    EXPECT_EQ (questionsShown(), shown);
    EXPECT_EQ (answers->held, nullptr);
}

TEST_F (StingerImportFlowsTest, NoticesEndTheImportBeforeAnythingChanges)
{
    answers->answer = 0;
    // The file does not exist, and the message is about its type: the extension is judged before
    // any reading. No message loop is needed, as the notice is shown within the call.
    flows->readChosenStingerFile (dir.file ("bank.txt"));
    EXPECT_EQ (last().message, "Please choose a .stg BSI/Stinger bank file.");
    EXPECT_EQ (last().icon, (int) CustomConfirmDialog::warning);

    flows->readChosenStingerFile (stg ("[Other]\n"));
    EXPECT_EQ (last().message, "This .stg file could not be read: No [Buttons] section found in the Stinger file.");

    // Every button is surplus: the preview shows 0, "Import" then creates nothing.
    wav ("banks/horn.wav");
    // Button 40 does not fit although its media exists, so the preview lists it as surplus and no
    // cue is left to import.
    flows->readChosenStingerFile (stg ("[Buttons]\n40file=horn.wav\n"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return last().message.startsWith ("No media could be resolved"); }));
    // The preview is the last question but one, since its "Import" was answered at once and the
    // notice followed. It has no line for missing media and none about replacing a Bank, as
    // neither applies.
    EXPECT_EQ (answers->shown[answers->shown.size() - 2].message,
               "New bank: \"Morning\"  (9 x 8 grid)\nCues to import: 0\nDid not fit (surplus): 1\n");
    EXPECT_EQ (last().message, "No media could be resolved, so no bank was created.");
    EXPECT_EQ (library.getAssetCount(), 0u);

    // A full Set is refused before the chooser opens.
    while (set.addBank() >= 0)
    {
    }
    // One named cart makes each Bank count as used. Without it an empty Bank could be replaced, as
    // in the first test, and the import would not be refused.
    for (int i = 0; i < (int) set.banks.size(); ++i)
        set.getOrCreateCart (i, 0).name = "busy";
    const auto requests = choosers->requests.size();
    flows->importBsiStingerBank();
    EXPECT_EQ (statuses[statuses.size() - 1], "limit: Importing a Stinger bank");
    // An unchanged number of requests shows that the limit is checked before the user is asked for
    // a file.
    EXPECT_EQ (choosers->requests.size(), requests);
}

} // namespace tarvelo
