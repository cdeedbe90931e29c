#pragma once

#include "model/IMediaLibraryLookup.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tarvelo
{

// A playable file of an asset: its kind (1 optimized_playback, 2
// original_copy, 3 source_reference) and its path.
using MediaVariantCandidate = std::pair<std::int32_t, juce::String>;

// Answers whether a media file can be played from disk.
using MediaFileExists = std::function<bool (const juce::File&)>;

// Picks the file a cue pad plays for its media asset: the optimised copy when
// it exists, else the library's own copy, else the original source. Used on
// the message thread (it consults the media library); the two static
// functions are pure and usable anywhere.
class PlaybackMediaResolver final
{
public:
    enum Reason : std::int32_t
    {
        none = 0,
        emptyAssetId = 1,
        unknownAsset = 2,
        noPlayableVariant = 3
    };

    struct Result
    {
        bool ok = false;
        juce::String path;
        std::int32_t kind = 0;
        std::int32_t reason = none;
    };

    // `library` outlives the resolver.
    explicit PlaybackMediaResolver (const IMediaLibraryLookup& library) : library (library) {}

    // The asset's variants (unknown types and empty paths skipped) chosen
    // with a test that the path is an existing regular file.
    Result resolve (const juce::String& assetId) const;

    // Kinds in the order 1, 2, 3, list order within a kind: the first
    // candidate whose path is absolute and passes `exists`; else reason 3.
    static Result chooseVariant (const std::vector<MediaVariantCandidate>& candidates, const MediaFileExists& exists);

    // 1 "optimized_playback", 2 "original_copy", 3 "source_reference", else 0.
    static std::int32_t variantKindFromType (const juce::String& type);

    // The texts log lines carry: the kinds' variant types and the reasons'
    // names ("empty_asset_id" ...); "none" for 0 and any value outside.
    static juce::String variantKindName (std::int32_t kind);
    static juce::String failureReasonName (std::int32_t reason);

    // The asset's variants as candidates: known kinds with non-empty paths,
    // in the library's order.
    static std::vector<MediaVariantCandidate> candidatesOf (const std::vector<MediaLibraryVariant>& variants);

    // The test the resolver and the Set loader use: an existing regular file
    // (a folder does not count).
    static bool isPlayableFile (const juce::File& file) { return file.existsAsFile(); }

    // A juce::File for an absolute path; the empty file for anything else.
    static juce::File fileFromPath (const juce::String& path);

private:
    const IMediaLibraryLookup& library;
};

} // namespace tarvelo
