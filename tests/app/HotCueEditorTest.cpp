// The cue pad editor's hot cue pads in the real main component, over the
// media library's own "media.db": setting, moving and clearing hot cues,
// the pad's launch point, a library that cannot be read, and the launch
// heads a moved launch cue retires.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "XWindowProbe.h"
#include "app/shell/MainComponent.h"
#include "library/MediaLibrary.h"
#include "ui/editor/PlaybackCuePage.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
constexpr const char* asset = "media_00000000h0t1";

class HotCueEditorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDir dir;
    test::FakeCueVoiceEngine engine;
    std::unique_ptr<MainComponent> main;
    juce::File audioFile;

    void SetUp() override
    {
        if (! test::haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        test::ignoreXErrorsInThisProcess();
        audioFile = dir.file ("ten.wav");
        ASSERT_TRUE (test::writeWav (audioFile, test::deviceRate, 2, 48000 * 10, test::sine (330.0, test::deviceRate)));
        main = std::make_unique<MainComponent> (juce::File());
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (std::make_shared<test::RecordingMessageBoxes::Log>()));
        ASSERT_TRUE (test::pumpMessagesUntil ([this]
        {
            return ! main->getSetSession().switching.isSetSwitchInProgress() && main->getSetSession().switching.isSetFileOpen();
        }));
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        main->parts().setModel.resetToNewSet();

        // The pad's file is a 10 s asset of the library the program opened.
        ASSERT_TRUE (library().isOpen()) << library().getLastError();
        ASSERT_TRUE (test::sqliteRun (mediaDb(), test::assetInsertSql (asset, audioFile.getFullPathName())));
        ASSERT_TRUE (library().reloadAssets());
        auto& cart = main->parts().setModel.getOrCreateCart (0, 0);
        cart.filePath = audioFile.getFullPathName();
        cart.mediaAssetId = asset;
        cart.name = "Ten";
        main->parts().bankActions.editSlot (0, 0);
        ASSERT_TRUE (flows().isOpen());
        ASSERT_NE (trim(), nullptr);
    }

    void TearDown() override
    {
        main.reset();
        for (const auto* suffix : { "", "-wal", "-shm" })
            juce::File (mediaDbPath + suffix).deleteFile();
    }

    MediaLibrary& library() { return main->parts().mediaLibrary; }
    juce::File mediaDb()
    {
        mediaDbPath = library().getDatabaseFile().getFullPathName();
        return library().getDatabaseFile();
    }
    CuePadEditorFlows& flows() { return main->parts().cuePadEditor; }
    PlaybackCuePage* trim() { return flows().getEditor()->findPlaybackPage(); }
    HotCuePadRow& row() { return trim()->getHotCueRow(); }

    // "slot:position:label:colour" of each hot cue of the asset on disk.
    juce::String hotCuesOnDisk()
    {
        return test::sqliteAnswer (mediaDb(), "SELECT group_concat(hot_index || ':' || position_seconds || ':' || label "
                                              "|| ':' || color, ' ') FROM (SELECT * FROM media_cue_markers WHERE "
                                              "media_asset_id = '" + juce::String (asset) + "' AND marker_type = 1 "
                                              "ORDER BY hot_index);");
    }

    juce::String uidOnDisk (int slot)
    {
        return test::sqliteAnswer (mediaDb(), "SELECT cue_uid FROM media_cue_markers WHERE hot_index = "
                                                  + juce::String (slot) + ";");
    }

    void clickAtNeedle (int slot, double needle, juce::ModifierKeys mods = {})
    {
        trim()->setNeedle (needle);
        row().clickPad (slot, mods);
    }

    juce::String mediaDbPath;
};
} // namespace

