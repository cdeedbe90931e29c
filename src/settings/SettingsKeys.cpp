/*
 * Builds the settings keys that depend on a bus number and decides which keys count as
 * machine-local. Both work on plain text: isMachineLocalSettingsKey() tests for the same three
 * current-layout suffixes that busRoutingKey() appends, so a suffix changed in one must change in
 * the other.
 */
#include "settings/SettingsKeys.h"

namespace tarvelo
{

juce::String busRoutingKey (int busIndex, BusRoutingField field)
{
    // Starting from the older field means a value outside the enum also ends in ".pair".
    const char* suffix = ".pair";
    switch (field)
    {
        case BusRoutingField::startChannel: suffix = ".start_channel"; break;
        case BusRoutingField::channelCount: suffix = ".channel_count"; break;
        case BusRoutingField::enabled: suffix = ".enabled"; break;
        case BusRoutingField::pair: break;
    }
    return "bus." + juce::String (busIndex) + suffix;
}

juce::String auxDeviceKeyForBus (int busIndex)
{
    if (busIndex == 1)
        return settings_key::headphonesAuxDevice;
    // Matrix numbers run one behind bus numbers: bus 3 gives "matrix2.aux.device".
    if (busIndex >= 2 && busIndex <= 5)
        return "matrix" + juce::String (busIndex - 1) + ".aux.device";
    return {};
}

const juce::StringArray& machineLocalSettingsKeys()
{
    namespace k = settings_key;
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const juce::StringArray keys {
        k::allowMultipleInstances, k::masterVolume, k::phoneVolume, k::activeProfileId,
        k::outputChannelMode, k::audioDeviceState, k::cartWallLayout, k::rightClickStopEnabled,
        k::hotkeyMode, k::customHotkeyLayout, k::hotkeyPresetId, k::mediaCachePath,
        k::mediaDeleteOnRemove, k::mediaUploadsPath, k::cacheBudgetPercent, k::previewPlaylist,
        k::previewSpectrumWindowSeconds, k::previewVolume, k::setTriggers, k::defaultSetsFolder,
        k::sidebarCollapsed, k::rightSidebarCollapsed, k::sidebarState,
    };
    return keys;
}

bool isMachineLocalSettingsKey (const juce::String& key)
{
    if (machineLocalSettingsKeys().contains (key, false))
        return true;
    // The bus number itself is not checked: "bus.7.enabled" passes whether or not there is a bus
    // 7.
    return key.startsWith ("bus.")
           && (key.endsWith (".start_channel") || key.endsWith (".channel_count") || key.endsWith (".enabled"));
}

} // namespace tarvelo
