#pragma once

#include "deck/DeckViewState.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::deck
{

// The deck view's only way to its players: loads tracks, runs the transport,
// sets gains, pitch and tempo, scratches, prepares and performs automix
// crossfades, and reports the state to paint. Message thread only.
class DeckUiController
{
public:
    virtual ~DeckUiController() = default;

    virtual DeckViewState viewState() = 0;
    virtual void load (const juce::File& file) = 0;
    virtual void setPendingGainDb (float dB) = 0;
    virtual void setGainDb (float dB) = 0;
    virtual void tick() = 0;
    virtual void seekToFraction (double fraction) = 0;
    virtual void setPitchRatio (double ratio) = 0;
    virtual void setTempoMultiplier (double multiplier) = 0;
    virtual void resetTempoMultiplier() = 0;
    virtual bool prepareNext (const juce::File& file) = 0;
    virtual bool pollNextReady() = 0;
    virtual bool hasNextTrack() = 0;
    virtual bool startTransition (double fadeSeconds, double startFraction, bool fadeIn) = 0;
    virtual void cancelTransition() = 0;
    virtual bool isCrossfading() = 0;
    virtual void beginJog() = 0;
    virtual void setJogTarget (double seconds) = 0;
    virtual void releaseJog() = 0;
    virtual void setExclusivityMode (DeckExclusivityMode mode) = 0;
    virtual void stopAtFraction (double fraction) = 0;
    virtual std::int64_t cuePress (double fraction) = 0;
    virtual void cueRelease (std::int64_t token) = 0;
    virtual bool isCueHeld() = 0;
    virtual void togglePlayPause() = 0;
    virtual void stop() = 0;
    virtual void setOutputGainDb (float dB) = 0;
    virtual void setOutputName (const juce::String& name) = 0;
    // Ends a scratch and a transition, drops a held cue, stops and forgets
    // the track: the deck is empty afterwards.
    virtual void unload() = 0;
};

// What the deck view holds until the real controller is attached: an empty
// deck that ignores every command. Test doubles derive from it and override
// only what they watch.
class NullDeckController : public DeckUiController
{
public:
    DeckViewState viewState() override { return {}; }
    void load (const juce::File&) override {}
    void setPendingGainDb (float) override {}
    void setGainDb (float) override {}
    void tick() override {}
    void seekToFraction (double) override {}
    void setPitchRatio (double) override {}
    void setTempoMultiplier (double) override {}
    void resetTempoMultiplier() override {}
    bool prepareNext (const juce::File&) override { return false; }
    bool pollNextReady() override { return false; }
    bool hasNextTrack() override { return false; }
    bool startTransition (double, double, bool) override { return false; }
    void cancelTransition() override {}
    bool isCrossfading() override { return false; }
    void beginJog() override {}
    void setJogTarget (double) override {}
    void releaseJog() override {}
    void setExclusivityMode (DeckExclusivityMode) override {}
    void stopAtFraction (double) override {}
    std::int64_t cuePress (double) override { return 0; }
    void cueRelease (std::int64_t) override {}
    bool isCueHeld() override { return false; }
    void togglePlayPause() override {}
    void stop() override {}
    void setOutputGainDb (float) override {}
    void setOutputName (const juce::String&) override {}
    void unload() override {}
};

} // namespace tarvelo::deck
