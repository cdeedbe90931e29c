#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The program's one-field name prompt (library folders, hot cue labels,
// playlist names): a text field with its label and hint, a confirm button
// that is enabled only while the trimmed name is valid, and Cancel.
// onFinished is called exactly once: with the trimmed name on confirm, with
// "" on Cancel, Escape or when the dialog goes away unfinished. Lives inside
// its dialog window and is deleted with it. Message thread only.
class LibraryFolderNameDialog final : public juce::Component
{
public:
    using Validator = std::function<bool (const juce::String& trimmedName)>;

    LibraryFolderNameDialog (const juce::String& confirmLabel, const juce::String& initialText, Validator validator,
                             std::function<void (juce::String)> onFinished, const juce::String& fieldLabel = {},
                             const juce::String& hint = {});
    ~LibraryFolderNameDialog() override;

    // Not empty once trimmed, and accepted by the validator when one is set.
    bool isNameValid() const;
    // Return and the confirm button: finishes with the trimmed name when it
    // is valid, else only gives the field the focus again.
    void commit();
    // Escape and Cancel.
    void cancel() { finish ({}); }

    juce::TextEditor& getField() noexcept { return field; }
    juce::Button& getConfirmButton() noexcept { return confirmButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    const juce::Label& getFieldLabel() const noexcept { return fieldLabel; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;

    Validator validator;
    std::function<void (juce::String)> onFinished;

private:
    void finish (const juce::String& result);
    void updateConfirmEnablement();

    juce::TextEditor field;
    juce::Label fieldLabel, hintLabel;
    FooterButton confirmButton, cancelButton { FooterButton::cancel, "Cancel" };
    bool finished = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryFolderNameDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryFolderNameDialog)
};

// Opens the name prompt as a themed dialog window titled `title`, centred on
// `centreAround`, and returns at once; the result arrives through onFinished
// ("" when cancelled). An empty field label reads "Folder name", an empty
// hint "Shown in the Library sidebar. Must be unique.". Returns the window,
// valid until it closes.
juce::DialogWindow* showTextPromptDialog (juce::Component* centreAround, const juce::String& title,
                                          const juce::String& confirmLabel, const juce::String& initialText,
                                          LibraryFolderNameDialog::Validator validator,
                                          std::function<void (juce::String)> onFinished,
                                          const juce::String& fieldLabel = {}, const juce::String& hint = {});

} // namespace tarvelo
