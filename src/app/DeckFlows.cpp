#include "app/DeckFlows.h"

#include "audio/engine/DeckPlayer.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

DeckFlows::DeckFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c)) {}

void DeckFlows::createDeckController()
{
    deckController = std::make_unique<deck::StreamDeckController> (services.firstDeck);
    deckController->setSecondaryDeck (&services.secondDeck);
    deckController->setOutputName ("Master");
    deckController->onDeckStarted = [this]
    {
        if (callbacks.stopAllCarts)
            callbacks.stopAllCarts();
    };

    // A missing setting reads as an empty string, which the conversion turns into a mode.
    const auto stored = services.settings.getString (settings_key::deckExclusivityMode, {});
    deckController->setExclusivityMode (deck::exclusivityModeFromSetting (stored));
    // Assigned after the mode read, so that reading it writes nothing back.
    deckController->onExclusivityModeChanged = [this] (deck::DeckExclusivityMode mode)
    {
        saveDeckExclusivityMode (mode);
    };

    const bool streaming = services.settings.getBool (settings_key::deckStreamEnabled, true);
    setDeckStreamingEnabled (streaming);
    juce::Logger::writeToLog (juce::String ("[deck] controller mode=")
                              + deck::exclusivityModeSetting (deckController->getExclusivityMode())
                              + " streaming=" + (streaming ? "on" : "off"));
}

void DeckFlows::setDeckStreamingEnabled (bool enabled)
{
    services.firstDeck.setStreamingEnabled (enabled);
    services.secondDeck.setStreamingEnabled (enabled);
}

bool DeckFlows::adoptDeckQueue()
{
    if (! services.deckQueue.hasReadStoredRows())
    {
        // Without an error text the library is reported as not open. A successful read of an empty
        // run order logs rows=0 and returns true.
        const auto error = services.deckQueue.lastError();
        juce::Logger::writeToLog ("[deck] run order read failed: "
                                  + (error.isNotEmpty() ? error : juce::String ("the media library is not open")));
        return false;
    }
    juce::Logger::writeToLog ("[deck] run order rows=" + juce::String ((int) services.deckQueue.storedRows().size()));
    return true;
}

void DeckFlows::onCartPlaybackStarted()
{
    if (deckController == nullptr)
        return;
    const auto view = deckController->viewState();
    // Both conditions matter: in the other mode deck and pads may sound together, and an idle deck
    // needs no pause.
    if (view.exclusivityMode == deck::DeckExclusivityMode::OneAtATime && view.isPlaying)
        deckController->pause();
}

void DeckFlows::saveDeckExclusivityMode (deck::DeckExclusivityMode mode)
{
    if (! services.settings.setString (settings_key::deckExclusivityMode, deck::exclusivityModeSetting (mode)))
        juce::Logger::writeToLog ("[deck] exclusivity mode could not be saved");
}

deck::DeckUiController& DeckFlows::controller() noexcept
{
    if (deckController != nullptr)
        return *deckController;
    // A reference taken before the real controller exists keeps pointing here, so fetch it again
    // after creation.
    return nullController;
}

} // namespace tarvelo
