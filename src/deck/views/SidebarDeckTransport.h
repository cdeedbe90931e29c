#pragma once

#include "deck/DeckUiController.h"
#include "deck/views/DeckTransportButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

class SidebarDeckComponent;

// The sidebar deck's transport: the CUE, PLAY and listen buttons, the jog
// wheel's scrub (a full turn moves 1.8 s, within the track), a click on the
// zoomed strip that seeks, and the scrub on the whole-track strip, which
// pauses a playing deck, seeks live at most every 250 ms and once more on
// release, then plays on. Every action goes to the deck's controller.
// Owned by the deck view, which shows its buttons; message thread only.
class SidebarDeckTransport final
{
public:
    explicit SidebarDeckTransport (SidebarDeckComponent& deck);

    // Hooks the buttons, the jog wheel and the two strips to the controller.
    void wire();

    // The CUE button (also the MIDI deck CUE): a token when a cue preview
    // started, else 0; the release ends that preview.
    std::int64_t pressCue();
    void releaseCue (std::int64_t token);

    void setHeadphonesAvailable (bool available);
    bool isListening() const noexcept { return listening; }
    void toggleListen();

    // Seeks to a point of the track (a hot cue's jump); nothing without a length.
    void seekToSeconds (double seconds);

    // The jog wheel is held: the playback steps leave the deck alone.
    bool isJogTouching() const noexcept { return jogTouching; }
    // The buttons for a new deck state.
    void showState (const deck::DeckViewState& state);

    GradientTransportButton& getCueButton() noexcept { return cueButton; }
    GradientTransportButton& getPlayButton() noexcept { return playButton; }
    GradientTransportButton& getListenButton() noexcept { return listenButton; }

    // High-resolution milliseconds for the live seeks' interval; a seam for tests.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    static constexpr double liveSeekIntervalMs = 250.0;
    // A seek never goes quite to the end, which would end the track.
    static constexpr double maxSeekFraction = 0.999999;

private:
    void wireJog();
    void wireStrips();

    SidebarDeckComponent& deck;
    GradientTransportButton cueButton { "CUE" }, playButton { "PLAY" }, listenButton { "listen" };

    std::int64_t cueToken = 0;
    bool listening = false;
    bool headphonesAvailable = true;
    // Scrub on the whole-track strip.
    bool seekDragging = false, seekWasPlaying = false;
    double seekFraction = -1.0, lastLiveSeekMs = 0.0;
    // Jog.
    bool jogTouching = false;
    double scrubPosition = 0.0, lastJogAngle = 0.0;
};

} // namespace tarvelo
