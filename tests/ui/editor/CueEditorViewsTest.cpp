// The cue pad editor's views on their own: the waveform view's window,
// zoom and handle rules, the Trim page's trim handling, and the editor's
// footer callbacks and page keeping.
#include "UiTest.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/AudioCuePage.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/CuePadsCuePage.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/editor/WaveformView.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <cmath>

using namespace tarvelo;

namespace
{
// Adds nothing to its base: each test builds the view, page or editor it needs as a local object
// and calls it directly, without a window.
class CueEditorViewsTest : public test::UiTest
{
};

juce::MouseEvent mouseAt (juce::Component& c, int x)
{
    // Half the height keeps y well inside the component, so only x matters to a test.
    const juce::Point<float> at ((float) x, (float) c.getHeight() / 2);
    // The event carries no modifiers, one click and no drag flag, and its mouse-down position is
    // the same point. It is handed straight to the component's handlers.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time(), at, juce::Time(), 1, false);
}

void wheelUp (juce::Component& c)
{
    // One full notch upwards with no horizontal part. The pointer is at x = 0, yet the expected
    // windows lie around the trim start.
    c.mouseWheelMove (mouseAt (c, 0), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
}

// Two equal channels of a sine at 48 kHz. A level of 0 gives silence of the same length, for tests
// that need the duration but no visible waveform.
juce::AudioBuffer<float> toneSamples (double seconds, float level = 0.5f)
{
    juce::AudioBuffer<float> samples (2, (int) (seconds * 48000.0));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (c, i, level * (float) std::sin (i * 0.05));
    return samples;
}

// The samples as the editor's owner hands them over.
WaveformAudio waveformOf (const juce::AudioBuffer<float>& samples)
{
    WaveformAudio audio;
    // Only the address is stored, so the buffer must outlive every view, page or editor that gets
    // this audio. Callers keep it in a local declared before them.
    audio.samples = &samples;
    audio.sampleRate = 48000.0;
    // The length follows from the samples: 480000 / 48000 = 10 s.
    audio.lengthSeconds = samples.getNumSamples() / 48000.0;
    return audio;
}
} // namespace

TEST_F (CueEditorViewsTest, ZoomLevelsFollowTheCueLength)
{
    WaveformView view;
    view.setSize (500, 100);

    // 0.4 s: no zoom level, the wheel does nothing, the window is the cue.
    view.setTrimRegion (0.0, 0.4, 0.4);
    // The smallest zoom span is 0.5 s, longer than this cue, so there is nothing to zoom to.
    EXPECT_EQ (view.zoomLevelCount(), 0);
    wheelUp (view);
    EXPECT_EQ (view.visibleRange(), std::make_pair (0.0, 0.4));

    // 10 s: 0.5, 1, 2, 4, 8 and the whole cue; one step up from the whole
    // cue gives 8 s around the trim start (clamped into the cue).
    view.setTrimRegion (3.0, 10.0, 10.0);
    // Five levels, not six: the whole cue at index 5 is the state without zoom and is not counted.
    ASSERT_EQ (view.zoomLevelCount(), 5);
    const double spans[] = { 0.5, 1.0, 2.0, 4.0, 8.0, 10.0 };
    for (int i = 0; i <= 5; ++i)
    {
        // Level to span and span back to level must agree for every index, the whole cue included.
        EXPECT_DOUBLE_EQ (view.zoomSpanForLevel (i), spans[i]);
        EXPECT_EQ (view.zoomLevelForSpan (spans[i]), i);
    }
    // 1.5 s lies 0.5 s from both the 1 s and the 2 s level.
    EXPECT_EQ (view.zoomLevelForSpan (1.5), 1) << "a tie takes the lower level";
    wheelUp (view);
    // 8 s centred on the trim start of 3 s would be -1 to 7; moved into the cue it becomes 0 to 8.
    EXPECT_EQ (view.visibleRange(), std::make_pair (0.0, 8.0));
    // Writes the field directly and so keeps the current zoom. The next step goes from 8 s to 4 s:
    // centred on 9 s that is 7 to 11, shifted back to 6 to 10 with its span kept.
    view.trimStart = 9.0;
    wheelUp (view);
    EXPECT_EQ (view.visibleRange(), std::make_pair (6.0, 10.0)) << "the window stays inside the cue";
}

TEST_F (CueEditorViewsTest, HandleHitsTakeTheNearerHandleAndTheStartOnATie)
{
    WaveformView view;
    view.setSize (1000, 100);
    // 1000 px for 10 s make 100 px per second. The handles are only 5 px apart, so their reaches
    // overlap.
    view.setTrimRegion (5.0, 5.05, 10.0); // 500 px and 505 px
    struct Row { int x; int expected; };
    // A handle can be grabbed up to 8 px away: 492 still hits the start at 500, while 491 misses
    // it and 514 misses the end at 505, each by 9 px. Between them the nearer wins: 502 is 2 px
    // from the start and 3 px from the end, 503 the other way round.
    for (const auto& row : { Row { 497, 0 }, Row { 502, 0 }, Row { 503, 1 }, Row { 508, 1 }, Row { 514, -1 },
                             Row { 492, 0 }, Row { 491, -1 } })
        EXPECT_EQ (view.hitTestTrimHandle (row.x), row.expected) << row.x;
    // With nothing trimmed the handles sit on the view's two edges and must still be reachable
    // from inside.
    view.setTrimRegion (0.0, 10.0, 10.0);
    EXPECT_EQ (view.hitTestTrimHandle (3), 0);
    EXPECT_EQ (view.hitTestTrimHandle (996), 1);
    EXPECT_EQ (waveformPixelForTime (2.0, 0, 0.0, 10.0), 0);
    EXPECT_EQ (formatTrimTime (65.43), "1:05.43");
}

// Hot cues are drawn over the waveform, and over the message when there is
// no audio: a bar in the marker's colour at its time and a tag with its
// number; other marker types are not drawn.
TEST_F (CueEditorViewsTest, HotCueMarkersAreDrawnAtTheirTimeInTheirColour)
{
    // Silence, so that no waveform peaks reach the pixels read below.
    const auto samples = toneSamples (10.0, 0.0f);
    for (const bool withAudio : { true, false })
    {
        SCOPED_TRACE (withAudio ? "with audio" : "message only");
        WaveformView view;
        view.setSize (400, 80);
        if (withAudio)
            view.setAudio (waveformOf (samples));
        else
            view.setMessage ("No audio loaded.");
        view.setTrimRegion (0.0, 10.0, 10.0);
        deck::DeckMarker hot;
        hot.positionSeconds = 5.0; // 200 px
        hot.hotIndex = 2;
        hot.colour = 0xFF3E999Fu;
        // A copy that keeps the hot index of 2, so the marker type alone has to keep it from being
        // drawn.
        deck::DeckMarker other = hot;
        other.markerType = deck::DeckMarker::cuePointType;
        other.positionSeconds = 2.5; // 100 px
        other.colour = 0xFFFF0000u;
        view.markers = { hot, other };

        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        // Read at y = 60, well below the tag. The tolerance of 12 per channel allows for a bar
        // that is blended a little with what lies under it.
        const auto bar = image.getPixelAt (200, 60);
        EXPECT_NEAR (bar.getRed(), 0x3E, 12);
        EXPECT_NEAR (bar.getGreen(), 0x99, 12);
        EXPECT_NEAR (bar.getBlue(), 0x9F, 12);
        // The tag starts at the bar, x = 200, and is 13 px wide: 212 is its last column.
        EXPECT_EQ (image.getPixelAt (212, 1), juce::Colour (0xFF3E999Fu)) << "the tag";
        // Outside the tag, the pixel in the top row must equal the one far below it, which is
        // plain background.
        EXPECT_EQ (image.getPixelAt (214, 1), image.getPixelAt (214, 60)) << "the tag is 13 px wide";
        // A bar in this marker's pure red would push the red channel close to 0xFF.
        EXPECT_LT (image.getPixelAt (100, 60).getRed(), 0xC0) << "a cue point is not drawn";
    }
}

TEST_F (CueEditorViewsTest, TheTrimPageChangesThePadOnlyWhenAHandleIsReleased)
{
    Cart cart;
    // No such file is needed: the audio comes from the samples handed to the page.
    cart.filePath = "/nowhere.wav";
    BankAudioDefaults defaults;
    const auto samples = toneSamples (10.0);
    int changes = 0;
    // The page edits this cart in place and reports through the counter. The last argument, the
    // request for an automatic trim from the file, is left empty because the samples are at hand.
    PlaybackCuePage page (cart, defaults, waveformOf (samples), 10.0, [&] { ++changes; }, {});
    page.setSize (540, 444);
    auto& view = page.getWaveformView();
    // The view's width comes from the page's layout, so positions are given as fractions of it: W
    // / 5 of 10 s is 2000 ms. A pixel is worth 10000 / W ms, hence the tolerance of 20 ms.
    const int W = view.getWidth();
    ASSERT_GT (W, 100);

    const auto event = [&] (int x) { return mouseAt (view, x); };
    // x = 1 is within reach of the start handle at 0, so this press grabs it.
    view.mouseDown (event (1));
    view.mouseDrag (event (W / 5));
    EXPECT_EQ (cart.trimStartMs, 0) << "not while the handle moves";
    EXPECT_EQ (changes, 0);
    // The slider follows the handle during the drag although the cart does not yet.
    EXPECT_NEAR (page.getTrimStartSlider().getValue(), 2000.0, 20.0);
    // Past the end handle, the start stops there.
    view.mouseDrag (event (W + 50));
    // The release position decides: the drag before it went past the end, but the stored start is
    // the one at W / 5.
    view.mouseUp (event (W / 5));
    EXPECT_NEAR (cart.trimStartMs, 2000, 20);
    // -1 stands for "no end set", that is, play to the end of the file.
    EXPECT_EQ (cart.trimEndMs, -1);
    // The whole gesture, with its press, two drags and release, reports a single change.
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (page.getAutoTrimButton().getToggleState());

    // Auto Trim again turns trimming off.
    page.getAutoTrimButton().onClick();
    EXPECT_EQ (cart.trimStartMs, 0);
    EXPECT_EQ (cart.trimEndMs, -1);
    EXPECT_FALSE (page.getAutoTrimButton().getToggleState());

    // The end slider at the length means "to the end".
    page.getTrimEndSlider().setValue (4000.0, juce::sendNotificationSync);
    EXPECT_EQ (cart.trimEndMs, 4000);
    // The end is at 4000 at this point, so a start of 6000 is held there.
    page.getTrimStartSlider().setValue (6000.0, juce::sendNotificationSync);
    EXPECT_EQ (cart.trimStartMs, 4000) << "the start never passes the end";
    // 10000 ms is the full length and is stored as -1, not as a number.
    page.getTrimEndSlider().setValue (10000.0, juce::sendNotificationSync);
    EXPECT_EQ (cart.trimEndMs, -1);
}

TEST_F (CueEditorViewsTest, AutoTrimFromTheFileDropsAResultOfAnOlderRequest)
{
    test::TempDir dir;
    const auto file = dir.file ("pad.wav");
    ASSERT_TRUE (test::writeWav (file, 48000.0, 1, 48000, test::sine (440.0, 48000.0)));
    Cart cart;
    cart.filePath = file.getFullPathName();
    BankAudioDefaults defaults;
    // The page's requests are kept here instead of being answered, so the test decides when and in
    // which order the results arrive.
    std::vector<PlaybackCuePage::AutoTrimCompletion> requests;
    // Without decoded samples the page cannot search for the trim itself and has to ask its owner.
    PlaybackCuePage page (cart, defaults, WaveformAudio {}, 1.0, {}, [&] (const Cart&, PlaybackCuePage::AutoTrimCompletion done)
    { requests.push_back (std::move (done)); });
    page.getAutoTrimButton().onClick();
    // The first request has not been answered, so the cart is still untrimmed and the second click
    // asks again instead of turning trimming off.
    page.getAutoTrimButton().onClick();
    ASSERT_EQ (requests.size(), 2u);
    TrimSuggestion found;
    found.found = true;
    found.trimStartMs = 120;
    found.trimEndMs = 900;
    // The same result is given to both completions. That the first changes nothing therefore
    // depends only on its being the older request.
    requests[0] (found);
    EXPECT_EQ (cart.trimStartMs, 0) << "a stale result is dropped";
    requests[1] (found);
    EXPECT_EQ (cart.trimStartMs, 120);
    EXPECT_EQ (cart.trimEndMs, 900);
}

TEST_F (CueEditorViewsTest, FooterCallbacksComeInTheirOrder)
{
    CartEditorContext context;
    context.cart.id = 4;
    context.cart.name = "Pad";
    context.cart.outputBus = 0;
    CartEditorComponent editor (context);
    // One list for all four callbacks, so that their order is checked together with their
    // arguments.
    std::vector<juce::String> calls;
    editor.onApply = [&] (const Cart& c) { calls.push_back ("apply " + c.name); };
    editor.onClearPad = [&] (const Cart& c) { calls.push_back ("clear " + juce::String (c.id)); };
    // Returning true tells the editor that the owner took the change; from then on it is pending
    // and Cancel has to undo it.
    editor.onApplyRoutingLive = [&] (const Cart& c) { calls.push_back ("route " + juce::String (c.outputBus)); return true; };
    editor.onClosed = [&] { calls.push_back ("closed"); };

    // The edit goes into the editor's working copy and reaches the owner only through the apply
    // callback.
    editor.getWorkingCartForEditing().name = "Renamed";
    editor.save();
    EXPECT_EQ (calls, (std::vector<juce::String> { "apply Renamed", "closed" }));

    calls.clear();
    // A staged clear takes the place of the apply: the owner hears "clear 4" and no "apply".
    editor.setClearStaged (true);
    editor.save();
    EXPECT_EQ (calls, (std::vector<juce::String> { "clear 4", "closed" }));

    // A live routing change is put back by Cancel; Save keeps it.
    calls.clear();
    // Closing only calls back here, since the test owns the editor, so the same one can be used
    // again. The staged clear has to be taken back first or the later Save would clear once more.
    editor.setClearStaged (false);
    editor.getWorkingCartForEditing().outputBus = 3;
    editor.applyRoutingLive();
    editor.cancelAndClose();
    // Cancel sends the original bus 0 to the owner before it reports the closing, and the working
    // copy returns to 0 too.
    EXPECT_EQ (calls, (std::vector<juce::String> { "route 3", "route 0", "closed" }));
    EXPECT_EQ (editor.getWorkingCart().outputBus, 0);

    calls.clear();
    editor.getWorkingCartForEditing().outputBus = 2;
    editor.applyRoutingLive();
    editor.save();
    // There is no "route 0" this time: Save leaves the live change as it is and applies the rest.
    EXPECT_EQ (calls, (std::vector<juce::String> { "route 2", "apply Renamed", "closed" }));

    // A pad that went away: the change is not pending, Cancel sends nothing.
    calls.clear();
    // False means the owner could not apply the change, so nothing is left to put back.
    editor.onApplyRoutingLive = [&] (const Cart&) { calls.push_back ("gone"); return false; };
    editor.applyRoutingLive();
    editor.cancelAndClose();
    EXPECT_EQ (calls, (std::vector<juce::String> { "gone", "closed" }));
}

TEST_F (CueEditorViewsTest, EditorPagesInTwoThemes)
{
    // Must outlive both editors below, because the context holds only a pointer to it.
    const auto samples = toneSamples (10.0);
    CartEditorContext context;
    context.cart.name = "Station Jingle";
    context.cart.trimStartMs = 1500;
    context.cart.trimEndMs = 8000;
    context.decodedAudio = waveformOf (samples);
    for (const auto* theme : { &builtInDarkTheme(), builtInThemes()[1] })
    {
        // The theme is set before the editor is built, so each round starts with a new editor in
        // its own theme.
        useTheme (*theme);
        CartEditorComponent editor (context);
        for (int page = 0; page < editor.getPageCount(); ++page)
        {
            editor.selectPage (page);
            // At a scale of 1 the picture's pixels match the editor's coordinates, which the
            // divider check relies on.
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto png = test::artifactDir ("ui").getChildFile ("cue-editor-" + theme->id + "-"
                                                                    + editor.getTabNames()[page].toLowerCase().replaceCharacter (' ', '-') + ".png");
            // A FileOutputStream appends to a file that exists, so a picture from an earlier run
            // has to go first.
            png.deleteFile();
            juce::FileOutputStream out (png);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            // The footer's divider line is drawn in the theme.
            EXPECT_EQ (image.getPixelAt (300, CartEditorComponent::editorHeight - CartEditorComponent::footerHeight),
                       theme->divider);
        }
    }
    // The current theme is shared by the whole process; put it back for the tests that follow.
    useTheme (builtInDarkTheme());
}

TEST_F (CueEditorViewsTest, AViewOnlyEditorShowsOnlyCancelWithTheNotice)
{
    CartEditorContext context;
    CartEditorComponent editor (context);
    // Taken while editing is allowed, since Cancel has to move to exactly this place once Save is
    // hidden.
    const auto saveBounds = editor.getSaveButton().getBounds();
    editor.setEditingAllowed (false, "This Set is read-only.");
    EXPECT_FALSE (editor.getSaveButton().isVisible());
    EXPECT_FALSE (editor.getClearPadButton().isVisible());
    EXPECT_TRUE (editor.getCancelButton().isVisible());
    EXPECT_EQ (editor.getCancelButton().getBounds(), saveBounds);
    editor.setEditingAllowed (true, {});
    EXPECT_TRUE (editor.getSaveButton().isVisible());
    // With editing allowed again, Cancel is back to the left of Save.
    EXPECT_LT (editor.getCancelButton().getX(), saveBounds.getX());

    // A click below the last tab does nothing.
    editor.selectPage (1);
    // There is no page 7; the call must leave page 1 selected.
    editor.selectPage (7);
    EXPECT_EQ (editor.getSelectedPage(), 1);
}

TEST_F (CueEditorViewsTest, TheCuePadPageStoresEveryAxisAsAPadOverride)
{
    // One row holds what the Bank and the Set say, and what the pad must store as a result.
    struct Row
    {
        BankCartSettings bank;
        SetCartDefaults set;
        CartPlaybackSettings expected;
        juce::String summary;
    };
    BankCartSettings inheriting;
    BankCartSettings loopedBank;
    // Only the behaviour is overridden by this Bank; its other two axes still take the Set's
    // values.
    loopedBank.behaviorState = InheritState::override;
    loopedBank.behaviorOverride = CartBehavior::looped;
    // All three axes are marked as overrides, because the page stores the resolved value of each
    // one in the pad, including those that were inherited before.
    const auto overrides = [] (CartPlayMode m, CartBehavior b, CartConcurrency c)
    {
        return CartPlaybackSettings { InheritState::override, m, InheritState::override, b, InheritState::override, c };
    };
    // The first row takes everything from the Set. In the second the Bank's looped wins over the
    // Set's default, while restart and single come from the Set's defaults.
    const Row rows[] = {
        { inheriting, { CartPlayMode::piano, CartBehavior::normal, CartConcurrency::multi },
          overrides (CartPlayMode::piano, CartBehavior::normal, CartConcurrency::multi),
          "Effective Cue Pad Playback: Piano + Normal + Multi Pad  (from Cue Pad Override)" },
        { loopedBank, {}, overrides (CartPlayMode::restart, CartBehavior::looped, CartConcurrency::single),
          "Effective Cue Pad Playback: Play Restart + Looped + One at a Time  (from Cue Pad Override)" },
    };
    for (const auto& row : rows)
    {
        Cart cart;
        int changes = 0;
        // Building the page is enough to fill the cart: the next checks run before any click.
        CuePadsCuePage page (cart, row.bank, row.set, [&] { ++changes; });
        page.setSize (540, 444);
        EXPECT_EQ (cart.playback, row.expected);
        EXPECT_EQ (page.getSummary(), row.summary);
        EXPECT_LT (page.getOneAtATimeCard().getX(), page.getMultiCard().getX());
        EXPECT_EQ (page.getLoopedCard().selected, row.expected.behaviorOverride == CartBehavior::looped);

        // A click on the selected card changes nothing but still reports.
        auto& selected = row.expected.behaviorOverride == CartBehavior::looped ? page.getLoopedCard() : page.getNormalCard();
        selected.onClick();
        EXPECT_EQ (cart.playback, row.expected);
        // Exactly one, so building the page reported nothing although it wrote to the cart.
        EXPECT_EQ (changes, 1);
        page.getToggleCard().onClick();
        EXPECT_EQ (cart.playback.playModeOverride, CartPlayMode::toggle);
        EXPECT_TRUE (page.getToggleCard().selected);
        // The cards of one axis exclude each other: choosing toggle has to deselect whichever of
        // these two was on.
        EXPECT_FALSE (page.getPianoCard().selected || page.getRestartCard().selected);
    }
}

TEST_F (CueEditorViewsTest, TheAudioPageRoutesToPhoneAndBackToWhatItInherits)
{
    Cart cart;
    // The pad starts with its own routing, to the headphones, which is why the status reads as an
    // override.
    cart.cueToHeadphones = true;
    cart.routingMode = 1;
    int routed = 0;
    const BankAudioDefaults bankDefaults;
    AudioCuePage page (cart, bankDefaults, 0, false, "Main Out", "", {}, [&] { ++routed; });
    page.setSize (540, 444);
    EXPECT_EQ (page.getFilePathText(), "(none)");
    EXPECT_EQ (page.getRoutingStatus(), "Cue override");

    // The second argument asks for the notification, as a choice by the operator would. The route
    // replaces the older headphones flag, which must be cleared or the pad would hold two answers.
    page.getRoutingSelector().setRoute ({ 1, false }, true); // Phone
    EXPECT_EQ (cart.outputBus, 1);
    EXPECT_FALSE (cart.cueToHeadphones);
    EXPECT_EQ (cart.routingMode, 1);
    EXPECT_EQ (routed, 1);

    // A route equal to the Bank's is not kept as an override: the mode falls back to 0 and the pad
    // inherits again.
    page.getRoutingSelector().setRoute ({ 0, false }, true); // Master, as the Bank
    EXPECT_EQ (cart.outputBus, 0);
    EXPECT_EQ (cart.routingMode, 0);
    EXPECT_EQ (page.getRoutingStatus(), "Inherited from Bank");
    EXPECT_EQ (routed, 2);

    page.getNormalisationToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (cart.normalisationEnabled);
}

TEST_F (CueEditorViewsTest, TheAppearancePageSetsNameSizeAndColour)
{
    struct Row
    {
        juce::uint32 colour;
        int selectedPreset; // -1: the custom swatch
    };
    // The first colour is the last of the 32 presets, the second is in none of them, so both ways
    // of selecting a swatch are covered.
    for (const auto& row : { Row { 0xff2c2c33, 31 }, Row { 0xff123456, -1 } })
    {
        Cart cart;
        cart.colour = row.colour;
        int changes = 0;
        const BankCartSettings bank;
        const SetCartDefaults set;
        AppearanceCuePage page (cart, 0.0, 1.0f, bank, set, [&] { ++changes; });
        page.setSize (540, 444);
        EXPECT_EQ (page.getFontSizeSlider().getValue(), 20.0) << "no stored size shows the default";
        // Checks all the swatches, so a second one selected by mistake would be noticed too.
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ (page.getPresetSwatch (k).selected, k == row.selectedPreset) << k;
        EXPECT_EQ (page.getCustomSwatch().selected, row.selectedPreset < 0);
        // The custom swatch shows the pad's colour only while it is the selected one; otherwise it
        // shows its placeholder.
        EXPECT_EQ (page.getCustomSwatch().colour.getARGB(),
                   row.selectedPreset < 0 ? row.colour : AppearanceCuePage::customPlaceholder);

        page.getFontSizeSlider().setValue (30.0, juce::sendNotificationSync);
        EXPECT_EQ (cart.nameFontSize, 30);
        page.getPresetSwatch (3).onClick();
        EXPECT_EQ (cart.colour, AppearanceCuePage::presetColours[3]);
        EXPECT_TRUE (page.getPresetSwatch (3).selected);
        // A picked colour equal to a preset still selects only the custom swatch.
        page.applyCustomColour (juce::Colour (AppearanceCuePage::presetColours[5]));
        EXPECT_FALSE (page.getPresetSwatch (5).selected);
        EXPECT_TRUE (page.getCustomSwatch().selected);
        page.getNameEditor().setText ("Bed", true); // reported on the next message
        // The text editor reports its change through a posted message, so the loop has to run
        // before the name is stored.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (cart.name, "Bed");
        // One report each for the size, the preset, the custom colour and the name.
        EXPECT_EQ (changes, 4);
    }
}

namespace
{
// Types into a slider's text box as the operator does: the box opens its
// editor, takes the text and Return.
void typeIntoBox (juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    // JUCE's slider keeps its text box as a Label among its children; the first one found is the
    // box.
    for (auto* child : slider.getChildren())
        if ((box = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    // A fatal assertion in a helper ends only the helper, not the test that called it.
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The text is set without a notification, so it is the Return key that commits it.
    editor->setText (text, false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The box is done with the text, taken or refused, only once its editor is gone; reading the
    // value earlier could see the old state.
    ASSERT_TRUE (test::runMessageLoopUntil ([box] { return box->getCurrentTextEditor() == nullptr; }));
}

juce::String boxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            return box->getText();
    return {};
}
} // namespace

// Every numeric box of the editor's pages: text that is not a number leaves
// the value as it was and the box shows it again; a number is taken with or
// without the box's unit and blanks around it.
TEST_F (CueEditorViewsTest, TextThatIsNotANumberLeavesEveryNumericBoxAsItWas)
{
    // All three pages edit this one cart and share one counter, so a change made through the wrong
    // box would show up too.
    Cart cart;
    cart.filePath = "/nowhere.wav";
    BankAudioDefaults defaults;
    const auto samples = toneSamples (10.0);
    int changes = 0;
    const auto changed = [&] { ++changes; };
    AudioCuePage audioPage (cart, defaults, 0, false, "Main Out", "", changed, {});
    PlaybackCuePage trimPage (cart, defaults, waveformOf (samples), 10.0, changed, {});
    const BankCartSettings bank;
    const SetCartDefaults set;
    AppearanceCuePage appearancePage (cart, 10.0, 1.0f, bank, set, changed);
    for (auto* page : std::initializer_list<juce::Component*> { &audioPage, &trimPage, &appearancePage })
        page->setSize (540, 444);

    struct Box
    {
        const char* what;
        // A reference into one of the pages above, which therefore have to outlive the table.
        juce::Slider& slider;
        double start;
        const char* startText;
        const char* unit;
        // Texts that must be accepted, with the values they give. They are typed in order, so the
        // last one of each box is what the cart holds at the end.
        std::vector<std::pair<const char*, double>> numbers;
    };
    const Box boxes[] = {
        { "Volume", audioPage.getVolumeRow().getSlider(), -60.0, "-60.0 dB", "dB",
          { { "-6 dB", -6.0 }, { "  -12.5 dB  ", -12.5 }, { "-3dB", -3.0 }, { "+3", 3.0 }, { "0", 0.0 } } },
        { "Fade In", trimPage.getFadeInRow().getSlider(), 300.0, "300 ms", "ms",
          { { "250 ms", 250.0 }, { " 40ms ", 40.0 }, { "1200", 1200.0 } } },
        { "Fade Out", trimPage.getFadeOutRow().getSlider(), 300.0, "300 ms", "ms",
          { { "250 ms", 250.0 }, { "0 ms", 0.0 }, { " 4000 ", 4000.0 } } },
        { "Trim Start", trimPage.getTrimStartSlider(), 1500.0, "1500 ms", "ms",
          { { "2500 ms", 2500.0 }, { " 100 MS ", 100.0 } } },
        { "Trim End", trimPage.getTrimEndSlider(), 8000.0, "8000 ms", "ms",
          { { "7000 ms", 7000.0 }, { "9000", 9000.0 } } },
        { "Name size", appearancePage.getFontSizeSlider(), 30.0, "30 pt", "pt",
          { { "24 pt", 24.0 }, { " 36pt ", 36.0 } } },
    };
    for (const auto& box : boxes)
    {
        SCOPED_TRACE (box.what);
        // A start value unlike zero, so that junk read as 0 would be noticed. Its own change is
        // reported before the counter is read below.
        box.slider.setValue (box.start, juce::sendNotificationSync);
        ASSERT_EQ (box.slider.getValue(), box.start);
        ASSERT_EQ (boxText (box.slider), box.startText);

        // Several of these begin like a number: a lenient parser would read "12abc" as 12 and
        // "1.2.3" as 1.2. The unit on its own and a minus set apart from its digit must be refused
        // as well.
        const juce::String junk[] = { "abc", "", "   ", box.unit, juce::String ("abc ") + box.unit, "12abc",
                                      "1.2.3", "--5", "- 6", "six" };
        for (const auto& text : junk)
        {
            SCOPED_TRACE ("typed \"" + text + "\"");
            // Read anew for each text, so one that does change the pad is named by its own trace.
            const int changesBefore = changes;
            typeIntoBox (box.slider, text);
            EXPECT_EQ (box.slider.getValue(), box.start);
            EXPECT_EQ (boxText (box.slider), box.startText) << "the box shows the old value again";
            EXPECT_EQ (changes, changesBefore) << "the pad is not changed";
        }
        for (const auto& [text, value] : box.numbers)
        {
            SCOPED_TRACE (juce::String ("typed \"") + text + "\"");
            // Blanks around the number, a missing space before the unit and a unit in capitals, as
            // in " 100 MS ", are all accepted.
            typeIntoBox (box.slider, text);
            EXPECT_EQ (box.slider.getValue(), value);
        }
    }
    // Each field holds the last number typed into its box, so the values reached the cart and not
    // only the sliders.
    EXPECT_EQ (cart.audio.gainOverrideDb, 0.0f);
    EXPECT_EQ (cart.audio.fadeInOverrideMs, 1200);
    EXPECT_EQ (cart.audio.fadeOutOverrideMs, 4000);
    EXPECT_EQ (cart.trimStartMs, 100);
    EXPECT_EQ (cart.trimEndMs, 9000);
    EXPECT_EQ (cart.nameFontSize, 36);
}
