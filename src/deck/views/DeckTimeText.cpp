/*
 * Rounds a time once to a whole count of seconds or tenths and splits that count with integer
 * arithmetic, so carries reach the minutes: 59.96 s becomes 600 tenths and prints "1:00.0".
 */
#include "deck/views/DeckTimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvelo
{
namespace
{
// Far beyond any track, and small enough that the rounding below stays in range.
constexpr double deckTimeMaxSeconds = 1.0e12;
} // namespace

juce::String formatDeckTime (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return "0:00";
    const auto whole = std::llround (std::min (seconds, deckTimeMaxSeconds));
    char text[32];
    std::snprintf (text, sizeof (text), "%lld:%02d", whole / 60, (int) (whole % 60));
    return text;
}

juce::String formatTenthsTime (double seconds)
{
    // For 65.14 s this gives 651 tenths: 1 minute, 65 - 60 = 5 seconds and 1 tenth.
    const auto tenths = std::isfinite (seconds) && seconds > 0.0 ? std::llround (std::min (seconds, deckTimeMaxSeconds) * 10.0) : 0LL;
    const auto minutes = tenths / 600;
    char text[32];
    std::snprintf (text, sizeof (text), "%lld:%02d.%d", minutes, (int) (tenths / 10 - minutes * 60),
                   (int) (tenths % 10));
    return text;
}

} // namespace tarvelo
