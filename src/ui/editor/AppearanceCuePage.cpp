#include "ui/editor/AppearanceCuePage.h"

#include "ui/theme/TextStyles.h"

namespace tarvelo
{

AppearanceCuePage::AppearanceCuePage (Cart& c, std::function<void()> changed)
    : cart (c), onChanged (std::move (changed))
{
    titleLabel.setText ("Appearance", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    nameLabel.setText ("Name", juce::dontSendNotification);
    styleFieldLabel (nameLabel);
    nameHint.setText ("Shown on the Cue Pad.", juce::dontSendNotification);
    styleHintLabel (nameHint);
    styleTextEditor (nameEditor);
    nameEditor.setName ("cueName");
    nameEditor.setText (cart.name, false);
    nameEditor.onTextChange = [this]
    {
        cart.name = nameEditor.getText();
        if (onChanged)
            onChanged();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &nameLabel, &nameHint, &nameEditor })
        addAndMakeVisible (c);
}

void AppearanceCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (area.removeFromTop ((int) titleLabel.getFont().getHeight() + 4));
    area.removeFromTop (12);
    nameLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (4);
    nameEditor.setBounds (area.removeFromTop (32));
    area.removeFromTop (4);
    nameHint.setBounds (area.removeFromTop (18));
}

} // namespace tarvelo
