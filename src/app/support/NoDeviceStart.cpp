/*
 * Lets a start go ahead or refuses it; a refusal is logged first and then shown as status text.
 */
#include "app/support/NoDeviceStart.h"

namespace tarvelo
{

juce::String noAudioDeviceText (const juce::String& name)
{
    return "No audio device: " + name + " not played";
}

bool mayStartWithoutRefusal (const std::function<bool()>& isOutputRunning, const char* logTag, const char* logKey,
                             const juce::String& name, const std::function<void (const juce::String&)>& showStatus)
{
    // An empty probe counts as running, so a caller that cannot tell is not refused.
    if (! isOutputRunning || isOutputRunning())
        return true;
    juce::Logger::writeToLog (juce::String (logTag) + " play refused (no audio device running) " + logKey + "=" + name);
    if (showStatus)
        showStatus (noAudioDeviceText (name));
    return false;
}

} // namespace tarvelo
