#include "settings/AppUpdateCheck.h"

// Set by the build (see src/settings/CMakeLists.txt); empty when none was
// configured.
#ifndef TARVELO_UPDATE_ENDPOINT
#define TARVELO_UPDATE_ENDPOINT ""
#endif

namespace tarvelo::update
{

juce::String configuredEndpointBase()
{
    return juce::String (TARVELO_UPDATE_ENDPOINT).trim();
}

} // namespace tarvelo::update
