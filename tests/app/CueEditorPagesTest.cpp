// The cue pad editor's pages in the real main component: every page in a
// dark and a light theme, the volume and fade rows reaching the Set through
// Save, and the waveform poll that picks up a pad decoded after the editor
// opened.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "XWindowProbe.h"
#include "app/shell/MainComponent.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/AudioCuePage.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
class CueEditorPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        test::ignoreXErrorsInThisProcess();
        tone = dir.file ("tone.wav");
        ASSERT_TRUE (test::writeWav (tone, test::deviceRate, 2, 48000 * 2, test::sine (330.0, test::deviceRate)));
        main = std::make_unique<MainComponent> (juce::File());
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        // Up with its untitled Set, which may be edited.
        ASSERT_TRUE (test::pumpMessagesUntil ([this]
        {
            auto& session = main->getSetSession();
            return ! session.switching.isSetSwitchInProgress() && session.switching.isSetFileOpen();
        }));
        main->useCueVoiceEngine (voices);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        // Done only after the start-up Set is open, as waited for above; the test's pad then goes
        // into a fresh Set.
        main->parts().setModel.resetToNewSet();
        auto& cart = main->parts().setModel.getOrCreateCart (0, 0);
        cart.filePath = tone.getFullPathName();
        cart.name = "Bed";
        // Tests keep the id and look the pad up in the Set by it, also after the editor has saved.
        cartId = cart.id;
    }

    void TearDown() override
    {
        // Destroyed while the voices, the log and the tone's folder still exist.
        main.reset();
        // The current theme outlives the component, so a test that ended in the light one would
        // otherwise pass it on to the next.
        builtInDarkTheme().makeCurrent();
    }

    CuePadEditorFlows& flows() { return main->parts().cuePadEditor; }
    // Valid only while an editor is open: the pointer is dereferenced unchecked, so tests assert
    // flows().isOpen() after opening.
    CartEditorComponent& editor() { return *flows().getEditor(); }
    // Closes without saving and waits, since the window goes away only once messages have run. It
    // returns void because ASSERT_TRUE needs that.
    void closeEditor()
    {
        editor().cancelAndClose();
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return flows().getWindow() == nullptr; }));
    }

    test::TempDir dir;
    juce::File tone;
    int cartId = -1;
    test::FakeCueVoiceEngine voices;
    // Shared with the message boxes handed to main, so the fixture can still reach the log after
    // giving them away.
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    // Declared last, so that it is also the first member destroyed, ahead of the things it was
    // given.
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (CueEditorPagesTest, EveryPageInADarkAndALightTheme)
{
    // Decoded before the editor opens, so the waveform is there from the start and no poll is
    // needed.
    ASSERT_NE (main->parts().sampleCache.getOrDecodeFull (cartId, tone), nullptr);
    for (const auto* theme : { builtInThemes()[0], builtInThemes()[1] })
    {
        // The theme is switched before the editor is opened, and the look-and-feel takes its
        // colours next, so every page is built in the new theme.
        theme->makeCurrent();
        main->parts().lookAndFeel.applyThemeColours();
        main->parts().bankActions.editSlot (0, 0);
        ASSERT_TRUE (flows().isOpen());
        // The part of the id after its last dot, used to keep the two themes' pictures apart.
        const auto themeName = theme->id.fromLastOccurrenceOf (".", false, false);
        for (int page = 0; page < editor().getPageCount(); ++page)
        {
            editor().selectPage (page);
            const auto image = test::paintComponent (editor());
            const auto name = editor().getTabNames()[page].replace (" ", "-").toLowerCase();
            test::savePicture (image, "app", "cue-editor-" + name + "-" + themeName);
            SCOPED_TRACE (theme->id + " " + name);
            // Tab column, the selected tab's accent bar, the page and the
            // footer's divider, each in this theme's colours.
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (70, 430), theme->panelBackground));
            // The middle of the page's own tab row, rows being 34 pixels high: page 2 is sampled
            // at y 85. The x of 1 lies in the thin bar at the left edge.
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (1, 34 * page + 17), theme->accent));
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (660, 6), theme->dialogBackground));
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (300, CartEditorComponent::editorHeight
                                                                          - CartEditorComponent::footerHeight),
                                             theme->divider));
        }
        // The Appearance page's miniature is painted in the pad's colour.
        auto* appearance = dynamic_cast<AppearanceCuePage*> (editor().getPage (0));
        ASSERT_NE (appearance, nullptr);
        const auto preview = test::paintComponent (appearance->getPreview());
        EXPECT_TRUE (test::coloursClose (preview.getPixelAt (2, 2), juce::Colour (editor().getWorkingCart().colour)));
        // The Trim page draws the samples in memory.
        EXPECT_TRUE (editor().findPlaybackPage()->getWaveformView().getAudio().hasSamples());
        // The next theme needs a new editor, not this one repainted.
        closeEditor();
    }
}

