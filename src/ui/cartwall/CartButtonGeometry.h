#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarvelo
{

// Pure sums behind a cue pad's painting and hit testing, kept apart from the
// component so they can be checked alone.

// Pad scale: the smaller side over 120, clamped to 0.6..1.2.
float padScale (int width, int height) noexcept;

// The add mark of an empty pad: a square of side min(w, h) x 0.16 clamped to
// 8..16, centred in the bounds reduced by 3 s.
juce::Rectangle<float> padAddMarkBounds (juce::Rectangle<int> bounds, float scale) noexcept;

// "C3" for note 60, "C-2" for 0, "G8" for 127 (notes above 127 count as 127).
juce::String midiNoteName (int note);

// The cue pad's title: its name, "Untitled" when empty, and a name over 50
// characters cut to 47 (trailing white space removed) plus "...".
juce::String padTitleText (const juce::String& name);

// Font size (uiFontOfPoints) of a pad title in a box of w x h px on at
// most maxLines lines; a name font size of 1 or more wins, clamped to 12..48.
float fitPadTitleFont (const juce::String& title, float w, float h, int maxLines, int nameFontSize);

// The title broken into lines between words only, each line as long as fits
// `width` in `font`; a word wider than the line stands on a line of its own.
juce::StringArray wrapPadTitleByWords (const juce::String& title, const juce::Font& font, float width);

// The size fitPadTitleFont gives, made smaller (not below 8) until the title,
// broken between words, fits the box in maxLines lines without a word wider
// than the box. A name font size of 1 or more wins as there.
float fitPadTitleByWords (const juce::String& title, float w, float h, int maxLines, int nameFontSize);

// The small level meter of a playing pad, left of the mode chips.
struct PadMeterLayout
{
    int x = 0;          // left edge of the first bar
    int bottom = 0;     // bar bottoms
    int barWidth = 1;
    int gap = 0;
    int tallest = 3;    // tallest bar height
    int textX = 0;      // the duration text runs from here...
    int textLimit = 0;  // ...to here
    int width() const noexcept { return 4 * barWidth + 3 * gap; }
};

// None when the text leaves no room. tw: the duration text's width rounded
// up; chipCursorX: left edge of the mode chips.
std::optional<PadMeterLayout> layoutPadMeter (juce::Rectangle<int> inner, juce::Rectangle<int> row, int tw,
                                              int chipCursorX) noexcept;

// Height of meter bar 0..3 at `nowMs` (a high-resolution millisecond count):
// a hash of time and bar index, so the pattern moves 20 times a second and
// costs nothing to compute.
int padMeterBarHeight (int bar, double nowMs, int tallest) noexcept;

// What a mouse press on a pad asks for.
enum class PadPressAction
{
    none,
    stop,        // right button on a loaded pad, right-click stop on
    remove,      // Ctrl+Alt on a loaded pad
    assign,      // on the add mark of an empty pad
    edit,        // Alt on a loaded pad (not drawn pressed)
    editPressed, // Shift on a loaded pad (drawn pressed)
    armDrag,     // Ctrl on a loaded pad: may become a drag
    press        // plain press on a loaded pad
};

PadPressAction classifyPadPress (bool loaded, bool rightButton, const juce::ModifierKeys& mods,
                                 bool rightClickStopEnabled, bool insideAddMark) noexcept;

// Route diagnostics: 1 "HR-FULL", 2 "HR-STREAM", 3 "HR-HEAD", 4 "LEGACY",
// 5 "COLD", 6 "FAULTED", 7 "NO-GRANT", 8 "UNBOUND"; others none.
const juce::String& padRouteDiagnosticText (int diagnostic);
// Pill colour of a route diagnostic in the current theme (transparent for none).
juce::Colour padRouteDiagnosticColour (int diagnostic);

// The sample state (readiness) the owner writes: what of the pad's audio is
// decoded in memory.
inline constexpr int padSampleStateNone = 0;
inline constexpr int padSampleStateQueued = 1;  // a decode is on its way
inline constexpr int padSampleStateHead = 2;    // its hot-start head is resident
inline constexpr int padSampleStateFull = 3;    // all of it is resident
inline constexpr int padSampleStateFailed = 4;  // the last full decode failed

} // namespace tarvelo
