/*
 * Checks the splash screen at three levels: the version text it derives from a string, the
 * rectangles a static layout function computes, and the pixels and spinner phase of a real
 * component. The layout test needs no JUCE initialiser because it creates no component. The paint
 * test also leaves its snapshot as a PNG in the artifact folder.
 */
#include "app/shell/SplashWindow.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using tarvelo::SplashScreenComponent;

TEST (SplashScreenTest, VersionRowShowsAVersionOnlyWhenThereIsOne)
{
    juce::ScopedJuceInitialiser_GUI juce;
    EXPECT_EQ (SplashScreenComponent ("1.3.2").getVersionText(), "v1.3.2");
    // Surrounding blanks are trimmed before the "v" is put in front; a blank version gives no text
    // at all instead of a lone "v".
    EXPECT_EQ (SplashScreenComponent (" 2.0 ").getVersionText(), "v2.0");
    EXPECT_EQ (SplashScreenComponent ("  ").getVersionText(), "");
    EXPECT_EQ (SplashScreenComponent ("").getVersionText(), "");
}

TEST (SplashScreenTest, RowsStackFromTheTopAndShrinkToNothingInATinyWindow)
{
    const auto full = SplashScreenComponent::layoutFor ({ 0, 0, 480, 320 });
    // The margins are 34 at the sides and 28 above and below, so 480 - 2 * 34 leaves 412. The rows
    // end at 320 - 28 = 292, which leaves the status row, starting at 276, only 16.
    EXPECT_EQ (full.logoBand, juce::Rectangle<int> (34, 28, 412, 88));
    EXPECT_EQ (full.title, juce::Rectangle<int> (34, 128, 412, 30));
    EXPECT_EQ (full.version, juce::Rectangle<int> (34, 158, 412, 20));
    EXPECT_EQ (full.tagline, juce::Rectangle<int> (34, 184, 412, 22));
    EXPECT_EQ (full.spinnerBand, juce::Rectangle<int> (34, 234, 412, 34));
    EXPECT_EQ (full.status, juce::Rectangle<int> (34, 276, 412, 16)); // what is left of 20
    // Centred in its band: 34 + (412 - 76) / 2 = 202 across and 28 + (88 - 76) / 2 = 34 down.
    EXPECT_EQ (full.logoBox, juce::Rectangle<float> (202.0f, 34.0f, 76.0f, 76.0f));
    EXPECT_EQ (full.spinnerBox, juce::Rectangle<float> (226.0f, 237.0f, 28.0f, 28.0f));

    // Lower than 56 pixels: every row and gap is empty, the logo and spinner
    // keep their fixed sizes.
    const auto tiny = SplashScreenComponent::layoutFor ({ 0, 0, 480, 50 });
    for (auto row : { tiny.logoBand, tiny.title, tiny.version, tiny.tagline, tiny.spinnerBand, tiny.status })
        EXPECT_EQ (row.getHeight(), 0);
    EXPECT_EQ (tiny.logoBox.getWidth(), 76.0f);
    EXPECT_EQ (tiny.spinnerBox.getHeight(), 28.0f);
}

TEST (SplashScreenTest, PaintsTheLogoAndTurnsTheSpinnerOnceIn84Ticks)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SplashScreenComponent splash ("1.3.2");
    ASSERT_EQ (splash.getWidth(), 480);
    ASSERT_EQ (splash.getHeight(), 320);

    for (int i = 0; i < 83; ++i)
        splash.advanceSpinner();
    // 83 steps make 6.225, just under a full turn of 6.2832. The next step reaches 6.3 and wraps
    // to about 0.017, keeping the remainder instead of restarting at 0.
    EXPECT_NEAR (splash.getSpinnerPhase(), 83 * 0.075f, 1.0e-3f);
    splash.advanceSpinner();
    EXPECT_NEAR (splash.getSpinnerPhase(), 84 * 0.075f - 6.2831855f, 1.0e-3f);

    const auto image = splash.createComponentSnapshot (splash.getLocalBounds(), true, 1.0f);
    const auto png = tarvelo::test::artifactDir ("app").getChildFile ("splash-component.png");
    // A FileOutputStream appends to an existing file, so an old picture has to go first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The logo's red ring, left of the play sign (logo units (60, 128)).
    const auto ring = image.getPixelAt (202 + (int) (60 * 76 / 256.0f), 34 + (int) (128 * 76 / 256.0f));
    EXPECT_GT (ring.getRed(), 150);
    EXPECT_LT (ring.getGreen(), 120);
    // Its dark centre.
    const auto centre = image.getPixelAt (202 + (int) (110 * 76 / 256.0f), 34 + (int) (128 * 76 / 256.0f));
    EXPECT_LT (centre.getRed(), 80);
}
