#pragma once

// Keeping a damaged file aside before anything writes over it.

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// A name beside `file` that nothing has yet: its name, `infix` and the time
// ("Tarvelo.settings.damaged-20261229-105212"), a number added when taken.
juce::File unusedTimedSibling (const juce::File& file, const juce::String& infix);

// Copies `source` to `target` through a hidden temporary name beside it,
// every read and write checked and the copy synced before it is renamed
// into place, so the copy is whole or absent (juce::File::copyFileTo does
// not see a last write that failed: on a full disk a short copy looked
// whole). False when no whole copy was made.
bool copyFileWhole (const juce::File& source, const juce::File& target);

} // namespace tarvelo::platform
