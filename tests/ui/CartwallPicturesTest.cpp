// Pictures of the cart wall in every built-in theme, left in the build
// folder (test-artifacts/ui) for a reviewer, with a few pixels checked.
#include "CartwallFixtures.h"
#include "UiTest.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/TriggerSquare.h"
#include "ui/theme/Theme.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

// Every pad gets this constant as its meter clock, so anything drawn from that clock comes out the
// same on each run.
constexpr double fixedMeterTimeMs = 123456.0;

// Bank 0 of the model holding a pad in each state the wall can show.
void fillShowcaseBank (SetModel& model)
{
    // Slot 0 is left out so that it stays empty for the empty pad check. Slot 1 keeps placeCart's
    // default colour, 0xff3a6ea5, which the idle pad check expects slightly brightened.
    test::placeCart (model, 0, 1, "Intro Bed");
    auto& chips = test::placeCart (model, 0, 2, "Station ID", 0xff8e44ad);
    chips.midiNote = 60;
    chips.exclGroup = 2;
    test::placeCart (model, 0, 3, "Playing", 0xff2c3e50);
    auto& looped = test::placeCart (model, 0, 4, "Loop Bed");
    looped.playback.behaviorState = InheritState::override;
    looped.playback.behaviorOverride = CartBehavior::looped;
    test::placeCart (model, 0, 5, "Broken File", 0xff7f8c8d);
    // Badges 1 to 8 take slots 6 to 13. applyShowcaseStates uses the same sum, so slot 8, for
    // example, is named "Badge 3" and gets route diagnostic 3.
    for (int badge = 1; badge <= 8; ++badge)
        test::placeCart (model, 0, 5 + badge, "Badge " + juce::String (badge), 0xff34495e);
    test::placeCart (model, 0, 14, "A very long name that goes on and on well past the fifty character cap");
    // Slot 15 just before it stays empty. Both are highlighted later, which shows a drop on an
    // empty and on a loaded pad.
    test::placeCart (model, 0, 16, "Drop Here", 0xffc0392b);
    auto& piano = test::placeCart (model, 0, 17, "Piano Single", 0xff16a085);
    piano.playback.playModeState = InheritState::override;
    piano.playback.playModeOverride = CartPlayMode::piano;
    piano.playback.concurrencyState = InheritState::override;
    piano.playback.concurrencyOverride = CartConcurrency::single;
    test::placeCart (model, 0, 18, "BIG", 0xffe67e22).nameFontSize = 40;
    test::placeCart (model, 0, 19, "Light Pad", 0xfff1f1a8);
    test::placeCart (model, 0, 20, "No file").filePath.clear();
}

// Lays run-time states over the carts of fillShowcaseBank, which must run first because the slot
// numbers of the two have to match. The panel needs at least 17 pads, as slot 16 is addressed by
// number.
void applyShowcaseStates (BankPanelComponent& panel)
{
    panel.showCartsFromModel ([] (const Cart&) { return juce::String ("0:30"); });
    for (int slot = 0; slot < panel.getNumPads(); ++slot)
        panel.getPad (slot)->meterClockMs = [] { return fixedMeterTimeMs; };
    panel.getPad (1)->setSlot (0, 1, "F1");
    panel.getPad (2)->setSlot (0, 2, "Ctrl+2");
    for (int slot : { 3, 4 })
    {
        panel.getPad (slot)->setPlaying (true);
        panel.getPad (slot)->setDurationText ("0:12 / 0:18");
    }
    panel.getPad (3)->setProgress (0.35f);
    panel.getPad (4)->setProgress (0.8f);
    panel.getPad (5)->setSampleState (padSampleStateFailed);
    for (int badge = 1; badge <= 8; ++badge)
        panel.getPad (5 + badge)->setRouteDiagnostic (badge);
    panel.getPad (15)->setDropHighlight (true);
    panel.getPad (16)->setDropHighlight (true);
    panel.setActive (true);
}

juce::Point<int> inPanel (BankPanelComponent& panel, int slot, juce::Point<int> inPad)
{
    return panel.getLocalPoint (panel.getPad (slot), inPad);
}

using CartwallPicturesTest = test::UiTest;

