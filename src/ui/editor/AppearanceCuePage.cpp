/*
 * Edits a cue's name, name size and colour directly in the Cart it was given and shows the result
 * in a small preview. The page and the preview refer to the same Cart: a control's handler writes
 * the field, asks the preview to repaint and then calls onChanged, if set. The preview reads the
 * Cart anew at each paint, so nothing has to be copied to it. The media length is the exception:
 * both hold their own value, and setMediaLength() on the page updates the two together.
 */
#include "ui/editor/AppearanceCuePage.h"

#include "ui/editor/SliderNumberEntry.h"
#include "ui/theme/TextStyles.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

// The index links this table to presetSwatches, and resized() lays the swatches out 16 to a row,
// so the order here is the order on screen. refreshSwatches() finds the selected preset by exact
// ARGB equality.
const std::array<juce::uint32, 32> AppearanceCuePage::presetColours {
    0xffe23b3b, 0xfff0a330, 0xfff5c842, 0xff9bc53d, 0xff35b87a, 0xff2cb9a8, 0xff3aa0e0, 0xff4a6bff,
    0xff9a6ad6, 0xffc44ee8, 0xffe66fb0, 0xffe0517a, 0xffff6b6b, 0xffff9966, 0xffffb74d, 0xffd4af37,
    0xff8b6f47, 0xff7d4e2c, 0xff5b8c5a, 0xff4a7c59, 0xff547084, 0xff6b5b95, 0xffa67c52, 0xffc06c84,
    0xffb8d8e5, 0xffd4e4bc, 0xfffce4b3, 0xfff5c2c2, 0xff8a8a93, 0xff5a5a63, 0xff2e2e33, 0xff2c2c33,
};

// The cart, the bank settings and the set defaults are held by reference, here or in the preview,
// so they must outlive the page. mediaLengthSeconds is declared before preview and is therefore
// already clamped when the preview is built from it. The limits on padAspect keep it above zero,
// because resized() divides by it.
AppearanceCuePage::AppearanceCuePage (Cart& c, double lengthSeconds, float aspect, const BankCartSettings& bank,
                                      const SetCartDefaults& set, std::function<void()> changed)
    : cart (c), mediaLengthSeconds (std::max (0.0, lengthSeconds)), padAspect (juce::jlimit (0.55f, 2.4f, aspect)),
      preview (c, mediaLengthSeconds, bank, set), onChanged (std::move (changed))
{
    preview.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (preview);
    titleLabel.setText ("Appearance", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    nameLabel.setText ("Name", juce::dontSendNotification);
    fontSizeLabel.setText ("Font Size", juce::dontSendNotification);
    colourLabel.setText ("Colour", juce::dontSendNotification);
    for (auto* l : { &nameLabel, &fontSizeLabel, &colourLabel })
    {
        styleHeadingLabel (*l);
        l->setBorderSize ({});
    }

    styleTextEditor (nameEditor);
    nameEditor.setName ("cueName");
    // Filled without a change message and before onTextChange is assigned, so opening the page
    // does not count as an edit.
    nameEditor.setText (cart.name, false);
    nameEditor.onTextChange = [this]
    {
        cart.name = nameEditor.getText();
        preview.repaint();
        if (onChanged)
            onChanged();
    };

    fontSizeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    fontSizeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 72, 22);
    fontSizeSlider.setRange (12.0, 48.0, 1.0);
    fontSizeSlider.setTextValueSuffix (" pt");
    keepValueOnTextThatIsNotANumber (fontSizeSlider);
    // A stored size below 1 means none was chosen and shows as 20, while 8 shows as 12 and 60 as
    // 48. Only the slider is set here; the cart keeps its stored value until the operator moves
    // the slider.
    fontSizeSlider.setValue (cart.nameFontSize < 1 ? defaultFontSize : juce::jlimit (12, 48, cart.nameFontSize),
                             juce::dontSendNotification);
    fontSizeSlider.onValueChange = [this]
    {
        // Rounds rather than truncates, so a slider value of 19.9999 is stored as 20, not 19.
        cart.nameFontSize = juce::jlimit (12, 48, (int) std::lround (fontSizeSlider.getValue()));
        preview.repaint();
        if (onChanged)
            onChanged();
    };

    for (size_t k = 0; k < presetSwatches.size(); ++k)
    {
        auto& swatch = presetSwatches[k];
        swatch.colour = juce::Colour (presetColours[k]);
        swatch.onClick = [this, k]
        {
            // The colour must be stored first, since refreshSwatches() works out the selection
            // from cart.colour.
            cart.colour = presetColours[k];
            refreshSwatches (false);
            repaint();
            preview.repaint();
            if (onChanged)
                onChanged();
        };
        addAndMakeVisible (swatch);
    }
    customSwatch.setTooltip ("Choose a custom cue colour");
    customSwatch.onClick = [this] { showColourPicker(); };
    addAndMakeVisible (customSwatch);
    // Marks the swatch of the colour the cart already has; a colour outside the presets appears in
    // the custom swatch.
    refreshSwatches (false);

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &nameLabel, &nameEditor, &fontSizeLabel,
                                                                &fontSizeSlider, &colourLabel })
        addAndMakeVisible (comp);
}

