#pragma once

#include "model/IMediaLibraryLookup.h"

#include <map>

namespace tarvelo::test
{

// A media library held in two maps, for the Set side's media lookups.
// Counts look-ups so tests can see that each asset is asked for once.
class FakeMediaLibrary final : public IMediaLibraryLookup
{
public:
    void add (const juce::String& id, std::int32_t durationMs, std::int32_t sampleRate,
              std::vector<MediaLibraryVariant> variantRows)
    {
        assets[id] = { durationMs, sampleRate };
        variants[id] = std::move (variantRows);
    }

    void remove (const juce::String& id)
    {
        assets.erase (id);
        variants.erase (id);
    }

    const MediaLibraryAsset* findAssetById (const juce::String& id) const override
    {
        ++findCalls;
        const auto found = assets.find (id);
        return found != assets.end() ? &found->second : nullptr;
    }

    std::vector<MediaLibraryVariant> getVariants (const juce::String& id) const override
    {
        ++variantCalls;
        const auto found = variants.find (id);
        return found != variants.end() ? found->second : std::vector<MediaLibraryVariant> {};
    }

    std::map<juce::String, MediaLibraryAsset> assets;
    std::map<juce::String, std::vector<MediaLibraryVariant>> variants;
    mutable int findCalls = 0;
    mutable int variantCalls = 0;
};

} // namespace tarvelo::test
