#include "ui/editor/AudioCuePage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

AudioCuePage::AudioCuePage (Cart& c, const BankAudioDefaults& defaults, int defaultOutputBus, bool defaultCue, const juce::String& outputDeviceName,
                            const juce::String& auxDeviceName, std::function<void()> changed,
                            std::function<void()> routingChangedCallback)
    : cart (c), bankAudioDefaults (defaults), onChanged (std::move (changed)), onRoutingChanged (std::move (routingChangedCallback))
{
    defaultIsPhone = defaultOutputBus == 1;
    defaultCueToHeadphones = ! defaultIsPhone && defaultCue;

    titleLabel.setText ("Audio", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    fileHeading.setText ("Audio File", juce::dontSendNotification);
    outputHeading.setText ("Audio Output", juce::dontSendNotification);
    for (auto* l : { &fileHeading, &outputHeading })
    {
        styleHeadingLabel (*l);
        l->setBorderSize ({});
    }
    styleFieldLabel (filePathLabel);
    filePathLabel.setText (cart.filePath.isNotEmpty() ? cart.filePath : juce::String ("(none)"), juce::dontSendNotification);
    filePathLabel.setMinimumHorizontalScale (0.7f);
    styleHeadingLabel (routingStatusLabel);
    routingStatusLabel.setJustificationType (juce::Justification::centredRight);

    // Opening the editor already stores a volume equal to the Bank's as
    // inherited.
    volumeRow.setValues (isOverride (cart.audio.gainState) ? 1 : 0, cart.audio.gainOverrideDb, bankAudioDefaults.gainDb);
    writeBackVolume();
    volumeRow.onChange = [this]
    {
        writeBackVolume();
        if (onChanged)
            onChanged();
    };

    normalisationToggle.setToggleState (cart.normalisationEnabled, juce::dontSendNotification);
    normalisationToggle.onClick = [this]
    {
        cart.normalisationEnabled = normalisationToggle.getToggleState();
        if (onChanged)
            onChanged();
    };

    routingSelector.setIdentifier ("cue");
    routingSelector.setSelectedRoutes (outputDeviceName, auxDeviceName);
    routingSelector.onRoutingChanged = [this] (int route, bool cueFlag) { routingChanged (route, cueFlag); };

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &fileHeading, &filePathLabel,
                                                                &volumeRow, &normalisationToggle, &outputHeading,
                                                                &routingStatusLabel, &routingSelector })
        addAndMakeVisible (comp);
    refreshRouting();
}

void AudioCuePage::writeBackVolume()
{
    cart.audio.gainState = volumeRow.overridden == 1 ? InheritState::override : InheritState::inherit;
    const double v = volumeRow.value;
    cart.audio.gainOverrideDb = std::isfinite (v) ? (float) juce::jlimit ((double) minGainDb, (double) maxGainDb, v) : 0.0f;
}

void AudioCuePage::bankDefaultsChanged()
{
    volumeRow.setValues (isOverride (cart.audio.gainState) ? 1 : 0, cart.audio.gainOverrideDb, bankAudioDefaults.gainDb);
    writeBackVolume();
}

void AudioCuePage::routingChanged (int route, bool cueFlag)
{
    cart.outputBus = route == 1 ? 1 : 0;
    cart.cueToHeadphones = cart.outputBus == 1 ? false : cueFlag;
    const bool atDefaults = (cart.outputBus == 1) == defaultIsPhone && cart.cueToHeadphones == defaultCueToHeadphones;
    cart.routingMode = atDefaults ? 0 : 1;
    refreshRouting();
    if (onRoutingChanged)
        onRoutingChanged();
    if (onChanged)
        onChanged();
}

void AudioCuePage::refreshRouting()
{
    if (isOverride (cart.routingMode) && (cart.outputBus == 1) == defaultIsPhone
        && cart.cueToHeadphones == defaultCueToHeadphones)
        cart.routingMode = 0;
    const bool own = isOverride (cart.routingMode);
    const bool phone = own ? cart.outputBus == 1 : defaultIsPhone;
    const bool cue = phone ? false : (own ? cart.cueToHeadphones : defaultCueToHeadphones);
    const OutputRoutingSelector::Route shown { phone ? 1 : 0, cue };
    if (! (routingSelector.getRoute() == shown))
        routingSelector.setRoute (shown, false);
    const auto& theme = currentTheme();
    routingStatusLabel.setText (own ? "Cue override" : "Inherited from Bank", juce::dontSendNotification);
    routingStatusLabel.setColour (juce::Label::textColourId, own ? theme.accent : theme.textSecondary);
}

void AudioCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    fileHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    filePathLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (14);
    volumeRow.setBounds (area.removeFromTop (cart_editor_detail::AudioAxisRow::isNarrow (area.getWidth()) ? 68 : 50));
    area.removeFromTop (6);
    normalisationToggle.setBounds (area.removeFromTop (22));
    area.removeFromTop (24);
    auto row = area.removeFromTop (14);
    outputHeading.setBounds (row.removeFromLeft (160));
    routingStatusLabel.setBounds (row);
    area.removeFromTop (6);
    routingSelector.setBounds (area.removeFromTop (std::min (64, area.getHeight())));
}

} // namespace tarvelo
