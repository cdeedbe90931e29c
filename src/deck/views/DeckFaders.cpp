/*
 * Draws the deck's two vertical faders and turns mouse movement into a value, in dB for gain or in
 * percent for tempo. The two free functions at the top are each other's inverse: followMouse uses
 * one to go from pointer to dB, thumbY uses the other to go from dB to thumb position. Tempo is
 * linear and needs neither. A press sets the drag flag, moves follow the pointer while it is set,
 * and a release, a double click or disabling clears it. Painting reads the stored value back
 * through thumbY, so a value set from outside moves the thumb too, once a repaint follows.
 */
#include "deck/views/DeckFaders.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
constexpr float faderSilenceDb = -100.0f;
constexpr float faderUnityPosition = 0.8f;
constexpr float faderMaxBoostDb = 12.0f;
constexpr float faderTempoRangePercent = 16.0f;

// 10^-0.6: the curve's value at position 0, taken off so the taper reaches
// silence there.
const float faderTaperFloor = std::pow (10.0f, -0.6f);
} // namespace

// Below unity the gain is an exponential curve shifted and rescaled to run from 0 to 1. At
// position 0.4 the power is 10^-0.3 = 0.501, which becomes (0.501 - 0.251) / 0.749 = 0.334, or
// about -9.5 dB.
float faderPositionToDecibels (float x) noexcept
{
    // Written as a negated comparison so that NaN also ends in silence.
    if (! (x > 0.0f))
        return faderSilenceDb;
    if (x < faderUnityPosition)
    {
        const auto g = (std::pow (10.0f, -0.6f * (1.0f - x / faderUnityPosition)) - faderTaperFloor) / (1.0f - faderTaperFloor);
        // Very close to position 0 the subtraction can round to zero, whose logarithm would be
        // minus infinity.
        return g > 0.0f ? 20.0f * std::log10 (g) : faderSilenceDb;
    }
    // Position 0.9 is halfway through the boost range and gives +6 dB.
    if (x < 1.0f)
        return faderMaxBoostDb * (x - faderUnityPosition) / (1.0f - faderUnityPosition);
    return faderMaxBoostDb;
}

// Undoes each branch of faderPositionToDecibels; change the two together or the thumb will not
// stay under the pointer. For -9.5 dB, c is about 0.334, the bracketed sum is 0.501, its log10 is
// -0.3, and 0.8 * (1 - 0.5) gives 0.4 again.
float decibelsToFaderPosition (float dB) noexcept
{
    if (! (dB > faderSilenceDb))
        return 0.0f;
    const auto c = std::pow (10.0f, dB / 20.0f);
    if (! (c > 0.0f))
        return 0.0f;
    if (c < 1.0f)
        return faderUnityPosition * (1.0f + std::log10 ((1.0f - c) * faderTaperFloor + c) / 0.6f);
    // 10^0.6 is the linear gain of +12 dB, so louder values pin the thumb to the top.
    if (c < std::pow (10.0f, 0.6f))
        return faderUnityPosition + (1.0f - faderUnityPosition) * (20.0f * std::log10 (c)) / faderMaxBoostDb;
    return 1.0f;
}

void DeckFader::setFaderEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
    // Ending the drag here keeps further moves of a button still held from changing a disabled
    // fader.
    if (! enabled)
        dragging = false;
    repaint();
}

int DeckFader::thumbY() const noexcept
{
    const auto top = trackTop();
    // On a short fader the bottom lies above the top; raising it to the top gives jlimit a valid
    // range and a span of zero.
    const auto bottom = juce::jmax (top, trackBottom());
    const auto span = (float) (bottom - top);
    // With the track from 19 to 119, 0 dB sits at position 0.8 and lands on y 39, while a tempo of
    // +8 % is a quarter of the way down and lands on y 44.
    const auto y = gain ? top + (1.0f - decibelsToFaderPosition (value)) * span
                        : top + (faderTempoRangePercent - value) / (2.0f * faderTempoRangePercent) * span;
    return juce::jlimit (top, bottom, juce::roundToInt (y));
}

juce::String DeckFader::valueText() const
{
    if (gain)
        return value <= faderSilenceDb ? juce::String ("-inf") : juce::String (value, 1);
    // Just the plus sign is added, since a negative number brings its own minus.
    return (value >= 0.0f ? "+" : "") + juce::String (value, 1);
}

void DeckFader::followMouse (float mouseY)
{
    const auto top = trackTop();
    const auto bottom = trackBottom();
    // Without a track there is no scale, and the division below would be by zero or run upside
    // down.
    if (top >= bottom)
        return;
    // Runs from 0 at the top to 1 at the bottom, clamped so that dragging beyond the track holds
    // the end value. At 0.25 the tempo is 16 - 8 = +8 %.
    const auto d = juce::jlimit (0.0f, 1.0f, (mouseY - (float) top) / (float) (bottom - top));
    const auto newValue = gain ? faderPositionToDecibels (1.0f - d) : faderTempoRangePercent - 2.0f * faderTempoRangePercent * d;
    if (newValue != value)
    {
        value = newValue;
        repaint();
    }
    if (onChange)
        onChange (newValue);
}

