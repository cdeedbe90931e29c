#pragma once

#include "model/SetRecords.h"
#include "ui/editor/AudioAxisRow.h"
#include "ui/widgets/OutputRoutingSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Audio" page of the cue pad editor: the pad's file, loudness
// normalisation and its output routing (Master, Master with the headphone
// cue, or Phone). A pad routed to another bus (a Matrix bus) keeps that bus
// until the operator picks a card. A routing change is reported at once
// through onRoutingChanged so the editor can let the operator hear it; the
// rest stays in the working copy until Save. Built and owned by the
// CartEditorComponent; message thread only.
class AudioCuePage final : public juce::Component
{
public:
    AudioCuePage (Cart& cart, const BankAudioDefaults& bankAudioDefaults, int defaultOutputBus, bool defaultCueToHeadphones, const juce::String& outputDeviceName,
                  const juce::String& auxDeviceName, std::function<void()> onChanged,
                  std::function<void()> onRoutingChanged);

    OutputRoutingSelector& getRoutingSelector() noexcept { return routingSelector; }
    juce::ToggleButton& getNormalisationToggle() noexcept { return normalisationToggle; }
    juce::String getRoutingStatus() const { return routingStatusLabel.getText(); }
    juce::String getFilePathText() const { return filePathLabel.getText(); }
    cart_editor_detail::AudioAxisRow& getVolumeRow() noexcept { return volumeRow; }
    // The Bank's defaults changed: an inherited volume follows them.
    void bankDefaultsChanged();

    void resized() override;

private:
    void routingChanged (int route, bool cueFlag);
    void refreshRouting();
    bool routingEqualsDefaults() const noexcept;
    void writeBackVolume();

    Cart& cart;
    const BankAudioDefaults& bankAudioDefaults;
    // The routing the pad inherits (its Bank's, else the Set's).
    int defaultOutputBus = 0;
    bool defaultCueToHeadphones = false;
    std::function<void()> onChanged, onRoutingChanged;
    juce::Label titleLabel, fileHeading, filePathLabel, outputHeading, routingStatusLabel;
    cart_editor_detail::AudioAxisRow volumeRow { "Volume", -60.0, 12.0, 0.1, " dB" };
    juce::ToggleButton normalisationToggle { "Normalisation (toward the preset's LUFS target)" };
    OutputRoutingSelector routingSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioCuePage)
};

} // namespace tarvelo
