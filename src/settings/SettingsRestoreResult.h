#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The answer to a settings window's Restore Defaults: whether anything was
// restored, and the text its hint line shows.
struct SettingsRestoreResult
{
    bool restored = false;
    juce::String message;
};

} // namespace tarvelo
