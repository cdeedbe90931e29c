#pragma once

#include "audio/devices/TarveloAudioDeviceSelector.h"
#include "ui/widgets/CuePadOptionCard.h"
#include "ui/widgets/TabBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// What the device page reads and does through the main controller, filled
// when the settings window opens. Any member may be empty: the page skips
// it, and a query then answers "", false or 0.
struct AudioProfileAccess
{
    std::function<juce::String()> currentDeviceText;
    std::function<juce::String()> preferredDeviceName;
    std::function<bool()> preferredDeviceMissing;
    std::function<void()> setCurrentAsPreferred;
    std::function<void()> clearPreferredDevice;
    std::function<void()> rescanDevices;
    std::function<void()> onOperatorDevicePick;
    std::function<int()> outputChannelMode;
    std::function<void (int)> setOutputChannelMode;
    std::function<int()> activeOutputChannelCount;
    std::function<bool()> headphonesBusEnabled;
    std::function<void (bool)> setHeadphonesBusEnabled;
};

// The "Audio" tab of the settings window: a title and three sub-tabs,
// "Device", "Routing" and "Processing", each page owned here. A new window
// always opens on "Device".
class AudioSettingsPage final : public juce::Component
{
public:
    AudioSettingsPage (std::unique_ptr<juce::Component> devicePage, std::unique_ptr<juce::Component> processingPage,
                       std::unique_ptr<juce::Component> routingPage);

    // Ignored outside 0..2.
    void showTab (int index);
    void resized() override;

    int getShownTab() const noexcept { return shownTab; }
    juce::Component* getSubPage (int index) const
    {
        return juce::isPositiveAndBelow (index, (int) pages.size()) ? pages[(size_t) index].get() : nullptr;
    }
    HorizontalTabBar& getTabBar() noexcept { return tabBar; }

private:
    juce::Label title;
    HorizontalTabBar tabBar;
    juce::StringArray names;
    std::vector<std::unique_ptr<juce::Component>> pages;
    int shownTab = 0;
};

// JUCE's device selector restyled for the settings window after every
// layout of its own: control heights, aligned labels, short list boxes,
// "Disabled" for the no-device entries and the theme's colours.
class StyledAudioDeviceSelector final : public TarveloAudioDeviceSelector
{
public:
    using TarveloAudioDeviceSelector::TarveloAudioDeviceSelector;
    void resized() override;
};

// The device page of the Audio tab: the output configuration (three cards),
// the preferred device strip and the hardware selector. Holds no audio
// state: reads and acts through the bundle, and refreshes twice a second.
class AudioPage final : public juce::Component, private juce::Timer
{
public:
    AudioPage (juce::AudioDeviceManager& manager, AudioProfileAccess access);
    ~AudioPage() override;

    void refreshDeviceLabels();
    void refreshOutputConfiguration();
    // 0 Speaker Only, 1 Speaker + Headphones / Cue, 2 Dual Mono Jack.
    void applyOutputConfiguration (int index);

    void paint (juce::Graphics&) override;
    void resized() override;

    CuePadOptionCard& getCard (int index) noexcept { return cards[(size_t) index]; }
    juce::TextButton& getSetCurrentButton() noexcept { return setCurrentButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    const juce::Label& getPreferredValueLabel() const noexcept { return preferredValue; }
    StyledAudioDeviceSelector& getSelector() noexcept { return *selector; }

    // The Dual Mono refusal's message for a device with this many channels.
    static juce::String dualMonoRefusalMessage (int channelCount);

private:
    void timerCallback() override;

    AudioProfileAccess access;
    juce::Label preferredLabel, preferredValue, configHeading, configHint, hardwareHeading;
    juce::TextButton setCurrentButton { "Set current" }, clearButton { "Clear" }, rescanButton { "Rescan" };
    std::array<CuePadOptionCard, 3> cards;
    std::unique_ptr<StyledAudioDeviceSelector> selector;
    juce::Rectangle<int> stripArea;
};

} // namespace tarvelo
