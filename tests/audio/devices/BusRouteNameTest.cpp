// The route cards' device names from the bus routing: the auxiliary device
// of a bus, the primary device with the bus's channels, or nothing.
#include "audio/devices/BusRouteName.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (BusRouteNameTest, NamesTheDeviceAndChannelsTheBusIsHeardOn)
{
    const struct
    {
        const char* what;
        // start counts from zero and the names from one: start 2 with count 2 gives Out 3/4, start
        // 3 with count 1 gives Out 4.
        int start, count;
        bool enabled, onAux;
        int primaryChannels;
        // Empty when no auxiliary device is open. For an enabled bus the auxiliary name needs both
        // this and onAux, and loses the blanks around it; otherwise the primary's channels decide.
        const char* auxDevice;
        const char* expected;
    } cases[] = {
        { "on the primary's second pair", 2, 2, true, false, 4, "", "Juce JACK (Out 3/4)" },
        { "mono on the primary", 3, 1, true, false, 4, "", "Juce JACK (Out 4)" },
        { "past the primary's channels", 2, 2, true, false, 2, "", "" },
        { "switched off", 2, 2, false, false, 4, "", "" },
        { "without channels", 2, 0, true, false, 4, "", "" },
        { "on an open auxiliary device", 0, 2, true, true, 2, " Desk Phones ", "Desk Phones" },
        { "routed to an auxiliary device that is not open", 2, 2, true, true, 4, "", "Juce JACK (Out 3/4)" },
        { "an open device the bus does not play on", 2, 2, true, false, 4, "Desk Phones", "Juce JACK (Out 3/4)" },
    };
    for (const auto& c : cases)
    {
        // A fresh routing for each case, so no mask bit or channel carries over.
        BusRouting routing;
        routing.setBus (headphonesBus, c.start, c.count, c.enabled);
        routing.auxBusMask.store (c.onAux ? 1u << headphonesBus : 0u);
        EXPECT_EQ (busRouteName (routing, headphonesBus, "Juce JACK", c.primaryChannels, c.auxDevice), c.expected)
            << c.what;
    }

    BusRouting routing;
    EXPECT_EQ (busRouteName (routing, masterBus, "", 2, ""), "") << "no primary device";
    EXPECT_EQ (busRouteName (routing, masterBus, "Juce JACK", 2, ""), "Juce JACK (Out 1/2)");
    // outputBusCount is one past the last bus; the name is empty even with 16 channels on the
    // primary.
    EXPECT_EQ (busRouteName (routing, outputBusCount, "Juce JACK", 16, ""), "");
}