// Exactly one selection results: the preset equal to cart.colour, or the custom swatch when none
// matches. With clearPresets the custom swatch is selected even if the colour equals a preset,
// because the operator chose it in the picker. The custom swatch shows the cart's colour only when
// that is not a preset, otherwise the placeholder.
void AppearanceCuePage::refreshSwatches (bool clearPresets)
{
    const bool isPreset = std::find (presetColours.begin(), presetColours.end(), cart.colour) != presetColours.end();
    for (size_t k = 0; k < presetSwatches.size(); ++k)
    {
        presetSwatches[k].selected = ! clearPresets && presetColours[k] == cart.colour;
        presetSwatches[k].repaint();
    }
    customSwatch.colour = juce::Colour (isPreset ? customPlaceholder : cart.colour);
    customSwatch.selected = clearPresets || ! isPreset;
    customSwatch.repaint();
}

void AppearanceCuePage::applyCustomColour (juce::Colour colour)
{
    cart.colour = colour.getARGB();
    refreshSwatches (true);
    preview.repaint();
    repaint();
    if (onChanged)
        onChanged();
}

void AppearanceCuePage::showColourPicker()
{
    // The choice arrives through a callback that may run after the page is gone; the weak
    // reference is then null and the choice is dropped.
    ColourPickerPopover::show (customSwatch, juce::Colour (cart.colour),
                               [safe = juce::WeakReference<AppearanceCuePage> (this)] (juce::Colour chosen)
                               {
                                   if (auto* page = safe.get())
                                       page->applyCustomColour (chosen);
                               },
                               this);
}

void AppearanceCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int W = area.getWidth();
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    nameLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    nameEditor.setBounds (area.removeFromTop (28));
    area.removeFromTop (12);
    auto block = area.removeFromTop (std::min (120, area.getHeight()));
    // The left column takes half the width, at most 320. The slider inside it is capped at 300.
    const int g = std::min ({ W, W / 2, 320 });
    auto column = block.removeFromLeft (g);
    fontSizeLabel.setBounds (column.removeFromTop (18));
    column.removeFromTop (8);
    fontSizeSlider.setBounds (column.removeFromTop (28).withWidth (std::min (g, 300)));
    // The preview keeps the pad's proportions, centred in what is left.
    const auto space = juce::Rectangle<int> (block.getX() + 8, block.getY(), std::max (0, W - g - 16), block.getHeight());
    // Fits the width first and falls back to the height. For W = 600 the column is 300 and the
    // space 284 by 120; at aspect 2.0 the width would need 142 rows, so the preview becomes 240 by
    // 120.
    int pw = space.getWidth(), ph = (int) std::floor (pw / padAspect);
    if (ph > space.getHeight())
    {
        ph = space.getHeight();
        pw = (int) std::floor (ph * padAspect);
    }
    preview.setBounds (juce::Rectangle<int> (pw, ph).withCentre (space.getCentre()));
    area.removeFromTop (12);
    colourLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    // The 30 is the 15 gaps of 2 pixels between 16 cells. W = 430 gives cells of 25, which fill
    // the row exactly; W = 600 would give 35 and is held at 34.
    const int cell = juce::jlimit (20, 34, (W - 30) / 16);
    for (int i = 0; i < 33; ++i)
    {
        // The custom swatch has index 32, which puts it alone at the start of the third row.
        auto& swatch = i < 32 ? presetSwatches[(size_t) i] : customSwatch;
        swatch.setBounds (area.getX() + (i % 16) * (cell + 2), area.getY() + (i / 16) * (cell + 2), cell, cell);
    }
}

//==============================================================================
void AppearanceCuePage::setMediaLength (double seconds)
{
    mediaLengthSeconds = std::max (0.0, seconds);
    preview.setMediaLength (mediaLengthSeconds);
}

void AppearanceCuePage::CuePadFontPreview::setMediaLength (double seconds)
{
    mediaLengthSeconds = std::max (0.0, seconds);
    repaint();
}

