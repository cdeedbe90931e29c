/*
 * Draws a colour picker and colour swatch buttons, and turns pointer positions into colours.
 * layout computes the areas that both paint and handlePointer use, so what is drawn and what
 * reacts stay in step. The picker holds its colour twice, as RGB and as hue, saturation and
 * brightness; handlePointer updates one from the other, tells onChange and asks for a repaint.
 * SwatchButton stands apart and paints itself from its public fields.
 */
#include "ui/cartwall/ColourPicker.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

struct Channel
{
    const char* label;
    juce::Colour colour;
};

const Channel channels[3] = {
    { "R", juce::Colour (0xffe23b3b) },
    { "G", juce::Colour (0xff35b87a) },
    { "B", juce::Colour (0xff3aa0e0) },
};

juce::uint8 channelValue (juce::Colour c, int channel)
{
    return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
}

// Replaces one channel and forces the alpha to 0xff, so an edit in a row yields an opaque colour.
juce::Colour withChannel (juce::Colour c, int channel, juce::uint8 value)
{
    const juce::uint8 rgb[3] = { channel == 0 ? value : c.getRed(), channel == 1 ? value : c.getGreen(),
                                 channel == 2 ? value : c.getBlue() };
    return juce::Colour (rgb[0], rgb[1], rgb[2], (juce::uint8) 0xff);
}

// A 264 px wide row gives the label 22 px, the number 34 px and the track the 200 px between them,
// with a 4 px gap on each side. In narrow rows these widths shrink to 0 and not below.
void drawChannelRow (juce::Graphics& g, juce::Rectangle<int> row, const Channel& channel, int value)
{
    const auto& t = currentTheme();
    const auto font = uiFontOfPoints (11.0f, true);
    g.setFont (font);

    const int labelWidth = juce::jmin (22, row.getWidth());
    g.setColour (t.textSecondary);
    g.drawText (channel.label, row.withWidth (labelWidth), juce::Justification::centredLeft, false);

    const int valueWidth = juce::jmax (0, juce::jmin (34, row.getWidth() - labelWidth));
    g.setColour (t.textPrimary);
    g.drawText (juce::String (value), row.withTrimmedLeft (row.getWidth() - valueWidth),
                juce::Justification::centredRight, false);

    const int trackX = row.getX() + labelWidth + 4;
    const int trackY = row.getY() + 8;
    const int trackWidth = juce::jmax (0, row.getWidth() - labelWidth - valueWidth - 8);
    const int trackHeight = row.getHeight() > 16 ? row.getHeight() - 16 : 0;
    g.setColour (t.controlBorder);
    g.fillRect (trackX, trackY, trackWidth, trackHeight);

    // Value 128 on a 200 px track fills 100.39, rounded to 100 px.
    const int filled = juce::jmax (0, juce::roundToInt ((float) value / 255.0f * (float) trackWidth));
    g.setColour (channel.colour);
    g.fillRect (trackX, trackY, filled, trackHeight);
    g.setColour (juce::Colours::white);
    g.fillRect (juce::Rectangle<float> ((float) (trackX + filled) - 0.65f, (float) trackY - 4.0f, 1.3f,
                                        (float) trackHeight + 8.0f));
}

} // namespace

ColourPickerPopover::ColourPickerPopover (juce::Colour initial, std::function<void (juce::Colour)> changeCallback)
    : colour (initial), onChange (std::move (changeCallback))
{
    hue = colour.getHue();
    saturation = colour.getSaturation();
    brightness = colour.getBrightness();
    // Calls resized and with it layout, so the areas are filled before the first paint or pointer
    // event.
    setSize (284, 320);
}

void ColourPickerPopover::show (juce::Component& target, juce::Colour initial,
                                std::function<void (juce::Colour)> onChange, juce::Component* parent)
{
    auto picker = std::make_unique<ColourPickerPopover> (initial, std::move (onChange));
    auto area = target.getScreenBounds();
    // The call-out box expects the area in the parent's coordinates, or in screen coordinates when
    // there is no parent.
    if (parent != nullptr)
        area = parent->getLocalArea (nullptr, area);
    juce::CallOutBox::launchAsynchronously (std::move (picker), area, parent);
}

