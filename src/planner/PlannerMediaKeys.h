#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The planner's durable names. A media key names an audio file the way the
// media library's cue metadata keys it; a cue key names a cue pad by its
// Set, Bank and slot, and its hash is the host's name for the cue.

// "asset:" followed by the media asset id.
juce::String makeAssetMediaKey (const juce::String& assetId);
// "file:" + the full path with "\" turned into "/" (letter case kept, as
// the media library keys source paths) + "|size:" + bytes + "|mtime:" +
// last modification in ms since 1970 UTC; empty when the file does not
// exist as a file.
juce::String makeFileMediaKey (const juce::File& file);
// Stable Set id, "|", stable Bank id, "|", slot.
juce::String makeCueKey (const juce::String& stableSetId, const juce::String& stableBankId, int slot);
// hash = hash x 101 + code point over the key, modulo 2^64 (JUCE's 64-bit
// string hash).
std::int64_t cueKeyHash (const juce::String& cueKey) noexcept;

} // namespace tarvelo