// Keeps references to the cart and both sets of defaults, so a later change to any of them shows
// at the next repaint.
AppearanceCuePage::CuePadFontPreview::CuePadFontPreview (const Cart& c, double lengthSeconds,
                                                         const BankCartSettings& bank, const SetCartDefaults& set)
    : cart (c), mediaLengthSeconds (std::max (0.0, lengthSeconds)), bankCartSettings (bank), setCartDefaults (set)
{
}

juce::String AppearanceCuePage::CuePadFontPreview::shownName (const juce::String& name)
{
    if (name.isEmpty())
        return "Untitled";
    // The result never exceeds 50 characters: a name of 50 is shown whole, one of 51 becomes 47
    // plus the three dots.
    return name.length() > 50 ? name.substring (0, 47) + "..." : name;
}

juce::String AppearanceCuePage::CuePadFontPreview::lengthText (double seconds)
{
    if (seconds <= 0.0)
        return "0:00";
    // Rounds to the nearest second before splitting, so 59.6 gives "1:00" and never "0:60".
    // Minutes are not carried into hours: 3725 seconds gives "62:05".
    const auto whole = (juce::int64) std::llround (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::StringArray AppearanceCuePage::CuePadFontPreview::badges() const
{
    // The resolver takes a whole Bank, so a temporary one is made to carry the bank's cart
    // defaults; its other fields keep their default values.
    Bank bank;
    bank.cartDefaults = bankCartSettings;
    const auto effective = resolveEffectiveCartPlayback (cart, &bank, setCartDefaults);
    juce::StringArray shown;
    // paint() places the first entry furthest right. A single, looped, piano cue gives O, L, P
    // here and reads P L O on the pad.
    shown.add (effective.concurrency == CartConcurrency::single ? "O" : "M");
    if (effective.behavior == CartBehavior::looped)
        shown.add ("L");
    shown.add (effective.playMode == CartPlayMode::piano    ? "P"
               : effective.playMode == CartPlayMode::toggle ? "T"
                                                            : "R");
    return shown;
}

void AppearanceCuePage::CuePadFontPreview::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    if (b.getWidth() <= 0 || b.getHeight() <= 0)
        return;
    const auto fill = juce::Colour (cart.colour);
    g.fillAll (fill);
    // Dark pad colours get white text and light ones black, so the name and length stay readable
    // on any choice.
    const auto text = fill.getPerceivedBrightness() < 0.5f ? juce::Colours::white : juce::Colours::black;

    // The same rule as the slider's starting value, so the preview and the slider agree on a cart
    // with no stored size.
    const int size = cart.nameFontSize < 1 ? defaultFontSize : juce::jlimit (12, 48, cart.nameFontSize);
    g.setColour (text);
    g.setFont (uiFontOfPoints ((float) size, true));
    // Leaves room for the strip below: on a pad 100 high the name has rows 7 to 73, in at most
    // three lines, and the strip starts at 78.
    g.drawFittedText (shownName (cart.name), b.getX() + 8, b.getY() + 7, b.getWidth() - 16,
                      std::max (0, b.getHeight() - 14) - 20, juce::Justification::topLeft, 3);

    const int stripHeight = std::min (16, b.getHeight() - 12);
    auto strip = juce::Rectangle<int> (b.getX() + 8, b.getBottom() - 6 - stripHeight, b.getWidth() - 16, stripHeight);
    g.setFont (uiFontOfPoints (14.0f, false));
    g.drawText (lengthText (mediaLengthSeconds), strip, juce::Justification::bottomLeft, true);

    const auto badgeFont = uiFontOfPoints (10.0f, false);
    g.setFont (badgeFont);
    int right = strip.getRight();
    for (const auto& badge : badges())
    {
        // A square sized by the larger of the letter's width and height, plus 6 for a margin: 7.2
        // by 11.5 gives 12 + 6 = 18.
        const int side = std::max ((int) std::ceil (badgeFont.getStringWidthFloat (badge)),
                                   (int) std::ceil (badgeFont.getHeight()))
                         + 6;
        const juce::Rectangle<int> box (right - side, strip.getBottom() - side, side, side);
        // Translucent black darkens the pad colour behind the badge, so the white letter also
        // shows on pale pads.
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.fillRect (box);
        g.setColour (juce::Colours::white);
        g.drawText (badge, box, juce::Justification::centred, false);
        // The next badge ends one pixel left of this one.
        right = box.getX() - 1;
    }
}

} // namespace tarvelo