// Stacks the areas from top to bottom and caps each height at what is left, so a short component
// gets smaller or empty areas. At 284 x 320 the field spans y 40 to 190, the hue bar 200 to 218,
// and the rows start at 230, 254 and 278.
void ColourPickerPopover::layout()
{
    const auto b = getLocalBounds();
    const int x0 = b.getX() + 10;
    const int w0 = b.getWidth() > 20 ? b.getWidth() - 20 : 0;
    int y = b.getY();
    int rest = b.getHeight();
    // Advances y and returns the height granted, so the calls below must stay in visual order.
    const auto take = [&] (int amount) {
        const int taken = juce::jmin (amount, rest);
        y += taken;
        rest -= taken;
        return taken;
    };

    const int header = juce::jmin (36, b.getHeight());
    areas.preview = { x0, b.getY() + 8, w0, juce::jmax (0, header - 16) };
    take (header);

    take (4);
    const int fieldY = y;
    areas.field = { x0, fieldY, w0, take (150) };

    take (10);
    const int barY = y;
    areas.hueBar = { x0, barY, w0, take (18) };

    take (12);
    for (auto& row : areas.rows)
    {
        const int rowY = y;
        row = { x0, rowY, w0, take (24) };
    }
}

void ColourPickerPopover::paint (juce::Graphics& g)
{
    layout();
    const auto& t = currentTheme();
    g.fillAll (t.cardSelected);

    g.setColour (colour);
    g.fillRect (areas.preview);
    g.setColour (t.controlBorder);
    g.drawRect (areas.preview, 1);

    const auto& field = areas.field;
    if (! field.isEmpty())
    {
        juce::Image image (juce::Image::RGB, field.getWidth(), field.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const int w = field.getWidth(), h = field.getHeight();
        // Saturation runs from 0 in the left column to 1 in the right, brightness from 1 in the
        // top row to 0 in the bottom. jmax keeps the divisor at 1 or more when the field is a
        // single pixel wide or high.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                pixels.setPixelColour (i, j, juce::Colour (hue, (float) i / (float) juce::jmax (1, w - 1),
                                                           1.0f - (float) j / (float) juce::jmax (1, h - 1), 1.0f));
        g.drawImageAt (image, field.getX(), field.getY());
    }
    g.setColour (t.controlBorder);
    g.drawRect (field, 1);

    const juce::Point<float> marker ((float) (field.getX() + juce::roundToInt ((float) field.getWidth() * saturation)),
                                     (float) (field.getBottom() - juce::roundToInt ((float) field.getHeight() * brightness)));
    // A dark ring and a white one together keep the marker visible on light and dark colours.
    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (marker), 2.0f);
    g.setColour (juce::Colours::white);
    g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (marker), 1.0f);

    const auto& bar = areas.hueBar;
    for (int i = 0; i < bar.getWidth(); ++i)
    {
        // Saturation and brightness are fixed, so the bar looks the same whatever colour is
        // chosen.
        g.setColour (juce::Colour ((float) i / (float) juce::jmax (1, bar.getWidth() - 1), 0.95f, 0.95f, 1.0f));
        g.fillRect (bar.getX() + i, bar.getY(), 1, bar.getHeight());
    }
    g.setColour (t.controlBorder);
    g.drawRect (bar, 1);
    const float hueX = (float) (bar.getX() + juce::roundToInt ((float) bar.getWidth() * hue));
    g.setColour (juce::Colours::white);
    g.fillRect (juce::Rectangle<float> (hueX - 0.7f, (float) bar.getY() - 3.0f, 1.4f, (float) bar.getHeight() + 6.0f));

    for (int c = 0; c < 3; ++c)
        drawChannelRow (g, areas.rows[c], channels[c], channelValue (colour, c));
}

// Sets all four values together, so that the field marker and the hue bar follow an edit made in a
// channel row. A grey has no hue of its own and yields hue 0.
void ColourPickerPopover::setFromColour (juce::Colour c)
{
    colour = c;
    hue = c.getHue();
    saturation = c.getSaturation();
    brightness = c.getBrightness();
}

