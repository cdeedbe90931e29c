#pragma once

#include "audio/engine/BusRouting.h"
#include "ui/widgets/PillToggleButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace tarvelo
{

// Where the routing rows find the auxiliary output devices and route a bus
// to one. Filled by the main controller when the settings window opens; any
// member may be empty.
struct AuxDeviceRouteAccess
{
    // The devices offered for a bus (never the primary device itself).
    std::function<juce::StringArray()> listDevices;
    std::function<juce::String()> primaryDeviceName;
    // The device the bus plays on now; empty for the primary device.
    std::function<juce::String (int bus)> deviceForBus;
    // Routes the bus (an empty name: back to the primary device); false
    // when refused.
    std::function<bool (int bus, const juce::String& deviceName)> assignDevice;
};

// The "Routing" sub-page of the Audio settings: one row per output bus (the
// Master and the Headphones / Cue rows) with its switch and where it plays,
// a channel pair of the primary device or, for the send, an auxiliary
// device. Edits the main controller's live bus routing in place and asks it
// to store the routing after every change. Message thread only.
class OutputRoutingPage final : public juce::Component
{
public:
    using ChannelCount = std::function<int()>;
    using Save = std::function<void()>;

    class Row final : public juce::Component
    {
    public:
        Row (int bus, BusRouting& routing, ChannelCount outputChannelCount, Save save, AuxDeviceRouteAccess aux);

        // Rebuilds the combo box from the devices and the routing now.
        void refreshDeviceChoices();
        void updateIcon();

        void paint (juce::Graphics&) override;
        void resized() override;

        int getBus() const noexcept { return bus; }
        bool usesDeviceChoice() const noexcept { return deviceMode; }
        juce::ComboBox& getPairBox() noexcept { return pairBox; }
        juce::ComboBox& getDeviceBox() noexcept { return deviceBox; }
        PillToggleButton& getEnableSwitch() noexcept { return enableSwitch; }
        const juce::Label& getNameLabel() const noexcept { return nameLabel; }
        const juce::Label& getRoleLabel() const noexcept { return roleLabel; }

    private:
        void deviceChosen();
        void pairChosen();

        int bus = 0;
        BusRouting& routing;
        ChannelCount outputChannelCount;
        Save save;
        AuxDeviceRouteAccess aux;
        bool deviceMode = false;
        juce::Label nameLabel, roleLabel, pairLabel;
        PillToggleButton enableSwitch { "Enable bus" };
        juce::ComboBox pairBox, deviceBox;
        std::map<int, juce::String> deviceIds;
        juce::String iconSvg;
        std::unique_ptr<juce::Drawable> icon;
        juce::Colour iconTint;
    };

    OutputRoutingPage (BusRouting& routing, ChannelCount outputChannelCount, Save save, AuxDeviceRouteAccess aux);

    void resized() override;

    // The row of a bus, null for the buses without one (2 to 5).
    Row* getRow (int bus) const { return juce::isPositiveAndBelow (bus, 6) ? rows[(size_t) bus].get() : nullptr; }
    // Every filled row's device choices again (the auxiliary devices changed).
    void refreshDeviceChoices();

private:
    juce::Label heading, description, footnote;
    std::array<std::unique_ptr<Row>, 6> rows;
};

} // namespace tarvelo
