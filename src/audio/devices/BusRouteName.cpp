/*
 * Builds the display name of a bus's output, preferring the open auxiliary device to the primary
 * device's channels and returning an empty string when neither applies.
 */
#include "audio/devices/BusRouteName.h"

namespace tarvelo
{

juce::String busRouteName (const BusRouting& routing, int bus, const juce::String& primaryDevice,
                           int primaryOutputChannels, const juce::String& openAuxDevice)
{
    if (bus < 0 || bus >= outputBusCount)
        return {};
    if ((routing.aux() & (1u << bus)) != 0 && openAuxDevice.trim().isNotEmpty())
        return openAuxDevice.trim();
    const int first = routing.start (bus);
    const int count = routing.count (bus);
    const auto device = primaryDevice.trim();
    if (device.isEmpty() || ! routing.isEnabled (bus) || count <= 0 || first < 0
        || first + count > primaryOutputChannels)
        return {};
    // Channels count from 0 in the routing and from 1 in the name: first 2 with count 2 reads 3/4.
    const auto channels = count == 1 ? juce::String (first + 1)
                                     : juce::String (first + 1) + "/" + juce::String (first + count);
    return device + " (Out " + channels + ")";
}

} // namespace tarvelo
