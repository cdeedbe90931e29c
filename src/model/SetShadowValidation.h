#pragma once

#include "model/PlaybackMediaResolver.h"
#include "model/SetModel.h"
#include "model/SetSnapshot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tarvelo
{

// The shadow check: after a synchronous Set open, the Set loader reads the
// same file again on its own thread, and the message thread compares what it
// read with the live model, the cue usage rows the open kept, the media each
// pad would play and the decode priorities. It only reports (log lines);
// nothing it finds changes the model, the file or the screen.

// Outcome of a comparison that names fields only.
struct ShadowDiffResult
{
    bool match = true;
    std::int32_t mismatches = 0;
    juce::String firstField;

    // Counts a difference; the first key stays the reported one.
    void record (const juce::String& key);

    // "[set-shadow] gen=<g> match=<b> mismatches=<n>[ firstField=<f>]"
    juce::String formatSetLine (std::int32_t generation) const;
    // The same with the prefix "[set-shadow] cueUsage gen=".
    juce::String formatCueUsageLine (std::int32_t generation) const;
};

// Outcome of a comparison of per-pad rows.
struct ShadowCartDiffResult
{
    bool match = true;
    std::int32_t mismatches = 0;
    std::int32_t firstCartId = -1;
    juce::String firstField;

    // Counts a difference; while no pad has been named yet, the field (and a
    // non-negative cart id) become the reported ones. A difference of the
    // whole list (cart id -1) is replaced by the first per-pad one.
    void record (std::int32_t cartId, const juce::String& field);

    // "[set-shadow] resolve gen=<g> match=<b> mismatches=<n>[ firstCartId=<id> firstField=<f>]"
    juce::String formatResolveLine (std::int32_t generation) const;
    // The same with the prefix "[set-shadow] preload gen=".
    juce::String formatPreloadLine (std::int32_t generation) const;
};

// What the media library knew of one asset when the check was requested.
struct MediaResolveAsset
{
    bool found = false;
    std::int32_t sampleRate = 0;
    std::int32_t durationMs = 0;
    std::vector<MediaVariantCandidate> variants; // known kinds, non-empty paths, library order
};

// An immutable digest of the assets a Set's pads refer to, made on the
// message thread and then shared read-only with the loader thread (through a
// shared pointer to const), so the loader never touches the media library.
struct MediaResolveSnapshot
{
    std::map<juce::String, MediaResolveAsset> assets;
};

// The media a cue pad would play, in the terms a decode needs.
struct MediaResolveRow
{
    std::int32_t cartId = -1;
    bool hasInputs = false;        // a playable file, a rate above 0 and a non-empty trim range
    juce::String file;             // full path; empty unless hasInputs
    double sourceRate = 0.0;       // 0 unless hasInputs
    std::int32_t trimStartMs = 0;  // 0 unless hasInputs
    std::int32_t trimEndMs = 0;    // the asset's duration for a pad playing to the end; 0 unless hasInputs
    std::int32_t resolvedSource = 0; // kind of the chosen variant, 0 when none
    std::int32_t resolveFailure = 0; // PlaybackMediaResolver::Reason
};

//==============================================================================
// Comparisons (message thread). Each runs to its end and counts every
// difference; the first one found is the one named.

// Set fields, then Banks and cue pads by position, with keys named after the
// record fields ("cart[3].audio.gainState"). Analysis figures and presence
// flags are not compared.
ShadowDiffResult diffLoadedSetAgainstModel (const SetSnapshot& loaded, const SetModel& model);

// Rows keyed by stableBankId + "|" + slot (a later duplicate wins).
ShadowDiffResult diffCueUsageRows (const std::vector<CueUsageRow>& loaded, const std::vector<CueUsageRow>& captured);

// Rows keyed by cart id (a later duplicate of the model side wins).
ShadowCartDiffResult diffMediaResolveRows (const std::vector<MediaResolveRow>& loaded,
                                           const std::vector<MediaResolveRow>& model);

//==============================================================================
// Media facts (message thread: they query the media library).

// One entry per distinct non-empty id, also for ids the library does not know.
std::map<juce::String, MediaResolveAsset> lookupMediaResolveAssets (const IMediaLibraryLookup& library,
                                                                    const std::vector<juce::String>& assetIds);
// The assets of every pad with both a file path and an asset id.
std::map<juce::String, MediaResolveAsset> lookupCartMediaAssets (const IMediaLibraryLookup& library,
                                                                 const std::vector<std::unique_ptr<Cart>>& carts);
std::map<juce::String, MediaResolveAsset> lookupCartMediaAssets (const IMediaLibraryLookup& library,
                                                                 const std::vector<Cart>& carts);

// The model side of one row, from the live library.
MediaResolveRow buildCartDecodeInput (const IMediaLibraryLookup& library, const PlaybackMediaResolver& resolver,
                                      const Cart& cart);

// The loader side: one row per pad with a file path, from the snapshot of
// the library and the file system only (any thread).
std::vector<MediaResolveRow> buildMediaResolveRows (const MediaResolveSnapshot& snapshot, const std::vector<Cart>& carts,
                                                    const MediaFileExists& exists);

// The model-side rows the check compares with: one per pad with a file path,
// in the model's order.
std::vector<MediaResolveRow> buildModelMediaResolveRows (const IMediaLibraryLookup& library, const SetModel& model);

} // namespace tarvelo
