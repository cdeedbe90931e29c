/*
 * Translates output bus routing between settings keys and the in-memory BusRouting. Reading
 * accepts both the start and count keys and the older pair key, and reports an old schema; writing
 * emits only the current form, so a read followed by a write migrates the settings.
 */
#include "app/support/BusRoutingSettings.h"

#include "settings/SettingsKeys.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
constexpr int currentSchema = 2;
constexpr int lastPair = 7; // eight stereo pairs: a 16-channel device at most
} // namespace

bool readBusRouting (const juce::PropertySet& settings, BusRouting& routing)
{
    const int schema = settings.getIntValue (settings_key::busSchemaVersion, 1);

    for (int bus = 0; bus < outputBusCount; ++bus)
    {
        // Below schema 2 the stored flag is not consulted, and every bus comes up enabled.
        const bool enabled = schema >= currentSchema
                                 ? settings.getBoolValue (busRoutingKey (bus, BusRoutingField::enabled), true)
                                 : true;
        int start = routing.start (bus);
        int count = routing.count (bus);

        const auto startKey = busRoutingKey (bus, BusRoutingField::startChannel);
        const auto pairKey = busRoutingKey (bus, BusRoutingField::pair);
        // The presence of the start key decides the form: if its values are then rejected, the bus
        // keeps its routing and the pair key is not tried.
        if (settings.containsKey (startKey))
        {
            const int storedStart = settings.getIntValue (startKey, start);
            const int storedCount = settings.getIntValue (busRoutingKey (bus, BusRoutingField::channelCount), count);
            if (storedCount == 2 && storedStart % 2 == 0)
            {
                // Halving, clamping and doubling keeps the start even and within 0 to 14: a stored
                // 20 becomes 10, is clamped to 7 and gives 14.
                start = 2 * std::clamp (storedStart / 2, 0, lastPair);
                count = 2;
            }
        }
        else if (settings.containsKey (pairKey))
        {
            start = 2 * std::clamp (settings.getIntValue (pairKey, bus), 0, lastPair);
            count = 2;
        }

        routing.setBus (bus, start, count, enabled);
    }
    return schema < currentSchema;
}

void writeBusRouting (juce::PropertySet& settings, const BusRouting& routing)
{
    settings.setValue (settings_key::busSchemaVersion, currentSchema);
    for (int bus = 0; bus < outputBusCount; ++bus)
    {
        settings.setValue (busRoutingKey (bus, BusRoutingField::startChannel), routing.start (bus));
        settings.setValue (busRoutingKey (bus, BusRoutingField::channelCount), routing.count (bus));
        settings.setValue (busRoutingKey (bus, BusRoutingField::enabled), routing.isEnabled (bus));
        settings.removeValue (busRoutingKey (bus, BusRoutingField::pair));
    }
}

} // namespace tarvelo