TEST_F (HotCueEditorTest, AClickSetsAtTheNeedleShiftMovesAndCtrlMakesTheLaunchPoint)
{
    EXPECT_EQ (row().getTitle().getText(), "Hot Cues");
    EXPECT_TRUE (row().getPad (2).isEnabled());

    clickAtNeedle (2, 1.5);
    EXPECT_EQ (hotCuesOnDisk(), "2:1.5:3:" + juce::String (0xFF8D8B3Cu)) << "label and colour of pad 3";
    EXPECT_TRUE (row().getPad (2).hasCue);
    EXPECT_EQ (row().getPad (2).label, "3");
    ASSERT_EQ (trim()->getWaveformView().markers.size(), 1u) << "the waveform draws the new cue";
    EXPECT_DOUBLE_EQ (trim()->getWaveformView().markers[0].positionSeconds, 1.5);

    // A plain click on a used pad jumps there and moves nothing; the
    // preview, idle until now, is loaded there, ready to play.
    EXPECT_FALSE (flows().getPreview().getRequest().isPending());
    clickAtNeedle (2, 4.0);
    EXPECT_DOUBLE_EQ (trim()->getNeedle(), 1.5);
    EXPECT_EQ (hotCuesOnDisk(), "2:1.5:3:" + juce::String (0xFF8D8B3Cu));
    ASSERT_TRUE (flows().getPreview().getRequest().isPending()) << "the jump reached the preview";
    EXPECT_DOUBLE_EQ (flows().getPreview().getRequest().startSeconds, 1.5);
    EXPECT_FALSE (flows().getPreview().getRequest().play);

    // Shift moves the same marker (same uid) to the needle, clamped to the media.
    const auto uid = uidOnDisk (2);
    clickAtNeedle (2, 12.0, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (hotCuesOnDisk(), "2:10.0:3:" + juce::String (0xFF8D8B3Cu));
    EXPECT_EQ (uidOnDisk (2), uid);

    // Ctrl makes it the pad's launch point (in the editor's copy, until
    // Save); again clears it. Ctrl on an empty pad adds nothing.
    clickAtNeedle (2, 0.0, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (flows().getEditor()->getWorkingCart().activeHotCueUid, uid);
    EXPECT_TRUE (row().getPad (2).launchCue);
    EXPECT_TRUE (row().hotCueTooltip (2).endsWith ("ACTIVE: this Cue Pad launches here"));
    EXPECT_TRUE (main->parts().setModel.findCart (0, 0)->activeHotCueUid.isEmpty());
    clickAtNeedle (5, 0.0, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (hotCuesOnDisk(), "2:10.0:3:" + juce::String (0xFF8D8B3Cu));
    clickAtNeedle (2, 0.0, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (flows().getEditor()->getWorkingCart().activeHotCueUid.isEmpty());
    EXPECT_FALSE (row().getPad (2).launchCue);

    // The page as the operator sees it, for a reviewer.
    clickAtNeedle (5, 6.0);
    clickAtNeedle (2, 0.0, juce::ModifierKeys::ctrlModifier);
    flows().getEditor()->selectPage (3);
    const auto shot = flows().getEditor()->createComponentSnapshot (flows().getEditor()->getLocalBounds());
    juce::FileOutputStream png (test::artifactDir ("editor").getChildFile ("trim-hot-cues.png"));
    png.setPosition (0);
    png.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, png));
    clickAtNeedle (2, 0.0, juce::ModifierKeys::ctrlModifier);

    // Saved as the launch point, then deleted elsewhere: the title says so.
    clickAtNeedle (2, 0.0, juce::ModifierKeys::ctrlModifier);
    flows().getEditor()->save();
    EXPECT_EQ (main->parts().setModel.findCart (0, 0)->activeHotCueUid, uid);
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (test::sqliteRun (mediaDb(), "DELETE FROM media_cue_markers;"));
    trim()->reloadHotCues();
    EXPECT_EQ (row().getTitle().getText(), "Hot Cues - activated cue missing");
}

TEST_F (HotCueEditorTest, ClearDeletesOnlyTheMarkerTheMenuShowed)
{
    clickAtNeedle (0, 2.0);
    const auto shown = row().getMarkers().at (0);

    // Another writer moves it while the menu is open: Clear deletes nothing.
    ASSERT_TRUE (test::sqliteRun (mediaDb(), "UPDATE media_cue_markers SET position_seconds = 3.0;"));
    row().menuChosen (0, shown, asset, 4);
    EXPECT_EQ (hotCuesOnDisk(), "0:3.0:1:" + juce::String (0xFFC4675Bu));
    EXPECT_DOUBLE_EQ (row().getMarkers().at (0).positionSeconds, 3.0) << "the pads show what is there now";

    // The menu opened on another asset, or dismissed: nothing.
    const auto current = row().getMarkers().at (0);
    row().menuChosen (0, current, "media_other", 4);
    row().menuChosen (0, current, asset, 0);
    EXPECT_EQ (hotCuesOnDisk(), "0:3.0:1:" + juce::String (0xFFC4675Bu));

    // Rename: an empty answer is a cancel; then Clear of what is shown.
    row().renameFinished (current, asset, {});
    row().renameFinished (current, asset, "Bed");
    EXPECT_EQ (hotCuesOnDisk(), "0:3.0:Bed:" + juce::String (0xFFC4675Bu));
    row().menuChosen (0, row().getMarkers().at (0), asset, 4);
    EXPECT_EQ (hotCuesOnDisk(), "");
    EXPECT_FALSE (row().getPad (0).hasCue);
}

TEST_F (HotCueEditorTest, ALibraryThatCannotBeReadTurnsTheHotCuesOff)
{
    clickAtNeedle (1, 1.0);
    ASSERT_TRUE (library().close());
    trim()->reloadHotCues();
    EXPECT_EQ (row().getTitle().getText(), "Hot Cues - could not be read");
    EXPECT_FALSE (row().getPad (1).isEnabled());
    EXPECT_TRUE (row().getPad (1).hasCue) << "the last good hot cues stay on screen";
    EXPECT_TRUE (row().hotCueTooltip (1).startsWith ("Hot Cue 2 - the hot cues could not be read"));

    // Reopened: the next read turns them back on.
    ASSERT_TRUE (library().open (mediaDb().getParentDirectory()));
    trim()->reloadHotCues();
    EXPECT_EQ (row().getTitle().getText(), "Hot Cues");
    EXPECT_TRUE (row().getPad (1).isEnabled());
}

TEST_F (HotCueEditorTest, MovingTheLaunchCueRetiresItsHeadOnlyBeyondTwoMilliseconds)
{
    clickAtNeedle (0, 1.0);
    const auto uid = uidOnDisk (0);
    auto* cart = main->parts().setModel.findCart (0, 0);
    cart->activeHotCueUid = uid;
    main->parts().bankActions.editSlot (0, 0);

    const auto storeHeadAt = [&] (double seconds)
    {
        auto head = std::make_unique<SampleBuffer>();
        head->audio.setSize (2, 4800);
        head->audio.clear();
        head->sampleRate = test::deviceRate;
        head->isHead = true;
        head->headFrames = 4800;
        head->headStartFrame = (std::int64_t) std::llround (seconds * test::deviceRate);
        ASSERT_NE (main->parts().sampleCache.storeHead (cart->id, std::move (head)), nullptr);
    };
    // From a head at 1.000 s: a move to 1.001 keeps it, to 1.003 retires it.
    for (const auto& [to, retired] : { std::pair { 1.001, false }, std::pair { 1.003, true } })
    {
        SCOPED_TRACE (to);
        storeHeadAt (1.0);
        clickAtNeedle (0, to, juce::ModifierKeys::shiftModifier);
        EXPECT_EQ (main->parts().sampleCache.findHead (cart->id) == nullptr, retired);
        clickAtNeedle (0, 1.0, juce::ModifierKeys::shiftModifier);
    }
}
