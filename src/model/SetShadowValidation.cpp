/*
 * Two views of the same Set are compared field by field here, and the media that each pad would
 * play is worked out for both sides. The differences go into small result records that count
 * everything but name only the first, and these format themselves as log lines. For media, the
 * loader side works from a digest of the library and a file-exists callback, while the model side
 * asks the live library through the resolver. Both then pass through one shared rule that turns a
 * variant choice into a row, so a difference between rows comes from the inputs and not from the
 * rule.
 */
#include "model/SetShadowValidation.h"

#include <cmath>
#include <set>

namespace tarvelo
{

namespace
{
juce::String matchText (bool match) { return match ? "true" : "false"; }

// With generation 4 and two differences starting at displayName, the Set line reads "[set-shadow]
// gen=4 match=false mismatches=2 firstField=displayName"; on a match the last part is left out.
juce::String fieldLine (const juce::String& prefix, std::int32_t generation, const ShadowDiffResult& r)
{
    auto line = prefix + juce::String (generation) + " match=" + matchText (r.match) + " mismatches=" + juce::String (r.mismatches);
    if (! r.match)
        line << " firstField=" << r.firstField;
    return line;
}

// When only the list sizes differ, the id printed is -1, because no pad was ever named.
juce::String cartLine (const juce::String& prefix, std::int32_t generation, const ShadowCartDiffResult& r)
{
    auto line = prefix + juce::String (generation) + " match=" + matchText (r.match) + " mismatches=" + juce::String (r.mismatches);
    if (! r.match)
        line << " firstCartId=" << r.firstCartId << " firstField=" << r.firstField;
    return line;
}

// Compares named fields of two records and records each difference under
// prefix + field name.
struct FieldComparer
{
    ShadowDiffResult& result;
    juce::String prefix;

    void text (const char* field, const juce::String& a, const juce::String& b) const
    {
        if (a != b)
            result.record (prefix + field);
    }

    void number (const char* field, std::int64_t a, std::int64_t b) const
    {
        if (a != b)
            result.record (prefix + field);
    }

    // Flags and enumerations are widened to 64-bit integers, so all of them go through the same
    // integer comparison.
    void flag (const char* field, bool a, bool b) const { number (field, a ? 1 : 0, b ? 1 : 0); }

    template <typename Enum>
    void enumeration (const char* field, Enum a, Enum b) const
    {
        number (field, static_cast<std::int64_t> (a), static_cast<std::int64_t> (b));
    }

