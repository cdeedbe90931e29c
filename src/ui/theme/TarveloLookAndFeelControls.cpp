// TarveloLookAndFeel: scroll bars, combo boxes, labels, sliders and text
// fields' carets, and the mark of a form control.
#include "ui/theme/TarveloLookAndFeel.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FocusedCaret.h"

namespace tarvelo
{

// Draws and lays out scroll bars, combo boxes, labels and sliders, and creates the caret, whose
// ownership passes to the caller. Colours are mostly looked up by handing specifiedOr a colour id
// and a theme colour at paint time. Combo boxes add a form control mark, a property stored on the
// component by the functions at the end and read back when the font and the text position are
// chosen. Their text is then painted by the label code, from the font and colour that the
// positioning step stored on the label.
juce::CaretComponent* TarveloLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner);
}

void TarveloLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                        int height, bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.setColour (specifiedOr (bar, juce::ScrollBar::thumbColourId, currentTheme().scrollbarThumb));
    // The thumb is inset by 2 pixels on each side across the bar and keeps its full length along
    // it, so a 12 wide vertical bar shows an 8 wide thumb. No track is painted behind it.
    if (vertical)
        g.fillRect (x + 2, thumbStart, width - 4, thumbSize);
    else
        g.fillRect (thumbStart, y + 2, thumbSize, height - 4);
}

void TarveloLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto& t = currentTheme();
    g.fillAll (specifiedOr (box, juce::ComboBox::backgroundColourId, t.controlBackground));

    const float w = (float) width;
    const float h2 = (float) height * 0.5f;
    g.setColour (specifiedOr (box, juce::ComboBox::arrowColourId, t.textSecondary));
    // In a 100 by 24 box the arrow runs from (86, 10) down to (90, 14.5) and up to (94, 10). That
    // lies inside the 20 pixels which positionComboBoxText keeps free at the right.
    strokeChevron (g, { w - 14.0f, h2 - 2.0f }, { w - 10.0f, h2 + 2.5f }, { w - 6.0f, h2 - 2.0f }, 1.4f);
}

juce::Font TarveloLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A property that was never set reads as a void value, which converts to false, so an unmarked
    // box gets the ordinary font.
    const bool form = box.getProperties()[formControlProperty];
    return uiFontOfHeight (form ? 16.0f : 16.666668f);
}

void TarveloLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool form = box.getProperties()[formControlProperty];
    const int x = form ? 8 : 4;
    // The label ends 20 pixels before the right edge in both cases: a 100 wide box gives it x 4 to
    // 80, or x 8 to 80 for a form control. Changing the arrow's place in drawComboBox means
    // changing this 20 as well.
    label.setBounds (x, 0, box.getWidth() - x - 20, box.getHeight());
    label.setFont (getComboBoxFont (box));
    // The colour is stored on the label, where drawLabel looks it up, so it is the one in force at
    // this call and not read from the theme at each paint.
    label.setColour (juce::Label::textColourId,
                     specifiedOr (box, juce::ComboBox::textColourId, currentTheme().textPrimary));
}

//==============================================================================
void TarveloLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto& t = currentTheme();
    // A slider's text box gets the look of an input field, and a background colour set on the
    // label itself is not consulted for it. Other labels paint a background only if one was set on
    // them.
    if (isInsideSlider (label))
    {
        g.setColour (t.inputBackground);
        g.fillRect (label.getLocalBounds());
        g.setColour (t.controlBorder);
        g.drawRect (label.getLocalBounds(), 1);
    }
    else if (label.isColourSpecified (juce::Label::backgroundColourId))
    {
        g.fillAll (label.findColour (juce::Label::backgroundColourId));
    }

    // During editing the label's text editor shows the text, and painting it here too would put a
    // second copy behind it.
    if (label.isBeingEdited())
        return;

    const auto font = getLabelFont (label);
    auto colour = specifiedOr (label, juce::Label::textColourId, t.textPrimary);
    if (! label.isEnabled())
        colour = colour.withAlpha (0.5f);

    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

juce::Font TarveloLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label that names a typeface of its own keeps its font untouched. One left at the
    // framework's default sans-serif moves to the interface family at 81 percent of its height, so
    // 15 becomes 12.15, and stays bold if it was.
    const auto font = label.getFont();
    const auto name = font.getTypefaceName();
    if (name.isNotEmpty() && name != juce::Font::getDefaultSansSerifFontName())
        return font;
    return uiFontOfHeight (font.getHeight() * 0.81f, font.isBold());
}

