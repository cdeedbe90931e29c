/*
 * Builds one row per output bus and lets each row edit the shared BusRouting in place. A row's
 * click and change callbacks write to the routing or pass a device name to the aux callbacks, then
 * call save. Its constructor chooses one of two combo boxes for good, and refreshDeviceChoices
 * fills it as a snapshot, so it has to run again when the devices, channel count or pairs change.
 * Controls are filled with dontSendNotification, so filling them does not run the edit callbacks.
 */
#include "settings/views/OutputRoutingPage.h"

#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/OutputRoutingSelector.h"

namespace tarvelo
{
namespace
{

// The pair index of a bus (start channel / 2), or -1 without a pair.
int pairIndexOf (const BusRouting& routing, int bus)
{
    const int start = routing.start (bus);
    // Start 4 with two channels gives 2. A one-channel bus, a negative start or an odd start such
    // as 3 gives -1, because the pair box only lists pairs that begin on an even channel.
    return routing.count (bus) == 2 && start >= 0 && start % 2 == 0 ? start / 2 : -1;
}

} // namespace

// The row keeps a reference to the routing, which has to outlive it, but holds its own copies of
// the callbacks.
OutputRoutingPage::Row::Row (int busIndex, BusRouting& r, ChannelCount count, Save s, AuxDeviceRouteAccess a)
    : bus (busIndex), routing (r), outputChannelCount (std::move (count)), save (std::move (s)), aux (std::move (a))
{
    // Reads the member aux, since the parameter has been moved from by now. The value stays fixed
    // for the row's life: the box that is not chosen gets no items, no callback and no parent.
    deviceMode = bus != 0 && aux.assignDevice != nullptr;

    nameLabel.setText (bus == 1 ? juce::String ("Headphones / Cue") : outputBusName (bus), juce::dontSendNotification);
    nameLabel.setFont (uiFontOfHeight (16.0f, true));
    nameLabel.setColour (juce::Label::textColourId, currentTheme().colour (11));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setBorderSize ({});
    addAndMakeVisible (nameLabel);

    roleLabel.setText (bus == 0 ? "PRIMARY" : "SEND", juce::dontSendNotification);
    styleHeadingLabel (roleLabel);
    roleLabel.setColour (juce::Label::textColourId, currentTheme().colour (12));
    roleLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (roleLabel);

    enableSwitch.setClickingTogglesState (true);
    enableSwitch.setWantsKeyboardFocus (true);
    enableSwitch.setToggleState (routing.isEnabled (bus), juce::dontSendNotification);
    enableSwitch.setTooltip ("Enable or mute this output bus.");
    enableSwitch.onClick = [this]
    {
        // The button has already toggled itself when onClick runs, so its state is the new value.
        // The relaxed store publishes this flag alone and orders no other data around it.
        routing.enabled[(size_t) bus].store (enableSwitch.getToggleState(), std::memory_order_relaxed);
        if (save)
            save();
    };
    addAndMakeVisible (enableSwitch);

    iconSvg = bus == 1 ? headphonesIconSvg() : loudspeakerIconSvg();
    updateIcon();

    pairLabel.setText ("Output pair", juce::dontSendNotification);
    styleSecondaryLabel (pairLabel);
    pairLabel.setJustificationType (juce::Justification::centredLeft);
    pairLabel.setBorderSize ({});
    addAndMakeVisible (pairLabel);

    if (deviceMode)
    {
        markComboBoxAsFormControl (deviceBox);
        deviceBox.setTextWhenNothingSelected ("Primary (same device)");
        deviceBox.onChange = [this] { deviceChosen(); };
        addAndMakeVisible (deviceBox);
    }
    else
    {
        markComboBoxAsFormControl (pairBox);
        pairBox.setTextWhenNothingSelected ("No available output pair");
        pairBox.onChange = [this] { pairChosen(); };
        addAndMakeVisible (pairBox);
    }
    // Fills whichever box was set up above, so deviceMode and the callbacks must be in place
    // first.
    refreshDeviceChoices();
}

void OutputRoutingPage::Row::refreshDeviceChoices()
{
    if (deviceMode)
    {
        const auto primary = aux.primaryDeviceName ? aux.primaryDeviceName() : juce::String();
        const auto current = aux.deviceForBus ? aux.deviceForBus (bus) : juce::String();
        deviceBox.clear (juce::dontSendNotification);
        deviceIds.clear();
        // Index 1 is shown as "Ch 3/4"; index 0 and -1 both get the "Out 1/2" text.
        const int p = pairIndexOf (routing, bus);
        // Without a pair of its own the bus plays where Master does.
        deviceBox.addItem (p <= 0 ? juce::String ("Primary (Out 1/2)")
                                  : "Primary (Same Device, Ch " + juce::String (2 * p + 1) + "/"
                                        + juce::String (2 * p + 2) + ")",
                           1);
        // A combo box reads id 0 as "nothing selected" and id 1 is the primary entry, so the
        // listed devices are numbered from 2.
        int selected = 0, nextId = 2;
        for (const auto& name : aux.listDevices ? aux.listDevices() : juce::StringArray())
        {
            // The primary device is already item 1; skipping it here keeps it from appearing
            // twice. The comparison uses the untrimmed names.
            if (name.isEmpty() || name == primary)
                continue;
            // Trimming and relabelling are for display only. deviceIds keeps the exact name, which
            // deviceChosen later hands to assignDevice.
            const auto trimmed = name.trim();
            deviceBox.addItem (trimmed == "Primary Sound Driver" ? juce::String ("Windows Default Output Device") : trimmed,
                               nextId);
            deviceIds[nextId] = name;
            if (name == current)
                selected = nextId;
            ++nextId;
        }
        // An empty current name, or one that is not in the list, selects the primary entry.
        deviceBox.setSelectedId (selected != 0 ? selected : 1, juce::dontSendNotification);
        return;
    }

    // Without a channel count callback the list stays empty and the box shows its "No available
    // output pair" text.
    const int count = outputChannelCount ? outputChannelCount() : 0;
    const auto name = aux.primaryDeviceName ? aux.primaryDeviceName().trim() : juce::String();
    pairBox.clear (juce::dontSendNotification);
    // Offers at most eight pairs and only complete ones: 5 channels give 1/2 and 3/4, and the
    // fifth channel is left out.
    for (int i = 0; i < 8 && 2 * i + 2 <= count; ++i)
        pairBox.addItem ("Out " + juce::String (2 * i + 1) + "/" + juce::String (2 * i + 2)
                             + (name.isNotEmpty() ? " - " + name : juce::String()),
                         i + 1);
    const int p = pairIndexOf (routing, bus);
    // Item ids are the pair index plus one. Index 1 on 4 channels selects id 2; on 2 channels it
    // selects nothing, and the stored routing is left as it is.
    pairBox.setSelectedId (p >= 0 && 2 * p + 2 <= count ? p + 1 : 0, juce::dontSendNotification);
}

void OutputRoutingPage::Row::deviceChosen()
{
    const int id = deviceBox.getSelectedId();
    const auto found = deviceIds.find (id);
    // Id 1 is not in the map, so choosing the primary entry yields an empty name, which
    // assignDevice takes as the way back to the primary device.
    const auto name = id >= 2 && found != deviceIds.end() ? found->second : juce::String();
    // After a refusal the box still shows the rejected choice; rebuilding it selects the device
    // reported by deviceForBus again.
    if (aux.assignDevice && ! aux.assignDevice (bus, name))
        refreshDeviceChoices();
    if (save)
        save();
}

void OutputRoutingPage::Row::pairChosen()
{
    const int id = pairBox.getSelectedId();
    // Id 3 becomes start channel 4, shown as "Out 5/6". The current enabled state is passed along
    // so that changing the pair does not unmute a muted bus. Id 0 means no selection and leaves
    // the routing alone.
    if (id > 0)
        routing.setBus (bus, 2 * juce::jmin (id - 1, 7), 2, routing.isEnabled (bus));
    if (save)
        save();
}

void OutputRoutingPage::Row::updateIcon()
{
    if (iconSvg.isEmpty())
    {
        icon.reset();
        iconTint = juce::Colours::transparentBlack;
        return;
    }
    // paint calls this each time, so the SVG is parsed again only when the theme colour has
    // changed. The icon is then rebuilt from the source rather than recoloured, because the first
    // tinting has already replaced the dark colours that replaceColour looks for.
    const auto tint = currentTheme().colour (11);
    if (icon != nullptr && iconTint == tint)
        return;
    icon = juce::Drawable::createFromImageData (iconSvg.toRawUTF8(), iconSvg.getNumBytesAsUTF8());
    if (icon == nullptr)
    {
        iconTint = juce::Colours::transparentBlack;
        return;
    }
    icon->replaceColour (juce::Colour (0xFF000000), tint);
    icon->replaceColour (juce::Colour (0xFF1D1D1B), tint);
    iconTint = tint;
}

void OutputRoutingPage::Row::paint (juce::Graphics& g)
{
    updateIcon();
    const auto r = getLocalBounds();
    g.setColour (currentTheme().colour (2));
    g.drawRect (r, 1);
    // Centres the 40 pixel icon vertically: in a row 72 high, 8 + 56 / 2 - 20 puts its top at 16.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (14.0f, (float) (8 + juce::jmax (r.getHeight() - 16, 0) / 2 - 20), 40.0f, 40.0f),
                          juce::RectanglePlacement::centred, 1.0f);
}

