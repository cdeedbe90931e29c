/*
 * Turns plain sizes, strings and modifier keys into what a pad needs for drawing and for reading a
 * press. Title sizing runs in two stages: fitPadTitleByWords takes a first estimate from
 * fitPadTitleFont, then shrinks it while wrapPadTitleByWords still breaks the text into lines that
 * overflow the box. Nothing is kept between calls except constant tables, so equal arguments give
 * equal results, apart from colours and fonts, which come from the theme code.
 */
#include "ui/cartwall/CartButtonGeometry.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvelo
{

float padScale (int width, int height) noexcept
{
    return juce::jlimit (0.6f, 1.2f, (float) std::min (width, height) / 120.0f);
}

juce::Rectangle<float> padAddMarkBounds (juce::Rectangle<int> bounds, float scale) noexcept
{
    // The inset stops at half the shorter side, so a tiny pad gives an empty area and not a
    // negative one; the mark still keeps its 8 px minimum there.
    const auto area = bounds.toFloat().reduced (std::min (3.0f * scale, std::min ((float) bounds.getWidth(), (float) bounds.getHeight()) * 0.5f));
    const auto side = juce::jlimit (8.0f, 16.0f, std::min (area.getWidth(), area.getHeight()) * 0.16f);
    return juce::Rectangle<float> (side, side).withCentre (area.getCentre());
}

juce::String midiNoteName (int note)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto n = std::clamp (note, 0, 127);
    // Integer division gives the octave: 61 is names[1] with 61 / 12 - 2 = 3, so "C#3".
    return juce::String (names[n % 12]) + juce::String (n / 12 - 2);
}

juce::String padTitleText (const juce::String& name)
{
    if (name.isEmpty())
        return "Untitled";
    if (name.length() > 50)
        return name.substring (0, 47).trimEnd() + "...";
    return name;
}

float fitPadTitleFont (const juce::String& title, float w, float h, int maxLines, int nameFontSize)
{
    if (nameFontSize >= 1)
        return (float) std::clamp (nameFontSize, 12, 48);
    if (title.isEmpty() || w <= 1.0f || h <= 1.0f)
        return 8.0f;

    // Measured once at 100 points and scaled linearly from there; unit is the line height per
    // point.
    const auto font = uiFontOfPoints (100.0f, true);
    const auto tw = font.getStringWidthFloat (title);
    const auto unit = std::max (0.01f, font.getHeight() / 100.0f);
    const auto lines = std::max (1, maxLines);

    auto best = 8.0f;
    for (int i = 1; i <= lines; ++i)
    {
        // For i lines the size is bound by height (box / i, with 10% spare) and by width, as if
        // the text split evenly. With w 100, h 60, tw 400 and unit 1.2, one line gives min(45, 25)
        // = 25 and two give min(22.5, 50) = 22.5, so 25 wins.
        auto candidate = h / (float) i * 0.9f / unit;
        candidate = std::min (candidate, tw > 1.0f ? w * 100.0f * (float) i / tw : 48.0f);
        best = std::max (best, candidate);
    }

    // Short names get a lower ceiling tied to box height, so a name of a few letters does not fill
    // the pad.
    const auto n = title.trim().length();
    const auto hh = std::max (1.0f, h);
    float cap = 48.0f;
    if (n <= 5)
        cap = juce::jlimit (24.0f, 34.0f, hh * 0.42f);
    else if (n <= 12)
        cap = juce::jlimit (26.0f, 36.0f, hh * 0.48f);
    return std::min (cap, best);
}

