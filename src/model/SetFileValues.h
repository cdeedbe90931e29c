#pragma once

#include "model/SetRecords.h"

namespace tarvelo::setfile
{

// How the Set file's text columns read back into record values. Matches are
// exact and case-sensitive; any other text gives the value-0 choice.

inline InheritState stateFromText (const juce::String& text)
{
    return text == "override" ? InheritState::override : InheritState::inherit;
}

inline CartPlayMode playModeFromText (const juce::String& text)
{
    return cartPlayModeFromText (text).value_or (CartPlayMode::restart);
}

inline CartBehavior behaviorFromText (const juce::String& text)
{
    return cartBehaviorFromText (text).value_or (CartBehavior::normal);
}

inline CartConcurrency concurrencyFromText (const juce::String& text)
{
    return cartConcurrencyFromText (text).value_or (CartConcurrency::multi);
}

// Key/value settings hold numbers as plain decimal text; anything else reads as 0.
inline int numberFromText (const juce::String& text)
{
    return text.getIntValue();
}

inline bool flagFromText (const juce::String& text)
{
    return numberFromText (text) != 0;
}

inline juce::String flagText (bool value)
{
    return value ? "1" : "0";
}

} // namespace tarvelo::setfile