// The name, role and switch hang from the top edge, the pair text and combo box from the bottom.
// At a height of 72 the box starts at 36.
void OutputRoutingPage::Row::resized()
{
    const int w = getWidth(), h = getHeight();
    nameLabel.setBounds (64, 16, 160, 18);
    pairLabel.setBounds (64, h - 29, 160, 14);
    roleLabel.setBounds (w - 126, 9, 62, 18);
    enableSwitch.setBounds (w - 52, 9, 34, 18);
    (deviceMode ? deviceBox : pairBox).setBounds (224, h - 36, juce::jmax (0, w - 238), 28);
}

//==============================================================================
OutputRoutingPage::OutputRoutingPage (BusRouting& routing, ChannelCount count, Save save, AuxDeviceRouteAccess aux)
{
    heading.setText ("Output Buses", juce::dontSendNotification);
    styleHeadingLabel (heading);
    description.setText ("Map each logical bus to a stereo output pair on the selected audio device. Headphones "
                         "is a parallel cue/PFL send, played alongside the primary bus when a cart's \"Cue to "
                         "headphones\" is on. Routing is per-app and survives Set switches.",
                         juce::dontSendNotification);
    styleHintLabel (description);
    footnote.setText ("Per-bus processing presets coming later.", juce::dontSendNotification);
    styleHintLabel (footnote);
    addAndMakeVisible (heading);
    addAndMakeVisible (description);
    // Only buses 0 and 1 get a row; the other slots stay null, which is why the loops over rows
    // test for it. The callbacks are copied, not moved, because both rows need them.
    for (int bus = 0; bus < 2; ++bus)
    {
        rows[(size_t) bus] = std::make_unique<Row> (bus, routing, count, save, aux);
        addAndMakeVisible (*rows[(size_t) bus]);
    }
    addAndMakeVisible (footnote);
}

