#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Minutes and whole seconds ("1:05", "75:00"): the deck's track times and
// the playlist's durations. Halves round away from zero; minutes are not
// carried into hours; zero, negative and non-finite times give "0:00".
juce::String formatDeckTime (double seconds);

// Minutes, seconds and tenths ("1:05.1"): the live elapsed and remaining
// times and the cue durations. Halves of a tenth round away from zero;
// negative and non-finite times give "0:00.0".
juce::String formatTenthsTime (double seconds);

} // namespace tarvelo
