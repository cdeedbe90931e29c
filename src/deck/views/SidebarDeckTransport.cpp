/*
 * Turns button presses, jog turns and strip drags into calls on the deck's controller, then
 * refreshes the deck view. wire installs the callbacks. A jog or scrub sets jogTouching or
 * seekDragging only if the track has a length, and its later steps do nothing without that flag.
 * showState carries the deck's state back to the buttons and reads the scrub flags too, so the
 * play button stays lit while a scrub holds a playing deck paused.
 */
#include "deck/views/SidebarDeckTransport.h"

#include "deck/views/SidebarDeckComponent.h"

#include <cmath>

namespace tarvelo
{

namespace
{
// The play/pause and headphones icons, built once and shared by every deck.
const juce::Path& playPauseGlyph()
{
    // Built on the first call and kept for the rest of the program, so a button can hold its
    // address as its icon.
    static const juce::Path path = []
    {
        juce::Path p;
        p.addTriangle (0.0f, 0.0f, 0.0f, 10.0f, 7.0f, 5.0f);
        p.addRectangle (8.5f, 0.0f, 2.0f, 10.0f);
        p.addRectangle (12.0f, 0.0f, 2.0f, 10.0f);
        return p;
    }();
    return path;
}

const juce::Path& headphonesGlyph()
{
    static const juce::Path path = []
    {
        juce::Path band;
        // JUCE measures arc angles clockwise from twelve o'clock, so the band runs over the top
        // from -94.5 to 94.5 degrees. The 5 percent beyond a quarter turn takes its ends to about
        // y 13.7, inside the ear cups that begin at y 13.
        band.addCentredArc (12.0f, 13.0f, 9.0f, 9.0f, 0.0f, -juce::MathConstants<float>::halfPi * 1.05f,
                            juce::MathConstants<float>::halfPi * 1.05f, true);
        juce::Path p;
        juce::PathStrokeType (2.2f).createStrokedPath (p, band);
        p.addRoundedRectangle (2.0f, 13.0f, 5.0f, 8.0f, 1.5f);
        p.addRoundedRectangle (17.0f, 13.0f, 5.0f, 8.0f, 1.5f);
        return p;
    }();
    return path;
}
} // namespace

SidebarDeckTransport::SidebarDeckTransport (SidebarDeckComponent& d) : deck (d)
{
    cueButton.accentColour = juce::Colour (0xffffa726u);
    cueButton.style = GradientTransportButton::circular;
    playButton.accentColour = juce::Colour (0xff2ecc71u);
    playButton.style = GradientTransportButton::circular;
    playButton.icon = &playPauseGlyph();
    listenButton.setButtonText ({});
    listenButton.setTooltip ("Listen on headphones");
    listenButton.accentColour = juce::Colour (0xffffc107u);
    listenButton.style = GradientTransportButton::iconToggle;
    listenButton.icon = &headphonesGlyph();
    cueButton.setEnabled (false);
    playButton.setEnabled (false);
}

void SidebarDeckTransport::wire()
{
    cueButton.onPress = [this]
    {
        if (const auto token = pressCue(); token != 0)
            cueToken = token;
    };
    cueButton.onRelease = [this]
    {
        // Emptying the member first means a token is handed back once; a second release passes 0.
        const auto token = std::exchange (cueToken, 0);
        releaseCue (token);
    };
    playButton.onClick = [this]
    {
        deck.getPlayback().clearTrackEndHold();
        deck.getController().togglePlayPause();
        deck.refreshDeckView();
    };
    listenButton.onClick = [this] { toggleListen(); };
    wireJog();
    wireStrips();
}

void SidebarDeckTransport::wireJog()
{
    auto& jogWheel = deck.getJogWheel();
    jogWheel.onDragStart = [this]
    {
        const auto& viewState = deck.getViewState();
        // Without a length jogTouching stays false, so the drag and end callbacks return early and
        // releaseJog is not called without a beginJog.
        if (viewState.durationSeconds <= 0.0)
            return;
        deck.getPlayback().clearTrackEndHold();
        deck.getPlayback().clearAutomixArmed();
        scrubPosition = viewState.positionSeconds;
        lastJogAngle = 0.0;
        jogTouching = true;
        deck.getController().beginJog();
    };
    jogWheel.onDragDegrees = [this] (double angle)
    {
        if (! jogTouching)
            return;
        // The angle counts from the start of the drag, so its difference to the last one is the
        // new movement: from 90 to 180 degrees adds 90 / 360 * 1.8 = 0.45 s. lastJogAngle advances
        // even when the position is clamped, so turning back from either end of the track moves at
        // once.
        scrubPosition = juce::jlimit (0.0, deck.getViewState().durationSeconds,
                                      scrubPosition + (angle - lastJogAngle) / 360.0 * 1.8);
        lastJogAngle = angle;
        deck.getController().setJogTarget (scrubPosition);
    };
    jogWheel.onDragEnd = [this]
    {
        if (! jogTouching)
            return;
        jogTouching = false;
        deck.getController().releaseJog();
        deck.refreshDeckView();
    };
}

void SidebarDeckTransport::wireStrips()
{
    auto& waveformStrip = deck.getWaveformStrip();
    auto& overviewStrip = deck.getOverviewStrip();
    waveformStrip.onSeek = [this] (double fraction)
    {
        if (deck.getViewState().durationSeconds <= 0.0)
            return;
        deck.getController().seekToFraction (juce::jlimit (0.0, maxSeekFraction, fraction));
        deck.refreshDeckView();
    };

    overviewStrip.onScrubStart = [this] (double seconds)
    {
        const auto& viewState = deck.getViewState();
        if (viewState.durationSeconds <= 0.0)
            return;
        // Both flags are set before the toggle below: showState reads them, and afterwards the
        // view state may no longer tell that the deck was playing.
        seekDragging = true;
        seekWasPlaying = viewState.isPlaying;
        if (seekWasPlaying)
        {
            deck.getController().togglePlayPause();
            deck.refreshDeckView();
        }
        seekFraction = juce::jlimit (0.0, maxSeekFraction, seconds / deck.getViewState().durationSeconds);
        // The interval starts with the drag: a move after 100 ms shifts the marks alone, one after
        // 260 ms also seeks, and the next seek waits until 510 ms.
        lastLiveSeekMs = clock();
        deck.getWaveformStrip().setHoverFraction (seekFraction);
        deck.getOverviewStrip().setOverridePosition (seconds);
        deck.publishDeckScene();
    };
    overviewStrip.onScrub = [this] (double seconds)
    {
        const auto duration = deck.getViewState().durationSeconds;
        if (! seekDragging || duration <= 0.0)
            return;
        seekFraction = juce::jlimit (0.0, maxSeekFraction, seconds / duration);
        deck.getWaveformStrip().setHoverFraction (seekFraction);
        deck.getOverviewStrip().setOverridePosition (duration * seekFraction);
        deck.publishDeckScene();
        // One live seek per 250 ms; the release seeks exactly.
        if (const auto now = clock(); now - lastLiveSeekMs >= liveSeekIntervalMs)
        {
            deck.getController().seekToFraction (seekFraction);
            lastLiveSeekMs = now;
        }
    };
    overviewStrip.onScrubEnd = [this]
    {
        if (! seekDragging)
            return;
        // The seek comes before the resume, so playback goes on from the released point and not
        // from the last live seek.
        deck.getController().seekToFraction (seekFraction);
        if (seekWasPlaying)
            deck.getController().togglePlayPause();
        seekDragging = false;
        seekWasPlaying = false;
        seekFraction = -1.0;
        deck.getWaveformStrip().setHoverFraction (-1.0);
        deck.getOverviewStrip().setOverridePosition (-1.0);
        deck.refreshDeckView();
    };
}

void SidebarDeckTransport::seekToSeconds (double seconds)
{
    const auto duration = deck.getViewState().durationSeconds;
    if (duration <= 0.0)
        return;
    // A negative time becomes 0; 250 s in a 200 s track becomes 0.999999, which is 199.9998 s.
    deck.getController().seekToFraction (juce::jlimit (0.0, maxSeekFraction, seconds / duration));
    deck.refreshDeckView();
}

//==============================================================================
std::int64_t SidebarDeckTransport::pressCue()
{
    auto& controller = deck.getController();
    auto& playback = deck.getPlayback();
    // One preview at a time: a press while a cue is held gets 0, so it has no token of its own,
    // and it leaves the cue point alone.
    if (controller.isCueHeld())
        return 0;
    const auto& viewState = deck.getViewState();
    const double duration = viewState.durationSeconds;
    const double position = viewState.positionSeconds;
    const double cue = juce::jmax (0.0, deck.cuePointSeconds());
    const double cueFraction = duration > 0.0 ? juce::jlimit (0.0, maxSeekFraction, cue / duration) : 0.0;
    const bool atEnd = duration > 0.0 && position >= duration - deck::DeckPlaylistPlayback::endToleranceSeconds;

    // Playing, or stopped at the end: stop at the cue point and start no preview. A cue at 50 s in
    // a 200 s track gives the fraction 0.25.
    if (viewState.isPlaying || atEnd)
    {
        playback.clearTrackEndHold();
        controller.stopAtFraction (cueFraction);
        deck.refreshDeckView();
        return 0;
    }
    // Paused within 0.05 s of the cue point, the press previews from there. With the cue at 30 s,
    // a press at 30.03 s previews, while one at 30.08 s goes on to set the cue marker at 30.08 s.
    if (std::abs (position - cue) < 0.05)
    {
        playback.clearTrackEndHold();
        return controller.cuePress (cueFraction);
    }
    if (deck.getMarkerStore() != nullptr && playback.getLoadedAssetId().isNotEmpty() && duration > 0.0)
        deck.getHotCues().setMarker (deck::DeckMarker::cuePointType, -1, position, "CUE", 0xffff4136u);
    return 0;
}

void SidebarDeckTransport::releaseCue (std::int64_t token)
{
    deck.getController().cueRelease (token);
    deck.refreshDeckView();
}

void SidebarDeckTransport::setHeadphonesAvailable (bool available)
{
    if (headphonesAvailable == available)
        return;
    headphonesAvailable = available;
    listenButton.unavailable = ! available;
    listenButton.repaint();
}

void SidebarDeckTransport::toggleListen()
{
    // Missing headphones block turning on but not turning off, so a deck that was listening when
    // they went away can still be switched off.
    if (! headphonesAvailable && ! listening)
    {
        if (deck.onListenUnavailable)
            deck.onListenUnavailable();
        return;
    }
    listening = ! listening;
    listenButton.setToggleState (listening, juce::dontSendNotification);
    if (deck.onListenChanged)
        deck.onListenChanged (listening);
}

void SidebarDeckTransport::showState (const deck::DeckViewState& state)
{
    cueButton.setEnabled (state.canTransport);
    playButton.setEnabled (state.canTransport);
    playButton.setButtonText (state.isPlaying ? "PAUSE" : "PLAY");
    playButton.setToggleState (state.isPlaying || (seekDragging && seekWasPlaying), juce::dontSendNotification);
}

} // namespace tarvelo
