#include "ui/theme/TarveloLookAndFeel.h"

#include "platform/MonotonicClock.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{

constexpr double hoverFadeMs = 150.0;

juce::Colour specifiedOr (const juce::Component& component, int colourId, juce::Colour fallback)
{
    return component.isColourSpecified (colourId) ? component.findColour (colourId) : fallback;
}

bool isInsideSlider (const juce::Component& component)
{
    return dynamic_cast<const juce::Slider*> (component.getParentComponent()) != nullptr;
}

int textWidthRoundedUp (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
                    float thickness)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace

// Repaints the buttons whose hover fade still runs; each repaint advances the
// fade through drawButtonBackground, which removes the button once it is done.
class TarveloLookAndFeel::HoverFader final : private juce::Timer
{
public:
    ~HoverFader() override { stopTimer(); }

    void add (juce::Component& c)
    {
        if (indexOf (c) < 0)
            buttons.push_back (&c);
        if (! isTimerRunning())
            startTimer (30);
    }

    void remove (juce::Component& c)
    {
        const auto i = indexOf (c);
        if (i >= 0)
            buttons.erase (buttons.begin() + i);
        if (buttons.empty())
            stopTimer();
    }

    bool contains (juce::Component& c) const { return indexOf (c) >= 0; }
    int size() const { return (int) buttons.size(); }

private:
    int indexOf (juce::Component& c) const
    {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].getComponent() == &c)
                return (int) i;
        return -1;
    }

    void timerCallback() override
    {
        for (auto i = (int) buttons.size(); --i >= 0;)
        {
            if (auto* c = buttons[(size_t) i].getComponent())
                c->repaint();
            else
                buttons.erase (buttons.begin() + i);
        }
        if (buttons.empty())
            stopTimer();
    }

    std::vector<juce::Component::SafePointer<juce::Component>> buttons;
};

TarveloLookAndFeel::TarveloLookAndFeel (std::function<double()> clockMs)
    : clock (std::move (clockMs)), fader (std::make_unique<HoverFader>())
{
    setDefaultSansSerifTypefaceName (uiFontFamily());
    applyThemeColours();
}

TarveloLookAndFeel::~TarveloLookAndFeel() = default;

double TarveloLookAndFeel::nowMs() const
{
    return clock ? clock() : platform::nowMs();
}

void TarveloLookAndFeel::applyThemeColours()
{
    const auto& t = currentTheme();
    const auto white = juce::Colours::white;
    const auto transparent = juce::Colours::transparentBlack;

    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, t.windowBackground },
        { juce::DocumentWindow::textColourId, t.titleBarText },
        { juce::Label::textColourId, t.textPrimary },
        { juce::TextButton::buttonColourId, t.buttonBackground },
        { juce::TextButton::buttonOnColourId, t.accent },
        { juce::TextButton::textColourOnId, white },
        { juce::TextButton::textColourOffId, t.buttonText },
        { juce::ComboBox::backgroundColourId, t.controlBackground },
        { juce::ComboBox::textColourId, t.textPrimary },
        { juce::ComboBox::outlineColourId, transparent },
        { juce::ComboBox::arrowColourId, t.textSecondary },
        { juce::TextEditor::backgroundColourId, t.inputBackground },
        { juce::TextEditor::textColourId, t.textPrimary },
        { juce::TextEditor::outlineColourId, t.controlBorder },
        { juce::TextEditor::focusedOutlineColourId, t.accent },
        { juce::TextEditor::highlightColourId, t.accent.withAlpha (0.3f) },
        { juce::CaretComponent::caretColourId, t.accent },
        { juce::Slider::backgroundColourId, t.inputBackground },
        { juce::Slider::trackColourId, t.accent },
        { juce::Slider::thumbColourId, t.textPrimary },
        { juce::Slider::textBoxTextColourId, t.textPrimary },
        { juce::Slider::textBoxBackgroundColourId, t.inputBackground },
        { juce::Slider::textBoxOutlineColourId, t.controlBorder },
        { juce::ScrollBar::thumbColourId, t.scrollbarThumb },
        { juce::PopupMenu::backgroundColourId, t.controlBackground },
        { juce::PopupMenu::textColourId, t.textPrimary },
        { juce::PopupMenu::highlightedBackgroundColourId, t.selection },
        { juce::PopupMenu::highlightedTextColourId, white },
        { juce::ToggleButton::textColourId, t.textPrimary },
        { juce::ToggleButton::tickColourId, t.accent },
        { juce::ToggleButton::tickDisabledColourId, t.controlBorder },
    };
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

