/*
 * Builds the text keys that name assets, files and cue pads, and hashes a cue key to 64 bits.
 */
#include "planner/PlannerMediaKeys.h"

namespace tarvelo
{

juce::String makeAssetMediaKey (const juce::String& assetId)
{
    return "asset:" + assetId;
}

juce::String makeFileMediaKey (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    // Size and modification time are part of the key, so rewriting a file in place normally gives
    // it a different key.
    return "file:" + file.getFullPathName().replaceCharacter ('\\', '/') + "|size:" + juce::String (file.getSize())
           + "|mtime:" + juce::String (file.getLastModificationTime().toMilliseconds());
}

juce::String makeCueKey (const juce::String& stableSetId, const juce::String& stableBankId, int slot)
{
    return stableSetId + "|" + stableBankId + "|" + juce::String (slot);
}

std::int64_t cueKeyHash (const juce::String& cueKey) noexcept
{
    return (std::int64_t) cueKey.hashCode64();
}

} // namespace tarvelo
