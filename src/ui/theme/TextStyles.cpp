/*
 * Provides the interface's fonts and puts fonts and theme colours on labels, text editors and
 * other controls. Fonts are built through one function, so they share a single family that is
 * looked up once. Colours set on a component are copies of the theme in force at that moment, so
 * applyThemeColoursToTree has to run after the theme changes. It sets them again by component
 * type, and for labels by the role number stored on them when they were styled.
 */
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

juce::String resolveUiFontFamily()
{
    const auto installed = juce::Font::findAllTypefaceNames();
    // The list is in order of preference: the first name found among the installed ones wins, even
    // if both are there.
    for (auto* preferred : { "Segoe UI", "Open Sans" })
        if (installed.contains (preferred))
            return preferred;
    // Neither is installed: a named family that is missing would paint no
    // text at all on Linux, the framework's default at least paints.
    return juce::Font::getDefaultSansSerifFontName();
}

void styleLabel (juce::Label& label, float height, bool bold, int role, juce::Justification justification)
{
    // Font and justification are set once, while setTextRole also leaves the role on the label so
    // that its colour can be worked out again later.
    label.setFont (uiFontOfHeight (height, bold));
    setTextRole (label, role);
    label.setJustificationType (justification);
}

} // namespace

const juce::String& uiFontFamily()
{
    // The installed fonts are scanned only for this initialisation, so a family installed while
    // the program runs is not picked up. The reference returned stays valid until the program
    // ends.
    static const juce::String family = resolveUiFontFamily();
    return family;
}

juce::Font uiFontOfHeight (float height, bool bold)
{
    return juce::Font (uiFontFamily(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font uiFontOfPoints (float sizePoints, bool bold)
{
    return uiFontOfHeight (sizePoints * 1.3333334f, bold);
}

juce::Colour textRoleColour (int role)
{
    const auto& t = currentTheme();
    switch (role)
    {
        case 4:  return t.textSecondary;
        case 5:  return t.textMuted;
        case 6:  return t.deckTextSoft;
        case 7:  return t.deckTextPrimary;
        case 8:  return t.deckTextSecondary;
        case 9:  return t.deckTextMuted;
        // Roles 1, 2 and 3, used by the title, heading and field labels, have no case of their own
        // and end here, as does any unknown number.
        default: return t.textPrimary;
    }
}

void setTextRole (juce::Component& component, int role)
{
    component.getProperties().set (textRoleProperty, role);
    // The colour goes under the label's text id whatever the component is, and the tree walk reads
    // the role back only from labels.
    component.setColour (juce::Label::textColourId, textRoleColour (role));
}

void styleTitleLabel (juce::Label& l)        { styleLabel (l, 20.0f, true, 1, juce::Justification::bottomLeft); }
void styleHeadingLabel (juce::Label& l)      { styleLabel (l, 16.0f, true, 2, juce::Justification::bottomLeft); }
void stylePlainHeadingLabel (juce::Label& l) { styleLabel (l, 16.0f, false, 2, juce::Justification::bottomLeft); }
void styleFieldLabel (juce::Label& l)        { styleLabel (l, 16.0f, false, 3, juce::Justification::centredLeft); }
void styleSecondaryLabel (juce::Label& l)    { styleLabel (l, 16.0f, false, 4, juce::Justification::centredLeft); }

void styleHintLabel (juce::Label& l)
{
    // A hint is meant to be read: textSecondary keeps 4.5:1 on the dialogs
    // of every theme, where textMuted falls to about 2.3:1.
    styleLabel (l, 16.0f, false, 4, juce::Justification::topLeft);
    // A scale of 1 forbids squeezing the glyphs together. drawLabel passes it on when it fits the
    // text, so a long hint wraps over the lines available instead of being condensed.
    l.setMinimumHorizontalScale (1.0f);
}

void styleValueLabel (juce::Label& label, const juce::String& text)
{
    label.setFont (uiFontOfHeight (16.0f));
    label.setColour (juce::Label::textColourId, currentTheme().textSecondary);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setText (text, juce::dontSendNotification);
    // With no border the text starts right at the label's edge, since drawLabel takes the border
    // off the area first.
    label.setBorderSize (juce::BorderSize<int> (0));
}

void styleTextEditorFont (juce::TextEditor& editor)
{
    editor.setFont (uiFontOfHeight (18.0f));
    // setFont applies to text inserted from now on; what the editor already holds changes only
    // through this second call.
    editor.applyFontToAllText (editor.getFont());
}

void styleTextEditor (juce::TextEditor& editor)
{
    const auto& t = currentTheme();
    editor.setColour (juce::TextEditor::backgroundColourId, t.inputBackground);
    editor.setColour (juce::TextEditor::textColourId, t.textPrimary);
    editor.setColour (juce::TextEditor::outlineColourId, t.controlBorder);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, t.accent);
    editor.setColour (juce::TextEditor::highlightColourId, t.accent.withAlpha (0.3f));
    editor.setColour (juce::CaretComponent::caretColourId, t.accent);
    editor.setFont (uiFontOfHeight (17.333334f));
    // Text already in the editor keeps the colour it was inserted with, so it has to be recoloured
    // here. The flag makes this the colour of new text as well.
    editor.applyColourToAllText (t.textPrimary, true);
}

void applyThemeColoursToTree (juce::Component& component)
{
    const auto& t = currentTheme();

    // The type checks are independent of each other, and a component that fits none of them is
    // left as it is, though its children are still visited.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        styleTextEditor (*editor);

    if (auto* combo = dynamic_cast<juce::ComboBox*> (&component))
    {
        combo->setColour (juce::ComboBox::backgroundColourId, t.controlBackground);
        combo->setColour (juce::ComboBox::textColourId, t.textPrimary);
        // drawComboBox paints no outline, and the transparent colour keeps one from showing
        // wherever else this id is read.
        combo->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        combo->setColour (juce::ComboBox::arrowColourId, t.textSecondary);
    }

    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
    {
        // A colour set here counts as specified on the slider, so it has to be renewed at each
        // theme change or the old theme's colour would stay.
        slider->setColour (juce::Slider::backgroundColourId, t.inputBackground);
        slider->setColour (juce::Slider::trackColourId, t.accent);
        slider->setColour (juce::Slider::thumbColourId, t.textPrimary);
        slider->setColour (juce::Slider::textBoxTextColourId, t.textPrimary);
        slider->setColour (juce::Slider::textBoxBackgroundColourId, t.inputBackground);
        slider->setColour (juce::Slider::textBoxOutlineColourId, t.controlBorder);
        slider->setColour (juce::Slider::textBoxHighlightColourId, t.accent.withAlpha (0.3f));
    }

    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&component))
    {
        toggle->setColour (juce::ToggleButton::textColourId, t.textPrimary);
        toggle->setColour (juce::ToggleButton::tickColourId, t.accent);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, t.controlBorder);
    }

    if (auto* list = dynamic_cast<juce::ListBox*> (&component))
    {
        list->setColour (juce::ListBox::backgroundColourId, t.inputBackground);
        list->setColour (juce::ListBox::textColourId, t.textPrimary);
        list->setColour (juce::ListBox::outlineColourId, t.controlBorder);
    }

    if (auto* label = dynamic_cast<juce::Label*> (&component))
        if (const auto* role = label->getProperties().getVarPointer (textRoleProperty))
            label->setColour (juce::Label::textColourId, textRoleColour ((int) *role));

    // The walk goes depth first, each parent before its children, so it also reaches the labels
    // and editors that sit inside other controls.
    for (auto* child : component.getChildren())
        applyThemeColoursToTree (*child);
}

} // namespace tarvelo
