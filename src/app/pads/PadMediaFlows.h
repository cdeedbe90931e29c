#pragma once

#include "app/pads/CueVoiceEngine.h"
#include "audio/decode/AutoTrimSilence.h"
#include "model/SetModel.h"
#include "platform/FileChoosers.h"
#include "platform/WorkerPool.h"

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
class SetSession;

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

// The library asset a cue pad plays: the one it names, or, when it names
// none, the asset whose source is its file as the library keys sources (the
// one the pad's resolver falls back to once that file is gone). Empty for an
// empty pad or a file the library does not know. Message thread.
juce::String libraryAssetPlayedByCart (const Cart& cart, const MediaLibrary& library);

// The colour a newly filled pad at `slot` takes from its Bank's automatic
// colour mode, advancing the Bank's running index where the mode uses one;
// nothing (the pad keeps its colour) when the mode is off.
std::optional<juce::uint32> takeAutoColourForNewPad (Bank& bank, int slot);

// A pad's trim against new media `lengthMs` long (0 or less: not known,
// nothing changes). A trim that fits stays; an end past the media becomes -1
// (to the media's end); a start at or past the media's end gives the whole
// media (0, -1).
struct TrimFit
{
    int startMs = 0;
    int endMs = -1;
    bool startMoved = false, endMoved = false;

    bool changed() const noexcept { return startMoved || endMoved; }
};
TrimFit fitTrimToMedia (int trimStartMs, int trimEndMs, std::int64_t lengthMs) noexcept;

// Putting audio on cue pads: the "+" of an empty pad (a file chosen in a
// dialog), a media library asset, and a one-step import of one file. A file
// whose length or auto-trim is not known yet is probed and analysed off the
// message thread. Every road ends in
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
        SetSession& setSession;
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
    // analysed then); `probedSeconds`: the file's length already measured
    // (nothing probed then). With both at hand the pad is filled now and
    // returned; null when refused. When the file must still be probed or
    // analysed, that runs on the analysis thread and the pad is filled on a
    // later turn of the message thread, only while the same Set and Bank are
    // open (isAnalysingForAssignment() until then); null is returned then too.
    Cart* assignFileToCart (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                            const juce::String& name, const AutoTrimSilenceResult* facts,
                            std::optional<double> probedSeconds = std::nullopt);

    // True when the asset goes on the pad: at once, or (an asset without
    // stored cue metadata while auto-trim is on) after its file is analysed
    // on the analysis thread, as assignFileToCart does.
    bool assignLibraryAssetToCart (const juce::String& assetId, int bankIndex, int slot, bool quiet,
                                   const AutoTrimSilenceResult* facts = nullptr, const TrimCounter& trace = {});

    // Imports one file into the media library and puts the asset on the pad.
    int importAndAssignFileToCart (const juce::File& file, int bankIndex, int slot, bool quiet);

    AssetUsage collectAssetUsage (const juce::String& assetId);
    // Disabled, informational items, one per Set entry, "DJ Playlist", or
    // "Not used in any Set".
    juce::PopupMenu describeAssetUsage (const juce::String& assetId);

    // True while a file on its way to a pad is being probed or analysed.
    bool isAnalysingForAssignment() const noexcept { return pendingAssignments.load() > 0; }

private:
    class AnalysisJob;
    struct AnalysedFacts;
    // Where a file goes: the Set and Bank (by identity) open when it was
    // asked for, and the slot.
    struct AssignTarget
    {
        juce::File setFile;
        juce::String stableSetId;
        juce::String stableBankId;
        std::uint64_t bankToken = 0;
        int slot = 0;
    };
    // A file waiting for the analysis thread before it goes on its pad.
    struct PendingAssignment
    {
        AssignTarget target;
        juce::File file;
        juce::String assetId;
        juce::String name;
        std::optional<double> probedSeconds; // known: not probed again
        bool analyse = false;                // run the auto-trim analysis
        // Message thread, once the pad is filled (null: refused or the Set changed).
        std::function<void (Cart*)> onDone;
    };

    // What startAssignment did: filled the pad now, or queued the file.
    struct AssignStart
    {
        Cart* cart = nullptr;
        bool queued = false;
    };

    AssignTarget targetFor (const Bank& bank, int slot) const;
    // The guard, the file and the pad's place; false when refused.
    bool canAssign (const juce::File& file, int bankIndex, int slot);
    // assignFileToCart, telling `onDone` (message thread) how it ended.
    AssignStart startAssignment (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                                 const juce::String& name, const AutoTrimSilenceResult* facts,
                                 std::optional<double> probedSeconds, std::function<void (Cart*)> onDone);
    void onFileChosen (const AssignTarget& target, const juce::File& chosen);
    void queueAssignment (PendingAssignment pending);
    void finishAssignment (const PendingAssignment& pending, const AnalysedFacts& facts);
    // Fills the pad with what is known; never probes or analyses.
    Cart* applyAssignment (const juce::File& file, int bankIndex, int slot, const juce::String& assetId,
                           const juce::String& name, const AutoTrimSilenceResult* facts, double seconds);
    // The Bank index the target's Bank has now in the Set that is open now;
    // -1 when that Set or Bank is gone, or a Set switch is under way.
    int currentBankIndexOf (const AssignTarget& target) const;
    void showStatus (const juce::String& text);
    // A kept trim that does not fit the new media is fitted, and the status
    // line says so.
    void fitKeptTrim (Cart& cart, const juce::File& file, double mediaSeconds);
    bool autoTrimOnImport() const;

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;

    std::atomic<int> pendingAssignments { 0 };
    // Last, so that its thread is stopped before anything its job touches.
    platform::WorkerPool analysisPool { { analysisThreadName, 1, false } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadMediaFlows)
};

} // namespace tarvelo
