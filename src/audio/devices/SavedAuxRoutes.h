#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// At the first device start after launch: routes each of the buses 1 to 5
// whose auxiliary device is saved to that device. A bus whose device cannot
// be opened is logged and stays silent until the aux monitor finds the
// device again.
void restoreSavedAuxRoutes (const std::function<juce::String (int bus)>& savedDeviceName,
                            const std::function<bool (int bus, const juce::String& deviceName)>& routeBusToAuxDevice);

} // namespace tarvelo
