#pragma once

#include "app/pads/CueVoiceEngine.h"
#include "app/deck/EditorPreviewFlows.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/AutoTrimSilence.h"
#include "deck/MediaLibraryDeckMarkerStore.h"
#include "model/SetModel.h"
#include "platform/WorkerPool.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/EditorWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvelo
{

class MediaLibrary;
class WaveformProvider;
class PreloadFlows;
class SetHistoryLog;
class SetSession;

// The options the editor's Auto Trim passes to the silence detector.
AutoTrimSilenceOptions editorAutoTrimOptions();
// What the editor draws of a buffer: nothing for null or a buffer without
// samples.
WaveformAudio waveformAudioOf (const SampleBuffer* buffer);
// The detector's result as the editor takes it.
TrimSuggestion trimSuggestionOf (const AutoTrimSilenceResult& result);

// The cue pad editor's hot cues over a marker store: each member calls the
// store's operation of that name; `changed` is onChanged, for the editor to
// call after a change that took.
HotCueAccess makeHotCueAccess (deck::DeckMarkerStore& store, std::function<void (const juce::String&)> onChanged);

// The controller side of the cue pad editor: opening it on a pad with the
// pad's whole context, pointing it at another pad, applying a saved edit to
// the Set, clearing the pad, the live routing preview, auto-trim in the
// background, following media changes and the edit lock, and closing it.
// It pins the buffer the editor draws until the editor has let it go (its
// next rebuild or its deletion), so the cache never frees it meanwhile.
// At most one editor is open. It belongs to the Set that was open when it
// opened: once another Set is applied, its Save, Clear Pad and live
// routing do nothing (a Set switch closes it first anyway).
//
// Owned by the main component, which lends it its services and a few
// callbacks. Message thread only, except the auto-trim job.
class CuePadEditorFlows final
{
public:
    struct Services
    {
        SetModel& model;
        SetSession& setSession;
        SampleCache& cache;
        PreloadFlows& preload;
        CartwallView& cartwall;
        SetHistoryLog& history;
        MediaLibrary& mediaLibrary;
        // One thread: the editor's auto-trim analysis.
        platform::WorkerPool& autoTrimPool;
    };

    struct Callbacks
    {
        // Empties the pad at (Bank index, slot), stopping it.
        std::function<void (int bankIndex, int slot)> clearPad;
        std::function<void (std::int32_t cartId, bool loop)> setCartLooping;
        std::function<void (std::int32_t cartId, int bus, bool cueToHeadphones)> setCartRouting;
        std::function<void()> refreshPadsFromModel;
        // The status line: what Save did besides the edit, and an edit it
        // could not store; optional.
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<juce::String()> outputDeviceName;
        std::function<juce::String()> auxDeviceName;
        // The component the window centres on; optional.
        std::function<juce::Component*()> dialogParent;
        // Gives the editor window the main window's save shortcuts; optional.
        std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
        // Ends a MIDI learn the editor may have started (the learn flag and
        // its callback cleared); optional until the MIDI router has one.
        std::function<void()> endMidiLearn;
        // The warning line under the Triggers page's hotkey: (key
        // description, the edited pad's id); optional.
        std::function<juce::String (const juce::String& keyDescription, int cartId)> describeKeyConflict;
        // Fills the Triggers page's MIDI learn and note-conflict members;
        // optional (without it MIDI Learn shows as unavailable).
        std::function<void (NoteBindAccess&)> fillNoteBind;
        // The planner's side of an applied edit; each optional.
        std::function<void (const Cart& cart, int bankIndex, int slot)> notifyPlannerCartChanged;
        std::function<void()> rebindChangedCartsToPlanner;
        std::function<void()> pushPlannerTopology;
        // "planner.editRearmProbe": an edit that changes a pad's region or
        // loop flag follows its planner cue until it is warm again.
        std::function<bool()> editRearmProbe;
        // The cart's planner contract state (0 to 5), 6 without a planner.
        std::function<std::int32_t (std::int32_t cartId)> plannerCueState;
        // The editor changed hot cues of this asset: the deck reloads them
        // when it has the asset loaded; optional.
        std::function<void (const juce::String& assetId)> hotCuesChangedInEditor;
        std::function<void (std::int32_t cartId, std::int32_t stateBefore, bool rangeChanged, bool loopChanged)> beginEditRearm;
    };

    CuePadEditorFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);
    ~CuePadEditorFlows();

    CuePadEditorFlows (const CuePadEditorFlows&) = delete;
    CuePadEditorFlows& operator= (const CuePadEditorFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }

    // Opens the editor on the pad, or points the open one at it and brings
    // it to the front. Nothing for an empty pad.
    void editSlot (int bankIndex, int slot);
    // Only while open: the editor follows a fired or selected pad.
    void retargetEditorToPad (int bankIndex, int slot);
    // Forgets the editor and deletes its window (posted, so never inside
    // the editor's own button handler).
    void onCueEditorClosed();
    // The Set is about to be replaced: the editor closes as Cancel does.
    void closeForSetSwitch();
    // The pad's media or analysis changed: the open editor on it takes the
    // model's values for whatever the operator did not change.
    void refreshEditorForCart (int cartId);
    void reloadEditorCart (int cartId);
    void clearEditorPreviewStateForCart (int cartId);
    // The editor shows Save and Clear Pad only while the Set may be edited.
    void applyEditLockToEditor();
    // Pads moved: the open editor takes its pad's Bank context.
    void followPadMoves();
    // The hot cues of an asset changed (the editor's own hot cue pads, or
    // elsewhere): an open editor on that asset re-reads them, and heads
    // prepared from a launch cue that moved are retired.
    void onHotCuesChanged (const juce::String& assetId);

    // The editor's callbacks.
    void applyEdit (const Cart& edited);
    void clearEditedPad (const Cart& edited);
    bool applyRoutingLive (const Cart& edited);
    // The Triggers page's key check: an application key or a Set trigger's.
    bool isReservedKey (const juce::String& keyDescription) const;
    // Auto Trim: at once on the buffer the editor shows, else from the file
    // on the auto-trim pool.
    void requestEditorAutoTrim (const Cart& cart, CartEditorComponent::AutoTrimCompletion completion);
    void requestEditorFileAutoTrim (const juce::String& path, std::function<void (AutoTrimSilenceResult)> completion);

    // The editor's preview; the player is lent by the owner (none yet: the
    // editor's preview buttons then say it is not available).
    EditorPreviewFlows& getPreview() noexcept { return preview; }
    void setPreviewPlayer (IPreviewPlayer* player);
    // Every heartbeat tick: the open editor's preview follows the player.
    void tickPreview();
    // The editor's waveform poll: once the pad's full buffer is in memory,
    // it is pinned and the editor draws it. True when it was handed over.
    bool pollResidentAudio();
    // The stored peaks the poll falls back on while the pad's buffer is
    // not in memory; none until the owner lends its provider.
    void setWaveformProvider (WaveformProvider* provider) noexcept { waveformProvider = provider; }

    bool isOpen() const noexcept { return editor != nullptr; }
    CartEditorComponent* getEditor() const noexcept { return editor; }
    EditorWindow* getWindow() const noexcept { return window.get(); }
    // The buffer the open editor draws, pinned; null when it draws none.
    const SampleBuffer* getShownBuffer() const noexcept { return shownPin.get(); }
    // The applied-Set sequence of the Set the editor was opened for.
    std::uint64_t getEditorSetSequence() const noexcept { return editorSetSequence; }

    // The window title for a pad name.
    static juce::String titleFor (const juce::String& padName);

private:
    // A reader pin on a buffer: while held, the cache never frees the
    // buffer (the editor is not playing it, so no voice pin). Move-only.
    class ReaderPin final
    {
    public:
        ReaderPin() = default;
        explicit ReaderPin (const SampleBuffer* buffer) noexcept;
        ~ReaderPin();
        ReaderPin (ReaderPin&& other) noexcept;
        ReaderPin& operator= (ReaderPin&& other) noexcept;

        const SampleBuffer* get() const noexcept { return buffer; }

    private:
        void release() noexcept;

        const SampleBuffer* buffer = nullptr;
    };

    // The pad's full buffer if it is in memory with samples to draw.
    const SampleBuffer* drawableBufferOf (int cartId) const;
    // Pins the pad's drawable buffer, hands it to `handOver` (which gives
    // the editor pages that draw it) and only then lets the buffer shown
    // before go.
    void showPadAudio (int cartId, const std::function<void (const WaveformAudio&)>& handOver);
    // Points the open editor at the pad of `context`, with its audio.
    void setEditorCart (CartEditorContext& context);
    void openEditor (const CartEditorContext& context);
    bool gatherContext (int bankIndex, int slot, CartEditorContext& context) const;
    bool editorSetIsCurrent (const char* action) const;
    void showStatus (const juce::String& text) const;
    int mediaDurationMsOf (const juce::String& assetId) const;
    bool isLooped (const Cart& cart) const;
    // Hands the editor the asset's stored detail (else overview) peaks;
    // true once the detail peaks are drawn.
    bool showStoredPeaks();

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;
    // The media library's hot cues, as the editor's hot cue pads reach them.
    deck::MediaLibraryDeckMarkerStore markerStore { services.mediaLibrary };
    HotCueAccess hotCueAccess;
    WaveformProvider* waveformProvider = nullptr;
    // The stored peaks the open editor draws (detail or overview min and
    // max); they outlive the window that points at them.
    std::vector<float> storedPeakMin, storedPeakMax;
    CartEditorComponent* editor = nullptr; // owned by the window
    std::unique_ptr<EditorWindow> window;
    // A closed editor's window, deleted on the next message (or with the
    // flows), never inside the editor's own handler.
    std::unique_ptr<EditorWindow> closingWindow;
    // The buffer the open editor draws, and the one its closing window
    // may still draw.
    ReaderPin shownPin, closingPin;
    std::uint64_t editorSetSequence = 0;
    EditorPreviewFlows preview { [this] { return editor; } };
    // Set when the flows go: queued auto-trim jobs do not run, results of
    // running ones are dropped.
    std::shared_ptr<std::atomic<bool>> autoTrimStop = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_WEAK_REFERENCEABLE (CuePadEditorFlows)
};

} // namespace tarvelo
