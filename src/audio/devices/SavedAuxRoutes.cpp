/*
 * Walks the buses from headphonesBus upward and hands each saved device name to the caller's
 * routing function, carrying on after a failure.
 */
#include "audio/devices/SavedAuxRoutes.h"

#include "audio/devices/AuxOutputRouting.h"
#include "model/OutputBuses.h"

namespace tarvelo
{

void restoreSavedAuxRoutes (const std::function<juce::String (int)>& savedDeviceName,
                            const std::function<bool (int, const juce::String&)>& routeBusToAuxDevice)
{
    if (! savedDeviceName || ! routeBusToAuxDevice)
        return;
    for (int bus = headphonesBus; bus < outputBusCount; ++bus)
    {
        const auto name = savedDeviceName (bus);
        // An empty name ends the test before the route call, so only a route that was tried and
        // failed reaches the log.
        if (name.isEmpty() || routeBusToAuxDevice (bus, name))
            continue;
        juce::Logger::writeToLog ("[routing.live] saved " + AuxOutputRouting::busDisplayName (bus)
                                  + " device unavailable; bus silent until device returns device=\"" + name + "\"");
    }
}

} // namespace tarvelo
