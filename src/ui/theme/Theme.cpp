/*
 * Builds five colour themes from constant tables and keeps one changeable copy as the current
 * theme. The two broadcast themes spell out their colours outside the shared deck range and go
 * through buildLiteral; the other three give colours 0 to 19, and buildGenerated derives the rest.
 * Both paths take colours 20 to 29 from deckColours and pass through completeThemeDefaults.
 * Finished themes sit in function-local statics, so an early caller builds them on demand.
 * makeCurrent then copies a theme over the shared values that currentTheme hands out by reference.
 */
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

using Argb = juce::uint32;

// Colours 20 to 29: deck surfaces and their texts keep the same dark look in
// every theme.
constexpr Argb deckColours[10] = {
    0xff12161a, 0xffeaeaed, 0xff8b8b95, 0xff575760, 0xff141417,
    0xf00b0d10, 0xff151519, 0xff1c1c22, 0xff32191d, 0xff444650,
};

// Colour 53 of the generated themes, fixed here instead of being derived from their base colours.
constexpr Argb generatedDeckTextSoft = 0xffc8d2dc;

constexpr Argb padPaletteValues[8] = {
    0xffc4675b, 0xffb07f3d, 0xff8d8b3c, 0xff4e9d6d, 0xff3e999f, 0xff5f86c9, 0xff8e79c7, 0xffbf72a5,
};
constexpr Argb padPaletteDarkValues[8] = {
    0xff9c4f45, 0xff8a632f, 0xff6e6c2e, 0xff3c7b55, 0xff30777c, 0xff4a69a1, 0xff6f5e9d, 0xff965a82,
};

// The 20 base colours, the 10 shared deck colours and these 28 upper ones make up the 58 roles.
// Entry upper[i] is colour 30 + i, so upper[4] is transportButton1, colour 34. Too many values
// fail to compile, but too few leave the tail at zero, which is transparent black.
struct LiteralTheme
{
    const char* id;
    const char* displayName;
    Argb base[20];        // colours 0 to 19
    Argb upper[28];       // colours 30 to 57
};

constexpr LiteralTheme broadcastDark {
    "tarvelo.theme.dark", "Broadcast Dark",
    { 0xff111113, 0xff1b1b1f, 0xff2a2a31, 0xff1f1f23, 0xff27272d, 0xff18181b, 0xff222227,
      0xff2c2c33, 0xff343940, 0xff3a3a42, 0xff141417, 0xffeaeaed, 0xff8b8b95, 0xff575760,
      0xffe23b3b, 0xff3a7bcc, 0xff36c07a, 0xffd4a64a, 0xff1b1b1f, 0xffcccccc },
    { 0xff0b0d0f, 0xff252a30, 0xd1000000, 0xff2b2b2b, 0xff25282d, 0xff14161a, 0xff2c3036,
      0xff202329, 0xff17191d, 0xff24262b, 0xff2a3540, 0xff1a1d22, 0xff000000, 0xff2e2e2e,
      0xff050505, 0xff2a2a30, 0xff51515b, 0xff111217, 0xff15161a, 0xff25262c, 0xff18191e,
      0xff202028, 0xfff8f8fa, 0xff8b8b95, 0xff2a2a31, 0xff3a3a43, 0xff1b1b1f, 0xff8b8b95 },
};

constexpr LiteralTheme broadcastLight {
    "tarvelo.theme.light", "Broadcast Light",
    { 0xffeef0f2, 0xffe3e5e8, 0xffcdd0d4, 0xffffffff, 0xffeceef1, 0xffe8eaed, 0xffe2e4e8,
      0xffd6d8de, 0xffc8cbd0, 0xffb4b7be, 0xfff1f2f5, 0xff15171a, 0xff565a61, 0xff8a8e96,
      0xffe23b3b, 0xff3a7bcc, 0xff36c07a, 0xffd4a64a, 0xfff1f2f5, 0xff1f2125 },
    { 0xffbfc2c8, 0xffbfc2c8, 0xffb0b4ba, 0xffcbced3, 0xfff2f3f5, 0xffe2e4e8, 0xffc6c9ce,
      0xffe4e6ea, 0xfff4f5f7, 0xffeaecef, 0xffd6e3f4, 0xffd2d5da, 0xffadb1b8, 0xfff4f5f7,
      0xffd2d5da, 0xffccced3, 0xffabaeb5, 0xffeef0f3, 0xfff1f2f5, 0xffe7e9ed, 0xfff1f2f5,
      0xffc8cbd0, 0xff1a1c20, 0xffc8d2dc, 0xfff1f1f3, 0xffd4d4d8, 0xffe3e5e8, 0xff565a61 },
};

// The two title bar values are read only when replacesTitleBar is true. Ocean passes false and two
// zeros, and so keeps the derived title bar colours.
struct GeneratedTheme
{
    const char* id;
    const char* displayName;
    Argb base[20];
    bool replacesTitleBar;
    Argb titleBarBackground;
    Argb titleBarText;
};

