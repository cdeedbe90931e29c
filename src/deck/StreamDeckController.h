#pragma once

#include "deck/DeckUiController.h"

#include <functional>

namespace tarvelo
{
class DeckPlayer;
struct DeckPlayhead;
}

namespace tarvelo::deck
{

enum class DeckTransitionState : std::int32_t
{
    None = 0,
    NextLoading = 1,
    Crossfading = 2,
};

// The deck controller over the audio engine's two deck players: the current
// player plays the deck's track, the partner takes the next track for an
// automix crossfade, and the two swap roles when the crossfade begins. It
// keeps what the players do not know (parked position, cue hold, crossfade,
// scratch loop) and reads them only through their published values and
// playhead. Built and owned by the main component; message thread only.
class StreamDeckController final : public DeckUiController
{
public:
    explicit StreamDeckController (DeckPlayer& firstDeck);

    // Called after every mode change (the owner stores the setting).
    std::function<void (DeckExclusivityMode)> onExclusivityModeChanged;
    // Called when the deck starts playing in one-at-a-time mode (the owner
    // stops every playing cue pad).
    std::function<void()> onDeckStarted;
    // Asked before the deck starts sounding (play, a held cue, a crossfade
    // into the next track) with the title that would start; false leaves
    // the deck as it was. While no output device runs, a start kept for
    // later would sound at a moment nobody chose: the owner refuses it.
    std::function<bool (const juce::String& title)> mayStartPlaying;

    void setSecondaryDeck (DeckPlayer* partnerDeck);
    void setGainBypass (bool on);
    bool pause();

    DeckViewState viewState() override;
    void load (const juce::File& file) override;
    void setPendingGainDb (float dB) override { pendingGainDb = dB; }
    void setGainDb (float dB) override;
    void tick() override;
    void seekToFraction (double fraction) override;
    void setPitchRatio (double ratio) override;
    void setTempoMultiplier (double multiplier) override;
    void resetTempoMultiplier() override;
    bool prepareNext (const juce::File& file) override;
    bool pollNextReady() override;
    bool hasNextTrack() override { return transition == DeckTransitionState::NextLoading; }
    bool startTransition (double fadeSeconds, double startFraction, bool fadeIn) override;
    void cancelTransition() override;
    bool isCrossfading() override { return transition == DeckTransitionState::Crossfading; }
    void beginJog() override;
    void setJogTarget (double seconds) override;
    void releaseJog() override;
    void setExclusivityMode (DeckExclusivityMode mode) override;
    void stopAtFraction (double fraction) override;
    std::int64_t cuePress (double fraction) override;
    void cueRelease (std::int64_t token) override;
    bool isCueHeld() override;
    void togglePlayPause() override;
    void stop() override;
    void setOutputGainDb (float dB) override;
    void setOutputName (const juce::String& name) override { outputName = name; }
    void unload() override;

    DeckExclusivityMode getExclusivityMode() const noexcept { return exclusivityMode; }
    DeckTransitionState getTransition() const noexcept { return transition; }
    std::int64_t getFadeLengthFrames() const noexcept { return fadeLengthFrames; }
    float getFadeOutGain() const noexcept { return fadeOutGain; }
    float getFadeInGain() const noexcept { return fadeInGain; }
    bool isJogging() const noexcept { return jogging; }
    bool isSpinning() const noexcept { return spinning; }
    DeckPlayer& currentPlayer() const noexcept { return *current.player; }
    DeckPlayer* partnerPlayer() const noexcept { return partner.player; }

    // The scratch loop's constants are per 1/60 s; tick() runs it once for
    // every 1/60 s that passed on this clock (seconds, monotonic).
    void setStepClock (std::function<double()> secondsNow) { stepClock = std::move (secondsNow); }

private:
    struct DeckSlot
    {
        DeckPlayer* player = nullptr;
        std::int64_t loadKey = 0;
        std::int64_t parkedFrame = 0;
        std::int64_t seekStamp = 0;
        double sampleRate = 48000.0;
        std::int64_t totalFrames = 0;
        juce::String title;
        float trackGainDb = 0.0f;
    };

    float outputGain() const noexcept;
    static float gainOfDb (float dB) noexcept;
    static std::int64_t clampFrame (const DeckSlot& slot, double fraction) noexcept;
    void applySpeed();
    bool isFresh (const DeckPlayhead& playhead) const noexcept;
    bool playing() const noexcept;
    void play();
    void endScratch();
    void endScratchIfJogging();
    void cancelRunningCrossfade();
    void clearHold() noexcept { holdToken = holdKey = holdFrame = 0; }
    void crossfadeTick();
    void finishCrossfade();
    void scratchStep();
    void scratchTick();

    std::int64_t holdToken = 0, holdKey = 0, holdFrame = 0;
    std::int64_t nextToken = 1;
    float pendingGainDb = 0.0f;
    DeckSlot current;
    DeckSlot partner;
    bool nextReady = false;
    DeckTransitionState transition = DeckTransitionState::None;
    double fadeProgress = 0.0;
    std::int64_t fadeStartFrame = 0;
    std::int64_t fadeLengthFrames = 0;
    float fadeOutGain = 1.0f, fadeInGain = 1.0f;
    bool fadeIn = true;
    bool jogging = false, spinning = false, wasPlaying = false;
    double jogTargetSeconds = 0.0;
    double jogPreviousError = 0.0;
    float jogSpeedState = 0.0f;
    float jogSpeedClamped = 0.0f;
    int jogTicks = 0;
    std::int64_t loadCounter = 1;
    juce::String outputName { "Master" };
    bool gainBypass = false;
    float outputGainDb = 0.0f;
    double pitchRatio = 1.0;
    double tempoMultiplier = 1.0;
    DeckExclusivityMode exclusivityMode = DeckExclusivityMode::Independent;

    std::function<double()> stepClock;
    double lastStepSeconds = 0.0;
    double stepRemainder = 0.0;
};

} // namespace tarvelo::deck
