#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// A fresh random UUID, dashed and lower-case: operation ids and tokens, and
// the unique part of temporary names.
juce::String makeDashedUuid();
// Exactly 36 characters: groups of 8, 4, 4, 4 and 12 of 0-9 and a-f joined by
// '-'. Upper-case digits, braces or anything else make a text non-canonical.
bool isCanonicalDashedUuid (const juce::String& text);

} // namespace tarvelo
