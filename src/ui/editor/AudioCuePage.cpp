/*
 * Edits one pad's volume, normalisation and output routing directly in the Cart it was given by
 * reference. Controls write to the cart first and call the callbacks afterwards, so a callback
 * reads finished values. Volume passes through the slider row and back by writeBackVolume; routing
 * passes through routingChanged and refreshRouting. Both paths turn an override equal to the
 * inherited value into inheritance. The cart and the Bank defaults must outlive the page.
 */
#include "ui/editor/AudioCuePage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

AudioCuePage::AudioCuePage (Cart& c, const BankAudioDefaults& defaults, int inheritedBus, bool inheritedCue, const juce::String& outputDeviceName,
                            const juce::String& auxDeviceName, std::function<void()> changed,
                            std::function<void()> routingChangedCallback)
    : cart (c), bankAudioDefaults (defaults), onChanged (std::move (changed)), onRoutingChanged (std::move (routingChangedCallback))
{
    // As the launch resolves it: a bus out of range plays on Master, Phone
    // never also cues to the headphones.
    defaultOutputBus = inheritedBus >= 0 && inheritedBus < outputBusCount ? inheritedBus : (int) masterBus;
    // Uses the bus already resolved above, so an invalid inherited bus that fell back to Master
    // keeps its cue flag.
    defaultCueToHeadphones = defaultOutputBus != headphonesBus && inheritedCue;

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
    // The row may have snapped the volume or dropped the override, so the cart takes over what the
    // row shows. The row's onChange is not set yet, and the owner hears nothing of this.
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

// The value is stored even when it is inherited, and then equals the Bank's snapped gain. The
// state field alone tells whether it is an override.
void AudioCuePage::writeBackVolume()
{
    cart.audio.gainState = volumeRow.overridden == 1 ? InheritState::override : InheritState::inherit;
    const double v = volumeRow.value;
    cart.audio.gainOverrideDb = std::isfinite (v) ? (float) juce::jlimit ((double) minGainDb, (double) maxGainDb, v) : 0.0f;
}

// The defaults are held by reference, so the owner must update them before this call. An own
// volume of -6 dB becomes inherited when the Bank moves to -6, and then follows the Bank if it
// later moves to -3.
void AudioCuePage::bankDefaultsChanged()
{
    volumeRow.setValues (isOverride (cart.audio.gainState) ? 1 : 0, cart.audio.gainOverrideDb, bankAudioDefaults.gainDb);
    writeBackVolume();
}

bool AudioCuePage::routingEqualsDefaults() const noexcept
{
    return cart.outputBus == defaultOutputBus && cart.cueToHeadphones == defaultCueToHeadphones;
}

void AudioCuePage::routingChanged (int route, bool cueFlag)
{
    // The operator picked a card: Master or Phone, whatever bus was there.
    cart.outputBus = route == 1 ? (int) headphonesBus : (int) masterBus;
    // Needs the new bus from the line before, and must itself precede the comparison with the
    // defaults: with Phone inherited, a leftover cue flag would turn the choice of Phone into an
    // override.
    cart.cueToHeadphones = cart.outputBus == headphonesBus ? false : cueFlag;
    cart.routingMode = routingEqualsDefaults() ? 0 : 1;
    refreshRouting();
    if (onRoutingChanged)
        onRoutingChanged();
    if (onChanged)
        onChanged();
}

void AudioCuePage::refreshRouting()
{
    // An override that is exactly what the pad inherits is stored as
    // inherited, as the volume is; the bus number itself is never changed
    // here.
    if (isOverride (cart.routingMode) && routingEqualsDefaults())
        cart.routingMode = 0;
    // Evaluated after the reset above. From here an inherited pad is shown by the defaults,
    // whatever bus number its cart still holds.
    const bool own = isOverride (cart.routingMode);
    const int bus = own ? cart.outputBus : defaultOutputBus;
    const bool cue = bus == headphonesBus ? false : (own ? cart.cueToHeadphones : defaultCueToHeadphones);
    const OutputRoutingSelector::Route shown { bus == masterBus ? 0 : bus == headphonesBus ? 1 : OutputRoutingSelector::otherBus,
                                               cue };
    // The selector is set only when its route differs, so a card the operator just picked is not
    // set again.
    if (! (routingSelector.getRoute() == shown))
        routingSelector.setRoute (shown, false);
    const auto& theme = currentTheme();
    juce::String status (own ? "Cue override" : "Inherited from Bank");
    if (shown.mode == OutputRoutingSelector::otherBus)
        status << " (" << outputBusName (bus) << ")";
    routingStatusLabel.setText (status, juce::dontSendNotification);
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
    // The heights are the row's own sums: 18 + 6 + 26 = 50 with title and status on one line, and
    // 18 more when they are stacked. A change to the row's layout must be made here too.
    volumeRow.setBounds (area.removeFromTop (cart_editor_detail::AudioAxisRow::isNarrow (area.getWidth()) ? 68 : 50));
    area.removeFromTop (6);
    normalisationToggle.setBounds (area.removeFromTop (22));
    area.removeFromTop (24);
    auto row = area.removeFromTop (14);
    outputHeading.setBounds (row.removeFromLeft (160));
    routingStatusLabel.setBounds (row);
    area.removeFromTop (6);
    // On a short page the selector shrinks to the height that is left.
    routingSelector.setBounds (area.removeFromTop (std::min (64, area.getHeight())));
}

} // namespace tarvelo
