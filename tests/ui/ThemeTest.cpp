/*
 * Checks the built-in themes by value: single colours by theme id and index, the palettes and
 * extra colours filled in after them, lookup by id, and switching the current theme. The tables
 * and the lookup are only read, but makeCurrent changes the theme that currentTheme returns
 * everywhere in the process. The last test therefore starts by asserting that the dark theme is
 * current and ends by making it current again, so tests that run in the same process must leave
 * dark behind them too.
 */
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

// One expected colour. The index is passed to Theme::colour, and argb holds alpha in its top byte,
// so 0xd1000000 is black at 209/255, about 0.82 opaque.
struct ColourCase
{
    const char* themeId;
    int index;
    juce::uint32 argb;
};

} // namespace

TEST (ThemeTest, BuiltInColoursMatchTheirTables)
{
    namespace C = ThemeColourIndex;
    const ColourCase cases[] = {
        // Literal colours, first and last of each block.
        { "tarvelo.theme.dark", C::windowBackground, 0xff111113 },
        { "tarvelo.theme.dark", C::buttonText, 0xffcccccc },
        { "tarvelo.theme.dark", C::titleBarText, 0xff8b8b95 },
        { "tarvelo.theme.light", C::dialogBackground, 0xffffffff },
        { "tarvelo.theme.light", C::deckTextSoft, 0xffc8d2dc },
        { "tarvelo.theme.light", C::titleBarBackground, 0xffe3e5e8 },
        { "tarvelo.theme.ocean", C::accent, 0xffff5e7a },
        { "tarvelo.theme.win11", C::success, 0xff107c10 },
        // Colours that are not opaque keep their alpha.
        { "tarvelo.theme.dark", C::reserved25, 0xf00b0d10 },
        { "tarvelo.theme.dark", C::playlistPanel3, 0xd1000000 },
        { "tarvelo.theme.ocean", C::reserved25, 0xf00b0d10 },
        // Deck colours are the same in light themes.
        { "tarvelo.theme.light", C::deckBackground, 0xff12161a },
        { "tarvelo.theme.winxp", C::deckTextMuted, 0xff575760 },
        // Generated colours.
        { "tarvelo.theme.winxp", C::dialogBackground, 0xffffffff },
        { "tarvelo.theme.winxp", C::inputBackground, 0xffffffff },
        { "tarvelo.theme.winxp", C::rowBackground, 0xffffffff },
        { "tarvelo.theme.winxp", C::vuMeter2, 0xffffffff },
        { "tarvelo.theme.winxp", C::tileBackground, 0xffffffff },
        { "tarvelo.theme.winxp", C::cardBackground, 0xffffffff },
        { "tarvelo.theme.ocean", C::deckPanelBackground, 0xff0e1a26 },
        { "tarvelo.theme.ocean", C::titleBarText, 0xff8ba3b8 },
        { "tarvelo.theme.ocean", C::playlistPanel1, 0xff0b131c },  // colour 0 darker by 0.12
        { "tarvelo.theme.ocean", C::rowSelected, 0xff1d435b },     // colour 3 under colour 15 at 0.28
        { "tarvelo.theme.ocean", C::deckTextSoft, 0xffc8d2dc },
        // Title bars replaced after generation.
        { "tarvelo.theme.win11", C::titleBarBackground, 0xffe6e6e6 },
        { "tarvelo.theme.win11", C::titleBarText, 0xff1b1b1b },
        { "tarvelo.theme.win11", C::textSecondary, 0xff565a61 },
        { "tarvelo.theme.winxp", C::titleBarBackground, 0xff245edb },
        { "tarvelo.theme.winxp", C::titleBarText, 0xfff4f7ff },
    };
    for (const auto& c : cases)
    {
        const auto& theme = findThemeById (c.themeId);
        // An unknown id yields the dark theme instead of an error, so a misspelt id in the table
        // would compare against dark's colours. Checking the id first stops the test there.
        ASSERT_EQ (theme.id, juce::String (c.themeId));
        EXPECT_EQ (theme.colour (c.index).getARGB(), c.argb) << c.themeId << " colour " << c.index;
    }
}

