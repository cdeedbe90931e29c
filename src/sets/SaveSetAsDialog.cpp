/*
 * Keeps three things in step while the operator types or browses: the typed name, the target file
 * and whether that file was confirmed. Typing derives a new target in the current folder until
 * "Browse..." returns a file name that differs from the derived one; from then on the file name
 * stays fixed and typing changes the display name alone. Every way out, the destructor included,
 * goes through finish(), which lets the first result through and ignores later ones.
 */
#include "sets/SaveSetAsDialog.h"

#include "sets/SetFileNames.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{
constexpr int margin = 16;
constexpr float editorFontHeight = 18.0f;
constexpr float hintFontHeight = 16.0f;
} // namespace

// The last fallback is used without sanitising, so the base is never empty and the result never
// shrinks to the bare extension.
juce::String SaveSetAsDialog::derivedFileName (const juce::String& typedName)
{
    auto base = sanitizeFileName (typedName);
    if (base.isEmpty())
        base = sanitizeFileName ("Untitled Set");
    if (base.isEmpty())
        base = "Untitled Set";
    return base + ".tarvelo";
}

// If the initial folder isn't an existing directory, the user's documents folder takes its place,
// so the first target has a usable parent.
SaveSetAsDialog::SaveSetAsDialog (const juce::String& initialName, const juce::File& initialFolder,
                                  platform::FileChoosers* fileChoosers, std::function<void (const Result&)> callback)
    : folder (initialFolder.isDirectory() ? initialFolder
                                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)),
      choosers (fileChoosers),
      onSave (std::move (callback))
{
    const auto& theme = currentTheme();

    nameEditor.setMultiLine (false);
    nameEditor.setReturnKeyStartsNewLine (false);
    nameEditor.setText (initialName, false);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, theme.colour (5));
    nameEditor.setColour (juce::TextEditor::outlineColourId, theme.colour (2));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, theme.colour (14).withAlpha (0.55f));
    nameEditor.setColour (juce::TextEditor::textColourId, theme.colour (11));
    nameEditor.setColour (juce::CaretComponent::caretColourId, theme.colour (14));
    nameEditor.setFont (uiFont (editorFontHeight));
    nameEditor.onTextChange = [this]
    {
        updateTargetFile();
        updateSaveButton();
    };
    nameEditor.onReturnKey = [this] { save(); };
    nameEditor.onEscapeKey = [this] { finish ({}); };
    addAndMakeVisible (nameEditor);

    locationEditor.setReadOnly (true);
    locationEditor.setCaretVisible (false);
    locationEditor.setMultiLine (false);
    locationEditor.setColour (juce::TextEditor::backgroundColourId, theme.colour (0));
    locationEditor.setColour (juce::TextEditor::outlineColourId, theme.colour (2));
    locationEditor.setColour (juce::TextEditor::textColourId, theme.colour (12));
    locationEditor.setFont (uiFont (editorFontHeight));
    addAndMakeVisible (locationEditor);

    for (auto* label : { &nameCaption, &locationCaption, &nameHint, &locationHint })
        addAndMakeVisible (label);

    browseButton.onClick = [this] { launchFolderChooser(); };
    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this] { finish ({}); };
    for (auto* button : { &browseButton, &saveButton, &cancelButton })
        addAndMakeVisible (button);

    // The initial text was set without a change notification, so the first target and the button
    // state are worked out here.
    updateTargetFile();
    updateSaveButton();
    setSize (520, 280);

    // The editor can't take the focus yet, as the dialog isn't on screen during construction. The
    // weak reference covers a dialog deleted before the message is delivered.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SaveSetAsDialog> (this)]
    {
        if (auto* self = safe.get(); self != nullptr && self->nameEditor.isShowing())
            self->nameEditor.grabKeyboardFocus();
    });
}

SaveSetAsDialog::~SaveSetAsDialog()
{
    // Covers a window closed by any other route: the callback still gets its empty result. After a
    // Save or Cancel this does nothing.
    finish ({});
}

void SaveSetAsDialog::updateTargetFile()
{
    // With "Gig.tarvelo" picked for the name "Show", typing "Show 2" still saves to Gig.tarvelo,
    // under the name "Show 2". The confirmation stays valid too, since the file is the same.
    if (keepChosenFileName)
        return;
    targetFile = folder.getChildFile (derivedFileName (nameEditor.getText()));
    // A derived target is one the platform dialog never asked about, so an earlier confirmation
    // must not carry over to it.
    chosenInPlatformDialog = false;
    locationEditor.setText (targetFile.getFullPathName(), false);
}

