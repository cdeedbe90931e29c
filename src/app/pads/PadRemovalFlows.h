#pragma once

#include "app/pads/CueVoiceEngine.h"
#include "app/support/MessageBoxes.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "platform/WorkerPool.h"
#include "sets/SetHistoryLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class SetSession;

//==============================================================================
// Which entries of a list go (those in `removed`, exact and case-sensitive),
// and where `index` lands once they are gone (-1 when its own entry goes).
struct RemovedListIndices
{
    std::vector<std::int32_t> indices;
    std::int32_t adjustedIndex = -1;
};
RemovedListIndices indicesOfPathsInList (const juce::StringArray& paths, int index, const juce::StringArray& removed);

// The confirmation of a removal from the media library, from what the
// removal would clear besides the library's own copies.
struct AssetRemovalFacts
{
    int assetCount = 0;
    juce::String firstName;        // empty when no asset was known
    int padsInThisSet = 0;
    bool setWritable = true;
    int otherSets = 0;
    bool inDeckPlaylist = false;
    // Pads here that name no asset and play the copy because their own file
    // is gone: not cleared, but left with nothing to play.
    int padsPlayingTheCopy = 0;
};
struct AssetRemovalQuestion
{
    juce::String title, message;
};
AssetRemovalQuestion describeAssetRemoval (const AssetRemovalFacts& facts);

// Deletes a folder and everything in it, one entry at a time, never
// following a link: a link is removed itself, whatever it points at. Asks
// `shouldStop` before each entry and gives up (false) when it says so. True
// only when nothing of the folder is left.
bool deleteFolderEntryByEntry (const juce::File& folder, const std::function<bool()>& shouldStop);

//==============================================================================
// Emptying cue pads and removing media from the library: clearing one pad,
// the removal question and the removal that empties every pad of the open
// Set using the removed assets, the pads of a Set whose media was removed
// while it was closed (cleared when it next opens writable), the purge of
// removed media's stored folders once nothing refers to them.
//
// Owned by the main component, which lends it the services it uses and a few
// callbacks into the rest. Message thread only, except the purge jobs on the
// tombstone purge pool.
class PadRemovalFlows final
{
public:
    struct Services
    {
        SetModel& model;
        SetSession& setSession;
        SampleCache& cache;
        MediaLibrary& library;
        SetHistoryLog& history;
        // A single thread that deletes the stored folders of removed media.
        platform::WorkerPool& purgePool;
        // Replaceable by tests, so held through the owner's pointer.
        std::unique_ptr<MessageBoxes>& messageBoxes;
    };

    // Into the rest of the main component. Optional unless marked.
    struct Callbacks
    {
        // A pad's preload and residency state goes with its cart.
        std::function<void (int cartId)> forgetCart;
        std::function<void (int bankIndex, int slot)> refreshPad;
        // The preload side lets go of a removed cart.
        std::function<void (int cartId)> unbindCart;
        // The deck playlist drops its rows of these assets.
        std::function<void (const juce::StringArray& assetIds)> removeDeckRowsForAssets;
        std::function<void (const juce::String&)> showStatusMessage;
        // The component questions centre on.
        std::function<juce::Component*()> dialogParent;
    };

    PadRemovalFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);

    PadRemovalFlows (const PadRemovalFlows&) = delete;
    PadRemovalFlows& operator= (const PadRemovalFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }
    Callbacks& getCallbacks() noexcept { return callbacks; }

    //==============================================================================
    // Empties the pad at (bankIndex, slot), stopping it first when asked.
    // Marks the Set modified even when the place was empty; records
    // "cue.removed" only for a pad that had media.
    void clearSlot (int bankIndex, int slot, bool stopPlayback);

    struct PadPlace
    {
        int bankIndex = 0, slot = 0;
        bool operator== (const PadPlace& other) const noexcept { return bankIndex == other.bankIndex && slot == other.slot; }
    };
    // The pads of the open Set, in model order, whose media is one of these
    // library assets.
    std::vector<PadPlace> findPadsUsingAssets (const juce::StringArray& assetIds) const;
    // The pads of the open Set that name none of these assets but play one
    // of their copies, their own file being gone.
    int countPadsPlayingOnlyTheCopy (const juce::StringArray& assetIds) const;

    //==============================================================================
    // Asks whether to remove these assets from the library, saying what else
    // will be cleared; "Remove" runs removeAssetsConfirmed.
    void requestRemoveAssetsFromLibrary (const juce::StringArray& assetIds);
    // The removal: the open Set's pads using them are cleared (only when the
    // Set may be edited), each asset leaves the library with a tombstone,
    // the deck playlist drops its rows, a Set that lost pads is saved at
    // once, and a purge pass starts.
    void removeAssetsConfirmed (const juce::StringArray& assetIds);

    // After a Set opened: its pads whose media was removed from the library
    // meanwhile are cleared and the Set saved (only when it may be edited);
    // then a purge pass.
    void reconcileOrphanedPadsOnOpen();

    // Deletes, on the purge pool, the stored folders of removed media that
    // no Set and no deck row refers to any more; their tombstones go once the
    // folder is gone. A tombstone whose folder is not one of the library's
    // asset folders is dropped with nothing deleted.
    void purgeDereferencedTombstones();

private:
    class PurgeJob;
    void finishPurge (const juce::String& assetId, bool gone);
    // Stops the auto-save debounce and saves the open Set now; when it may
    // not be saved now, the pending auto-save writes it later.
    void saveSetNow();
    // A purge pass once the usage rows of the saves so far are written.
    void purgeOnceUsageIsWritten();

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadRemovalFlows)
};

} // namespace tarvelo
