// The cue pad editor's preview against a preview player that loads only
// when the test says so: play, pause and resume, a pending start applied
// once the file is in, stale starts dropped, the cursor clamped to the cue.
#include "app/deck/EditorPreviewFlows.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// A preview player whose loads finish when the test calls finishLoad.
class ManualPreviewPlayer final : public IPreviewPlayer
{
public:
    void load (const juce::File& file, bool autoPlay) override
    {
        ++loads;
        path = file.getFullPathName();
        state = loading;
        playWhenLoaded = autoPlay;
    }
    void play() override
    {
        if (state == ready || state == paused || state == stopped)
            state = playing;
    }
    void pause() override
    {
        if (state == playing)
            state = paused;
    }
    void stop() override
    {
        ++stops;
        path = {};
        state = stopped;
    }
    void seekToFraction (double f) override { seeks.push_back (f); position = f * length; }
    double getLengthSeconds() const override { return length; }
    double getPositionSeconds() const override { return position; }
    juce::String getCurrentPath() const override { return path; }
    int getState() const override { return state; }

    void finishLoad (double seconds)
    {
        length = seconds;
        position = 0.0;
        state = playWhenLoaded ? playing : ready;
    }

    int loads = 0, stops = 0;
    int state = empty;
    bool playWhenLoaded = false;
    double length = 0.0, position = 0.0;
    juce::String path;
    std::vector<double> seeks;
};

class CueEditorPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        for (auto* f : { &fileA, &fileB })
            ASSERT_TRUE (test::writeWav (*f, 48000.0, 2, 48000 * 4, test::sine (440.0, 48000.0)));
        editor = std::make_unique<CartEditorComponent> (contextFor (1, fileA, 500));
        flows.setPlayer (&player);
    }

    // A 4 s pad of `file` trimmed to start at `trimStartMs`.
    CartEditorContext contextFor (int cartId, const juce::File& file, int trimStartMs) const
    {
        CartEditorContext c;
        c.cart.id = cartId;
        c.cart.filePath = file.getFullPathName();
        c.cart.trimStartMs = trimStartMs;
        c.mediaDurationMs = 4000;
        return c;
    }

    const Cart& cart() const { return editor->getWorkingCart(); }
    PlaybackCuePage& trim() const { return *editor->findPlaybackPage(); }
    void heartbeat()
    {
        flows.tickEditorPreview();
        flows.syncEditorPreviewState();
    }

    test::TempDir dir;
    juce::File fileA = dir.file ("a.wav"), fileB = dir.file ("b.wav");
    std::unique_ptr<CartEditorComponent> editor;
    ManualPreviewPlayer player;
    EditorPreviewFlows flows { [this] { return editor.get(); } };
};
} // namespace