TEST (ThemeTest, PalettesAndExtrasAreCompletedAfterTheColours)
{
    for (auto* theme : builtInThemes())
    {
        EXPECT_EQ (theme->padPalette[0].getARGB(), 0xffc4675bu) << theme->id;
        EXPECT_EQ (theme->padPaletteDark[7].getARGB(), 0xff965a82u) << theme->id;
        EXPECT_EQ (theme->hotCueTextDim.getARGB(), 0xd1ffffffu) << theme->id;
        EXPECT_EQ (theme->deckModeBadgeFill.getARGB(), 0x29e8ac3eu) << theme->id;
        EXPECT_EQ (theme->deckSidebar2.getARGB(), 0xff202225u) << theme->id;
        // The copies are compared with the theme's own transport buttons, so they must be taken
        // after those colours are set. The two fixed values below the loop show that light and
        // ocean end up with different copies.
        EXPECT_EQ (theme->extraCopy34, theme->transportButton1) << theme->id;
        EXPECT_EQ (theme->extraCopy36, theme->transportButton3) << theme->id;
    }
    EXPECT_EQ (findThemeById ("tarvelo.theme.light").extraCopy34.getARGB(), 0xfff2f3f5u);
    EXPECT_EQ (findThemeById ("tarvelo.theme.ocean").extraCopy34.getARGB(), 0xff16283au);

    // A record holding stale values is overwritten completely.
    Theme stale = makeOceanTheme();
    // The fill makes all pad colours red, so an entry that completeThemeDefaults skipped would
    // stay red. It has to overwrite unconditionally, not just fill in colours that are unset.
    stale.padPalette.fill (juce::Colours::red);
    stale.hotCueText = juce::Colours::red;
    completeThemeDefaults (stale);
    EXPECT_EQ (stale.padPalette[3].getARGB(), 0xff4e9d6du);
    EXPECT_EQ (stale.hotCueText.getARGB(), 0xf5ffffffu);
}

TEST (ThemeTest, LookupFallsBackToBroadcastDarkAndKeepsPickerOrder)
{
    juce::StringArray names;
    for (auto* theme : builtInThemes())
        names.add (theme->displayName);
    EXPECT_EQ (names.joinIntoString ("|"), "Broadcast Dark|Broadcast Light|Windows XP|Windows 11|Ocean");

    // Addresses are compared, not contents: the lookup returns a reference to the very object in
    // the built-in list, where Windows XP is third, at index 2.
    EXPECT_EQ (&findThemeById ("tarvelo.theme.winxp"), builtInThemes()[2]);
    // Ids match exactly. Capital letters or a trailing blank are enough to miss, and a miss gives
    // the dark theme.
    for (auto* id : { "TARVELO.THEME.WINXP", "", "tarvelo.theme.winxp ", "tarvelo.theme.nope" })
        EXPECT_EQ (&findThemeById (id), &builtInDarkTheme()) << id;
    EXPECT_EQ (builtInDarkTheme().id, juce::String ("tarvelo.theme.dark"));
}

TEST (ThemeTest, MakeCurrentCopiesEveryColourAndTheId)
{
    ASSERT_EQ (currentTheme().id, juce::String ("tarvelo.theme.dark"));
    const auto& light = findThemeById ("tarvelo.theme.light");
    light.makeCurrent();
    EXPECT_EQ (currentTheme().id, light.id);
    for (int i = 0; i < Theme::numColours; ++i)
        EXPECT_EQ (currentTheme().colour (i), light.colour (i)) << i;
    EXPECT_EQ (currentTheme().padPalette, light.padPalette);
    EXPECT_EQ (currentTheme().deckSidebar1, light.deckSidebar1);
    // One step outside either end of the range gives a default juce::Colour, which is transparent
    // black, so a bad index must not read past the colours.
    EXPECT_EQ (currentTheme().colour (-1), juce::Colour());
    EXPECT_EQ (currentTheme().colour (Theme::numColours), juce::Colour());

    builtInDarkTheme().makeCurrent();
    EXPECT_EQ (currentTheme().accent.getARGB(), 0xffe23b3bu);
}