constexpr GeneratedTheme ocean {
    "tarvelo.theme.ocean", "Ocean",
    { 0xff0d1620, 0xff0f1c28, 0xff1d3144, 0xff122130, 0xff16283a, 0xff0e1a26, 0xff16283a,
      0xff1d3346, 0xff274056, 0xff3a5670, 0xff0b141d, 0xffcfe3f0, 0xff8ba3b8, 0xff6f8ba0,
      0xffff5e7a, 0xff3a9bcc, 0xff36c07a, 0xffd4a64a, 0xff16283a, 0xffcfe3f0 },
    false, 0, 0,
};

constexpr GeneratedTheme windows11 {
    "tarvelo.theme.win11", "Windows 11",
    { 0xfff3f3f3, 0xfffafafa, 0xffe5e5e5, 0xfffbfbfb, 0xfff0f0f0, 0xffececec, 0xffeaeaea,
      0xffe0e0e0, 0xffe2e2e2, 0xffc8c8c8, 0xffffffff, 0xff15171a, 0xff565a61, 0xff8a8e96,
      0xff0067c0, 0xff0067c0, 0xff107c10, 0xffd4a64a, 0xfffbfbfb, 0xff1b1b1b },
    true, 0xffe6e6e6, 0xff1b1b1b,
};

constexpr GeneratedTheme windowsXp {
    "tarvelo.theme.winxp", "Windows XP",
    { 0xffece9d8, 0xffe6e0cd, 0xffc2bba6, 0xffffffff, 0xffd6e5f5, 0xffe8e4d0, 0xffe4e1d0,
      0xffd4d0bb, 0xffb0ac98, 0xffb8b3a0, 0xffffffff, 0xff15171a, 0xff565a61, 0xff8a8e96,
      0xff2e6fd0, 0xff316ac5, 0xff4ca632, 0xffd4a64a, 0xffece9d8, 0xff1a1a14 },
    true, 0xff245edb, 0xfff4f7ff,
};

using ColourMember = juce::Colour Theme::*;

// Generated from the same role list that declares the fields and the index enum, so entry i
// matches colour i. Moving a role in that list renumbers it, and the colour tables above must then
// be reordered too. Being constexpr, the table is ready even for a theme built during static
// initialisation.
constexpr ColourMember colourMembers[Theme::numColours] = {
#define TARVELO_THEME_MEMBER_POINTER(name) &Theme::name,
    TARVELO_THEME_COLOUR_ROLES (TARVELO_THEME_MEMBER_POINTER)
#undef TARVELO_THEME_MEMBER_POINTER
};

// Taking the array by reference makes the compiler reject a table that does not hold exactly 20
// colours. The caller must still fill colours 20 to 57 and the extras.
Theme startTheme (const char* id, const char* displayName, const Argb (&base)[20])
{
    Theme t;
    t.id = id;
    t.displayName = displayName;
    for (int i = 0; i < 20; ++i)
        t.setColour (i, juce::Colour (base[i]));
    return t;
}

Theme buildLiteral (const LiteralTheme& source)
{
    auto t = startTheme (source.id, source.displayName, source.base);
    for (int i = 0; i < 10; ++i)
        t.setColour (20 + i, juce::Colour (deckColours[i]));
    for (int i = 0; i < 28; ++i)
        t.setColour (30 + i, juce::Colour (source.upper[i]));
    // Has to follow the upper colours, because it copies colours 34 and 36: Broadcast Dark gets
    // extraCopy34 = 0xff25282d from upper[4].
    completeThemeDefaults (t);
    return t;
}

Theme buildGenerated (const GeneratedTheme& source)
{
    auto t = deriveThemeSecondaryColours (startTheme (source.id, source.displayName, source.base));
    // Done after the derivation, which sets both title bar colours from barBackground and
    // textSecondary and would overwrite an earlier replacement.
    if (source.replacesTitleBar)
    {
        t.titleBarBackground = juce::Colour (source.titleBarBackground);
        t.titleBarText = juce::Colour (source.titleBarText);
    }
    return t;
}

const Theme& builtInLightTheme()   { static const Theme t = makeBroadcastLightTheme(); return t; }
const Theme& builtInOceanTheme()   { static const Theme t = makeOceanTheme();          return t; }
const Theme& builtInWindows11Theme() { static const Theme t = makeWindows11Theme();    return t; }
const Theme& builtInWindowsXpTheme() { static const Theme t = makeWindowsXpTheme();    return t; }

// The object is assigned to but not replaced, so a reference obtained from currentTheme() stays
// valid across a theme change and then shows the new colours.
Theme& currentThemeValues()
{
    // Starts as Broadcast Dark, possibly during static initialisation.
    static Theme values = builtInDarkTheme();
    return values;
}

} // namespace

juce::Colour Theme::colour (int index) const noexcept
{
    if (index < 0 || index >= numColours)
        return {};
    return this->*colourMembers[index];
}

