#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

// The one question dialog of the program: an icon, a message and footer
// buttons styled by what their texts say. Lives inside its dialog window and
// is deleted with it. The result callback gets the pressed button's index
// after the window has closed; when the window is closed any other way (Esc,
// the close button) it gets -1, posted to the message thread. Exactly one
// callback per dialog; callers treat an index that is not theirs as no choice.
class CustomConfirmDialog final : public juce::Component
{
public:
    enum Icon : int { none = 0, warning = 1, information = 2 };

    struct Button
    {
        juce::String text;
        std::optional<int> kind;   // a FooterButton kind; replaces the one derived from the text (see getDefaultButton)
    };

    CustomConfirmDialog (int icon, const juce::String& title, const juce::String& message,
                         std::vector<Button> buttons, std::function<void (int)> onResult);
    ~CustomConfirmDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    juce::TextLayout layoutMessageText (float width) const;

    // The message as laid out: the text up to its first blank line (with
    // that blank line), in full text colour, and the rest, dimmer. In the
    // rest, blank lines between paragraphs of prose become one space; a
    // paragraph set out in lines (a line break inside, or indented, such as
    // a name on its own line) keeps the blank lines around it.
    struct MessageParts
    {
        juce::String lead, rest;
    };
    static MessageParts splitMessage (const juce::String& message);
    // The text with a line break put into every word wider than `width`
    // (after its last "/" that fits, else after the last character that
    // fits): a long file path is shown whole, not cut off at the edge.
    static juce::String breakOverlongWords (const juce::String& text, const juce::Font& font, float width);

    // True for "cancel", "close", "no", "dismiss", "later", "not now"
    // (trimmed, any letter case).
    static bool isCancelText (const juce::String& text);

    const std::vector<std::unique_ptr<FooterButton>>& getButtons() const noexcept { return buttons; }
    // The button Return presses once the dialog shows (it has the keyboard
    // focus then, and it comes first in the focus order, so a click on the
    // text hands it the focus): the last cancel button, else the only
    // button; null when several buttons none of which cancels. The cancel
    // buttons are those given the FooterButton::cancel kind, else (none
    // given that kind) those whose texts cancel (isCancelText).
    FooterButton* getDefaultButton() const noexcept;
    juce::Rectangle<int> getIconArea() const noexcept { return iconArea; }
    juce::Rectangle<int> getMessageArea() const noexcept { return messageArea; }
    const juce::String& getMessage() const noexcept { return message; }

private:
    void buttonPressed (int index);

    int icon = none;
    juce::String title, message;
    std::vector<std::unique_ptr<FooterButton>> buttons;
    std::function<void (int)> onResult;
    bool resultGiven = false;
    int defaultIndex = -1;

    int messageWidth = 40;
    juce::Rectangle<int> iconArea, messageArea;
    int textHeight = 24;
};

// Flags of showConfirmDialog and launchThemedDialog.
inline constexpr int dialogWithoutTransitions = 1;

// Puts `content` into a themed, non-resizable dialog window with the native
// title bar, centred on `centreOn` (the screen when null), that Esc closes;
// the window owns the content and deletes itself when closed. Returns the
// window, valid until it closes.
juce::DialogWindow* launchThemedDialog (juce::Component* centreOn, const juce::String& title,
                                        std::unique_ptr<juce::Component> content, int flags = 0);

// Asks a question without blocking: returns at once; the pressed button's
// index (or -1 for a dismissal) arrives through onResult.
juce::DialogWindow* showConfirmDialog (juce::Component* centreOn, int icon, const juce::String& title,
                                       const juce::String& message, std::vector<CustomConfirmDialog::Button> buttons,
                                       std::function<void (int)> onResult, int flags = 0);

// Shows a notice that asks nothing (its one button `buttonText`, nothing
// waits on it: the end of work that ran in the background, say) without
// blocking the program: every other window keeps its mouse and keyboard.
// The notice stays above the other windows until its button, Esc or its
// close button closes it. It takes the keyboard as it shows, so that Return
// and Esc close it; every other key it hears goes on to the component that
// had the keyboard when it showed (else the program's main window's
// content), and up through that component's parents, as if the focus had
// stayed there: a pad key typed while a notice shows fires its pad. Returns
// the window, valid until it closes; it deletes itself then.
juce::DialogWindow* showNotice (juce::Component* centreOn, int icon, const juce::String& title,
                                const juce::String& message, const juce::String& buttonText, int flags = 0);

// Where a notice shown now sends the keys it does not use: the component
// with the keyboard focus (past any notice that has it, to where that one
// sends its keys), else the content of the active top-level window or of the
// first showing top-level window that is no dialog.
juce::Component* noticeKeyTarget();

} // namespace tarvelo
