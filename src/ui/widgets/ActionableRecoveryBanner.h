#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tarvelo
{

// The audio-device recovery banner: a title, a message and up to four action
// buttons. The owner sets the fields, calls update() and shows it; dismiss()
// resets and hides it.
class ActionableRecoveryBanner final : public juce::Component
{
public:
    ActionableRecoveryBanner();

    // Pushes title, message and the button flags into the children and lays
    // them out.
    void update();
    void dismiss();

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onRescanDevices, onOpenAudioSettings, onKeepSafeStereo, onDismiss;

    std::optional<juce::Colour> stripeColour;   // empty: the theme's accent
    int bottomInset = 26;
    int kind = 0; // the number of the audio recovery notice shown; 0 none
    juce::String title, message;
    bool showRescan = false, showOpenAudioSettings = false, showKeepSafeStereo = false, showDismiss = true;

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getMessageLabel() noexcept { return messageLabel; }
    FooterButton& getRescanButton() noexcept { return rescanButton; }
    FooterButton& getOpenAudioSettingsButton() noexcept { return openSettingsButton; }
    FooterButton& getKeepSafeStereoButton() noexcept { return keepStereoButton; }
    FooterButton& getDismissButton() noexcept { return dismissButton; }

private:
    juce::Label titleLabel, messageLabel;
    FooterButton rescanButton { FooterButton::secondary, "Rescan Devices" };
    FooterButton openSettingsButton { FooterButton::secondary, "Open Audio Settings" };
    FooterButton keepStereoButton { FooterButton::secondary, "Keep Safe Stereo" };
    FooterButton dismissButton { FooterButton::cancel, "Dismiss" };
};

} // namespace tarvelo