//==============================================================================
float TarveloLookAndFeel::hoverAmount (juce::Component& button, bool highlighted)
{
    auto& props = button.getProperties();
    const auto now = nowMs();

    if (! props.contains ("hf_wasHover"))
    {
        props.set ("hf_wasHover", highlighted);
        props.set ("hf_t0", now);
        props.set ("hf_startAlpha", highlighted ? 1.0 : 0.0);
        return highlighted ? 1.0f : 0.0f;
    }

    const bool wasHover = props["hf_wasHover"];
    const double t0 = props["hf_t0"];
    const double startAlpha = props["hf_startAlpha"];
    const auto p = juce::jlimit (0.0, 1.0, (now - t0) / hoverFadeMs);
    const auto target = wasHover ? 1.0 : 0.0;
    const auto value = startAlpha + (target - startAlpha) * p;

    if (highlighted == wasHover)
    {
        if (p < 1.0)
            fader->add (button);
        else
            fader->remove (button);
        return (float) value;
    }

    props.set ("hf_wasHover", highlighted);
    props.set ("hf_t0", now);
    props.set ("hf_startAlpha", value);
    fader->add (button);
    return (float) value;
}

bool TarveloLookAndFeel::isFading (juce::Component& button) const { return fader->contains (button); }
int TarveloLookAndFeel::numFadingButtons() const { return fader->size(); }

//==============================================================================
void TarveloLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                        int height, bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.setColour (specifiedOr (bar, juce::ScrollBar::thumbColourId, currentTheme().scrollbarThumb));
    if (vertical)
        g.fillRect (x + 2, thumbStart, width - 4, thumbSize);
    else
        g.fillRect (thumbStart, y + 2, thumbSize, height - 4);
}

void TarveloLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const auto& t = currentTheme();
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();

    auto base = on ? t.accent : t.buttonBackground;
    if (! enabled)
        base = base.withMultipliedAlpha (0.5f);

    if (down)
    {
        base = base.darker (0.08f);
    }
    else
    {
        const auto h = hoverAmount (button, highlighted);
        if (h > 0.0f)
        {
            const auto target = on ? base.brighter (0.08f) : t.accent.withAlpha (base.getFloatAlpha());
            base = base.interpolatedWith (target, h);
        }
    }

    auto border = t.subtleBorder;
    if (! enabled)
        border = border.withMultipliedAlpha (0.5f);

    if (isInsideSlider (button))
    {
        const juce::Rectangle<int> r (1, 0, juce::jmax (0, button.getWidth() - 2), button.getHeight());
        g.setColour (base);
        g.fillRect (r);
        g.setColour (border);
        g.drawRect (r, 1);
        return;
    }

    g.setColour (base);
    g.fillRect (button.getLocalBounds());
    if (! on)
    {
        g.setColour (border);
        g.drawRect (button.getLocalBounds(), 1);
    }
}

juce::Font TarveloLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return uiFontOfPoints (11.5f, true);
}

void TarveloLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    auto colour = button.getToggleState() ? juce::Colours::white : currentTheme().buttonText;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setFont (font);
    g.setColour (colour);

    if (isInsideSlider (button))
    {
        g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void TarveloLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                           bool down)
{
    drawTickBox (g, button, 4.0f, (float) (button.getHeight() - 16) * 0.5f, 16.0f, 16.0f,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (specifiedOr (button, juce::ToggleButton::textColourId, currentTheme().textPrimary));
    g.setFont (uiFontOfHeight (18.0f));
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(), 28, 0, juce::jmax (0, button.getWidth() - 28 - 2),
                      button.getHeight(), juce::Justification::centredLeft, 10);
}

void TarveloLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                      float h, bool ticked, bool isEnabled, bool, bool)
{
    const auto& t = currentTheme();
    auto boxColour = specifiedOr (component, juce::ToggleButton::tickDisabledColourId, t.controlBorder);
    auto tickColour = specifiedOr (component, juce::ToggleButton::tickColourId, t.accent);
    if (! isEnabled)
    {
        boxColour = boxColour.withAlpha (0.5f);
        tickColour = tickColour.withAlpha (0.5f);
    }

    g.setColour (boxColour);
    g.drawRoundedRectangle (x, y, w, h, 3.0f, 1.0f);

    if (ticked)
    {
        g.setColour (tickColour);
        strokeChevron (g, { x + 0.22f * w, y + 0.52f * h }, { x + 0.44f * w, y + 0.74f * h },
                       { x + 0.8f * w, y + 0.3f * h }, 2.0f);
    }
}

//==============================================================================
juce::Array<int> TarveloLookAndFeel::getWidthsForTextButtons (juce::AlertWindow& window,
                                                             const juce::Array<juce::TextButton*>& buttons)
{
    auto widths = LookAndFeel_V4::getWidthsForTextButtons (window, buttons);
    for (auto& w : widths)
        w = juce::jmax (w, 90);
    return widths;
}

juce::Font TarveloLookAndFeel::getAlertWindowTitleFont()   { return uiFontOfHeight (24.0f, true); }
juce::Font TarveloLookAndFeel::getAlertWindowMessageFont() { return uiFontOfHeight (19.333334f); }
juce::Font TarveloLookAndFeel::getAlertWindowFont()        { return uiFontOfHeight (18.666668f); }

//==============================================================================
void TarveloLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& t = currentTheme();
    g.fillAll (t.controlBackground);
    g.setColour (t.controlBorder);
    g.drawRect (0, 0, width, height, 1);
}

void TarveloLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& itemText, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto& t = currentTheme();

    if (isSeparator)
    {
        g.setColour (t.controlBorder);
        g.fillRect (area.getX() + 6, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 12), 1);
        return;
    }

    juce::Colour colour;
    if (isHighlighted && isActive)
    {
        g.setColour (t.selection);
        g.fillRect (area);
        colour = juce::Colours::white;
    }
    else
    {
        colour = textColour != nullptr ? *textColour : t.textPrimary;
        if (! isActive)
            colour = colour.withAlpha (0.5f);
    }

    const auto font = getPopupMenuFont();
    const int y = area.getY();
    const int h = area.getHeight();
    const float cy = (float) y + (float) h * 0.5f;
    int x = area.getX() + 10;
    int width = juce::jmax (0, area.getWidth() - 20);

    juce::Rectangle<int> arrowColumn;
    if (hasSubMenu)
    {
        const int reserve = juce::jmin (width, 18);
        arrowColumn = { x + width - reserve, y, reserve, h };
        width -= reserve;
    }

    auto text = itemText;
    while (text.startsWithChar (' '))
    {
        text = text.substring (1);
        const int step = juce::jmin (width, 5);
        x += step;
        width -= step;
    }

    g.setColour (colour);
    if (icon != nullptr)
    {
        const int iconWidth = juce::jmin (width, h + 8, h);
        icon->drawWithin (g, juce::Rectangle<int> (x + 2, y + 2, iconWidth - 4, h - 4).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const int advance = juce::jmin (width, h + 8);
        x += advance;
        width -= advance;
    }
    // A ticked item shows its check mark whether or not it has an icon (the
    // File menu's layout rows have both).
    if (isTicked)
    {
        const int reserve = juce::jmin (width, 16);
        const float r = (float) (x + width - reserve);
        width -= reserve;
        juce::Path tick;
        tick.startNewSubPath (r + 4.0f, cy + 0.5f);
        tick.lineTo (r + 6.0f, cy + 2.5f);
        tick.lineTo (r + 10.0f, cy - 3.5f);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (hasSubMenu)
    {
        const float ax = (float) arrowColumn.getCentreX();
        strokeChevron (g, { ax - 4.0f, cy - 6.0f }, { ax + 4.0f, cy }, { ax - 4.0f, cy + 6.0f }, 2.0f);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        const int shortcutWidth = juce::jmin (width, 80);
        g.setFont (font.withHeight (font.getHeight() - 1.0f));
        g.drawText (shortcutKeyText, x + width - shortcutWidth, y, shortcutWidth, h,
                    juce::Justification::centredRight, true);
        width -= shortcutWidth;
    }

    g.setFont (font);
    g.drawFittedText (text, x, y, width, h, juce::Justification::centredLeft, 1);
}

void TarveloLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& sectionName)
{
    const int p = juce::jmin (area.getWidth() / 20, 5);
    g.setColour (currentTheme().textPrimary);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (sectionName, area.getX() + p + 1, area.getY() + 1,
                      juce::jmax (0, area.getWidth() - 2 - 2 * p), juce::jmax (0, area.getHeight() - 2),
                      juce::Justification::centredLeft, 1);
}

