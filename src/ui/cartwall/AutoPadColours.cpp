/*
 * Picks automatic pad colours from two fixed tables or computes them as shades of a seed colour,
 * without keeping any state.
 */
#include "ui/cartwall/AutoPadColours.h"

namespace tarvelo
{
namespace
{

constexpr juce::uint32 padPalette[48] = {
    0xffe23b3b, 0xfff39c12, 0xfff1c40f, 0xff8bc34a, 0xff2ecc71, 0xff1abc9c,
    0xff3498db, 0xff4a6bff, 0xff8e44ad, 0xffc039d8, 0xffe84393, 0xffff6b6b,
    0xff9b1d20, 0xffa85f00, 0xff9a7d0a, 0xff4f772d, 0xff1f7a4d, 0xff006d6f,
    0xff1d5f8f, 0xff263d99, 0xff5e3370, 0xff7b2cbf, 0xffa83262, 0xffb23a48,
    0xff8b6f47, 0xff7d4e2c, 0xff6c6a2e, 0xff5b8c5a, 0xff4a7c59, 0xff547084,
    0xff52677a, 0xff6b5b95, 0xff806491, 0xffa67c52, 0xffc06c84, 0xff8a6f73,
    0xffffb3b3, 0xffffcc80, 0xffffe082, 0xffd4e4bc, 0xffb7e4c7, 0xffa8dadc,
    0xffb8d8e5, 0xffb6c5ff, 0xffd0b3ff, 0xffe8b4f8, 0xffffb3d1, 0xfff5c2c2,
};

constexpr juce::uint32 rainbowRow[12] = {
    0xffe23b3b, 0xfff0a330, 0xfff5c842, 0xff9bc53d, 0xff35b87a, 0xff2cb9a8,
    0xff3aa0e0, 0xff4a6bff, 0xff9a6ad6, 0xffc44ee8, 0xffe66fb0, 0xffe0517a,
};

int wrap (int index, int size)
{
    // C++ remainders keep the sign, hence the second step: -1 in 48 gives -1, then 47.
    return ((index % size) + size) % size;
}

} // namespace

juce::Colour autoPadColour (int index)
{
    return juce::Colour (padPalette[wrap (index, 48)]);
}

juce::Colour autoPadColourForSlot (int slot, int rows, int cols)
{
    rows = juce::jmax (1, rows);
    cols = juce::jmax (1, cols);
    const long long n = (long long) rows * cols;
    const long long s = juce::jlimit (0LL, n - 1, (long long) slot);
    // In a 4 x 6 grid, slot 7 is row 1, column 1, so c = 1 + 4 * 1 = 5, and 5 * 48 / 24 picks
    // colour 10. Above 48 pads the colours repeat instead. The 64-bit type keeps the products from
    // overflowing.
    const long long c = s / cols + (long long) rows * (s % cols);
    return autoPadColour ((int) (n > 48 ? c % 48 : c * 48 / n));
}

juce::Colour rainbowPadColour (int index)
{
    return juce::Colour (rainbowRow[wrap (index, 12)]);
}

juce::Colour autoColourShade (juce::Colour seed, int n)
{
    const float t = (float) wrap (n, 8) / 7.0f;
    const float r = seed.getFloatRed(), g = seed.getFloatGreen(), b = seed.getFloatBlue();
    const float hi = juce::jmax (r, g, b), lo = juce::jmin (r, g, b);
    const float seedSaturation = hi > 0.0f ? (hi - lo) / hi : 0.0f;
    // The seed's saturation is first raised to at least 0.5, then lowered along the ramp: 0.5 at
    // shade 7 would give 0.2 and stops at 0.38.
    const float saturation = juce::jlimit (0.38f, 0.95f, juce::jlimit (0.5f, 0.95f, seedSaturation) - 0.3f * t);
    // A grey seed has no hue, so 0 is used.
    const float hue = hi > lo ? seed.getHue() : 0.0f;
    return juce::Colour::fromHSV (hue, saturation, 0.12f + 0.88f * t, 1.0f);
}

} // namespace tarvelo