void SaveSetAsDialog::updateSaveButton()
{
    saveButton.setEnabled (nameEditor.getText().trim().isNotEmpty());
}

void SaveSetAsDialog::save()
{
    // Return calls this directly, whatever the state of the Save button, so the empty-name test is
    // repeated here.
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
    {
        if (nameEditor.isShowing())
            nameEditor.grabKeyboardFocus();
        return;
    }
    if (targetFile == juce::File())
        targetFile = folder.getChildFile (derivedFileName (name));
    finish ({ targetFile, name, chosenInPlatformDialog });
}

void SaveSetAsDialog::finish (const Result& result)
{
    if (finished)
        return;
    // Set before the window is told to close and before the callback runs, so that a nested call
    // or the destructor can't report a second result.
    finished = true;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    // The callback is moved out of the member first and is the last thing to run, so it may delete
    // the dialog. Don't use members after it.
    if (auto callback = std::exchange (onSave, {}))
        callback (result);
}

void SaveSetAsDialog::launchFolderChooser()
{
    if (choosers == nullptr)
        return;
    platform::FileChoosers::Request request;
    request.title = "Save Tarvelo set as";
    request.initialLocation = targetFile;
    request.patterns = "*.tarvelo";
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    choosers->choose (request, [safe = juce::WeakReference<SaveSetAsDialog> (this)] (const juce::File& chosen)
    {
        auto* self = safe.get();
        // The answer can arrive after the dialog was deleted or finished. An empty file leaves the
        // target, folder and confirmation as they were.
        if (self == nullptr || self->finished || chosen == juce::File())
            return;
        auto file = chosen;
        // The extension is appended, not swapped: "Gig.v2" becomes "Gig.v2.tarvelo".
        if (! file.hasFileExtension ("tarvelo"))
            file = file.getSiblingFile (file.getFileName() + ".tarvelo");
        self->targetFile = file;
        self->folder = file.getParentDirectory();
        // If the picked name equals the derived one, just the folder has changed, and later typing
        // goes on deriving names inside it.
        self->keepChosenFileName = file.getFileName() != derivedFileName (self->nameEditor.getText());
        // The platform dialog asked about the name it returned; a name the
        // extension was added to is another file nobody was asked about.
        self->chosenInPlatformDialog = file == chosen;
        self->locationEditor.setText (file.getFullPathName(), false);
        self->updateSaveButton();
    });
}

// Measures the wrapped text at the given width and adds 35 % of the font height as slack, so the
// last line isn't cut off.
int SaveSetAsDialog::hintHeight (const juce::Label& hint, int width) const
{
    juce::AttributedString text;
    text.append (hint.getText(), uiFont (hintFontHeight));
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (1, width));
    return juce::roundToInt (layout.getHeight() + 0.35f * uiFont (hintFontHeight).getHeight());
}

void SaveSetAsDialog::resized()
{
    for (auto* caption : { &nameCaption, &locationCaption })
        stylePlainHeadingLabel (*caption);
    for (auto* hint : { &nameHint, &locationHint })
    {
        styleHintLabel (*hint);
        // Full scale stops the label from squeezing its text, which would no longer match the
        // wrapping measured by hintHeight().
        hint->setMinimumHorizontalScale (1.0f);
    }

    const int width = getWidth() - 2 * margin;
    const int h1 = hintHeight (nameHint, width);
    const int h2 = hintHeight (locationHint, width);
    // 224 is the sum of the fixed parts: 32 for the margins, 36 for the captions, 8 below them, 60
    // for the two editor rows, 42 for three gaps of 14, and the remaining 46 for the footer.
    // Change it together with the layout below. setSize() calls resized() again at the same width,
    // so the hints measure the same and the second pass goes on to the layout.
    if (const int wanted = h1 + h2 + 224; getHeight() != wanted)
    {
        setSize (getWidth(), wanted); // the next pass places the parts
        return;
    }

    auto area = getLocalBounds().reduced (margin);
    layoutFooterButtons (area, { &saveButton, &cancelButton }, 14);

    nameCaption.setBounds (area.removeFromTop (18));
    area.removeFromTop (4);
    nameEditor.setBounds (area.removeFromTop (30));
    area.removeFromTop (14);
    nameHint.setBounds (area.removeFromTop (h1));
    area.removeFromTop (14);
    locationCaption.setBounds (area.removeFromTop (18));
    area.removeFromTop (4);
    auto row = area.removeFromTop (30);
    browseButton.setBounds (row.removeFromRight (96));
    row.removeFromRight (8);
    locationEditor.setBounds (row);
    area.removeFromTop (14);
    locationHint.setBounds (area.removeFromTop (h2));
}

} // namespace tarvelo