juce::Font TarveloLookAndFeel::getPopupMenuFont() { return uiFontOfHeight (16.0f); }

void TarveloLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }
    const auto font = getPopupMenuFont();
    idealHeight = juce::roundToInt (font.getHeight()) + 6;
    idealWidth = textWidthRoundedUp (font, text) + 2 * idealHeight + 28;
}

void TarveloLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (currentTheme().barBackground);
}

int TarveloLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& text)
{
    return textWidthRoundedUp (getMenuBarFont (bar, itemIndex, text), text)
           + juce::roundToInt (0.4 * bar.getHeight());
}

juce::Font TarveloLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return uiFontOfHeight (17.333334f);
}

void TarveloLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                          const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                          bool, juce::MenuBarComponent& bar)
{
    const auto& t = currentTheme();
    if (isMenuOpen || isMouseOverItem)
    {
        g.setColour (t.controlBackground);
        g.fillRect (1, 1, width - 2, height - 2);
        g.setColour (t.textPrimary);
    }
    else
    {
        g.setColour (t.textSecondary);
    }
    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

//==============================================================================
void TarveloLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto& t = currentTheme();
    g.fillAll (specifiedOr (box, juce::ComboBox::backgroundColourId, t.controlBackground));

    const float w = (float) width;
    const float h2 = (float) height * 0.5f;
    g.setColour (specifiedOr (box, juce::ComboBox::arrowColourId, t.textSecondary));
    strokeChevron (g, { w - 14.0f, h2 - 2.0f }, { w - 10.0f, h2 + 2.5f }, { w - 6.0f, h2 - 2.0f }, 1.4f);
}

juce::Font TarveloLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const bool form = box.getProperties()[formControlProperty];
    return uiFontOfHeight (form ? 16.0f : 16.666668f);
}

void TarveloLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool form = box.getProperties()[formControlProperty];
    const int x = form ? 8 : 4;
    label.setBounds (x, 0, box.getWidth() - x - 20, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId,
                     specifiedOr (box, juce::ComboBox::textColourId, currentTheme().textPrimary));
}

