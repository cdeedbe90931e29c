#include "platform/AppDataPaths.h"

#include <cstdlib>

namespace tarvelo::platform
{

juce::File userConfigFolder()
{
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return juce::File (juce::String (juce::CharPointer_UTF8 (xdg)));
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File appDataRoot()
{
    return userConfigFolder().getChildFile ("Tarvelo");
}

} // namespace tarvelo::platform