//==============================================================================
void TarveloLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar;
    const bool vertical = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;
    // Styles with two or three thumbs are left to the base class; the code below handles a single
    // value.
    if (! horizontal && ! vertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                          slider);
        return;
    }

    const auto& t = currentTheme();
    const auto trackColour = specifiedOr (slider, juce::Slider::backgroundColourId, t.inputBackground);
    const auto fillColour = specifiedOr (slider, juce::Slider::trackColourId, t.accent);
    const auto thumbColour = specifiedOr (slider, juce::Slider::thumbColourId, t.textPrimary);

    juce::Rectangle<float> track, fill;
    juce::Point<float> thumbCentre;
    if (horizontal)
    {
        const float ty = (float) y + (float) height * 0.5f - 2.0f;
        track = { (float) x, ty, (float) width, 4.0f };
        // The fill runs from the left edge to the thumb's centre, and jmax gives an empty fill if
        // that centre lies left of x.
        fill = { (float) x, ty, juce::jmax (0.0f, sliderPos - (float) x), 4.0f };
        thumbCentre = { sliderPos, (float) y + (float) height * 0.5f };
    }
    else
    {
        const float tx = (float) x + (float) width * 0.5f - 2.0f;
        track = { tx, (float) y, 4.0f, (float) height };
        // A vertical slider fills upwards, so its fill starts at the thumb and ends at the bottom:
        // with y 0, height 100 and the thumb at 30 it is 70 high.
        fill = { tx, sliderPos, 4.0f, juce::jmax (0.0f, (float) (y + height) - sliderPos) };
        thumbCentre = { (float) x + (float) width * 0.5f, sliderPos };
    }

    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (fillColour);
    g.fillRoundedRectangle (fill, 2.0f);
    g.setColour (thumbColour);
    g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (thumbCentre));
}

void TarveloLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& t = currentTheme();
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    const auto centre = bounds.getCentre();
    const float radius = 0.92f * juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float lineWidth = juce::jmax (0.12f * radius, 1.5f);
    const float arcRadius = radius - lineWidth * 0.5f;
    const juce::PathStrokeType arcStroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (t.knobRim);
    g.strokePath (background, arcStroke);

    // The same angle ends the value arc and turns the pointer, so the two can't drift apart. At
    // position zero the value arc is left out and only the rim shows.
    const float valueAngle = startAngle + pos * (endAngle - startAngle);
    if (pos > 0.0f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, valueAngle, true);
        g.setColour (specifiedOr (slider, juce::Slider::trackColourId, t.selection));
        g.strokePath (value, arcStroke);
    }

    // The body stays clear of the arc by a small gap: with radius 23 it is 23 - 2.76 - 1.84 =
    // 18.4.
    const float r = radius - lineWidth - juce::jmax (0.08f * radius, 1.0f);
    g.setColour (t.knobBody);
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);

    const float pointerWidth = juce::jmax (0.12f * r, 1.5f);
    juce::Path pointer;
    // The pointer is built around the origin, pointing up, because arc angles are measured
    // clockwise from the top. It reaches from 0.85 to 0.3 of the body's radius. The rotation must
    // come before the translation, or the pointer would swing around the component's corner
    // instead of the knob's centre.
    pointer.addRectangle (-pointerWidth * 0.5f, -0.85f * r, pointerWidth, 0.55f * r);
    g.setColour (t.textPrimary);
    g.fillPath (pointer, juce::AffineTransform::rotation (valueAngle).translated (centre));
}

juce::Slider::SliderLayout TarveloLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    if (slider.getSliderStyle() != juce::Slider::IncDecButtons)
        return LookAndFeel_V4::getSliderLayout (slider);

    juce::Slider::SliderLayout layout;
    const int boxWidth = slider.getTextBoxWidth();
    const int boxHeight = slider.getTextBoxHeight();
    // With a 50 by 20 text box in a slider 24 high, the box sits at y 2 and the buttons start at x
    // 52, 66 wide and 21 high.
    layout.textBoxBounds = { 0, (slider.getHeight() - boxHeight) / 2, boxWidth, boxHeight };
    layout.sliderBounds = { boxWidth + 2, layout.textBoxBounds.getY(), 66, boxHeight + 1 };
    return layout;
}

void markAsFormControl (juce::TextButton& button)
{
    button.getProperties().set (formControlProperty, true);
}

void markComboBoxAsFormControl (juce::ComboBox& box)
{
    // The mark changes nothing by itself: the font and the text inset follow it the next time
    // getComboBoxFont and positionComboBoxText run.
    box.getProperties().set (formControlProperty, true);
    box.setJustificationType (juce::Justification::centredLeft);
}

} // namespace tarvelo
