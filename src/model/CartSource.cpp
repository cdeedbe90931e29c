/*
 * Decides what a change of audio source means for a cue pad, both when a source is assigned and
 * when an editor's working copy is brought up to date. assignSource() alters the pad and raises
 * sourceRevision, while cartSourceChanged() only compares. mergeCartEdits() is a three-way merge:
 * it sets current against base, and takes the incoming value where the two still agree. Assignment
 * and merge can both drop the active hot cue, and report that in their result.
 */
#include "model/CartSource.h"

namespace tarvelo
{

// Keeps apart whether the stored text differs and whether the media does. A new spelling of a path
// to the same file is stored and raises the revision, yet the hot cue survives as long as the
// asset id is unchanged.
CartSourceAssignment Cart::assignSource (const juce::String& path, const juce::String& assetId)
{
    const bool namesOtherFile = ! pathsNameSameFile (path, filePath);
    const bool fileChanged = namesOtherFile || path != filePath;
    const bool assetChanged = assetId != mediaAssetId;

    CartSourceAssignment result;
    if (! fileChanged && ! assetChanged)
        return result;

    // A hot cue belongs to one media asset; with no asset it belongs to the file.
    const bool hotCueStale = assetChanged || (assetId.isEmpty() && namesOtherFile);
    if (hotCueStale && activeHotCueUid.isNotEmpty())
    {
        activeHotCueUid.clear();
        result.hotCueCleared = true;
    }

    filePath = path;
    mediaAssetId = assetId;
    ++sourceRevision;
    result.changed = true;
    return result;
}

bool cartSourceChanged (const juce::String& basePath, const juce::String& baseAssetId,
                        const juce::String& newPath, const juce::String& newAssetId)
{
    if (baseAssetId != newAssetId)
        return true;
    // Equal, non-empty asset ids settle it: a different path is then no change of source.
    if (newAssetId.isNotEmpty())
        return false;
    return ! pathsNameSameFile (basePath, newPath);
}

namespace
{
// Takes incoming's value when the editor left the item as it found it.
template <typename T>
void mergeItem (CartMergeResult& result, Cart& current, const Cart& base, const Cart& incoming, T Cart::*member)
{
    // With base 10 and current 10, an incoming 12 is taken; with current 11, the 11 stays. An
    // untouched item counts as applied even when incoming equals base.
    if (current.*member == base.*member)
    {
        current.*member = incoming.*member;
        ++result.appliedCount;
    }
    else
    {
        ++result.keptCount;
    }
}

// Same for a pair of fields of a sub-record.
template <typename Record, typename A, typename B>
void mergePair (CartMergeResult& result, Record& current, const Record& base, const Record& incoming,
                A Record::*state, B Record::*value)
{
    // State and value move together: an edit to either keeps both, so a state never ends up beside
    // the other side's value.
    if (current.*state == base.*state && current.*value == base.*value)
    {
        current.*state = incoming.*state;
        current.*value = incoming.*value;
        ++result.appliedCount;
    }
    else
    {
        ++result.keptCount;
    }
}
} // namespace

CartMergeResult mergeCartEdits (Cart& current, const Cart& base, const Cart& incoming)
{
    CartMergeResult result;

    current.id = incoming.id;
    current.bankId = incoming.bankId;
    current.slot = incoming.slot;
    current.filePath = incoming.filePath;
    current.mediaAssetId = incoming.mediaAssetId;
    current.sourceRevision = incoming.sourceRevision;

    // Compares base, not current, because current already holds the incoming source by now.
    result.sourceChanged = cartSourceChanged (base.filePath, base.mediaAssetId,
                                              incoming.filePath, incoming.mediaAssetId);
    const bool localHotCue = current.activeHotCueUid != base.activeHotCueUid;
    if (result.sourceChanged)
    {
        // A hot cue picked in the editor goes with the old source, so incoming's replaces it. It
        // is reported only when the editor had picked another cue, not when it had emptied the
        // field.
        result.hotCueCleared = localHotCue && current.activeHotCueUid.isNotEmpty();
        current.activeHotCueUid = incoming.activeHotCueUid;
    }
    else if (localHotCue)
    {
        result.hotCueKeptLocal = true;
    }
    else
    {
        current.activeHotCueUid = incoming.activeHotCueUid;
    }

    auto item = [&] (auto member) { mergeItem (result, current, base, incoming, member); };
    item (&Cart::name);
    item (&Cart::exclGroup);
    item (&Cart::colour);
    item (&Cart::nameFontSize);
    item (&Cart::hotkey);
    item (&Cart::midiNote);
    item (&Cart::midiChannel);
    item (&Cart::notes);
    item (&Cart::followAction);
    item (&Cart::trimStartMs);
    item (&Cart::trimEndMs);
    item (&Cart::routingMode);
    item (&Cart::outputBus);
    item (&Cart::cueToHeadphones);
    item (&Cart::role);
    item (&Cart::normalisationEnabled);

    using A = CartAudioSettings;
    using P = CartPlaybackSettings;
    mergePair (result, current.audio, base.audio, incoming.audio, &A::gainState, &A::gainOverrideDb);
    mergePair (result, current.audio, base.audio, incoming.audio, &A::fadeInState, &A::fadeInOverrideMs);
    mergePair (result, current.audio, base.audio, incoming.audio, &A::fadeOutState, &A::fadeOutOverrideMs);
    mergePair (result, current.playback, base.playback, incoming.playback, &P::playModeState, &P::playModeOverride);
    mergePair (result, current.playback, base.playback, incoming.playback, &P::behaviorState, &P::behaviorOverride);
    mergePair (result, current.playback, base.playback, incoming.playback, &P::concurrencyState, &P::concurrencyOverride);

    current.analysisValid = incoming.analysisValid;
    current.peakDb = incoming.peakDb;
    current.rmsDb = incoming.rmsDb;
    current.lufsDb = incoming.lufsDb;
    current.truePeakDb = incoming.truePeakDb;
    current.suggestedGainDb = incoming.suggestedGainDb;
    return result;
}

} // namespace tarvelo