TEST_F (CueEditorPagesTest, VolumeAndFadeRowsReachTheSetOnSave)
{
    ASSERT_NE (main->parts().sampleCache.getOrDecodeFull (cartId, tone), nullptr); // the waveform shows the fades
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    auto* audio = dynamic_cast<AudioCuePage*> (editor().getPage (2));
    auto* trim = editor().findPlaybackPage();
    ASSERT_NE (audio, nullptr);
    ASSERT_NE (trim, nullptr);
    EXPECT_EQ (audio->getVolumeRow().getStatusText(), "Inherited from Bank");
    // Sent synchronously, so the listeners have run when setValue returns and the status text can
    // be checked without running messages.
    audio->getVolumeRow().getSlider().setValue (-6.0, juce::sendNotificationSync);
    trim->getFadeInRow().getSlider().setValue (120.0, juce::sendNotificationSync);
    // Moving a slider to the value the pad already inherits must not turn it into an override;
    // this is checked after the save.
    trim->getFadeOutRow().getSlider().setValue (250.0, juce::sendNotificationSync); // the Bank's own
    EXPECT_EQ (audio->getVolumeRow().getStatusText(), "Cue override");
    // The rows work in milliseconds and the waveform view in seconds: 120 becomes 0.12.
    EXPECT_DOUBLE_EQ (trim->getWaveformView().fadeIn, 0.12);

    // The Set's own pad, not the editor's working copy; looking at it on both sides of save()
    // shows when the edits arrive.
    auto* cart = main->parts().setModel.findCartById (cartId);
    EXPECT_FALSE (isOverride (cart->audio.gainState)) << "nothing reaches the Set before Save";
    editor().save();
    EXPECT_TRUE (isOverride (cart->audio.gainState));
    EXPECT_FLOAT_EQ (cart->audio.gainOverrideDb, -6.0f);
    EXPECT_TRUE (isOverride (cart->audio.fadeInState));
    EXPECT_EQ (cart->audio.fadeInOverrideMs, 120);
    EXPECT_FALSE (isOverride (cart->audio.fadeOutState)) << "a fade equal to the Bank's stays inherited";

    // The Bank's defaults change under an open editor: the inherited fade
    // follows, the overridden volume keeps its value.
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return flows().getWindow() == nullptr; }));
    main->parts().bankActions.editSlot (0, 0);
    // The last value is the Bank's new fade-out in milliseconds.
    editor().setBankContext (cart->bankId, BankAudioDefaults { 3.0f, 0, 900 });
    // The override field holds the value in effect even while the fade is inherited, so the number
    // alone does not show an override; the state checked next does.
    EXPECT_EQ (editor().getWorkingCart().audio.fadeOutOverrideMs, 900);
    EXPECT_FALSE (isOverride (editor().getWorkingCart().audio.fadeOutState));
    EXPECT_FLOAT_EQ (editor().getWorkingCart().audio.gainOverrideDb, -6.0f);
    EXPECT_DOUBLE_EQ (editor().findPlaybackPage()->getWaveformView().fadeOut, 0.9);
    closeEditor();
}

