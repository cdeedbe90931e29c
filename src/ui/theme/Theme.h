#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tarvelo
{

// The colour roles of a theme, in record order: the position of a role is its
// colour index (windowBackground is colour 0, titleBarText colour 57).
#define TARVELO_THEME_COLOUR_ROLES(X)                                                        \
    X (windowBackground) X (barBackground) X (divider) X (dialogBackground)                 \
    X (controlBackground) X (panelBackground) X (padSurface) X (padSurfaceAlt)              \
    X (controlBorder) X (scrollbarThumb) X (inputBackground) X (textPrimary)                \
    X (textSecondary) X (textMuted) X (accent) X (selection) X (success) X (warning)        \
    X (buttonBackground) X (buttonText)                                                     \
    X (deckBackground) X (deckTextPrimary) X (deckTextSecondary) X (deckTextMuted)          \
    X (reserved24) X (reserved25) X (reserved26) X (reserved27) X (reserved28)              \
    X (reserved29) X (playlistPanel1) X (playlistPanel2) X (playlistPanel3)                 \
    X (deckPanelBackground) X (transportButton1) X (transportButton2)                       \
    X (transportButton3) X (playlistHeaderBackground) X (rowBackground)                     \
    X (rowBackgroundAlt) X (rowSelected) X (deckControlBackground) X (vuMeter1)             \
    X (vuMeter2) X (vuMeter3) X (knobBody) X (knobRim) X (previewBackground)                \
    X (tileBackground) X (cardSelected) X (cardBackground) X (subtleBorder)                 \
    X (textStrong) X (deckTextSoft) X (footerButtonBackground) X (footerButtonBorder)       \
    X (titleBarBackground) X (titleBarText)

// A colour theme: an id stored in the settings, the name shown in the theme
// picker, one colour per role and the cue pad palettes. Built-in themes are
// built once and never change; the current one is copied into currentTheme().
struct Theme
{
    static constexpr int numColours = 58;

    juce::String id;
    juce::String displayName;

#define TARVELO_DECLARE_THEME_COLOUR(name) juce::Colour name;
    TARVELO_THEME_COLOUR_ROLES (TARVELO_DECLARE_THEME_COLOUR)
#undef TARVELO_DECLARE_THEME_COLOUR

    std::array<juce::Colour, 8> padPalette {};
    std::array<juce::Colour, 8> padPaletteDark {};

    juce::Colour extraCopy34, extraCopy36, hotCueText, hotCueTextDim, deckModeBadgeFill,
                 deckModeBadgeBorder, deckModeBadgeText, deckSidebar1, deckSidebar2;

    // Colour by index (0 to 57); an index outside gives transparent black.
    juce::Colour colour (int index) const noexcept;
    void setColour (int index, juce::Colour value) noexcept;

    // Copies this theme into the process-wide current values.
    void makeCurrent() const;
};

// Index of each role, for code that refers to colours by number.
namespace ThemeColourIndex
{
    enum : int
    {
#define TARVELO_DECLARE_THEME_INDEX(name) name,
        TARVELO_THEME_COLOUR_ROLES (TARVELO_DECLARE_THEME_INDEX)
#undef TARVELO_DECLARE_THEME_INDEX
    };
}

Theme makeBroadcastDarkTheme();
Theme makeBroadcastLightTheme();
Theme makeOceanTheme();
Theme makeWindows11Theme();
Theme makeWindowsXpTheme();

// Fills both pad palettes and the nine extra colours (extraCopy34/36 from
// colours 34 and 36, the rest fixed).
void completeThemeDefaults (Theme& theme);

// Generates colours 20 to 57 from colours 0 to 19 and completes the defaults.
Theme deriveThemeSecondaryColours (Theme theme);

// Broadcast Dark, built on first use and kept for the life of the process.
const Theme& builtInDarkTheme();

// The five built-in themes in picker order: Broadcast Dark, Broadcast Light,
// Windows XP, Windows 11, Ocean.
const std::array<const Theme*, 5>& builtInThemes();

// The built-in theme with exactly this id, else Broadcast Dark.
const Theme& findThemeById (const juce::String& id);

// The process-wide current theme values. Read freely by paint code on the
// message thread; written only by Theme::makeCurrent (message thread).
const Theme& currentTheme();

} // namespace tarvelo
