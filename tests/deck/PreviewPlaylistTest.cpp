// The preview playlist: the model's index rules as a table, and the
// controller over a real preview player (synchronous loads, so every play is
// decided when the call returns): batches, removal, shuffle, resume and cue.
#include "deck/PreviewPlayerService.h"
#include "deck/PreviewPlaylist.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// One row of the table: a model of the given size and current index, one edit, and the index and
// titles expected afterwards.
struct PlaylistIndexCase
{
    const char* what;
    int rows;
    int current;
    std::function<void (PreviewPlaylistModel&)> change;
    int expectedCurrent;
    std::vector<juce::String> expectedTitles;
};

PreviewPlaylistModel previewModelOf (int rows, int current)
{
    PreviewPlaylistModel model;
    // Rows are named r0, r1 and so on, which lets the expected titles show the order after a move.
    // The files are never created, as these tests use only their names.
    for (int i = 0; i < rows; ++i)
        model.addFile (juce::File ("/media/r" + juce::String (i) + ".wav"));
    // Set after the rows exist, because an index outside the list becomes -1.
    model.setCurrentIndex (current);
    return model;
}

std::vector<juce::String> previewTitles (const PreviewPlaylistModel& model)
{
    std::vector<juce::String> titles;
    // Turns "r0.wav" into "r0", since a row added without a title takes the whole file name.
    for (const auto& item : model.getItems())
        titles.push_back (item.title.upToFirstOccurrenceOf (".", false, false));
    return titles;
}
} // namespace

TEST (PreviewPlaylistModelTest, TheCurrentIndexFollowsEveryEdit)
{
    // The current index follows its row: moving row 2 to 0 pushes the current r1 from 1 to 2. If
    // the current row itself is removed, the index stays and the next row slides into it. At the
    // end of the list it steps back by one, and an empty list gives -1. A move's target is the
    // row's final index, so moving 0 to 2 in r0, r1, r2 gives r1, r2, r0.
    const std::vector<PlaylistIndexCase> cases {
        { "remove before current", 3, 2, [] (auto& m) { m.removeAt (0); }, 1, { "r1", "r2" } },
        { "remove after current", 3, 0, [] (auto& m) { m.removeAt (2); }, 0, { "r0", "r1" } },
        { "remove current in the middle", 3, 1, [] (auto& m) { m.removeAt (1); }, 1, { "r0", "r2" } },
        { "remove current at the end", 3, 2, [] (auto& m) { m.removeAt (2); }, 1, { "r0", "r1" } },
        { "remove the only row", 1, 0, [] (auto& m) { m.removeAt (0); }, -1, {} },
        { "remove out of range", 2, 1, [] (auto& m) { m.removeAt (5); }, 1, { "r0", "r1" } },
        { "move current forward", 3, 0, [] (auto& m) { m.move (0, 2); }, 2, { "r1", "r2", "r0" } },
        { "move past current", 3, 1, [] (auto& m) { m.move (2, 0); }, 2, { "r2", "r0", "r1" } },
        { "move over current backwards", 3, 1, [] (auto& m) { m.move (0, 2); }, 0, { "r1", "r2", "r0" } },
        { "move target clamped", 3, -1, [] (auto& m) { m.move (0, 99); }, -1, { "r1", "r2", "r0" } },
        { "move onto itself", 3, 1, [] (auto& m) { m.move (1, 1); }, 1, { "r0", "r1", "r2" } },
        { "current out of range", 3, 1, [] (auto& m) { m.setCurrentIndex (3); }, -1, { "r0", "r1", "r2" } },
        { "clear", 3, 1, [] (auto& m) { m.clear(); }, -1, {} },
    };
    for (const auto& c : cases)
    {
        // A fresh model for each case, so no edit affects the next one.
        auto model = previewModelOf (c.rows, c.current);
        c.change (model);
        EXPECT_EQ (model.getCurrentIndex(), c.expectedCurrent) << c.what;
        EXPECT_EQ (previewTitles (model), c.expectedTitles) << c.what;
    }
}

