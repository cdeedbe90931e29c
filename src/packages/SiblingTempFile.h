#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// A fresh temporary name beside `target`: its file name + ".tmp-" + a new
// dashed UUID + `suffix` (".backup", ".partial", ...). Names only; nothing is
// created.
juce::File makeSiblingTempFile (const juce::File& target, const juce::String& suffix);

} // namespace tarvelo
