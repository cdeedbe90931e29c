// Fuzzes the byte-by-byte scan for external data locations in a stem model
// file: no read past the data, and every location found is non-empty and
// uses forward slashes.
#include "analysis/stems/StemModelLoadChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::StringArray locations;
    juce::String error;
    const bool ok = tarvelo::scanOnnxExternalDataLocations (data, size, locations, error);
    if (ok != error.isEmpty())
        std::abort();
    for (const auto& location : locations)
        if (location.isEmpty() || location.containsChar ('\\') || location != location.trim())
            std::abort();
    return 0;
}