TEST (PreviewPlaylistModelTest, RowsGetTheirOwnIdsTitlesAndNonNegativeDurations)
{
    PreviewPlaylistModel model;
    int changes = 0;
    model.onChanged = [&] { ++changes; };
    model.addAsset ("asset-1", juce::File ("/media/Song One.mp3"), {});
    model.addAsset ("asset-2", juce::File ("/media/b.wav"), "Named");
    model.addFile (juce::File ("/media/b.wav"));
    // An empty title falls back to the file name, extension included.
    EXPECT_EQ (model.getItems()[0].title, "Song One.mp3");
    EXPECT_EQ (model.getItems()[1].title, "Named");
    // Both rows name the same file, so the id, not the path, tells them apart.
    EXPECT_NE (model.getItems()[1].id, model.getItems()[2].id);
    EXPECT_FALSE (model.getItems()[0].id.isNull());
    EXPECT_EQ (changes, 3);

    model.setItemDuration (0, -4.0);
    EXPECT_EQ (changes, 3) << "-4 is 0, which it already was";
    // A real change notifies once, and repeating it does not, which takes the count from 3 to 4.
    model.setItemDuration (0, 12.5);
    model.setItemDuration (0, 12.5);
    EXPECT_EQ (changes, 4);
    model.setCurrentIndex (0);
    model.setCurrentDuration (12.5);
    // The fifth notification came from setCurrentIndex and the sixth from setCurrentDuration,
    // although row 0 already had 12.5.
    EXPECT_EQ (changes, 6) << "the current row's duration notifies even unchanged";
}

namespace
{
class PreviewPlaylistControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        service = std::make_unique<PreviewPlayerService> (mixer);
        service->setDispatcher ([] (std::function<void()>) {});   // completions are not needed here
        // Each play is then decided before the call returns, and the tests can read state and path
        // without waiting.
        service->setUseAsyncLoad (false);
        controller = std::make_unique<PreviewPlaylistController> (*service, model);
        // A fixed seed makes the shuffled order the same in every run.
        controller->seedShuffle (7);
    }

    void TearDown() override
    {
        // The controller was built on references to the service and the model, so it goes first.
        // The service goes last, after the mixer has let go of its buffer.
        controller.reset();
        // As the engine does once its device stopped: the voice lets go first.
        mixer.voice.reset();
        mixer.loadRequested = false;
        mixer.currentBuffer = nullptr;
        service.reset();
    }

    juce::File tone (int i)
    {
        const auto file = dir.file ("t" + juce::String (i) + ".wav");
        // Each tone is written once, 4800 frames or 0.1 s, so asking for it again gives the same
        // unchanged file.
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (writeWav (file, 48000.0, 2, 4800, sine (440.0, 48000.0)));
        }
        return file;
    }

    // Names the file that is loaded, whatever the transport does. It stays the same when paused or
    // stopped, so tests that need sound also check the state.
    juce::String playing() const { return juce::File (service->getCurrentPath()).getFileNameWithoutExtension(); }

    TempDir dir;
    // Outlives the service: its preload thread logs until the service goes.
    CapturingLogger log;
    PreviewMixer mixer;
    std::unique_ptr<PreviewPlayerService> service;
    PreviewPlaylistModel model;
    std::unique_ptr<PreviewPlaylistController> controller;
};
} // namespace

TEST_F (PreviewPlaylistControllerTest, ABatchOfTwentyPreloadsEightProbesTwelveAndNotifiesOnce)
{
    int changes = 0;
    model.onChanged = [&] { ++changes; };
    juce::Array<juce::File> files;
    for (int i = 0; i < 20; ++i)
        files.add (tone (i));
    // A twenty-first file that does not exist: it gets no row and no background job.
    files.add (dir.file ("not-there.wav"));

    EXPECT_EQ (controller->addFiles (files), 0);
    EXPECT_EQ (model.size(), 20);
    // One notification for the whole batch, not one for each row.
    EXPECT_EQ (changes, 1);
    auto count = [&] (const char* tag)
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.startsWith (tag) ? 1 : 0;
        return n;
    };
    // The jobs run on the service's own thread, so the test waits until all 20 have logged. Only
    // then are the separate counts of 8 and 12 final.
    ASSERT_TRUE (waitUntil ([&] { return count ("[preview-preload]") + count ("[preview-probe]") == 20; }));
    EXPECT_EQ (count ("[preview-preload]"), 8);
    EXPECT_EQ (count ("[preview-probe]"), 12);
    EXPECT_EQ (controller->addFiles ({}), -1);
}

TEST_F (PreviewPlaylistControllerTest, RemovingTheCurrentLastRowPlaysTheNewLastRow)
{
    for (int i = 0; i < 3; ++i)
        controller->addFile (tone (i));
    controller->playIndex (2);
    ASSERT_EQ (playing(), "t2");
    // With row 2 gone the last index is 1, and because the removed row was the one playing, t1 is
    // started in its place.
    controller->removeIndex (2);
    EXPECT_EQ (model.getCurrentIndex(), 1);
    EXPECT_EQ (playing(), "t1");
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);

    // Row 1 is current and playing, yet only the list changes: t0 is the one row left while t1 is
    // still heard.
    controller->removeIndexQuiet (1);
    EXPECT_EQ (playing(), "t1") << "a quiet removal leaves playback alone";
    // Removing the last remaining row leaves nothing to move on to, so playback stops.
    controller->removeIndex (0);
    EXPECT_EQ (model.size(), 0);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped);
}

