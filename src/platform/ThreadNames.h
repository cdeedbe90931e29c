#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Linux keeps only 15 bytes of a thread's name. Gives the calling thread the
// OS name that fits (the full name stays on the juce::Thread and in logs).
juce::String shortThreadName (const juce::String& fullName);
void setCurrentThreadOsName (const juce::String& fullName);

} // namespace tarvelo::platform
