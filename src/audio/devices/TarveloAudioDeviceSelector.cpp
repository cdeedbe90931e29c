/*
 * Finds JUCE's output device box after each layout and wraps its change handler, so that a pick is
 * reported once JUCE has handled it.
 */
#include "audio/devices/TarveloAudioDeviceSelector.h"

namespace tarvelo
{

TarveloAudioDeviceSelector::TarveloAudioDeviceSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 0, 1, 16, false, false, true, false)
{
}

void TarveloAudioDeviceSelector::resized()
{
    juce::AudioDeviceSelectorComponent::resized();
    installOperatorPickHook();
}

juce::ComboBox* TarveloAudioDeviceSelector::findDeviceComboBox (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            const auto text = label->getText();
            if (text == "Output:" || text == "Device:")
                if (auto* box = dynamic_cast<juce::ComboBox*> (label->getAttachedComponent()))
                    return box;
        }
        if (auto* found = findDeviceComboBox (*child))
            return found;
    }
    return nullptr;
}

void TarveloAudioDeviceSelector::installOperatorPickHook()
{
    auto* box = findDeviceComboBox (*this);
    // The mark sits on the box itself: a rebuilt box lacks it and is hooked, while a box already
    // hooked is not wrapped again, which would report one pick twice.
    if (box == nullptr || (bool) box->getProperties()[hookProperty])
        return;
    // JUCE's handler runs first and may change the interface, so the selector is reached through a
    // SafePointer afterwards.
    box->onChange = [previous = box->onChange, safe = juce::Component::SafePointer<TarveloAudioDeviceSelector> (this)]
    {
        if (previous)
            previous();
        if (safe != nullptr && safe->pickCallback)
            safe->pickCallback();
    };
    box->getProperties().set (hookProperty, true);
}

} // namespace tarvelo
