#include "ui/widgets/FocusedCaret.h"

namespace tarvelo
{

FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

bool FocusedCaret::shows() const
{
    return owner == nullptr || (owner->hasKeyboardFocus (false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // Not the base's: it restarts a blink timer of its own on every call.
    setBounds (characterArea.withWidth (2));
    const bool show = shows();
    setVisible (show);
    if (show)
        blink.startTimer (blinkIntervalMs); // from the start of a blink, as a typed key wants
    else
        blink.stopTimer();
}

void FocusedCaret::blinked()
{
    // The field may lose the focus without placing its caret (a modal window
    // over it): the blink ends here then.
    if (! shows())
    {
        setVisible (false);
        blink.stopTimer();
        return;
    }
    setVisible (! isVisible());
}

} // namespace tarvelo
