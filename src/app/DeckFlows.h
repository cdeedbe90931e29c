#pragma once

#include "deck/DeckQueueAdapter.h"
#include "deck/StreamDeckController.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class DeckPlayer;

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
    };

    DeckFlows (Services services, Callbacks callbacks);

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

    // The controller the deck view drives: the real one once built.
    deck::DeckUiController& controller() noexcept;
    deck::StreamDeckController* getStreamController() noexcept { return deckController.get(); }
    const std::vector<deck::DeckQueueRow>& getDeckQueueRows() const noexcept { return services.deckQueue.storedRows(); }

private:
    Services services;
    Callbacks callbacks;
    std::unique_ptr<deck::StreamDeckController> deckController;
    deck::NullDeckController nullController;
};

} // namespace tarvelo