void OutputRoutingPage::refreshDeviceChoices()
{
    for (auto& row : rows)
        if (row != nullptr)
            row->refreshDeviceChoices();
}

void OutputRoutingPage::resized()
{
    auto content = getLocalBounds().withTrimmedLeft (16).withTrimmedTop (16);
    content.setWidth (juce::jmax (0, getWidth() - 32));
    // 232 is the sum of the steps below: 20 + 4 + 46 + 10 + 72 + 8 + 72. In a lower window the
    // block ends 16 pixels above the bottom, which leaves 8 for the gap and 8 for the footnote.
    auto block = content.removeFromTop (juce::jlimit (0, content.getHeight(), juce::jmin (getHeight() - 32, 232)));
    // Hands out at most what is left, so in a low window the last items shrink to nothing instead
    // of overlapping.
    auto take = [&block] (int h) { return block.removeFromTop (juce::jmin (h, block.getHeight())); };
    heading.setBounds (take (20));
    take (4);
    description.setBounds (take (46));
    take (10);
    bool first = true;
    for (auto& row : rows)
    {
        if (row == nullptr)
            continue;
        if (! first)
            take (8);
        first = false;
        row->setBounds (take (72));
    }
    content.removeFromTop (juce::jmin (8, content.getHeight()));
    footnote.setBounds (content.removeFromTop (juce::jmin (20, content.getHeight())));
}

} // namespace tarvelo