TEST_F (CartwallPicturesTest, BankOfTwentyFourPadsInEveryTheme)
{
    SetModel model;
    model.resetToNewSet();
    model.banks[0].name = "Morning Show";
    fillShowcaseBank (model);

    for (const auto* theme : builtInThemes())
    {
        SCOPED_TRACE (theme->id);
        // The theme is switched before the panel is built, and the panel lasts for one pass of the
        // loop, so no component carries over from the previous theme.
        useTheme (*theme);
        BankPanelComponent panel (model, 0, 0, 4, 6);
        panel.setBounds (0, 0, 6 * 140 + 4, 4 * 100 + 34);
        applyShowcaseStates (panel);

        const auto image = test::paintComponent (panel);
        EXPECT_TRUE (test::savePicture (image, "ui", "cartwall-bank-24-pads-" + shortName (*theme)).existsAsFile());

        const auto& t = currentTheme();
        const auto at = [&] (int slot, juce::Point<int> p) {
            const auto q = inPanel (panel, slot, p);
            return image.getPixelAt (q.x, q.y);
        };
        // The size of pad 0 also places the points in slots 1, 3 and 15, so the checks count on
        // pads of equal size.
        const auto padSize = panel.getPad (0)->getBounds();
        // Right of the title box, left of the frame.
        const juce::Point<int> midRight { padSize.getWidth() - 5, padSize.getHeight() / 2 };
        EXPECT_EQ (at (0, { padSize.getWidth() / 2, padSize.getHeight() / 2 }), t.padSurface) << "empty pad";
        // The cart's own colour is 0xff2c3e50, so this also shows that the playing colour replaces
        // it.
        EXPECT_EQ (at (3, midRight), juce::Colour (0xff01ff42)) << "playing pad";
        EXPECT_EQ (at (15, { 4, padSize.getHeight() / 2 }), t.warning) << "drop highlight outline";
        EXPECT_EQ (at (1, midRight), juce::Colour (0xff3a6ea5).brighter (0.08f)) << "loaded, idle";
        EXPECT_EQ (image.getPixelAt (1, 300), t.accent) << "active panel border";
    }
}

TEST_F (CartwallPicturesTest, BankTabsAndKeycapsInEveryTheme)
{
    SetModel model;
    model.resetToNewSet();
    // Tops the set up to at least 11 banks, whatever number a new set starts with, so that the
    // bank indices used below, up to 8, exist.
    while (model.banks.size() < 11)
        model.addBank();
    model.banks[3].midiNote = 60;
    model.banks[5].name = "A name well over twenty characters";

    for (const auto* theme : builtInThemes())
    {
        useTheme (*theme);
        BankTabsComponent tabs (&model);
        tabs.setBounds (0, 0, 900, bankTabsPreferredHeight ((int) model.banks.size()));
        // Bank 2 is both active and playing, and bank 3 is playing and has a MIDI note, so the
        // picture shows these states combined.
        tabs.setActiveIndex (2);
        tabs.setPlayingBanks ({ 1, 2, 3, 8 });
        test::savePicture (test::paintComponent (tabs), "ui", "cartwall-bank-tabs-" + shortName (*theme));

        juce::Component strip;
        strip.setSize (4 * 90 + 30, 90);
        struct Cap { const char* main; const char* sub; bool dimmed; int side; };
        const Cap caps[] { { "F5", "Ctrl+Shift", false, 80 }, { "C3", "Ch 10", false, 80 },
                           { "Space Bar", "", false, 80 }, { "?", "not set", true, 80 }, { "X", "Y", false, 8 } };
        // The strip does not own its children; this vector does. Being declared after the strip it
        // is destroyed first, so the squares detach while their parent still exists.
        std::vector<std::unique_ptr<TriggerSquare>> squares;
        int x = 5;
        for (const auto& cap : caps)
        {
            auto square = std::make_unique<TriggerSquare>();
            square->setContent (cap.main, cap.sub, cap.dimmed);
            square->setBounds (x, 5, cap.side, cap.side);
            strip.addAndMakeVisible (*square);
            // The squares start at x = 5, 90, 175, 260 and 345. The last is 8 pixels wide and ends
            // at 353, inside the strip's 390.
            x += cap.side + 5;
            squares.push_back (std::move (square));
        }
        test::savePicture (test::paintComponent (strip, currentTheme().windowBackground), "ui",
                           "cartwall-trigger-keycaps-" + shortName (*theme));
    }
}

} // namespace
} // namespace tarvelo
