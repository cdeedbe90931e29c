/*
 * Lays out a square keycap with two stacked buttons to its right and passes their clicks on to
 * onLearn and onClear.
 */
#include "ui/widgets/TriggerTile.h"

#include "ui/theme/TarveloLookAndFeel.h"

namespace tarvelo
{

TriggerTile::TriggerTile (int size) : squareSize (size)
{
    for (auto* button : { &learnButton, &clearButton })
    {
        markAsFormControl (*button);
        // A click on Learn must not take the focus from the page, whose focusLost would end a key
        // learn.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    learnButton.onClick = [this] { if (onLearn) onLearn(); };
    clearButton.onClick = [this] { if (onClear) onClear(); };
    addAndMakeVisible (keycap);
}

void TriggerTile::resized()
{
    auto area = getLocalBounds();
    keycap.setBounds (area.removeFromLeft (std::min (area.getWidth(), squareSize)));
    area.removeFromLeft (std::min (area.getWidth(), 8));
    auto column = area.removeFromLeft (std::min (area.getWidth(), squareSize));
    // For a size of 72 each button is 32 high, and 32 + 8 + 32 fills the square's height.
    const int buttonHeight = (squareSize - 8) / 2;
    learnButton.setBounds (column.removeFromTop (buttonHeight));
    column.removeFromTop (8);
    clearButton.setBounds (column.removeFromTop (buttonHeight));
}

} // namespace tarvelo
