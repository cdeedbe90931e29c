/*
 * Turns stored text into a bounded font size, digit by digit.
 */
#include "app/support/ControllerHelpers.h"

namespace tarvelo
{

int parsePlaylistFontSize (const juce::String& text)
{
    constexpr int fallback = 10, smallest = 8, largest = 16;
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return fallback;

    int value = 0;
    for (const auto c : text)
    {
        // Leaving at the first value above 16 keeps long digit strings from overflowing: "999"
        // stops at 99.
        const int next = value * 10 + (int) (c - '0');
        if (next > largest)
            return largest;
        value = next;
    }
    if (value == 0)
        return fallback;
    return value < smallest ? smallest : value;
}

} // namespace tarvelo