TEST_F (CueEditorPagesTest, TheWaveformArrivingLeavesWhatIsBeingTypedOnTheOtherPages)
{
    // Takes the samples out of the cache so that the editor opens without them and they can arrive
    // later.
    main->parts().sampleCache.evict (cartId);
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    // Kept to be compared by address below: a page built anew would be another object and would
    // have lost the text being typed.
    auto* appearance = dynamic_cast<AppearanceCuePage*> (editor().getPage (0));
    ASSERT_NE (appearance, nullptr);
    // A name typed, its change still on its way from the text editor, when
    // the pad's samples arrive.
    appearance->getNameEditor().setText ("Station Jingle", true);
    ASSERT_NE (main->parts().sampleCache.getOrDecodeFull (cartId, tone), nullptr);
    // Called by hand in place of waiting for the poll's own timer, so the samples arrive exactly
    // while the name change is pending.
    editor().getWaveformPollForTesting().pollOnce();
    ASSERT_TRUE (editor().getShownAudio().hasSamples());
    EXPECT_EQ (editor().getPage (0), appearance) << "the Appearance page stays";
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return editor().getWorkingCart().name == "Station Jingle"; }));
    // Another posted click: the save and the closing happen while messages are pumped below.
    editor().getSaveButton().triggerClick();
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! flows().isOpen(); }));
    EXPECT_EQ (main->parts().setModel.findCartById (cartId)->name, "Station Jingle");
}

TEST_F (CueEditorPagesTest, AWaveformDecodedAfterOpeningAppearsAndThePollGivesUpAfter48Misses)
{
    main->parts().sampleCache.evict (cartId);
    main->parts().bankActions.editSlot (0, 0);
    ASSERT_TRUE (flows().isOpen());
    // A missing waveform does not stop the editor from opening; it shows a message and leaves the
    // poll waiting.
    auto& poll = editor().getWaveformPollForTesting();
    EXPECT_FALSE (editor().getShownAudio().hasSamples());
    EXPECT_TRUE (poll.isWaiting());
    EXPECT_EQ (editor().findPlaybackPage()->getWaveformView().getMessage(), "No audio loaded.");
    EXPECT_TRUE (editor().findPlaybackPage()->getPreviewButton().isEnabled())
        << "the preview player plays the pad's file whether or not it is decoded yet";

    // A few misses, then the pad is decoded: the next poll draws it, pinned,
    // and the poll stops.
    editor().selectPage (3);
    for (int i = 0; i < 3; ++i)
    {
        // Eviction right before each poll makes sure that it is a miss.
        main->parts().sampleCache.evict (cartId); // should a preload have decoded it meanwhile
        poll.pollOnce();
    }
    EXPECT_FALSE (editor().getShownAudio().hasSamples());
    auto* full = main->parts().sampleCache.getOrDecodeFull (cartId, tone);
    ASSERT_NE (full, nullptr);
    // The poll is asked for afresh from the editor, here and below, rather than through the
    // earlier reference.
    editor().getWaveformPollForTesting().pollOnce();
    // Compared by address: the editor, the flows and the waveform view all show the cache's own
    // buffer, not a copy. That is why the buffer has to stay pinned while it is shown.
    EXPECT_EQ (editor().getShownAudio().samples, &full->audio);
    EXPECT_EQ (flows().getShownBuffer(), full);
    EXPECT_EQ (editor().findPlaybackPage()->getWaveformView().getAudio().samples, &full->audio);
    EXPECT_FALSE (editor().getWaveformPoll().isWaiting());
    EXPECT_EQ (editor().getSelectedPage(), 3) << "the page stays";
    closeEditor();

    // Nothing arrives: 48 polls and it stops asking.
    main->parts().sampleCache.evict (cartId);
    main->parts().bankActions.editSlot (0, 0);
    auto& again = editor().getWaveformPollForTesting();
    // The poll must still be waiting before each of the 48 rounds, the last one included, and have
    // stopped right after it. Stopping one round early fails inside the loop, one round late fails
    // after it.
    for (int i = 0; i < WaveformPoll::maxTicks; ++i)
    {
        EXPECT_TRUE (again.isWaiting()) << i;
        main->parts().sampleCache.evict (cartId);
        again.pollOnce();
    }
    EXPECT_FALSE (again.isWaiting());
    EXPECT_FALSE (editor().getShownAudio().hasSamples());
    EXPECT_EQ (editor().findPlaybackPage()->getWaveformView().getMessage(), "No audio loaded.")
        << "a pad without a library asset has no stored peaks to wait for";
    closeEditor();
}
