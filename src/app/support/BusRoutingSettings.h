#pragma once

#include "audio/engine/BusRouting.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The bus routing's form in the settings file: per bus "bus.<n>.start_channel",
// ".channel_count" and ".enabled", under "bus.schema_version" 2. Older files
// (schema 1, or no version at all) name a stereo pair per bus in ".pair"
// and have no ".enabled".

// Reads the stored routing into `routing`, bus by bus; a value that is not
// a stereo pair on channels 0..15 leaves the bus as it was. True when the
// stored form is older than schema 2, so the caller writes it back.
bool readBusRouting (const juce::PropertySet& settings, BusRouting& routing);

// Writes the whole routing in the schema-2 form and removes the old ".pair"
// keys. Saving the file is the caller's (the settings store's batch write).
void writeBusRouting (juce::PropertySet& settings, const BusRouting& routing);

} // namespace tarvelo