    // Exact; a NaN on either side is a difference.
    void real (const char* field, double a, double b) const
    {
        if (std::isnan (a) || std::isnan (b) || a != b)
            result.record (prefix + field);
    }
};

// The order of the calls decides which field is reported when several differ. The key strings are
// typed by hand, so a renamed field needs its key changed too, and a new field is not checked
// until it gets a line here.
void compareBank (const FieldComparer& c, const Bank& a, const Bank& b)
{
    c.number ("id", a.id, b.id);
    c.number ("index", a.index, b.index);
    c.text ("name", a.name, b.name);
    c.number ("colour", a.colour, b.colour);
    c.number ("gridRows", a.gridRows, b.gridRows);
    c.number ("gridCols", a.gridCols, b.gridCols);
    c.number ("defaultRoutingMode", a.defaultRoutingMode, b.defaultRoutingMode);
    c.number ("defaultOutputBus", a.defaultOutputBus, b.defaultOutputBus);
    c.flag ("defaultCueToHeadphones", a.defaultCueToHeadphones, b.defaultCueToHeadphones);
    c.enumeration ("autoColourMode", a.autoColourMode, b.autoColourMode);
    c.number ("autoColourIdx", a.autoColourIdx, b.autoColourIdx);
    c.number ("midiNote", a.midiNote, b.midiNote);
    c.number ("midiChannel", a.midiChannel, b.midiChannel);
    c.number ("keyboardKey", a.keyboardKey, b.keyboardKey);
    c.enumeration ("cartDefaults.playModeState", a.cartDefaults.playModeState, b.cartDefaults.playModeState);
    c.enumeration ("cartDefaults.playModeOverride", a.cartDefaults.playModeOverride, b.cartDefaults.playModeOverride);
    c.enumeration ("cartDefaults.behaviorState", a.cartDefaults.behaviorState, b.cartDefaults.behaviorState);
    c.enumeration ("cartDefaults.behaviorOverride", a.cartDefaults.behaviorOverride, b.cartDefaults.behaviorOverride);
    c.enumeration ("cartDefaults.concurrencyState", a.cartDefaults.concurrencyState, b.cartDefaults.concurrencyState);
    c.enumeration ("cartDefaults.concurrencyOverride", a.cartDefaults.concurrencyOverride,
                   b.cartDefaults.concurrencyOverride);
    c.real ("audioDefaults.gainDb", a.audioDefaults.gainDb, b.audioDefaults.gainDb);
    c.number ("audioDefaults.fadeInMs", a.audioDefaults.fadeInMs, b.audioDefaults.fadeInMs);
    c.number ("audioDefaults.fadeOutMs", a.audioDefaults.fadeOutMs, b.audioDefaults.fadeOutMs);
    c.text ("stableBankId", a.stableBankId, b.stableBankId);
    c.text ("bankFingerprint", a.bankFingerprint, b.bankFingerprint);
    c.text ("sourcePackageId", a.sourcePackageId, b.sourcePackageId);
    c.text ("lastFingerprintedAt", a.lastFingerprintedAt, b.lastFingerprintedAt);
}

// State and override are compared separately, so an override value that differs is counted even
// when both states are equal. For the pad at position 3, a differing gain state is recorded as
// "cart[3].audio.gainState".
void compareCart (const FieldComparer& c, const Cart& a, const Cart& b)
{
    c.number ("id", a.id, b.id);
    c.number ("bankId", a.bankId, b.bankId);
    c.number ("slot", a.slot, b.slot);
    c.text ("name", a.name, b.name);
    c.text ("filePath", a.filePath, b.filePath);
    c.text ("mediaAssetId", a.mediaAssetId, b.mediaAssetId);
    c.enumeration ("audio.gainState", a.audio.gainState, b.audio.gainState);
    c.real ("audio.gainOverrideDb", a.audio.gainOverrideDb, b.audio.gainOverrideDb);
    c.enumeration ("audio.fadeInState", a.audio.fadeInState, b.audio.fadeInState);
    c.number ("audio.fadeInOverrideMs", a.audio.fadeInOverrideMs, b.audio.fadeInOverrideMs);
    c.enumeration ("audio.fadeOutState", a.audio.fadeOutState, b.audio.fadeOutState);
    c.number ("audio.fadeOutOverrideMs", a.audio.fadeOutOverrideMs, b.audio.fadeOutOverrideMs);
    c.number ("exclGroup", a.exclGroup, b.exclGroup);
    c.number ("colour", a.colour, b.colour);
    c.number ("nameFontSize", a.nameFontSize, b.nameFontSize);
    c.text ("hotkey", a.hotkey, b.hotkey);
    c.number ("midiNote", a.midiNote, b.midiNote);
    c.number ("midiChannel", a.midiChannel, b.midiChannel);
    c.text ("notes", a.notes, b.notes);
    c.number ("followAction", a.followAction, b.followAction);
    c.number ("trimStartMs", a.trimStartMs, b.trimStartMs);
    c.number ("trimEndMs", a.trimEndMs, b.trimEndMs);
    c.text ("activeHotCueUid", a.activeHotCueUid, b.activeHotCueUid);
    c.number ("outputBus", a.outputBus, b.outputBus);
    c.number ("role", a.role, b.role);
    c.number ("routingMode", a.routingMode, b.routingMode);
    c.flag ("cueToHeadphones", a.cueToHeadphones, b.cueToHeadphones);
    c.flag ("normalisationEnabled", a.normalisationEnabled, b.normalisationEnabled);
    c.enumeration ("playback.playModeState", a.playback.playModeState, b.playback.playModeState);
    c.enumeration ("playback.playModeOverride", a.playback.playModeOverride, b.playback.playModeOverride);
    c.enumeration ("playback.behaviorState", a.playback.behaviorState, b.playback.behaviorState);
    c.enumeration ("playback.behaviorOverride", a.playback.behaviorOverride, b.playback.behaviorOverride);
    c.enumeration ("playback.concurrencyState", a.playback.concurrencyState, b.playback.concurrencyState);
    c.enumeration ("playback.concurrencyOverride", a.playback.concurrencyOverride, b.playback.concurrencyOverride);
}

// The first two fields cannot differ when the rows were paired by key, because the key is built
// from exactly these two; the checks that can fire are those from title on.
void compareCueUsage (const FieldComparer& c, const CueUsageRow& a, const CueUsageRow& b)
{
    c.text ("stableBankId", a.stableBankId, b.stableBankId);
    c.number ("slot", a.slot, b.slot);
    c.text ("title", a.title, b.title);
    c.number ("playCount", a.playCount, b.playCount);
    c.real ("score", a.score, b.score);
    c.text ("lastPlayedIso", a.lastPlayedIso, b.lastPlayedIso);
}

// The map points into the given vector, so the vector must stay alive and unchanged while the
// index is used. Being sorted by key, it also makes the order of reports independent of the order
// of the rows.
std::map<juce::String, const CueUsageRow*> indexCueUsage (const std::vector<CueUsageRow>& rows)
{
    std::map<juce::String, const CueUsageRow*> index;
    for (auto& row : rows)
        index[row.stableBankId + "|" + juce::String (row.slot)] = &row;
    return index;
}

// The rule both sides follow once the asset's facts and the variant choice
// are known.
MediaResolveRow resolvedRow (const Cart& cart, const PlaybackMediaResolver::Result& choice, std::int32_t sampleRate,
                             std::int32_t durationMs)
{
    MediaResolveRow row;
    row.cartId = cart.id;
    // The failure reason is kept and everything else stays at its default, so the rate and
    // duration passed with a failed choice do not matter.
    if (! choice.ok)
    {
        row.resolveFailure = choice.reason;
        return row;
    }
    row.resolvedSource = choice.kind;
    // A variant was chosen but the asset has no usable rate: the row names the source kind, has no
    // inputs and carries no failure reason. An asset the library no longer finds ends here too,
    // since its rate is passed as 0.
    if (sampleRate <= 0)
        return row;
    // A negative trim end means play to the end of the asset. With a duration of 30000, a start of
    // 5000 and an end of -1, the range is 5000 to 30000. An end of 0 is taken literally, so no
    // start from 0 upwards gives a range and the row stays without inputs.
    const std::int32_t end = cart.trimEndMs >= 0 ? cart.trimEndMs : durationMs;
    // An empty or reversed range leaves hasInputs false; a start of 30000 in an asset of 30000 ms
    // is already empty.
    if (cart.trimStartMs < end)
    {
        row.hasInputs = true;
        row.file = PlaybackMediaResolver::fileFromPath (choice.path).getFullPathName();
        row.sourceRate = sampleRate;
        row.trimStartMs = cart.trimStartMs;
        row.trimEndMs = end;
    }
    return row;
}

// Builds an unsuccessful choice with an empty path and kind 0, for cases decided before any
// variant is looked at.
PlaybackMediaResolver::Result failure (std::int32_t reason) { return { false, {}, 0, reason }; }

// One body serves lists of pads and lists of pointers to pads; deref turns an entry into a plain
// pointer, and a null one is skipped.
template <typename CartList, typename Deref>
std::map<juce::String, MediaResolveAsset> lookupAssetsOfCarts (const IMediaLibraryLookup& library, const CartList& carts,
                                                               Deref&& deref)
{
    std::vector<juce::String> ids;
    for (auto& entry : carts)
        if (const Cart* cart = deref (entry); cart != nullptr && cart->filePath.isNotEmpty() && cart->mediaAssetId.isNotEmpty())
            ids.push_back (cart->mediaAssetId);
    return lookupMediaResolveAssets (library, ids);
}
} // namespace

//==============================================================================
void ShadowDiffResult::record (const juce::String& key)
{
    ++mismatches;
    match = false;
    // An empty firstField stands for nothing recorded yet, so keys must not be empty or a later
    // one would take the place of the first.
    if (firstField.isEmpty())
        firstField = key;
}

juce::String ShadowDiffResult::formatSetLine (std::int32_t generation) const
{
    return fieldLine ("[set-shadow] gen=", generation, *this);
}

juce::String ShadowDiffResult::formatCueUsageLine (std::int32_t generation) const
{
    return fieldLine ("[set-shadow] cueUsage gen=", generation, *this);
}

void ShadowCartDiffResult::record (std::int32_t cartId, const juce::String& field)
{
    ++mismatches;
    match = false;
    // Recording (-1, "rows.size"), then (7, "file"), then (9, "hasInputs") gives three mismatches
    // with pad 7 and "file" reported. The last call only adds to the count, because a pad has been
    // named by then.
    if (firstCartId < 0)
    {
        firstCartId = cartId;
        firstField = field;
    }
}

juce::String ShadowCartDiffResult::formatResolveLine (std::int32_t generation) const
{
    return cartLine ("[set-shadow] resolve gen=", generation, *this);
}

juce::String ShadowCartDiffResult::formatPreloadLine (std::int32_t generation) const
{
    return cartLine ("[set-shadow] preload gen=", generation, *this);
}

//==============================================================================
ShadowDiffResult diffLoadedSetAgainstModel (const SetSnapshot& a, const SetModel& b)
{
    ShadowDiffResult result;
    // The prefix is empty here, so fields of the Set itself are reported under their bare names.
    const FieldComparer set { result, {} };
    set.text ("stableSetId", a.stableSetId, b.stableSetId);
    set.text ("contentFingerprint", a.contentFingerprint, b.contentFingerprint);
    set.text ("sourcePackageId", a.sourcePackageId, b.sourcePackageId);
    set.text ("lastFingerprintedAt", a.lastFingerprintedAt, b.lastFingerprintedAt);
    set.text ("displayName", a.displayName, b.displayName);
    set.enumeration ("cartDefaults.playMode", a.cartDefaults.playMode, b.cartDefaults.playMode);
    set.enumeration ("cartDefaults.behavior", a.cartDefaults.behavior, b.cartDefaults.behavior);
    set.enumeration ("cartDefaults.concurrency", a.cartDefaults.concurrency, b.cartDefaults.concurrency);
    set.number ("routing.outputBus", a.routing.outputBus, b.routing.outputBus);
    set.flag ("routing.cueToHeadphones", a.routing.cueToHeadphones, b.routing.cueToHeadphones);
    set.text ("keyboard.customLayout", a.keyboard.customLayout, b.keyboard.customLayout);
    set.flag ("keyboard.pinned", a.keyboard.pinned, b.keyboard.pinned);

    // A size difference is recorded before the items, so it is the one named unless a Set field
    // already differed. Only the positions both lists have are then compared, which keeps the
    // indexing in range.
    if (a.banks.size() != b.banks.size())
        result.record ("banks.size");
    for (size_t i = 0; i < std::min (a.banks.size(), b.banks.size()); ++i)
        compareBank ({ result, "bank[" + juce::String ((juce::int64) i) + "]." }, a.banks[i], b.banks[i]);

    if (a.carts.size() != b.carts.size())
        result.record ("carts.size");
    // Pairing is by position, so one missing pad shifts all that follow. Ids 10, 11, 12 against
    // 10, 12 give a size difference and then an id difference at position 1, where 11 meets 12; a
    // high count can therefore have a single cause.
    for (size_t i = 0; i < std::min (a.carts.size(), b.carts.size()); ++i)
        compareCart ({ result, "cart[" + juce::String ((juce::int64) i) + "]." }, a.carts[i], *b.carts[i]);
    return result;
}

ShadowDiffResult diffCueUsageRows (const std::vector<CueUsageRow>& loaded, const std::vector<CueUsageRow>& captured)
{
    ShadowDiffResult result;
    if (loaded.size() != captured.size())
        result.record ("rows.size");
    const auto a = indexCueUsage (loaded);
    const auto b = indexCueUsage (captured);
    // Catches duplicates that equal row counts hide. Three rows of which two share a key index to
    // 2 entries; against three distinct rows the sizes match at 3, but the key counts 2 and 3 do
    // not.
    if (a.size() != b.size())
        result.record ("rows.keys");
    for (auto& [key, rowA] : a)
    {
        const auto prefix = "cueUsage[" + key + "].";
        // Here B is the captured side and A the loaded one, so keyMissingInB means that the second
        // read found a row the open had not kept.
        const auto found = b.find (key);
        if (found == b.end())
            result.record (prefix + "keyMissingInB");
        else
            compareCueUsage ({ result, prefix }, *rowA, *found->second);
    }
    // The first loop walks only the loaded keys, so rows that exist only in the capture need this
    // second pass.
    for (auto& [key, rowB] : b)
        if (a.count (key) == 0)
            result.record ("cueUsage[" + key + "].keyMissingInA");
    return result;
}

ShadowCartDiffResult diffMediaResolveRows (const std::vector<MediaResolveRow>& loaded,
                                           const std::vector<MediaResolveRow>& model)
{
    ShadowCartDiffResult result;
    // Recorded with id -1 because it belongs to no pad; the first difference of a real pad takes
    // its place in the log line.
    if (loaded.size() != model.size())
        result.record (-1, "rows.size");

    std::map<std::int32_t, const MediaResolveRow*> indexB;
    for (auto& row : model)
        indexB[row.cartId] = &row;

    // Collected during the main loop so that the final pass can find model rows that no loaded row
    // matched. Unlike duplicates on the model side, duplicate loaded rows are each compared.
    std::set<std::int32_t> idsOfA;
    for (auto& a : loaded)
    {
        idsOfA.insert (a.cartId);
        const auto found = indexB.find (a.cartId);
        if (found == indexB.end())
        {
            result.record (a.cartId, "cartMissingInB");
            continue;
        }
        const auto& b = *found->second;
        // If only one side has inputs, the failure reasons are compared as well, so one pad can
        // count twice: a playable row against one with an unknown asset records hasInputs and then
        // resolveFailure.
        if (a.hasInputs != b.hasInputs)
            result.record (a.cartId, "hasInputs");
        // File, rate and trim are filled only for rows with inputs. The source kind is compared
        // only here too, so two rows without inputs but with different kinds and equal reasons
        // pass as a match.
        if (a.hasInputs && b.hasInputs)
        {
            if (a.file != b.file)
                result.record (a.cartId, "file");
            if (std::isnan (a.sourceRate) || std::isnan (b.sourceRate) || a.sourceRate != b.sourceRate)
                result.record (a.cartId, "sourceRate");
            if (a.trimStartMs != b.trimStartMs)
                result.record (a.cartId, "trimStartMs");
            if (a.trimEndMs != b.trimEndMs)
                result.record (a.cartId, "trimEndMs");
            if (a.resolvedSource != b.resolvedSource)
                result.record (a.cartId, "resolvedSource");
        }
        else if (a.resolveFailure != b.resolveFailure)
        {
            result.record (a.cartId, "resolveFailure");
        }
    }
    // Walks the list and not the index, so a cart id that occurs twice on the model side and is
    // absent from the loaded side counts twice.
    for (auto& b : model)
        if (idsOfA.count (b.cartId) == 0)
            result.record (b.cartId, "cartMissingInA");
    return result;
}

//==============================================================================
std::map<juce::String, MediaResolveAsset> lookupMediaResolveAssets (const IMediaLibraryLookup& library,
                                                                    const std::vector<juce::String>& assetIds)
{
    std::map<juce::String, MediaResolveAsset> assets;
    for (auto& id : assetIds)
    {
        // An id already in the map is skipped, so each distinct id queries the library once,
        // however many pads share it.
        if (id.isEmpty() || assets.count (id) != 0)
            continue;
        MediaResolveAsset entry;
        if (const auto* asset = library.findAssetById (id))
        {
            entry.found = true;
            entry.sampleRate = asset->sampleRate;
            entry.durationMs = asset->durationMs;
            entry.variants = PlaybackMediaResolver::candidatesOf (library.getVariants (id));
        }
        // The entry is stored even if the asset was not found, with found left false; the test
        // above then also spares repeated queries for unknown ids.
        assets.emplace (id, std::move (entry));
    }
    return assets;
}

// This overload takes the live model's pads, which are held by pointer; the other takes pads held
// by value. Both apply the same filter.
std::map<juce::String, MediaResolveAsset> lookupCartMediaAssets (const IMediaLibraryLookup& library,
                                                                 const std::vector<std::unique_ptr<Cart>>& carts)
{
    return lookupAssetsOfCarts (library, carts, [] (const std::unique_ptr<Cart>& c) { return c.get(); });
}

std::map<juce::String, MediaResolveAsset> lookupCartMediaAssets (const IMediaLibraryLookup& library,
                                                                 const std::vector<Cart>& carts)
{
    return lookupAssetsOfCarts (library, carts, [] (const Cart& c) { return &c; });
}

MediaResolveRow buildCartDecodeInput (const IMediaLibraryLookup& library, const PlaybackMediaResolver& resolver,
                                      const Cart& cart)
{
    // Answered before the resolver is asked, with the same reason the loader side gives, so a pad
    // without an asset id yields equal rows on both sides.
    if (cart.mediaAssetId.isEmpty())
        return resolvedRow (cart, failure (PlaybackMediaResolver::emptyAssetId), 0, 0);
    const auto choice = resolver.resolve (cart.mediaAssetId);
    const auto* asset = library.findAssetById (cart.mediaAssetId);
    // A null asset becomes rate 0 and duration 0, which the shared rule treats as no inputs, so no
    // separate branch is needed.
    return resolvedRow (cart, choice, asset != nullptr ? asset->sampleRate : 0, asset != nullptr ? asset->durationMs : 0);
}

// Rows follow the order of the pads. Every pad with a file path gets a row, failed ones included,
// so that the comparison can tell a pad that cannot play from one that is absent.
std::vector<MediaResolveRow> buildMediaResolveRows (const MediaResolveSnapshot& snapshot, const std::vector<Cart>& carts,
                                                    const MediaFileExists& exists)
{
    std::vector<MediaResolveRow> rows;
    for (auto& cart : carts)
    {
        if (cart.filePath.isEmpty())
            continue;
        if (cart.mediaAssetId.isEmpty())
        {
            rows.push_back (resolvedRow (cart, failure (PlaybackMediaResolver::emptyAssetId), 0, 0));
            continue;
        }
        const auto found = snapshot.assets.find (cart.mediaAssetId);
        // An id absent from the digest and an id the library did not know when it was made are
        // treated alike, as an unknown asset.
        if (found == snapshot.assets.end() || ! found->second.found)
        {
            rows.push_back (resolvedRow (cart, failure (PlaybackMediaResolver::unknownAsset), 0, 0));
            continue;
        }
        const auto& asset = found->second;
        // The digest holds the variant candidates but not whether their files exist; that is asked
        // through the callback now, at the time of the read.
        rows.push_back (resolvedRow (cart, PlaybackMediaResolver::chooseVariant (asset.variants, exists),
                                     asset.sampleRate, asset.durationMs));
    }
    return rows;
}

std::vector<MediaResolveRow> buildModelMediaResolveRows (const IMediaLibraryLookup& library, const SetModel& model)
{
    // One resolver serves the whole loop; it is built on the library reference and lives only for
    // this call.
    const PlaybackMediaResolver resolver (library);
    std::vector<MediaResolveRow> rows;
    for (auto& cart : model.carts)
        if (cart != nullptr && cart->filePath.isNotEmpty())
            rows.push_back (buildCartDecodeInput (library, resolver, *cart));
    return rows;
}

} // namespace tarvelo