//==============================================================================
void TarveloLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto& t = currentTheme();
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
        fill = { (float) x, ty, juce::jmax (0.0f, sliderPos - (float) x), 4.0f };
        thumbCentre = { sliderPos, (float) y + (float) height * 0.5f };
    }
    else
    {
        const float tx = (float) x + (float) width * 0.5f - 2.0f;
        track = { tx, (float) y, 4.0f, (float) height };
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

    const float valueAngle = startAngle + pos * (endAngle - startAngle);
    if (pos > 0.0f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, valueAngle, true);
        g.setColour (specifiedOr (slider, juce::Slider::trackColourId, t.selection));
        g.strokePath (value, arcStroke);
    }

    const float r = radius - lineWidth - juce::jmax (0.08f * radius, 1.0f);
    g.setColour (t.knobBody);
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);

    const float pointerWidth = juce::jmax (0.12f * r, 1.5f);
    juce::Path pointer;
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
    layout.textBoxBounds = { 0, (slider.getHeight() - boxHeight) / 2, boxWidth, boxHeight };
    layout.sliderBounds = { boxWidth + 2, layout.textBoxBounds.getY(), 66, boxHeight + 1 };
    return layout;
}

//==============================================================================
void TarveloLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                     bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const auto& t = currentTheme();
    const bool active = window.isActiveWindow();
    g.fillAll (active ? t.titleBarBackground : t.titleBarBackground.interpolatedWith (t.dialogBackground, 0.18f));

    int x = titleSpaceX + 8;
    int available = juce::jmax (0, titleSpaceW - 16);

    if (icon != nullptr && icon->isValid())
    {
        const int iconHeight = juce::jmin (18, h - 8);
        int iconWidth = iconHeight;
        if (icon->getHeight() > 0)
            iconWidth = iconHeight * icon->getWidth() / icon->getHeight();
        const int slot = juce::jmin (available, iconWidth + 6);
        g.setOpacity (active ? 1.0f : 0.72f);
        g.drawImageWithin (*icon, x + (slot - iconWidth) / 2, (h - iconHeight) / 2, juce::jmin (iconWidth, slot),
                           iconHeight, juce::RectanglePlacement::centred);
        x += slot;
        available -= slot;
    }

    g.setColour (t.titleBarText.withAlpha (active ? 1.0f : 0.76f));
    g.setFont (uiFontOfHeight (juce::jmax (0.46f * (float) h, 12.0f) * 1.3333334f));
    g.drawText (window.getName(), x, 0, available, h,
                drawTitleTextOnLeft ? juce::Justification::centredLeft : juce::Justification::centred, true);
}

//==============================================================================
juce::Rectangle<int> TarveloLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, (float) juce::jlimit (120, 420, parentArea.getWidth() - 40));
    const int w = juce::jmin (juce::roundToInt (layout.getWidth() + 20.0f), parentArea.getWidth());
    const int h = juce::jmin (juce::roundToInt (layout.getHeight() + 12.0f), parentArea.getHeight());
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 18, w, h).constrainedWithin (parentArea);
}

void TarveloLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& t = currentTheme();
    g.fillAll (t.barBackground);
    g.setColour (t.controlBorder);
    g.drawRect (0, 0, width, height, 1);
    layoutTooltipText (text, (float) juce::jmax (1, width - 16))
        .draw (g, juce::Rectangle<float> (8.0f, 6.0f, (float) (width - 16), (float) (height - 12)));
}

//==============================================================================
void TitleMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                      int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }
    const auto font = getPopupMenuFont();
    idealHeight = juce::roundToInt (font.getHeight()) + 6;
    idealWidth = juce::jmax (textWidthRoundedUp (font, text) + 20, minimumItemWidth);
}

juce::TextLayout layoutTooltipText (const juce::String& text, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, uiFontOfHeight (15.333334f), currentTheme().textPrimary);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

void markAsFormControl (juce::TextButton& button)
{
    button.getProperties().set (formControlProperty, true);
}

void markComboBoxAsFormControl (juce::ComboBox& box)
{
    box.getProperties().set (formControlProperty, true);
    box.setJustificationType (juce::Justification::centredLeft);
}

} // namespace tarvelo