// The area is looked up anew for each event, so a drag that leaves the field has no effect until
// it enters an area again. Points outside the field, the bar and the rows return early, without
// onChange or a repaint.
void ColourPickerPopover::handlePointer (juce::Point<float> p)
{
    layout();
    const auto inside = [p] (juce::Rectangle<int> r) { return r.toFloat().contains (p); };
    // Clamps to 0..1 and returns 0 for an empty length, which avoids a division by zero.
    const auto fraction = [] (float v, float start, float length) {
        return length > 0.0f ? juce::jlimit (0.0f, 1.0f, (v - start) / length) : 0.0f;
    };

    const auto& field = areas.field;
    const auto& bar = areas.hueBar;
    if (inside (field))
    {
        saturation = fraction (p.x, (float) field.getX(), (float) field.getWidth());
        // Measured up from the bottom edge, because y grows downwards while brightness grows
        // upwards.
        brightness = fraction ((float) field.getBottom() - p.y, 0.0f, (float) field.getHeight());
        // The hue is not read back from the result, so dragging to black or grey keeps it for the
        // next move.
        colour = juce::Colour (hue, saturation, brightness, 1.0f);
    }
    else if (inside (bar))
    {
        hue = fraction (p.x, (float) bar.getX(), (float) bar.getWidth());
        colour = juce::Colour (hue, saturation, brightness, 1.0f);
    }
    else
    {
        int channel = -1;
        for (int c = 0; c < 3; ++c)
            if (inside (areas.rows[c]))
                channel = c;
        if (channel < 0)
            return;

        const auto& row = areas.rows[channel];
        // The pointer range is the drawn track less 4 px at both ends: in a 264 px row the track
        // spans 26 to 226 and the range 30 to 222. A pointer 78 px into the row gives 48 / 192 *
        // 255 = 63.75, rounded to 64.
        const float travel = (float) juce::jmax (0, juce::jmax (0, row.getWidth() - 64) - 8);
        const int value = travel > 0.0f
                              ? juce::jlimit (0, 255, juce::roundToInt ((p.x - (float) (row.getX() + 30)) / travel * 255.0f))
                              : 0;
        setFromColour (withChannel (colour, channel, (juce::uint8) value));
    }

    if (onChange)
        onChange (colour);
    repaint();
}

//==============================================================================
SwatchButton::SwatchButton (const juce::String& name) : juce::Button (name)
{
    setTooltip (name);
}

void SwatchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& t = currentTheme();
    // The inset is at most half the size, so a button under 4 px does not get a negative
    // rectangle.
    const auto r = getLocalBounds().toFloat().reduced (juce::jmin (2.0f, getWidth() * 0.5f, getHeight() * 0.5f));

    // The none swatch ignores colour and is marked by a diagonal from the lower left to the upper
    // right.
    if (isNone)
    {
        g.setColour (t.padSurfaceAlt);
        g.fillRect (r);
        g.setColour (t.controlBorder);
        g.drawRect (r, 1.0f);
        g.setColour (t.textMuted);
        g.drawLine (r.getX() + 2.0f, r.getBottom() - 2.0f, r.getRight() - 2.0f, r.getY() + 2.0f, 1.4f);
    }
    else
    {
        g.setColour (colour);
        g.fillRect (r);
    }

    // Selection wins over hover, so a selected swatch keeps its white frame under the pointer.
    if (selected)
    {
        g.setColour (juce::Colours::white);
        g.drawRect (r, 2.0f);
    }
    else if (highlighted)
    {
        g.setColour (t.textPrimary);
        g.drawRect (r, 1.0f);
    }

    if (showsPlus)
    {
        // The plus sits below and to the right of the centre: a 20 px inner square moves it by 4.8
        // px each way.
        const auto c = r.getCentre() + juce::Point<float> (0.24f * r.getWidth(), 0.24f * r.getHeight());
        g.setColour (t.textPrimary);
        g.drawLine (c.x - 4.0f, c.y, c.x + 4.0f, c.y, 1.0f);
        g.drawLine (c.x, c.y - 4.0f, c.x, c.y + 4.0f, 1.0f);
    }
}

} // namespace tarvelo