// An index outside 0 to 57 is ignored.
void Theme::setColour (int index, juce::Colour value) noexcept
{
    if (index >= 0 && index < numColours)
        this->*colourMembers[index] = value;
}

void Theme::makeCurrent() const
{
    currentThemeValues() = *this;
}

Theme makeBroadcastDarkTheme()  { return buildLiteral (broadcastDark); }
Theme makeBroadcastLightTheme() { return buildLiteral (broadcastLight); }
Theme makeOceanTheme()          { return buildGenerated (ocean); }
Theme makeWindows11Theme()      { return buildGenerated (windows11); }
Theme makeWindowsXpTheme()      { return buildGenerated (windowsXp); }

void completeThemeDefaults (Theme& t)
{
    for (size_t i = 0; i < 8; ++i)
    {
        t.padPalette[i] = juce::Colour (padPaletteValues[i]);
        t.padPaletteDark[i] = juce::Colour (padPaletteDarkValues[i]);
    }
    t.extraCopy34 = t.transportButton1;
    t.extraCopy36 = t.transportButton3;
    t.hotCueText = juce::Colour (0xf5ffffff);
    t.hotCueTextDim = juce::Colour (0xd1ffffff);
    // The three badge colours share one RGB value and differ in alpha, the top byte: 0x29 is about
    // 16 %, 0xb3 about 70 % and 0xff opaque.
    t.deckModeBadgeFill = juce::Colour (0x29e8ac3e);
    t.deckModeBadgeBorder = juce::Colour (0xb3e8ac3e);
    t.deckModeBadgeText = juce::Colour (0xffe8ac3e);
    t.deckSidebar1 = juce::Colour (0xff0a0b0c);
    t.deckSidebar2 = juce::Colour (0xff202225);
}

Theme deriveThemeSecondaryColours (Theme t)
{
    for (int i = 0; i < 10; ++i)
        t.setColour (20 + i, juce::Colour (deckColours[i]));

    // Apart from the fixed deckTextSoft, the sources below are colours 0 to 19, so these
    // assignments do not depend on each other's order. darker (x) divides each channel by 1 + x:
    // the Windows 11 window background's 243 becomes about 217 with 0.12.
    t.playlistPanel1 = t.windowBackground.darker (0.12f);
    t.playlistPanel2 = t.controlBorder;
    t.playlistPanel3 = t.controlBorder.darker (0.4f);
    t.deckPanelBackground = t.panelBackground;
    t.transportButton1 = t.buttonBackground;
    t.transportButton2 = t.buttonBackground.darker (0.08f);
    t.transportButton3 = t.controlBorder;
    t.playlistHeaderBackground = t.controlBackground;
    t.rowBackground = t.dialogBackground;
    t.rowBackgroundAlt = t.panelBackground;
    // Mixing the selection tint into the opaque dialog background gives an opaque row colour. In
    // Ocean, red 18 with 28 % of red 58 over it comes to about 29.
    t.rowSelected = t.dialogBackground.overlaidWith (t.selection.withAlpha (0.28f));
    t.deckControlBackground = t.inputBackground.darker (0.06f);
    t.vuMeter1 = t.controlBorder.darker (0.25f);
    t.vuMeter2 = t.dialogBackground;
    t.vuMeter3 = t.inputBackground.darker (0.08f);
    t.knobBody = t.padSurfaceAlt;
    t.knobRim = t.controlBorder;
    t.previewBackground = t.controlBackground;
    t.tileBackground = t.inputBackground;
    t.cardSelected = t.dialogBackground.overlaidWith (t.selection.withAlpha (0.18f));
    t.cardBackground = t.inputBackground;
    t.subtleBorder = t.controlBorder;
    t.textStrong = t.textPrimary;
    t.deckTextSoft = juce::Colour (generatedDeckTextSoft);
    t.footerButtonBackground = t.buttonBackground;
    t.footerButtonBorder = t.controlBorder;
    t.titleBarBackground = t.barBackground;
    t.titleBarText = t.textSecondary;

    completeThemeDefaults (t);
    return t;
}

const Theme& builtInDarkTheme()
{
    static const Theme t = makeBroadcastDarkTheme();
    return t;
}

const std::array<const Theme*, 5>& builtInThemes()
{
    // The first call builds all five themes. The pointers stay valid because each refers to a
    // function-local static.
    static const std::array<const Theme*, 5> themes {
        &builtInDarkTheme(), &builtInLightTheme(), &builtInWindowsXpTheme(),
        &builtInWindows11Theme(), &builtInOceanTheme(),
    };
    return themes;
}

const Theme& findThemeById (const juce::String& id)
{
    // The comparison is case-sensitive; an empty or unknown id matches nothing and falls through
    // to the dark theme.
    for (auto* theme : builtInThemes())
        if (theme->id == id)
            return *theme;
    return builtInDarkTheme();
}

const Theme& currentTheme()
{
    return currentThemeValues();
}

} // namespace tarvelo
