#include "ui/widgets/LibraryFolderNameDialog.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/LayoutHelpers.h"

#include <cmath>

namespace tarvelo
{

LibraryFolderNameDialog::LibraryFolderNameDialog (const juce::String& confirmLabel, const juce::String& initialText,
                                                  Validator v, std::function<void (juce::String)> finished,
                                                  const juce::String& labelText, const juce::String& hintText)
    : validator (std::move (v)), onFinished (std::move (finished)), confirmButton (FooterButton::primary, confirmLabel)
{
    const auto& theme = currentTheme();
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setText (initialText, juce::dontSendNotification);
    field.setSelectAllWhenFocused (true);
    field.setColour (juce::TextEditor::backgroundColourId, theme.colour (5));
    field.setColour (juce::TextEditor::outlineColourId, theme.colour (2));
    field.setColour (juce::TextEditor::focusedOutlineColourId, theme.colour (14).withAlpha (0.55f));
    field.setColour (juce::TextEditor::textColourId, theme.colour (11));
    field.setColour (juce::CaretComponent::caretColourId, theme.colour (14));
    styleTextEditorFont (field);
    field.onTextChange = [this] { updateConfirmEnablement(); };
    field.onReturnKey = [this] { commit(); };
    field.onEscapeKey = [this] { cancel(); };

    fieldLabel.setText (labelText.isNotEmpty() ? labelText : juce::String ("Folder name"), juce::dontSendNotification);
    styleHeadingLabel (fieldLabel);
    hintLabel.setText (hintText.isNotEmpty() ? hintText : juce::String ("Shown in the Library sidebar. Must be unique."),
                       juce::dontSendNotification);
    styleHintLabel (hintLabel);

    confirmButton.onClick = [this] { commit(); };
    cancelButton.onClick = [this] { cancel(); };
    for (auto* c : std::initializer_list<juce::Component*> { &fieldLabel, &field, &hintLabel, &confirmButton, &cancelButton })
        addAndMakeVisible (c);
    updateConfirmEnablement();
    setSize (460, 170);

    juce::MessageManager::callAsync ([safe = juce::WeakReference<LibraryFolderNameDialog> (this)]
    {
        if (auto* dialog = safe.get(); dialog != nullptr && dialog->field.isShowing())
            dialog->field.grabKeyboardFocus();
    });
}

LibraryFolderNameDialog::~LibraryFolderNameDialog()
{
    // Closed without an answer (the window's close button, its owner going).
    if (! finished)
    {
        finished = true;
        if (auto done = std::move (onFinished))
            done ({});
    }
}

bool LibraryFolderNameDialog::isNameValid() const
{
    const auto name = field.getText().trim();
    return name.isNotEmpty() && (! validator || validator (name));
}

void LibraryFolderNameDialog::updateConfirmEnablement()
{
    confirmButton.setEnabled (isNameValid());
}

void LibraryFolderNameDialog::commit()
{
    if (! isNameValid())
    {
        if (field.isShowing())
            field.grabKeyboardFocus();
        return;
    }
    finish (field.getText().trim());
}

void LibraryFolderNameDialog::finish (const juce::String& result)
{
    if (finished)
        return;
    finished = true;
    auto done = std::move (onFinished);
    onFinished = nullptr;
    // The window goes first, so the callback may open the next dialog.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
    {
        window->exitModalState (0);
        window->setVisible (false);
    }
    if (done)
        done (result);
}

void LibraryFolderNameDialog::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (3));
}

void LibraryFolderNameDialog::resized()
{
    const auto hintFont = uiFontOfHeight (12.0f);
    juce::AttributedString text;
    text.append (hintLabel.getText(), hintFont);
    juce::TextLayout layout;
    layout.createLayout (text, (float) std::max (1, getWidth() - 32));
    const int hintHeight = (int) std::lround (layout.getHeight() + hintFont.getHeight() * 0.35f);
    if (getHeight() != 144 + hintHeight)
    {
        setSize (getWidth(), 144 + hintHeight);
        return;
    }
    auto area = getLocalBounds().reduced (16);
    layoutFooterButtons (area, { &cancelButton, &confirmButton }, 14);
    layoutLabelledField (area, fieldLabel, field, 30);
    hintLabel.setBounds (area.removeFromTop (std::min (hintHeight, area.getHeight())));
}

juce::DialogWindow* showTextPromptDialog (juce::Component* centreAround, const juce::String& title,
                                          const juce::String& confirmLabel, const juce::String& initialText,
                                          LibraryFolderNameDialog::Validator validator,
                                          std::function<void (juce::String)> onFinished,
                                          const juce::String& fieldLabel, const juce::String& hint)
{
    auto* window = launchThemedDialog (centreAround, title,
                                       std::make_unique<LibraryFolderNameDialog> (confirmLabel, initialText,
                                                                                  std::move (validator),
                                                                                  std::move (onFinished), fieldLabel, hint));
    // The window itself must not take the keyboard: when the window system
    // hands it the focus (after the field already has it), JUCE gives the
    // focus to the window if it wants it, and typing then reaches no field.
    // Not wanting it, the window keeps the field focused.
    if (window != nullptr)
        window->setWantsKeyboardFocus (false);
    return window;
}

} // namespace tarvelo
