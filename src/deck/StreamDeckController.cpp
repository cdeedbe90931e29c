/*
 * Drives a deck made of one streaming player and an optional second one for transitions. Commands
 * seek, stop and set gains at once, while tick() picks up finished loads, moves a crossfade along
 * and steps a jog. Each slot holds the state of one track, and a transition swaps the slots, so
 * from then on the incoming track is current and the outgoing one is partner. A slot's parked
 * frame is where the next play() starts, and it is shown until the player publishes a block newer
 * than the last seek. A transition needs prepareNext(), then a poll that finds the track attached,
 * then startTransition().
 */
#include "deck/StreamDeckController.h"

#include "audio/engine/DeckPlayer.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::deck
{

namespace
{
constexpr double minPitch = 0.84, maxPitch = 1.16;
// The filter constants in scratchStep() are tuned per step, so changing this length changes how
// the jog feels.
constexpr double stepSeconds = 1.0 / 60.0;
constexpr int maxStepsPerTick = 60; // after a stall of the message thread, catch up at most one second

// Must be the clock that stamps the playheads, because isFresh() compares the two directly.
std::int64_t clockNow() { return juce::Time::getHighResolutionTicks(); }

double defaultStepClock() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

float playerTempo (double ratio)
{
    return (float) std::clamp (ratio, (double) DeckRenderer::minTempo, (double) DeckRenderer::maxTempo);
}
} // namespace

StreamDeckController::StreamDeckController (DeckPlayer& firstDeck) : stepClock (defaultStepClock)
{
    current.player = &firstDeck;
}

void StreamDeckController::setSecondaryDeck (DeckPlayer* partnerDeck) { partner.player = partnerDeck; }

float StreamDeckController::gainOfDb (float dB) noexcept
{
    // The bottom of the scale is true silence, not a very small gain; -20 dB gives 0.1 and 0 dB
    // gives 1.
    return dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
}

float StreamDeckController::outputGain() const noexcept { return gainBypass ? 1.0f : gainOfDb (outputGainDb); }

std::int64_t StreamDeckController::clampFrame (const DeckSlot& slot, double fraction) noexcept
{
    if (slot.totalFrames <= 0)
        return 0;
    // NaN and both infinities fall back to the start. A fraction of 1.0 must still name an
    // existing frame: with 1000 frames it gives 999.
    const auto f = std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : 0.0;
    return std::min ((std::int64_t) std::floor ((double) slot.totalFrames * f), slot.totalFrames - 1);
}

void StreamDeckController::applySpeed()
{
    // The product is bounded here, not the multiplier, which may be stored outside the range.
    const auto r = std::clamp (tempoMultiplier * pitchRatio, minPitch, maxPitch);
    if (std::isfinite (r))
        current.player->setTempoRatio (playerTempo (r));
}

bool StreamDeckController::isFresh (const DeckPlayhead& playhead) const noexcept
{
    // The clock counts microseconds: a block published in the same tick as
    // a seek may be the one before it, so only a later tick counts. Taking
    // a later block for an older one only shows the parked target a block
    // longer.
    return playhead.ticks != 0 && playhead.ticks > current.seekStamp;
}

bool StreamDeckController::playing() const noexcept { return current.player->isPlaying(); }

DeckViewState StreamDeckController::viewState()
{
    DeckViewState view;
    auto& player = *current.player;
    const auto status = player.readerStatus();
    view.state = DeckLoadState::Empty;
    // A reader status counts only when it carries the key of this slot's latest load, so the state
    // of an earlier track is not shown for a new one. Key 0 means nothing is loaded.
    if (current.loadKey != 0 && current.loadKey == status.sessionKey)
    {
        if (status.state == DeckReaderState::Failed)
            view.state = DeckLoadState::Error;
        else if (status.state == DeckReaderState::Idle)
            view.state = DeckLoadState::Empty;
        else if (current.totalFrames == 0)
            view.state = DeckLoadState::Loading;
        else if (playing() && player.isPublishedStarved())
            view.state = DeckLoadState::Buffering;
        else
            view.state = DeckLoadState::Ready;
    }

    const auto playhead = player.readPlayhead();
    const bool isPlayingNow = playing();
    const bool fresh = isFresh (playhead);
    // Just after a seek the published block may still hold the old place. Seeking from frame 90000
    // to 0 shows 0, not 90000, until a later block arrives.
    const auto position = isPlayingNow && fresh ? playhead.frame : current.parkedFrame;
    // A track that has run out leaves the player running but inactive, and reads as not playing. A
    // block from before the seek cannot say this, so without a fresh one the deck counts as
    // playing.
    view.isPlaying = isPlayingNow && (! fresh || playhead.active);

    if (view.state == DeckLoadState::Error)
    {
        view.title = "Can't read file";
        view.subtitle = current.title;
        view.errorText = status.errorText;
    }
    else
        view.title = view.state != DeckLoadState::Empty && current.title.isNotEmpty() ? current.title
                                                                                      : DeckViewState::noTrackLoadedTitle();

    view.outputName = outputName;
    view.outputGainDb = outputGainDb;
    view.pitchPercent = (float) ((pitchRatio - 1.0) * 100.0);
    view.effectiveRatio = std::clamp (pitchRatio * tempoMultiplier, minPitch, maxPitch);
    view.tempoMultiplier = tempoMultiplier;
    view.exclusivityMode = exclusivityMode;
    view.positionSeconds = current.sampleRate > 0.0 ? (double) position / current.sampleRate : 0.0;
    // These timing values describe the block the position was taken from, so they keep their
    // defaults while the parked frame is shown.
    if (isPlayingNow && fresh)
    {
        view.publishedAtMs = juce::Time::highResolutionTicksToSeconds (playhead.ticks) * 1000.0;
        view.advanceSeconds = current.sampleRate > 0.0 ? (double) playhead.advance / current.sampleRate : 0.0;
        view.blockSeconds = (double) playhead.blockMicros * 1.0e-6;
    }
    view.durationSeconds = current.sampleRate > 0.0 ? (double) current.totalFrames / current.sampleRate : 0.0;
    view.player = current.player;
    view.sampleRate = current.sampleRate;
    view.seekStamp = current.seekStamp;
    const bool usable = player.isStreamingEnabled() && current.totalFrames > 0;
    view.canTransport = view.canSeek = view.canPitch = usable;
    view.streamingEnabled = player.isStreamingEnabled();
    return view;
}

void StreamDeckController::load (const juce::File& file)
{
    // The jog must end while the old track is still in the slot, because ending it resumes or
    // parks that track at its own frame.
    endScratchIfJogging();
    cancelTransition();
    current.loadKey = loadCounter++;
    clearHold();
    current.parkedFrame = 0;
    // Zero marks a track not yet attached. Seeking, jogging and the view's transport flags stay
    // off until tick() fills in the length.
    current.totalFrames = 0;
    current.title = file.getFileNameWithoutExtension();
    // The multiplier starts over with each track, while the pitch ratio carries on.
    tempoMultiplier = 1.0;
    applySpeed();
    // The pending gain serves one load only, here or in prepareNext(), and then returns to 0 dB.
    current.trackGainDb = pendingGainDb;
    current.player->setTrackGain (gainOfDb (pendingGainDb));
    pendingGainDb = 0.0f;
    current.player->load (file, current.loadKey);
}

void StreamDeckController::unload()
{
    endScratchIfJogging();
    cancelTransition();
    clearHold();
    // The player lets go of the track itself: a later play (the MIDI
    // play/pause, say) finds nothing to play rather than the old track.
    if (! current.player->unload())
        current.player->stop();
    current.loadKey = 0;
    current.parkedFrame = 0;
    current.totalFrames = 0;
    current.title = {};
    current.trackGainDb = 0.0f;
}

void StreamDeckController::setGainDb (float dB)
{
    current.trackGainDb = dB;
    current.player->setTrackGain (gainOfDb (dB));
}

void StreamDeckController::tick()
{
    if (current.player->pollAttach())
    {
        const auto status = current.player->readerStatus();
        current.totalFrames = status.totalFrames;
        // The fallback keeps the conversions between frames and seconds usable when the reader
        // reports no rate.
        current.sampleRate = status.sampleRate > 0.0 ? status.sampleRate : 48000.0;
    }
    if (transition == DeckTransitionState::NextLoading)
        pollNextReady();
    crossfadeTick();
    scratchTick();
}

void StreamDeckController::play()
{
    endScratchIfJogging();
    if (current.loadKey == 0)
        return; // nothing loaded, or unloaded
    if (mayStartPlaying && ! mayStartPlaying (current.title))
        return;
    // Resuming a paused crossfade restarts the outgoing track too, from the frame pause() saved.
    // Fade progress is counted in that track's frames, so the fade goes on from where it stood.
    if (isCrossfading() && partner.player != nullptr && ! partner.player->isPlaying())
    {
        partner.seekStamp = clockNow();
        partner.player->seek (partner.parkedFrame);
    }
    // Stamped before the seek, so that a block published right after it is not mistaken for an
    // older one.
    current.seekStamp = clockNow();
    current.player->seek (current.parkedFrame);
    // The seek may fail to start the player, so the start is announced only once it really runs.
    if (playing() && exclusivityMode == DeckExclusivityMode::OneAtATime && onDeckStarted)
        onDeckStarted();
}

bool StreamDeckController::pause()
{
    endScratchIfJogging();
    if (isCrossfading() && partner.player != nullptr && partner.player->isPlaying())
    {
        partner.parkedFrame = partner.player->getPublishedFrame();
        partner.player->stop();
    }
    // When already stopped, the parked frame stays as it is: a seek made while stopped lives only
    // there.
    if (playing())
    {
        // A seek still waiting for its target parks there.
        const auto pending = current.player->pendingSeekFrame();
        current.parkedFrame = pending >= 0 ? pending : current.player->getPublishedFrame();
    }
    return current.player->stop();
}

void StreamDeckController::togglePlayPause()
{
    // Forgetting the token makes the later cueRelease() do nothing, so the deck plays on when the
    // cue is let go.
    if (isCueHeld())
    {
        clearHold(); // the held cue turns into normal play
        return;
    }
    // Ending the jog restores the play state from before it, and that state is what gets toggled.
    endScratchIfJogging();
    const auto playhead = current.player->readPlayhead();
    // A track that has run out counts as stopped even though its player still runs, so the toggle
    // starts it again from the parked frame.
    if (! playing() || (isFresh (playhead) && ! playhead.active))
        play();
    else
        pause();
}

// Unlike cancelTransition(), this leaves a next track that is loading or ready in place, so
// seeking does not throw it away.
void StreamDeckController::cancelRunningCrossfade()
{
    if (isCrossfading())
        cancelTransition();
}

void StreamDeckController::seekToFraction (double fraction)
{
    if (current.totalFrames <= 0)
        return;
    endScratchIfJogging();
    cancelRunningCrossfade();
    if (! current.player->isStreamingEnabled())
        return;
    current.parkedFrame = clampFrame (current, fraction);
    // On a stopped deck only the parked frame moves, and the next play() starts there.
    if (playing())
    {
        current.seekStamp = clockNow();
        current.player->seek (current.parkedFrame);
    }
}

void StreamDeckController::stopAtFraction (double fraction)
{
    endScratchIfJogging();
    cancelRunningCrossfade();
    clearHold();
    if (! current.player->isStreamingEnabled())
        return;
    current.player->stop();
    current.parkedFrame = clampFrame (current, fraction);
}

void StreamDeckController::stop()
{
    endScratchIfJogging();
    cancelTransition();
    clearHold();
    current.player->stop();
    current.parkedFrame = 0;
}

std::int64_t StreamDeckController::cuePress (double fraction)
{
    // A second press during a hold gets 0, which cueRelease() ignores, so only the first press can
    // end the hold.
    if (isCueHeld())
        return 0;
    endScratchIfJogging();
    cancelRunningCrossfade();
    clearHold();
    if (! current.player->isStreamingEnabled())
        return 0;
    // A refused start leaves the deck parked where it was.
    if (current.loadKey != 0 && mayStartPlaying && ! mayStartPlaying (current.title))
        return 0;
    const auto frame = clampFrame (current, fraction);
    current.parkedFrame = frame;
    // play() asks mayStartPlaying again, so a press that starts the deck calls it twice.
    play();
    if (! playing())
        return 0;
    holdToken = nextToken++;
    // startTransition() swaps the slots without clearing the hold. The key then no longer matches,
    // and a late release cannot stop the new track.
    holdKey = current.loadKey;
    holdFrame = frame;
    return holdToken;
}

void StreamDeckController::cueRelease (std::int64_t token)
{
    if (token == 0 || token != holdToken || ! isCueHeld())
        return;
    const auto frame = holdFrame;
    clearHold();
    endScratchIfJogging();
    cancelRunningCrossfade();
    current.player->stop();
    // Letting go returns to the cue point, not to where playback had got to.
    current.parkedFrame = frame;
}

bool StreamDeckController::isCueHeld() { return holdToken != 0 && holdKey == current.loadKey; }

void StreamDeckController::setOutputGainDb (float dB)
{
    // NaN would pass both comparisons below and reach the player as a gain.
    if (std::isnan (dB))
        return;
    // The last half decibel snaps to the value gainOfDb() turns into silence.
    if (dB <= -99.5f)
        dB = -100.0f;
    else if (dB > 12.0f)
        dB = 12.0f;
    outputGainDb = dB;
    current.player->setOutputGain (outputGain());
}

void StreamDeckController::setGainBypass (bool on)
{
    if (on == gainBypass)
        return;
    gainBypass = on;
    current.player->setOutputGain (outputGain());
    if (isCrossfading() && partner.player != nullptr)
        partner.player->setOutputGain (outputGain() * fadeOutGain);
}

void StreamDeckController::setPitchRatio (double ratio)
{
    if (! std::isfinite (ratio))
        return;
    pitchRatio = std::clamp (ratio, minPitch, maxPitch);
    applySpeed();
}

void StreamDeckController::setTempoMultiplier (double multiplier)
{
    if (! std::isfinite (multiplier) || multiplier <= 0.0)
        return;
    tempoMultiplier = multiplier;
    applySpeed();
}

void StreamDeckController::resetTempoMultiplier()
{
    if (tempoMultiplier == 1.0)
        return;
    tempoMultiplier = 1.0;
    applySpeed();
}

void StreamDeckController::setExclusivityMode (DeckExclusivityMode mode)
{
    if (mode == exclusivityMode)
        return;
    exclusivityMode = mode;
    // Turning the mode on while playing counts as a start. The view's flag is used so that a track
    // that has run out does not.
    if (mode == DeckExclusivityMode::OneAtATime && viewState().isPlaying && onDeckStarted)
        onDeckStarted();
    if (onExclusivityModeChanged)
        onExclusivityModeChanged (mode);
}

bool StreamDeckController::prepareNext (const juce::File& file)
{
    // During a crossfade the partner player is still sounding the outgoing track, so it cannot
    // take a new one.
    if (jogging || partner.player == nullptr || isCrossfading())
        return false;
    partner.loadKey = loadCounter++;
    partner.parkedFrame = 0;
    partner.totalFrames = 0;
    partner.title = file.getFileNameWithoutExtension();
    nextReady = false;
    partner.trackGainDb = pendingGainDb;
    partner.player->setTrackGain (gainOfDb (pendingGainDb));
    pendingGainDb = 0.0f;
    partner.player->load (file, partner.loadKey);
    transition = DeckTransitionState::NextLoading;
    return true;
}

bool StreamDeckController::pollNextReady()
{
    if (transition != DeckTransitionState::NextLoading || partner.player == nullptr)
        return false;
    // The attach is remembered, so later calls keep answering true without polling the player
    // again.
    if (nextReady)
        return true;
    if (! partner.player->pollAttach())
        return false;
    const auto status = partner.player->readerStatus();
    partner.totalFrames = status.totalFrames;
    partner.sampleRate = status.sampleRate > 0.0 ? status.sampleRate : 48000.0;
    nextReady = true;
    return true;
}

bool StreamDeckController::startTransition (double fadeSeconds, double startFraction, bool withFadeIn)
{
    if (jogging || isCrossfading() || ! nextReady || partner.player == nullptr)
        return false;
    if (mayStartPlaying && ! mayStartPlaying (partner.title))
        return false;
    const auto G = outputGain();
    const auto start = clampFrame (partner, startFraction);
    // Only the pitch ratio applies, since the multiplier returns to 1.0 once the tracks swap.
    partner.player->setTempoRatio (playerTempo (pitchRatio));
    // Set before the seek that starts the player, so that a track due to fade in does not begin at
    // full level.
    partner.player->setOutputGain (fadeSeconds > 0.0 && withFadeIn ? 0.0f : G);
    partner.parkedFrame = start;
    partner.seekStamp = clockNow();
    partner.player->seek (start);
    // On failure nothing has been swapped and the next track stays ready, so the current one plays
    // on and the call can be repeated.
    if (! partner.player->isPlaying())
    {
        partner.player->setOutputGain (G);
        return false;
    }

    std::swap (current, partner);
    tempoMultiplier = 1.0;
    nextReady = false;
    auto& outgoing = *partner.player;
    // Written as a negation so that NaN also takes the immediate cut.
    if (! (fadeSeconds > 0.0))
    {
        outgoing.stop();
        outgoing.setOutputGain (G);
        fadeOutGain = 0.0f;
        fadeInGain = 1.0f;
        fadeProgress = 1.0;
        transition = DeckTransitionState::None;
        return true;
    }
    fadeStartFrame = outgoing.getPublishedFrame();
    fadeProgress = 0.0;
    fadeOutGain = 1.0f;
    // After the swap partner is the outgoing track, and the fade is measured in its frames: 8
    // seconds at 44100 Hz is 352800 frames. It therefore stands still while that track is paused.
    fadeLengthFrames = (std::int64_t) std::floor (fadeSeconds * partner.sampleRate);
    fadeInGain = withFadeIn ? 0.0f : 1.0f;
    fadeIn = withFadeIn;
    transition = DeckTransitionState::Crossfading;
    return true;
}

void StreamDeckController::crossfadeTick()
{
    if (! isCrossfading() || partner.player == nullptr)
        return;
    auto& outgoing = *partner.player;
    // A fade shorter than one frame has length 0 and completes at once instead of dividing by
    // zero.
    const auto p = fadeLengthFrames > 0
                       ? std::clamp ((double) (outgoing.getPublishedFrame() - fadeStartFrame) / (double) fadeLengthFrames,
                                     0.0, 1.0)
                       : 1.0;
    // Cosine and sine keep the summed power constant: halfway both gains are about 0.707. Without
    // a fade-in the incoming track stays at full level throughout.
    const auto angle = p * juce::MathConstants<double>::halfPi;
    const auto G = outputGain();
    fadeProgress = p;
    fadeOutGain = (float) std::cos (angle);
    fadeInGain = fadeIn ? (float) std::sin (angle) : 1.0f;
    outgoing.setOutputGain (std::max (0.0f, G * fadeOutGain));
    current.player->setOutputGain (std::max (0.0f, G * fadeInGain));
    // The fade also ends when the outgoing track runs out early. A paused one is inactive too, so
    // the isPlaying() test keeps a pause from ending the fade.
    if (p >= 1.0 || (outgoing.isPlaying() && ! outgoing.isPublishedActive()))
        finishCrossfade();
}

void StreamDeckController::finishCrossfade()
{
    const auto G = outputGain();
    partner.player->stop();
    partner.player->setOutputGain (G);
    current.player->setOutputGain (G);
    fadeOutGain = 0.0f;
    fadeInGain = 1.0f;
    fadeProgress = 1.0;
    transition = DeckTransitionState::None;
}

void StreamDeckController::cancelTransition()
{
    if (transition == DeckTransitionState::None)
        return;
    // Whichever track is current survives at full output gain, which during a crossfade is the
    // incoming one. A prepared track is dropped, and prepareNext() must run again before a
    // transition.
    const auto G = outputGain();
    if (partner.player != nullptr)
    {
        partner.player->stop();
        partner.player->setOutputGain (G);
    }
    current.player->setOutputGain (G);
    nextReady = false;
    transition = DeckTransitionState::None;
    fadeProgress = 0.0;
    fadeOutGain = fadeInGain = 1.0f;
}

void StreamDeckController::beginJog()
{
    if (jogging && ! spinning)
        return;
    const auto positionFrame = [this] { return playing() ? current.player->getPublishedFrame() : current.parkedFrame; };
    if (jogging && spinning)
    {
        // The platter is caught while it still spins.
        spinning = false;
        // Aiming at the present position stops the platter where it was caught. wasPlaying keeps
        // its value from the first touch, so the final release still restores the right state.
        jogTargetSeconds = current.sampleRate > 0.0 ? (double) positionFrame() / current.sampleRate : 0.0;
        jogPreviousError = 0.0;
        jogTicks = 0;
        return;
    }
    if (current.totalFrames <= 0 || ! current.player->isStreamingEnabled())
        return;

    // Done only after the checks above, so a refused jog leaves a transition alone.
    cancelTransition();
    const auto playhead = current.player->readPlayhead();
    const bool fresh = isFresh (playhead);
    // A track that has run out does not count as playing, so releasing the platter leaves it
    // paused.
    wasPlaying = playing() && ! (fresh && ! playhead.active);
    const auto frame = playing() && fresh ? playhead.frame : current.parkedFrame;
    jogPreviousError = 0.0;
    jogSpeedState = jogSpeedClamped = 0.0f;
    jogTicks = 0;
    jogTargetSeconds = (double) frame / current.sampleRate;
    current.player->setJogSpeed (0.0f);
    current.player->setJogMode (true);
    // Scratching needs a running player even on a paused deck. Jog mode is already on at speed 0,
    // so the seek does not start normal playback; if the player does not start, the mode is taken
    // back.
    if (! playing())
    {
        current.parkedFrame = frame;
        current.seekStamp = clockNow();
        current.player->seek (frame);
        if (! playing())
        {
            current.player->setJogMode (false);
            return;
        }
        if (exclusivityMode == DeckExclusivityMode::OneAtATime && onDeckStarted)
            onDeckStarted();
    }
    jogging = true;
    // Starting the step clock here keeps time from before the touch out of the first tick.
    lastStepSeconds = stepClock();
    stepRemainder = 0.0;
}

void StreamDeckController::setJogTarget (double seconds)
{
    if (! jogging || spinning || current.totalFrames <= 0 || ! (current.sampleRate > 0.0) || ! std::isfinite (seconds))
        return;
    jogTargetSeconds = std::clamp (seconds, 0.0, (double) current.totalFrames / current.sampleRate);
    jogTicks = 0;
}

void StreamDeckController::releaseJog()
{
    if (! jogging || spinning)
        return;
    // A fast throw coasts on in scratchStep(); at 2.5 times normal speed or less the scratch ends
    // at once.
    if (std::abs (jogSpeedClamped) > 2.5f)
        spinning = true;
    else
        endScratch();
}

void StreamDeckController::endScratchIfJogging()
{
    if (jogging)
        endScratch();
}

void StreamDeckController::endScratch()
{
    // Cleared first, because play() and pause() below call endScratchIfJogging() and would
    // otherwise come back here without end.
    jogging = spinning = false;
    // play() seeks to the parked frame, so saving the position first makes playback go on from
    // where the scratch ended.
    if (playing())
        current.parkedFrame = std::clamp<std::int64_t> (current.player->getPublishedFrame(), 0, current.totalFrames);
    current.player->setJogSpeed (0.0f);
    current.player->setJogMode (false);
    if (wasPlaying)
        play();
    else
        pause();
}

void StreamDeckController::scratchTick()
{
    if (! jogging)
        return;
    const auto now = stepClock();
    stepRemainder += std::max (0.0, now - lastStepSeconds);
    lastStepSeconds = now;
    // The small addition keeps rounding from losing a step, as when three steps come out as
    // 2.9999999. It can push the remainder just below zero, hence the max below.
    auto steps = (int) std::floor (stepRemainder / stepSeconds + 1.0e-6);
    if (steps > maxStepsPerTick)
    {
        // Time beyond the limit is dropped: a stall of 3 seconds is 180 steps, of which 60 run and
        // none carry over.
        steps = maxStepsPerTick;
        stepRemainder = 0.0;
    }
    else
        stepRemainder = std::max (0.0, stepRemainder - steps * stepSeconds);
    // A step can end the scratch, so jogging is tested again before each one.
    for (int i = 0; i < steps && jogging; ++i)
        scratchStep();
}

void StreamDeckController::scratchStep()
{
    auto& player = *current.player;
    if (spinning)
    {
        // The platter coasts down to the playing pitch if the deck was playing, otherwise almost
        // to a standstill.
        const auto rest = std::max (0.01f, wasPlaying ? (float) std::abs (pitchRatio) : 0.01f);
        // Sixty steps scale the speed by rest / 100. With rest at 1, a speed of 10 reaches 1 in
        // about 30 steps, half a second. The sign is kept, so a backward spin slows down backward.
        jogSpeedState *= std::pow (rest / 100.0f, 1.0f / 60.0f);
        jogSpeedClamped = std::clamp (jogSpeedState, -100.0f, 100.0f);
        player.setJogSpeed (jogSpeedClamped);
        if (std::abs (jogSpeedState) < rest)
            endScratch();
        return;
    }
    const auto frame = playing() ? player.getPublishedFrame() : current.parkedFrame;
    const auto seconds = current.sampleRate > 0.0 ? (double) frame / current.sampleRate : 0.0;
    // The distance in sixtieths of a second, so 1 is what normal speed covers in one step. From
    // rest, a target 0.1 seconds ahead gives error 6 and speed 1.8; first-step damping takes off
    // 0.9, and smoothing leaves 0.36.
    const auto error = (jogTargetSeconds - seconds) * 60.0;
    auto speed = 0.3 * error;
    // Damping acts only in the first three steps after the target moves. The count stops at 1000
    // so it cannot overflow while the platter is held still.
    if (jogTicks < 1000)
    {
        ++jogTicks;
        if (jogTicks <= 3)
            speed -= 0.15 * (error - jogPreviousError);
    }
    jogPreviousError = error;
    // Gains in speed are eased in, while drops of 0.1 or more apply at once: from 1.0 towards 2.0
    // gives 1.4, but from 2.0 to 1.0 gives 1.0 directly.
    if (std::abs (speed) - std::abs ((double) jogSpeedState) > -0.1)
        speed = 0.6 * jogSpeedState + 0.4 * speed;
    jogSpeedState = (float) speed;
    // Without this cut-off a held platter would keep creeping at tiny speeds.
    if (std::abs (jogSpeedState) < 0.01f)
        jogSpeedState = 0.0f;
    jogSpeedClamped = std::clamp (jogSpeedState, -100.0f, 100.0f);
    player.setJogSpeed (jogSpeedClamped);
}

} // namespace tarvelo::deck
