#pragma once

#include "app/deck/DeckAnalysisSources.h"
#include "app/deck/DeckDropImportFlows.h"
#include "deck/DeckQueueAdapter.h"
#include "deck/MediaLibraryDeckMarkerStore.h"
#include "deck/StreamDeckController.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class DeckPlayer;
class SidebarDeckComponent;
class WaveformProvider;
class IngestAnalysisService;
class MediaLibrary;

// The deck on the main controller: builds the deck controller over the audio
// engine's two deck players, reads and stores the deck's settings (the
// exclusivity mode and whether the decks may stream), takes the run order
// the main component's run-order store read at start-up, and pauses a deck that plays in
// one-at-a-time mode when a cue pad starts. Owned by the main component,
// which lends it the services below and outlives it. Message thread only.
class DeckFlows final
{
public:
    struct Services
    {
        DeckPlayer& firstDeck;
        DeckPlayer& secondDeck;
        AppSettingsStore& settings;
        // The run order over the media library, read once at start-up.
        deck::DeckQueueAdapter& deckQueue;
    };

    struct Callbacks
    {
        // Stops every playing cue pad (posts the engine's stop-all-carts).
        std::function<void()> stopAllCarts;
        // Whether the output device runs; without one the deck does not start.
        std::function<bool()> isOutputRunning;
    };

    // What the deck view is attached to, besides the controller and the run
    // order: the library's stores and analysis, and the main component's
    // answers and actions.
    struct ViewServices
    {
        MediaLibrary& library;
        WaveformProvider& waveforms;
        IngestAnalysisService& analysis;
        DeckDropImportFlows& dropImport;
        // The engine's deck output bus (0 Master, 1 Headphones).
        std::atomic<std::int32_t>& deckBus;
        // Headphones enabled in the bus routing, or dual mono output.
        std::function<bool()> isListenAvailable;
        std::function<float (const juce::String& assetId)> normalisationGainDbForAsset;
        std::function<juce::String (int bank, int slot)> mediaAssetIdForCue;
        std::function<void (const juce::String&)> showStatusMessage;
        // A hot cue of the asset changed on the deck: an open cue pad editor
        // on that asset reloads its hot cues, then the pads that launch from
        // them are planned again.
        std::function<void (const juce::String& assetId)> onHotCuesChanged;
        // A status text unless its token (when not 0) is no longer the
        // latest message; the shown message's token, else 0.
        std::function<int (const juce::String& text, int token)> trackedStatusMessage;
        // The deck finished a track: the posted tombstone purge.
        std::function<void()> onTrackFinished;
    };

    DeckFlows (Services services, Callbacks callbacks);
    ~DeckFlows();

    // Start-up: the controller over both players ("Master", the second
    // player as the crossfade partner), its mode from the settings, and the
    // decks' streaming switch from the settings.
    void createDeckController();
    // Both players stream, or stop and refuse loads.
    void setDeckStreamingEnabled (bool enabled);
    // Start-up, after the run-order store read the media library: logs what
    // it holds; false when the read failed. Never reads the table itself.
    bool adoptDeckQueue();
    // After a cue pad started: a deck playing in one-at-a-time mode pauses.
    void onCartPlaybackStarted();
    // The operator changed the mode: stored as "O" or "M".
    void saveDeckExclusivityMode (deck::DeckExclusivityMode mode);

    // Start-up step 4: the deck view gets the controller, the waveform and
    // tempo analysis, the hot cue store, the run order, the normalisation
    // gains and its callbacks; file drops import through `dropImport`.
    // Step 5: the stored playlist text size.
    void attachDeckView (SidebarDeckComponent& view, ViewServices viewServices);
    // Every heartbeat: the headphone bus's availability, then the deck tick.
    void tickDeckView();
    // Shutdown: everything attached is taken back, in reverse order, before
    // the analysis service stops.
    void detachDeckView();
    // Hot cues of the asset changed elsewhere (the cue pad editor): the
    // deck reloads them when it has that asset loaded.
    void reloadDeckHotCuesOf (const juce::String& assetId);
    // The processing preset changed: the loaded track takes its loudness
    // gain under the new preset at once (0 dB with nothing loaded).
    void reapplyDeckNormalisationGain();
    // The listen switch: the deck's output, gain bypass and bus.
    void onListenChanged (bool headphones);
    // The operator changed the playlist text size: stored, or reverted.
    void onPlaylistFontSizeChanged (int px);

    // The controller the deck view drives: the real one once built.
    deck::DeckUiController& controller() noexcept;
    deck::StreamDeckController* getStreamController() noexcept { return deckController.get(); }
    SidebarDeckComponent* getDeckView() noexcept { return deckView; }
    const std::vector<deck::DeckQueueRow>& getDeckQueueRows() const noexcept { return services.deckQueue.storedRows(); }

private:
    struct DropTarget;

    Services services;
    Callbacks callbacks;
    std::unique_ptr<deck::StreamDeckController> deckController;
    deck::NullDeckController nullController;

    SidebarDeckComponent* deckView = nullptr;
    std::optional<ViewServices> viewServices;
    std::unique_ptr<WaveformDeckPeaks> peaksSource;
    std::unique_ptr<AnalysisDeckTempo> tempoSource;
    std::unique_ptr<deck::MediaLibraryDeckMarkerStore> markerStore;
    std::unique_ptr<DropTarget> dropTarget;
    bool lastListenAvailable = true;
};

} // namespace tarvelo