void DeckFader::mouseDown (const juce::MouseEvent& e)
{
    if (! enabled || ! e.mods.isLeftButtonDown())
        return;
    // The value text above and the caption below take no presses.
    if (e.position.y < 16.0f || e.position.y >= (float) (juce::jmax (trackTop(), trackBottom()) + 3))
        return;
    // Set before the value is reported, so that an onChange handler which disables the fader also
    // ends this drag.
    dragging = true;
    followMouse (e.position.y);
}

void DeckFader::mouseDrag (const juce::MouseEvent& e)
{
    // The height limits of mouseDown are not repeated here: a drag that began on the track may
    // leave it.
    if (dragging)
        followMouse (e.position.y);
}

void DeckFader::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void DeckFader::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! enabled)
        return;
    dragging = false;
    // Zero is the neutral value of both kinds: unity gain or normal tempo.
    value = 0.0f;
    repaint();
    if (onChange)
        onChange (0.0f);
}

void DeckFader::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto w = getWidth();
    const auto top = trackTop();
    const auto bottom = juce::jmax (top, trackBottom());
    const auto cx = trackCentreX();
    const auto font = uiFontOfHeight (10.67f, true);

    g.setFont (font);
    g.setColour (theme.accent);
    g.drawText (valueText(), juce::Rectangle<int> (1, 5, w - 2, 12), juce::Justification::centred, false);

    // Track, sunk into the strip: dark on the top and left, a faint light on
    // the bottom and right.
    const juce::Rectangle<int> track (cx - 4, top, 8, bottom - top);
    g.setColour (theme.deckControlBackground);
    g.fillRect (track);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (track.getX(), track.getY(), 1, track.getHeight());
    g.fillRect (track.getX(), track.getY(), track.getWidth(), 1);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (track.getRight() - 1, track.getY(), 1, track.getHeight());
    g.fillRect (track.getX(), track.getBottom() - 1, track.getWidth(), 1);

    // Eleven ticks leave ten equal gaps, which puts the sixth tick exactly on the tempo fader's
    // middle, 0 %.
    const int ticks = gain ? 10 : 11;
    for (int i = 0; i < ticks; ++i)
    {
        const auto y = juce::roundToInt (top + (float) i / (float) (ticks - 1) * (float) (bottom - top));
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (cx - 9, y, 18, 1);
        g.setColour (juce::Colours::white.withAlpha (0.04f));
        g.fillRect (cx - 9, y + 1, 18, 1);
    }

    const auto thumb = thumbY();
    // The gain fill reaches from the thumb down to the bottom. The tempo fill reaches from the
    // middle to the thumb, either way: with the track from 19 to 119, +8 % fills from 44 to 69.
    int spanTop = thumb, spanBottom = bottom;
    if (! gain)
    {
        const auto middle = juce::roundToInt ((float) (top + bottom) * 0.5f);
        spanTop = juce::jmin (middle, thumb);
        spanBottom = juce::jmax (middle, thumb);
        // At normal tempo thumb and middle coincide, and the fill would vanish without this
        // minimum height.
        if (spanBottom - spanTop < 2)
            spanBottom = spanTop + 2;
    }
    const auto fx = (float) cx;
    const auto st = (float) spanTop, sb = (float) spanBottom;
    // The glow is built back to front, from the widest and faintest layer to the solid core;
    // another order would cover the core.
    g.setColour (theme.accent.withAlpha (0.16f));
    g.fillRoundedRectangle (fx - 6.5f, st - 2.0f, 13.0f, sb - st + 4.0f, 3.0f);
    g.setColour (theme.accent.withAlpha (0.34f));
    g.fillRoundedRectangle (fx - 4.5f, st - 1.0f, 9.0f, sb - st + 2.0f, 2.5f);
    g.setColour (theme.accent);
    g.fillRect (cx - 3, spanTop, 6, spanBottom - spanTop);

    const juce::Rectangle<float> thumbBox (fx - 11.0f, (float) thumb - 5.5f, 22.0f, 11.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (enabled ? 0xffe4e7e9u : 0xff8e9296u),
                                                       thumbBox.getY(),
                                                       juce::Colour (enabled ? 0xffb7babdu : 0xff74787cu),
                                                       thumbBox.getBottom()));
    g.fillRoundedRectangle (thumbBox, 2.0f);
    g.setColour (juce::Colour (0xfff0f2f4u).withAlpha (enabled ? 1.0f : 0.55f));
    g.drawRoundedRectangle (thumbBox, 2.0f, 1.0f);
    g.setColour (theme.accent);
    g.fillRect (cx - 9, thumb - 1, 18, 2);

    g.setColour (theme.textPrimary);
    g.drawText (gain ? "Gain" : "Tempo", juce::Rectangle<int> (1, bottom + 2, w - 2, 12), juce::Justification::centred,
                false);
}

} // namespace tarvelo