juce::StringArray wrapPadTitleByWords (const juce::String& title, const juce::Font& font, float width)
{
    juce::StringArray words;
    words.addTokens (title, " ", {});
    words.removeEmptyStrings();
    juce::StringArray lines;
    juce::String line;
    for (const auto& word : words)
    {
        const auto joined = line.isEmpty() ? word : line + " " + word;
        // An empty line accepts its first word whatever the width; otherwise an overlong word
        // would push an empty line out first.
        if (line.isEmpty() || font.getStringWidthFloat (joined) <= width)
        {
            line = joined;
            continue;
        }
        lines.add (line);
        line = word;
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

float fitPadTitleByWords (const juce::String& title, float w, float h, int maxLines, int nameFontSize)
{
    auto size = fitPadTitleFont (title, w, h, maxLines, nameFontSize);
    if (nameFontSize >= 1)
        return size;
    const auto fits = [&] (float points)
    {
        const auto font = uiFontOfPoints (points, true);
        const auto lines = wrapPadTitleByWords (title, font, w);
        if (lines.size() > std::max (1, maxLines) || (float) lines.size() * font.getHeight() > h + 0.5f)
            return false;
        for (const auto& line : lines)
            if (font.getStringWidthFloat (line) > w)
                return false;
        return true;
    };
    // The estimate ignores word boundaries, so each half-point step wraps again. At 8 the loop
    // ends even if the title still overflows.
    while (size > 8.0f && ! fits (size))
        size = std::max (8.0f, size - 0.5f);
    return size;
}

std::optional<PadMeterLayout> layoutPadMeter (juce::Rectangle<int> inner, juce::Rectangle<int> row, int tw,
                                              int chipCursorX) noexcept
{
    if (inner.getWidth() <= 0 || inner.getHeight() <= 0 || row.getWidth() <= 0 || row.getHeight() <= 0)
        return std::nullopt;

    // Keeps 3 px clear of the chips. With row x 10, right edge 110, chips at 80 and tw 30, limit
    // is 77 and avail 67; inner width 120 allows 3 px bars, so the meter is 15 wide and text
    // starts at 28.
    const auto limit = std::min (chipCursorX - 3, row.getRight());
    const auto avail = limit - row.getX();
    if (tw + 7 >= avail)
        return std::nullopt;

    const auto q = inner.getWidth() / 7;
    const auto widest = q < 10 ? 2 : (q < 25 ? std::max (2, (q - 3) / 4) : 5);

    const auto r = inner.getHeight() / 8;
    const auto rowCap = std::max (3, row.getHeight() - 2);
    const auto tallest = r > 5 ? std::min (std::max (std::min (r, 18), 3), rowCap) : std::min (rowCap, 6);

    const auto room = avail - tw - 3;
    auto gap = room >= 11 ? 1 : 0;
    auto barWidth = std::max (1, std::min ((room - 3 * gap) / 4, widest));
    if (4 * barWidth + 3 * gap > room)
    {
        barWidth = std::max (1, room / 4);
        gap = 0;
    }
    if (4 * barWidth > room)
        return std::nullopt;

    PadMeterLayout meter;
    meter.x = row.getX();
    meter.bottom = row.getBottom() - 1;
    meter.barWidth = barWidth;
    meter.gap = gap;
    meter.tallest = tallest;
    meter.textX = row.getX() + meter.width() + 3;
    meter.textLimit = limit;
    return meter;
}

int padMeterBarHeight (int bar, double nowMs, int tallest) noexcept
{
    const auto t = nowMs * 0.001;
    // Bars are offset by 14 ms each, so they do not all change at once. Going through a 64-bit
    // integer lets a large count wrap into 32 bits.
    const auto k = (std::uint32_t) (std::int64_t) (((double) bar * 0.014 + t) * 20.0);
    auto x = (std::uint32_t) bar * 8675309u - k * 1640531535u;
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    const auto v = (double) (x % 1000u) / 1000.0 * 0.9 + 0.1;
    // Outer bars reach 70% of the height: with tallest 14, at most 10 against 14.
    const auto weight = (bar == 0 || bar == 3) ? 0.7 : 1.0;
    return std::max (1, (int) std::lround (v * weight * tallest));
}

PadPressAction classifyPadPress (bool loaded, bool rightButton, const juce::ModifierKeys& mods,
                                 bool rightClickStopEnabled, bool insideAddMark) noexcept
{
    // Order decides: the right button ignores modifiers, and Ctrl+Alt must be tested before Alt or
    // Ctrl alone, or a remove would read as an edit.
    if (rightButton)
        return loaded && rightClickStopEnabled ? PadPressAction::stop : PadPressAction::none;

    const auto ctrl = mods.isCtrlDown();
    const auto alt = mods.isAltDown();
    if (ctrl && alt)
        return loaded ? PadPressAction::remove : PadPressAction::none;
    if (! loaded)
        return insideAddMark ? PadPressAction::assign : PadPressAction::none;
    if (alt)
        return PadPressAction::edit;
    if (ctrl)
        return PadPressAction::armDrag;
    return mods.isShiftDown() ? PadPressAction::editPressed : PadPressAction::press;
}

const juce::String& padRouteDiagnosticText (int badge)
{
    // Static storage keeps the returned reference valid; positions must match the codes in
    // padRouteDiagnosticColour.
    static const juce::String texts[] { {}, "HR-FULL", "HR-STREAM", "HR-HEAD", "LEGACY",
                                        "COLD", "FAULTED", "NO-GRANT", "UNBOUND" };
    return texts[badge >= 1 && badge <= 8 ? badge : 0];
}

juce::Colour padRouteDiagnosticColour (int badge)
{
    const auto& theme = currentTheme();
    switch (badge)
    {
        case 1: case 2: case 3: return theme.selection;
        case 4: case 8:         return theme.textSecondary;
        // Codes 5 to 7 use fixed colours, the same in every theme.
        case 5:                 return juce::Colour (0xffffa500);
        case 6: case 7:         return juce::Colour (0xffff0000);
        default:                return juce::Colours::transparentBlack;
    }
}

} // namespace tarvelo
