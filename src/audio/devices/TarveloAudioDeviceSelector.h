#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace tarvelo
{

// The audio settings page's device selector: JUCE's selector (no inputs, 1
// to 16 outputs as stereo pairs, no MIDI, advanced options shown) that tells
// the recovery logic when the operator, not the program, picked the output
// device, so that the pick becomes the home device.
class TarveloAudioDeviceSelector : public juce::AudioDeviceSelectorComponent
{
public:
    static constexpr const char* hookProperty = "tarveloPickHookInstalled";

    explicit TarveloAudioDeviceSelector (juce::AudioDeviceManager& manager);

    // Runs after JUCE has applied the operator's device pick.
    std::function<void()> pickCallback;

    // Hooks the device combo box once; called at every layout, since JUCE
    // rebuilds the box when the device type changes.
    void installOperatorPickHook();
    void resized() override;

    // The combo box a label "Output:" or "Device:" is attached to, searched
    // depth first in child order; null when there is none.
    static juce::ComboBox* findDeviceComboBox (juce::Component& root);
};

} // namespace tarvelo
