#pragma once

#include "platform/FileChoosers.h"
#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The content of the "Save Set As" window: the operator types the Set's name,
// the dialog derives a file-safe file name from it and shows the target file
// in the chosen folder; "Browse..." picks another folder or file through the
// program's file dialogs; "Save" hands the target and the name back. Writes
// nothing itself. Lives inside its dialog window; message thread only.
class SaveSetAsDialog final : public juce::Component
{
public:
    // What the operator chose. An empty file means cancelled.
    struct Result
    {
        juce::File file;
        juce::String name;
        // The operator confirmed this very file in the platform's save
        // dialog, which asks before overwriting. False when the dialog's
        // answer was another name (".tarvelo" added to it): nobody was asked
        // about `file`.
        bool overwriteConfirmed = false;
    };

    // `onSave` runs exactly once per dialog: Save or Return with the target
    // and the trimmed name; Cancel, Escape and any other close with an empty
    // result. `choosers` (may be null: "Browse..." then does nothing) must
    // outlive the dialog.
    SaveSetAsDialog (const juce::String& initialName, const juce::File& initialFolder,
                     platform::FileChoosers* choosers, std::function<void (const Result&)> onSave);
    ~SaveSetAsDialog() override;

    void resized() override;

    void updateTargetFile();
    void updateSaveButton();
    void save();
    void finish (const Result& result);
    void launchFolderChooser();

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    const juce::TextEditor& getLocationEditor() const noexcept { return locationEditor; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Button& getBrowseButton() noexcept { return browseButton; }
    const juce::File& getTargetFile() const noexcept { return targetFile; }

    // The file name "<file-safe name>.tarvelo" for a typed name: the
    // sanitised name, else the sanitised "Untitled Set", else "Untitled Set".
    static juce::String derivedFileName (const juce::String& typedName);

private:
    int hintHeight (const juce::Label& hint, int width) const;

    juce::TextEditor nameEditor;
    juce::TextEditor locationEditor;
    juce::Label nameCaption { {}, "Set name" };
    juce::Label locationCaption { {}, "Save location" };
    juce::Label nameHint { {}, "Display name shown in the title bar and recents - filename auto-derives." };
    juce::Label locationHint { {}, "Auto-suggested from the Set name. Illegal characters become _." };
    FooterButton browseButton { FooterButton::secondary, "Browse..." };
    FooterButton saveButton { FooterButton::primary, "Save" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };

    juce::File folder;
    juce::File targetFile;
    bool keepChosenFileName = false;
    bool chosenInPlatformDialog = false;
    bool finished = false;
    platform::FileChoosers* choosers = nullptr;
    std::function<void (const Result&)> onSave;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SaveSetAsDialog)
};

} // namespace tarvelo