TEST_F (CueEditorPreviewTest, PlayWaitsForTheLoadThenPausesAndResumes)
{
    flows.toggleEditorPreview (cart());
    EXPECT_EQ (player.loads, 1);
    EXPECT_TRUE (flows.getRequest().isPending());
    heartbeat();
    EXPECT_TRUE (player.seeks.empty()) << "nothing is positioned before the file is in";
    EXPECT_EQ (editor->getPreviewState(), 0);

    // Loaded: the start is applied at the Trim page's cursor (the trim
    // start, 0.5 s of 4 s) and playback begins.
    player.finishLoad (4.0);
    heartbeat();
    ASSERT_EQ (player.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (player.seeks[0], 0.125);
    EXPECT_EQ (player.state, IPreviewPlayer::playing);
    EXPECT_TRUE (flows.getPlayback().started);
    EXPECT_EQ (editor->getPreviewState(), IPreviewPlayer::playing);
    EXPECT_TRUE (trim().getPreviewButton().active);
    EXPECT_EQ (trim().getPreviewButton().getTooltip(), "Pause preview");

    // The position follows onto the needle.
    player.position = 1.75;
    heartbeat();
    EXPECT_DOUBLE_EQ (trim().getNeedle(), 1.75);

    flows.toggleEditorPreview (cart());
    EXPECT_EQ (player.state, IPreviewPlayer::paused);
    EXPECT_EQ (editor->getPreviewState(), IPreviewPlayer::paused);
    EXPECT_FALSE (trim().getPreviewButton().active);
    EXPECT_EQ (trim().getPreviewButton().getTooltip(), "Play preview");
    flows.toggleEditorPreview (cart());
    EXPECT_EQ (player.state, IPreviewPlayer::playing);
    EXPECT_EQ (player.loads, 1) << "pause and resume never reload";

    // While it plays the needle seeks the player; restart reloads at the
    // trim start.
    flows.seekEditorPreview (cart(), 3.0, CartEditorSeekGesture::needleMoved);
    EXPECT_DOUBLE_EQ (player.seeks.back(), 0.75);
    flows.playEditorPreviewFromStart (cart());
    EXPECT_EQ (player.loads, 2);
    player.finishLoad (4.0);
    heartbeat();
    EXPECT_DOUBLE_EQ (player.seeks.back(), 0.125);
    EXPECT_EQ (player.state, IPreviewPlayer::playing);

    // Closing the editor stops what it started.
    flows.editorClosed();
    EXPECT_EQ (player.stops, 1);
    EXPECT_FALSE (flows.getPlayback().started);
}

TEST_F (CueEditorPreviewTest, ClosingTheEditorLeavesAnotherFilesPreviewPlaying)
{
    // The editor's preview played, then the library previewed another file
    // (even while the editor's own start was still waiting for its load).
    flows.toggleEditorPreview (cart());
    player.finishLoad (4.0);
    heartbeat();
    ASSERT_EQ (player.state, IPreviewPlayer::playing);
    flows.playEditorPreviewFromStart (cart());
    ASSERT_TRUE (flows.getRequest().isPending());
    player.load (fileB, true);
    player.finishLoad (4.0);

    flows.editorClosed();
    EXPECT_EQ (player.stops, 0);
    EXPECT_EQ (player.state, IPreviewPlayer::playing);
}

TEST_F (CueEditorPreviewTest, AStaleStartIsDroppedAndNeverPlays)
{
    // Invalidated while loading (the pad's media changed): the load that
    // lands afterwards is neither positioned nor played.
    flows.toggleEditorPreview (cart());
    const int before = flows.getGeneration();
    flows.clearForCart (cart().id);
    EXPECT_GT (flows.getGeneration(), before);
    EXPECT_EQ (editor->getPreviewState(), IPreviewPlayer::stopped);
    player.finishLoad (4.0);
    heartbeat();
    EXPECT_TRUE (player.seeks.empty());
    EXPECT_EQ (player.state, IPreviewPlayer::ready);
    EXPECT_EQ (editor->getPreviewState(), 0) << "the player's file is not the editor's own preview";

    // A start for a pad the editor no longer shows is dropped at the next
    // tick, even once the player holds the file.
    player.stop();
    flows.toggleEditorPreview (cart());
    editor->setCart (contextFor (2, fileB, 0));
    heartbeat();
    EXPECT_FALSE (flows.getRequest().isPending());
    player.finishLoad (4.0);
    heartbeat();
    EXPECT_TRUE (player.seeks.empty());

    // A newer start wins over an older one of the same pad.
    flows.toggleEditorPreview (cart());
    const auto firstGeneration = flows.getRequest().generation;
    flows.playEditorPreviewFromStart (cart());
    EXPECT_GT (flows.getRequest().generation, firstGeneration);
    player.finishLoad (4.0);
    heartbeat();
    ASSERT_EQ (player.seeks.size(), 1u) << "only the newest start is applied";
    EXPECT_DOUBLE_EQ (player.seeks[0], 0.0);
}

TEST_F (CueEditorPreviewTest, ACursorPastTheEndIsClampedToTheCue)
{
    // The needle stands beyond the 4 s the page knows (a longer file read
    // before): the start is the end, positioned just before it so that
    // playing it is not an instant stop.
    editor->showPreviewPosition (9.0);
    ASSERT_DOUBLE_EQ (trim().getNeedle(), 9.0);
    flows.toggleEditorPreview (cart());
    EXPECT_DOUBLE_EQ (flows.getRequest().startSeconds, 4.0);
    player.finishLoad (4.0);
    heartbeat();
    ASSERT_EQ (player.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (player.seeks[0], 0.999);

    // Positioned without playing (a hot cue jump while stopped) may sit at
    // the very end.
    player.pause();
    flows.editorClosed();
    flows.seekEditorPreview (cart(), 7.0, CartEditorSeekGesture::hotCueJump);
    EXPECT_FALSE (flows.getRequest().play);
    player.finishLoad (4.0);
    heartbeat();
    EXPECT_DOUBLE_EQ (player.seeks.back(), 1.0);
    EXPECT_EQ (player.state, IPreviewPlayer::ready);

    // A needle move on a pad not previewing starts nothing.
    flows.editorClosed();
    const int loads = player.loads;
    flows.seekEditorPreview (cart(), 1.0, CartEditorSeekGesture::needleMoved);
    EXPECT_EQ (player.loads, loads);
}

TEST_F (CueEditorPreviewTest, WithoutAPlayerTheButtonsAreOffAndSaySo)
{
    flows.setPlayer (nullptr);
    editor->setPreviewAvailable (false);
    flows.toggleEditorPreview (cart());
    EXPECT_FALSE (flows.getRequest().isPending());
    EXPECT_FALSE (trim().getPreviewButton().isEnabled());
    EXPECT_FALSE (trim().getRestartButton().isEnabled());
    EXPECT_TRUE (trim().getPreviewButton().getTooltip().contains ("not available"));

    editor->setPreviewAvailable (true);
    EXPECT_TRUE (trim().getPreviewButton().isEnabled()) << "the pad's file exists";
    EXPECT_EQ (trim().getPreviewButton().getTooltip(), "Play preview");
}
