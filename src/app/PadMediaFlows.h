#pragma once

#include "app/CueVoiceEngine.h"
#include "audio/decode/AutoTrimSilence.h"
#include "model/SetModel.h"
#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class PreloadFlows;
class SampleCache;
class SetHistoryLog;
class SetSessionFlows;

// Where a library assignment's auto-trim came from; an import trace counts
// one of these per assigned item.
enum class AssignTrimSource
{
    disabled,    // "cue.autoTrimOnImport" is off
    precomputed, // the caller handed the facts in
    persisted,   // the asset's stored cue metadata
    decoded      // the assignment analyses the file itself
};

// Where a library asset is used: the open Set first (when it uses it), then
// the other Sets the library knows of, and the deck playlist.
struct AssetUsage
{
    struct SetEntry
    {
        juce::String setName;
        juce::StringArray bankNames; // unique, in first-seen order
        bool isCurrent = false;
    };
    std::vector<SetEntry> sets;
    bool inDeckPlaylist = false;
};

// The colour a newly filled pad at `slot` takes from its Bank's automatic
// colour mode, advancing the Bank's running index where the mode uses one;
// nothing (the pad keeps its colour) when the mode is off.
std::optional<juce::uint32> takeAutoColourForNewPad (Bank& bank, int slot);

// Putting audio on cue pads: the "+" of an empty pad (a file chosen in a
// dialog, probed and analysed off the message thread), a media library
// asset, and a one-step import of one file. Every road ends in
// assignFileToCart, which fills or updates the pad, gives a newly filled pad
// its defaults (name, concurrency, colour, auto-trim), drops what was cached
// for the old file, queues the new file's decodes and records the change in
// the Set's history. Also says where a library asset is used.
//
// Owned by the main component, which lends it its services and a few
// callbacks. Message thread only, apart from the one analysis thread it owns.
class PadMediaFlows final
{
public:
    static constexpr const char* chooserTitle = "Assign audio to cart";
    static constexpr const char* chooserPatterns = "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg;*.m4a;*.aac;*.m4b";
    static constexpr const char* analysisThreadName = "Pad Assign Analysis";

    struct Services
    {
        SetModel& model;
        SetSessionFlows& setSession;
        SetHistoryLog& setHistory;
        SampleCache& cache;
        PreloadFlows& preload;
        AppSettingsStore& settings;
        MediaLibrary& library;
        // Held through the owner's pointer: tests put their own in.
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
    };

    // Into the rest of the main component; an empty one is skipped.
    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        // An open cue pad editor shows the pad's new source.
        std::function<void (const Cart&)> refreshEditorForCart;
        // The planner side learns that the pad changed.
        std::function<void (const Cart&, int bankIndex, int slot)> notifyPlannerCartChanged;
    };

    // Counts one import-trace counter for an assigned library item (the
    // library import's performance trace; empty: none).
    using TrimCounter = std::function<void (AssignTrimSource)>;

    // Result codes of importAndAssignFileToCart.
    enum ImportAssignCode
    {
        assigned = 0,
        fileMissing = 1,
        rejectedByProbe = 2,
        libraryNotOpen = 3,
        noAssetId = 4,
        libraryAssignFailed = 5,
        refusedByGuard = 6
    };

    PadMediaFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);
    // Stops the analysis thread; a chosen file still being analysed is dropped.
    ~PadMediaFlows();

    PadMediaFlows (const PadMediaFlows&) = delete;
    PadMediaFlows& operator= (const PadMediaFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }
    void setCallbacks (Callbacks newCallbacks) { callbacks = std::move (newCallbacks); }

    // The "+" of an empty pad: guarded, then the "Assign audio to cart"
    // dialog. The chosen file is probed and analysed on the analysis thread;
    // it is assigned only while the Set that was open when the dialog opened
    // still is, to the same Bank (found by its identity) at the same slot.
    void assignSlot (int bankIndex, int slot);

    // The one core assignment. `facts`: auto-trim already known (nothing
    // analysed here then); `probedSeconds`: the file's length already
    // measured (nothing probed here then). The pad, or null when refused.
    Cart* assignFileToCart (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                            const juce::String& name, const AutoTrimSilenceResult* facts,
                            std::optional<double> probedSeconds = std::nullopt);

    bool assignLibraryAssetToCart (const juce::String& assetId, int bankIndex, int slot, bool quiet,
                                   const AutoTrimSilenceResult* facts = nullptr, const TrimCounter& trace = {});

    // Imports one file into the media library and puts the asset on the pad.
    int importAndAssignFileToCart (const juce::File& file, int bankIndex, int slot, bool quiet);

    AssetUsage collectAssetUsage (const juce::String& assetId);
    // Disabled, informational items, one per Set entry, "DJ Playlist", or
    // "Not used in any Set".
    juce::PopupMenu describeAssetUsage (const juce::String& assetId);

    // The import gate and the pad-drop import (not built yet: a drop on a
    // pad does nothing).
    bool denyImportIfBusy (const juce::String& source, int fileCount);
    void runAsyncPadDropImport (int bankIndex, int slot, const juce::StringArray& files, bool singleFile,
                                int replaceCartId);

    // True while a chosen file is being probed and analysed.
    bool isAnalysingChosenFile() const noexcept { return chosenFileJobs.load() > 0; }

private:
    class ChosenFileJob;
    struct ChosenFileFacts;
    struct ChooserTarget
    {
        juce::File setFile;
        juce::String stableSetId;
        juce::String stableBankId;
        std::uint64_t bankToken = 0;
        int slot = 0;
    };

    void onFileChosen (const ChooserTarget& target, const juce::File& chosen);
    void assignChosenFile (const ChooserTarget& target, const juce::File& chosen, const ChosenFileFacts& facts);
    // The Bank index the target's Bank has now in the Set that is open now;
    // -1 when that Set or Bank is gone, or a Set switch is under way.
    int currentBankIndexOf (const ChooserTarget& target) const;
    void showStatus (const juce::String& text);
    bool autoTrimOnImport() const;

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;

    std::atomic<int> chosenFileJobs { 0 };
    // Last, so that its thread is stopped before anything its job touches.
    juce::ThreadPool analysisPool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadMediaFlows)
};

} // namespace tarvelo
