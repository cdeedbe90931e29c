// MainComponent: the engine's bus routing kept in the settings file, and the
// stored auxiliary output device of each bus.
#include "app/MainComponent.h"

#include "app/support/BusRoutingSettings.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

void MainComponent::loadBusRouting()
{
    const auto* settings = settingsStore.getUserSettings();
    if (settings == nullptr)
        return;
    // An older form (or none at all) is written back at once in the current one.
    if (readBusRouting (*settings, audioEngine.busRouting))
        saveBusRouting();
}

void MainComponent::saveBusRouting()
{
    if (! settingsStore.applyBatch ([this] (juce::PropertiesFile& file) { writeBusRouting (file, audioEngine.busRouting); }))
        juce::Logger::writeToLog ("[routing] bus routing not saved");
}

juce::String MainComponent::storedAuxDeviceName (int bus) const
{
    const auto key = auxDeviceKeyForBus (bus);
    if (key.isEmpty())
        return {};
    return settingsStore.getString (key, {});
}

MainComponent* safeMainComponent (const juce::WeakReference<juce::Component>& component)
{
    return dynamic_cast<MainComponent*> (component.get());
}

} // namespace tarvelo
