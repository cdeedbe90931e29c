#pragma once

// Keeping a damaged file aside before anything writes over it.

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::platform
{

// A name beside `file` that nothing has yet: its name, `infix` and the time
// ("Tarvelo.settings.damaged-20261229-105212"), a number added when taken.
juce::File unusedTimedSibling (const juce::File& file, const juce::String& infix);

// Copies `source` to `target` through a hidden temporary name beside it,
// every read and write checked and the copy synced before it is renamed
// into place, so the copy is whole or absent (juce::File::copyFileTo does
// not see a last write that failed: on a full disk a short copy looked
// whole). The rename never replaces a file that is at `target` by then
// (another process may have kept its own copy under the name). False when
// no whole copy was made; `targetExisted` then tells whether the name was
// taken.
bool copyFileWhole (const juce::File& source, const juce::File& target, bool* targetExisted = nullptr);

// Copies `file` whole beside itself under an unused timed name (see
// unusedTimedSibling). Another process keeping a copy of the same file in
// the same second may take the name between the check and the rename: its
// copy stays and the next name is tried. Returns the copy, or a null file
// when none was made. `beforePlacing` runs with each name just before the
// copy is renamed to it (tests make the name appear there).
juce::File copyFileWholeBeside (const juce::File& file, const juce::String& infix,
                                const std::function<void (const juce::File&)>& beforePlacing = {});

} // namespace tarvelo::platform
