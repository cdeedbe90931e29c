// The deck painters and views drawn into images: known peaks checked pixel
// by pixel, the jog wheel, zoomed and whole-track strips in the five
// built-in themes saved as pictures for review, and the deck view's texts
// against what they stand on.
#include "deck/views/DeckJogWheel.h"
#include "deck/views/DeckOverviewWaveformStrip.h"
#include "deck/views/DeckPainters.h"
#include "deck/views/DeckWaveformStrip.h"
#include "deck/views/SidebarDeckComponent.h"
#include "support/GuiSession.h"
#include "ui/UiTest.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// 400 overview bins: the first half loud in the low band, the second half
// silent with only high-band energy.
std::shared_ptr<const DeckScenePeaks> halfLoudPeaks()
{
    auto peaks = std::make_shared<DeckScenePeaks>();
    for (int i = 0; i < 400; ++i)
        peaks->overview.push_back (i < 200 ? WaveformBin { -1.0f, 1.0f, 0.7f, 1.0f, 0.0f, 0.0f, 0.0f }
                                           : WaveformBin { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    return peaks;
}

juce::Image paintZoomed (const DeckScene& scene, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    paintZoomedWaveform (g, scene, { 0, 0, width, height }, 0.0);
    return image;
}

TEST (DeckScenePicturesTest, KnownPeaksLandInTheirColumns)
{
    DeckScene scene;
    scene.peaks = halfLoudPeaks();
    scene.peakState = 1;
    scene.playedFraction = 1.0; // no duration: the whole list spread over the width, all played
    const auto image = paintZoomed (scene, 206, 56); // inner 200 x 50 from (3, 3); centre row 28

    const juce::Colour background (scene.backgroundColour);
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (53, 5), juce::Colours::red)) << "loud column, near its top";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (53, 50), juce::Colours::red)) << "loud column, near its bottom";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (153, 10), background)) << "silent column above the centre";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (153, 28), juce::Colour::fromFloatRGBA (0.0f, 0.42f, 0.0f, 1.0f)))
        << "a silent column keeps one pixel at the centre, green for its high band";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (1, 1), juce::Colours::black)) << "the 3-pixel margin stays";

    // With a duration the playhead sits in the middle and what lies after it is dimmed.
    DeckScene playing = scene;
    playing.duration = 8.0; // the overview covers 8 s, the strip shows 4 s around 2 s
    playing.position = 2.0;
    playing.zoomIndex = defaultDeckZoomIndex;
    const auto dimmed = paintZoomed (playing, 206, 56);
    EXPECT_TRUE (test::coloursClose (dimmed.getPixelAt (60, 10), juce::Colours::red));
    EXPECT_TRUE (test::coloursClose (dimmed.getPixelAt (150, 10),
                                     test::composited (background, juce::Colours::red.withAlpha (0.3f)), 3));
    const auto playhead = dimmed.getPixelAt (103, 40);
    EXPECT_GE (std::min ({ playhead.getRed(), playhead.getGreen(), playhead.getBlue() }), 225)
        << "the playhead line at the middle";

    // Pending peaks: a placeholder line across the middle, nothing else.
    DeckScene pending;
    pending.peakState = 2;
    const auto waiting = paintZoomed (pending, 206, 56);
    EXPECT_TRUE (test::coloursClose (waiting.getPixelAt (40, 28),
                                     test::composited (juce::Colour (pending.backgroundColour),
                                                       juce::Colour (pending.placeholderColour).withAlpha (0.5f))));
    EXPECT_TRUE (test::coloursClose (waiting.getPixelAt (40, 20), juce::Colour (pending.backgroundColour)));

    // Six pixels or fewer across draw nothing at all.
    const auto tooNarrow = paintZoomed (scene, 6, 56);
    EXPECT_TRUE (test::coloursClose (tooNarrow.getPixelAt (3, 28), juce::Colours::black));
}

// A deck's three visual views side by side, as the deck view lays them out.
struct DeckScenePictureBoard final : juce::Component
{
    DeckScenePictureBoard()
    {
        addAndMakeVisible (zoomed);
        addAndMakeVisible (whole);
        addAndMakeVisible (jog);
        setSize (300, 330);
        zoomed.setBounds (0, 0, 300, 82);
        whole.setBounds (0, 86, 300, 31);
        jog.setBounds (50, 125, 200, 200);
    }

    void paint (juce::Graphics& g) override { g.fillAll (currentTheme().colour (5)); }

    DeckOverviewWaveformStrip zoomed;
    DeckWaveformStrip whole;
    DeckJogWheel jog;
};

