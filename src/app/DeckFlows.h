#pragma once

#include "deck/StreamDeckController.h"
#include "library/MediaLibrary.h"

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
// exclusivity mode and whether the decks may stream), reads the run order
// from the media library at start-up, and pauses a deck that plays in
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
        MediaLibrary& mediaLibrary;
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
    // Start-up, once the media library is open: the run order's rows.
    bool readDeckQueue();
    // After a cue pad started: a deck playing in one-at-a-time mode pauses.
    void onCartPlaybackStarted();
    // The operator changed the mode: stored as "O" or "M".
    void saveDeckExclusivityMode (deck::DeckExclusivityMode mode);

    // The controller the deck view drives: the real one once built.
    deck::DeckUiController& controller() noexcept;
    deck::StreamDeckController* getStreamController() noexcept { return deckController.get(); }
    const std::vector<MediaLibrary::DeckQueueRow>& getDeckQueueRows() const noexcept { return deckQueueRows; }

private:
    Services services;
    Callbacks callbacks;
    std::unique_ptr<deck::StreamDeckController> deckController;
    deck::NullDeckController nullController;
    std::vector<MediaLibrary::DeckQueueRow> deckQueueRows;
};

} // namespace tarvelo
