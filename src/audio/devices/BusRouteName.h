#pragma once

#include "audio/engine/BusRouting.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Where a bus is heard, as the route cards of the cue pad editor and the
// Bank and Set settings name it: the auxiliary device the bus plays on when
// one is open for it; else, when the bus is on with channels that the
// primary device has, the primary device's name with those channels
// ("Juce JACK (Out 3/4)", "... (Out 3)" for a mono bus); else empty (the
// card then says "No device set"). Free function, any thread.
juce::String busRouteName (const BusRouting& routing, int bus, const juce::String& primaryDevice,
                           int primaryOutputChannels, const juce::String& openAuxDevice);

} // namespace tarvelo