TEST_F (PreviewPlaylistControllerTest, ShuffleWithoutRepeatPlaysEveryRowOnceThenStops)
{
    for (int i = 0; i < 5; ++i)
        controller->addFile (tone (i));
    controller->setShuffle (true);
    controller->playIndex (0);
    // The row started by hand counts as part of the round, which leaves four to draw.
    std::set<juce::String> heard { playing() };
    for (int i = 0; i < 4; ++i)
    {
        controller->playNext();
        heard.insert (playing());
        EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    }
    // A set drops duplicates, so five names after one start and four steps prove that no row was
    // repeated.
    EXPECT_EQ (heard.size(), 5u);
    // The round is used up and repeat is off, so a further step stops instead of shuffling again.
    controller->playNext();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped);

    // Repeat all starts a new round.
    controller->setRepeatMode (PreviewPlaylistController::repeatAll);
    controller->playNext();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    // After the first step of the new round the order holds four rows, one fewer than the list.
    EXPECT_EQ (controller->getShuffleOrder().size(), 4u);
}

TEST_F (PreviewPlaylistControllerTest, SequentialStepsAndTheEndOfAPreviewFollowTheModes)
{
    for (int i = 0; i < 3; ++i)
        controller->addFile (tone (i));
    controller->playIndex (2);
    controller->playNext();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped) << "past the end without repeat";
    // Running past the end left row 2 current, so the step back lands on t1 and not on t2.
    controller->playPrevious();
    EXPECT_EQ (playing(), "t1");
    controller->playIndex (0);
    // At the first row there is nothing before it, and t0 stays loaded.
    controller->playPrevious();
    EXPECT_EQ (playing(), "t0");

    // The defaults only mark the row played.
    controller->advanceAfterFinish();
    // Without auto-advance the finished row is marked but the index does not move.
    EXPECT_TRUE (model.getItems()[0].played);
    EXPECT_EQ (model.getCurrentIndex(), 0);

    controller->setAutoAdvance (true);
    controller->setRepeatMode (PreviewPlaylistController::repeatAll);
    controller->playIndex (2);
    // Row 2 is the last of three, so the next index wraps round to 0.
    controller->advanceAfterFinish();
    EXPECT_EQ (model.getCurrentIndex(), 0) << "repeat all wraps";
    EXPECT_FALSE (model.getItems()[0].played) << "loading it again clears the mark";

    controller->setRepeatMode (PreviewPlaylistController::repeatOne);
    // Repeat one starts the same row again, even though auto-advance is still on.
    controller->advanceAfterFinish();
    EXPECT_EQ (model.getCurrentIndex(), 0);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);

    // Rows are found by file here, not by index: t1 is row 1.
    controller->setItemDuration (tone (1), 0.1);
    EXPECT_DOUBLE_EQ (model.getItems()[1].durationSeconds, 0.1);
    // Emptying the list also stops the preview that was still playing.
    controller->clear();
    EXPECT_EQ (model.size(), 0);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped);
}

TEST_F (PreviewPlaylistControllerTest, PlayIndexResumesThePausedRowAndCueIndexWaitsForSilence)
{
    for (int i = 0; i < 2; ++i)
        controller->addFile (tone (i));
    // Loads only: the background preloads of the added rows log too, at
    // any time.
    const auto loads = [&]
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.startsWith ("[preview-load]") ? 1 : 0;
        return n;
    };
    controller->playIndex (0);
    service->pause();
    // The number of load lines is not fixed in advance, so the test compares it before and after
    // the resume.
    const auto loadsBefore = loads();
    ASSERT_GT (loadsBefore, 0);
    // Asking for the row that is already current and paused continues it. Loading it again would
    // lose the paused position.
    controller->playIndex (0);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    EXPECT_EQ (loads(), loadsBefore) << "resumed, not loaded again";

    controller->cueIndex (1);
    EXPECT_EQ (model.getCurrentIndex(), 0) << "nothing while playing";
    service->pause();
    controller->cueIndex (1);
    EXPECT_EQ (model.getCurrentIndex(), 0) << "nothing while paused";
    service->stop();
    // Once stopped, cueing selects and loads row 1 but does not start it, which is why the state
    // ends at Ready and not Playing.
    controller->cueIndex (1);
    EXPECT_EQ (model.getCurrentIndex(), 1);
    EXPECT_EQ (playing(), "t1");
    EXPECT_EQ (service->getPreviewState(), PreviewState::Ready);
}
