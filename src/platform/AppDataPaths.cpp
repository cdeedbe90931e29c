/*
 * Computes per-user folder paths from the environment and JUCE's special location on every call,
 * caching nothing.
 */
#include "platform/AppDataPaths.h"

#include <cstdlib>

namespace tarvelo::platform
{

juce::File xdgBaseFolder (const char* variableName, const juce::File& fallback)
{
    // An empty value fails the slash test on its terminating zero, so no separate check is needed.
    if (const char* value = std::getenv (variableName); value != nullptr && value[0] == '/')
        return juce::File (juce::String (juce::CharPointer_UTF8 (value)));
    return fallback;
}

juce::File userConfigFolder()
{
    return xdgBaseFolder ("XDG_CONFIG_HOME", juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::File appDataRoot()
{
    return userConfigFolder().getChildFile ("Tarvelo");
}

} // namespace tarvelo::platform