TEST (DeckScenePicturesTest, TheDeckViewsInEveryTheme)
{
    ASSERT_TRUE (test::ensureGuiSession()) << "no X display for GUI tests";
    auto peaks = std::make_shared<DeckScenePeaks>();
    for (int i = 0; i < 2048; ++i)
    {
        const float t = static_cast<float> (i) / 2048.0f;
        const float level = 0.25f + 0.7f * std::abs (std::sin (t * 40.0f));
        peaks->overview.push_back ({ -level, level * 0.9f, level * 0.5f, level * (1.0f - t), 0.3f * t, 0.5f * t,
                                     0.6f * t * t });
    }
    auto markers = std::make_shared<DeckMarkerList>();
    markers->push_back ({ 1, "a", deck::DeckMarker::hotCueType, 29.0, 0, "1", deck::hotCuePalette[0] });
    markers->push_back ({ 2, "b", deck::DeckMarker::hotCueType, 31.5, 3, "4", deck::hotCuePalette[3] });
    markers->push_back ({ 3, "c", deck::DeckMarker::cuePointType, 5.0, -1, "CUE", 0xffff4136u });

    for (const auto* theme : builtInThemes())
    {
        theme->makeCurrent();
        DeckScenePictureBoard board;
        board.zoomed.setPeaks (peaks, 1);
        board.zoomed.setMarkers (markers);
        board.zoomed.setHasTrack (true);
        board.zoomed.setTimeline (30.0, 120.0, false, 0.0, 0.0, 0.0);
        board.whole.setPeaks (peaks, 1);
        board.whole.setMarkers (markers);
        board.whole.setHasTrack (true);
        board.whole.setDuration (120.0);
        board.whole.setProgress (0.25);
        board.whole.setHoverFraction (0.6);
        board.jog.setTimeline (30.0, 120.0, false, 0.0, 0.0, 0.0);
        const auto views = test::paintComponent (board);

        // Below the views, the scene as the deck publishes it to its GL
        // surface: the same strip with the beat grid of a 128 bpm analysis.
        DeckScene published;
        board.jog.fillTimeline (published);
        board.zoomed.fillScene (published);
        published.bpm = 128.0;
        published.anchorSeconds = 0.1;
        published.confidence = 0.9;
        published.sampleRate = 48000.0;
        juce::Image picture (juce::Image::ARGB, views.getWidth(), views.getHeight() + 90, true);
        {
            juce::Graphics g (picture);
            g.fillAll (currentTheme().colour (5));
            g.drawImageAt (views, 0, 0);
            paintZoomedWaveform (g, published, { 0, views.getHeight() + 4, 300, 82 }, 0.0);
        }
        test::savePicture (picture, "deck_views", "deck-scene-" + theme->id);
    }
    builtInDarkTheme().makeCurrent();
}

TEST (DeckScenePicturesTest, TheJogWheelShowsProgressAndItsTurningLine)
{
    DeckScene scene;
    scene.duration = 100.0;
    scene.position = 25.0; // a quarter: the arc reaches three o'clock; 25 / 1.8 turns puts the line at 320°
    juce::Image image (juce::Image::ARGB, 206, 206, true);
    {
        juce::Graphics g (image);
        paintJogWheel (g, scene, { 0.0f, 0.0f, 206.0f, 206.0f }, 0.0);
    }
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (103, 103), juce::Colour (0xffff1515))) << "centre cap";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (186, 55), juce::Colour (0xff08a8e6), 40))
        << "arc at two o'clock";
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (103, 199), juce::Colour (0xff3a3a3a), 8))
        << "no arc at six o'clock";
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "the corners stay transparent";
    const double angle = (25.0 / 1.8 - std::floor (25.0 / 1.8)) * juce::MathConstants<double>::twoPi;
    const int lx = 103 + juce::roundToInt (60.0 * std::sin (angle));
    const int ly = 103 - juce::roundToInt (60.0 * std::cos (angle));
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (lx, ly), juce::Colour (0xfff2f2f2), 40)) << "the line";
}

// The largest brightness step between a label's background (the empty end
// of its area, away from its text) and any pixel of its area: its text's
// contrast against what is painted behind it.
float textContrastIn (const juce::Image& image, juce::Rectangle<int> area, int backgroundX)
{
    const float background = image.getPixelAt (backgroundX, area.getCentreY()).getPerceivedBrightness();
    float contrast = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            contrast = std::max (contrast, std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - background));
    return contrast;
}

class DeckViewTextTest : public test::UiTest
{
};

TEST_F (DeckViewTextTest, TheTitleTimeAndTempoStandOutInBothBroadcastThemes)
{
    for (const auto* theme : { &builtInDarkTheme(), &findThemeById ("tarvelo.theme.light") })
    {
        useTheme (*theme);
        SidebarDeckComponent view; // its labels take the theme's colours as they are made
        view.setSize (380, 900);
        const auto image = test::paintComponent (view);
        test::savePicture (image, "deck_views", "deck-view-" + shortName (*theme));

        const auto& title = view.getTitleLabel();
        const auto& time = view.getTimeLabel();
        const auto& tempo = view.getTempoLabel();
        ASSERT_EQ (title.getText(), "No track loaded");
        // The title in the deck's primary text colour, the time and tempo in
        // its smaller, greyer secondary one.
        const struct { const juce::Label& label; int backgroundX; float contrast; } labels[] {
            { title, title.getRight() - 2, 0.5f },  // left-aligned: empty at its right end
            { time, time.getX() + 1, 0.25f },       // right-aligned: empty at its left end
            { tempo, tempo.getX() + 1, 0.25f },
        };
        for (const auto& [label, backgroundX, contrast] : labels)
        {
            const auto area = label.getBounds();
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (backgroundX, area.getCentreY()), theme->deckBackground))
                << shortName (*theme) << " " << label.getText() << ": the deck's texts stand on its own background";
            EXPECT_GT (textContrastIn (image, area, backgroundX), contrast) << shortName (*theme) << " " << label.getText();
        }
    }
}

} // namespace
} // namespace tarvelo
