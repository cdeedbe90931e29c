/*
 * Shows a recovery notice whose content comes from public fields. Changing a field has no effect
 * on the labels and buttons until update() copies it into them and lays them out again. Button
 * clicks are forwarded to the owner's callbacks, while colours are read from the current theme at
 * each paint.
 */
#include "ui/widgets/ActionableRecoveryBanner.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

ActionableRecoveryBanner::ActionableRecoveryBanner()
{
    styleTitleLabel (titleLabel);
    styleFieldLabel (messageLabel);
    messageLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);

    // The callbacks are looked up at click time, so the owner may set or replace them after
    // construction; an empty one is skipped.
    const auto call = [] (const std::function<void()>& f) { if (f) f(); };
    rescanButton.onClick = [this, call] { call (onRescanDevices); };
    openSettingsButton.onClick = [this, call] { call (onOpenAudioSettings); };
    keepStereoButton.onClick = [this, call] { call (onKeepSafeStereo); };
    dismissButton.onClick = [this, call] { call (onDismiss); };
    for (auto* b : { &rescanButton, &openSettingsButton, &keepStereoButton, &dismissButton })
        addChildComponent (*b);

    setVisible (false);
    update();
}

void ActionableRecoveryBanner::update()
{
    titleLabel.setText (title, juce::dontSendNotification);
    messageLabel.setText (message, juce::dontSendNotification);
    rescanButton.setVisible (showRescan);
    openSettingsButton.setVisible (showOpenAudioSettings);
    keepStereoButton.setVisible (showKeepSafeStereo);
    dismissButton.setVisible (showDismiss);
    // Called directly because changing a button's visibility does not resize the banner, yet the
    // remaining buttons must close the gap.
    resized();
    repaint();
}

void ActionableRecoveryBanner::dismiss()
{
    kind = 0;
    title.clear();
    message.clear();
    showRescan = showOpenAudioSettings = showKeepSafeStereo = false;
    showDismiss = true;
    update();
    setVisible (false);
}

void ActionableRecoveryBanner::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    g.fillAll (t.barBackground.withAlpha (0.97f));
    g.setColour (stripeColour.value_or (t.accent));
    g.fillRect (0, 0, 3, getHeight());
    g.setColour (t.divider);
    g.drawRect (getLocalBounds(), 1);
}

void ActionableRecoveryBanner::resized()
{
    // Margins of 14 on both sides plus an indent of 6 on the left: a width of 400 gives content
    // from x = 20, 366 wide.
    const int inner = getWidth() - 28;
    const int indent = juce::jmin (inner, 6);
    auto content = juce::Rectangle<int> (14 + indent, 12, juce::jmax (0, inner - indent), juce::jmax (0, getHeight() - 24));

    auto row = content.removeFromBottom (juce::jmin (getHeight() - 24, 32));
    const std::pair<FooterButton*, int> order[] = {
        { &dismissButton, 72 }, { &keepStereoButton, 116 }, { &openSettingsButton, 116 }, { &rescanButton, 92 },
    };
    // Placed from the right edge inwards, so hidden buttons leave no hole. At width 400 Dismiss
    // spans 314 to 386 and, with only Rescan Devices also visible, that one spans 216 to 308.
    for (auto [button, width] : order)
    {
        if (! button->isVisible())
            continue;
        button->setBounds (row.removeFromRight (juce::jmin (row.getWidth(), width)));
        row.removeFromRight (juce::jmin (row.getWidth(), 6));
    }

    content.removeFromBottom (8);
    titleLabel.setBounds (content.removeFromTop (22));
    content.removeFromTop (4);
    messageLabel.setBounds (content);
}

} // namespace tarvelo
