/*
 * Drives the sidebar deck view: it lays out and paints the deck, passes fader, badge and drop
 * actions on to the controller or the playback, and shows the state that comes back. The playback
 * reaches the view through the DeckPlaybackView overrides, and `applyDeckViewState` spreads each
 * new state over labels, faders, strips and jog wheel. `publishDeckScene` then composes a scene
 * from the jog wheel and overview strip and hands it through the mailbox to the two render
 * surfaces lying over them. `tick` advances playback first, then surface health, waveform peaks
 * and tempo, which share `tempo`, `viewState` and `lastPublishedScene`.
 */
#include "deck/views/SidebarDeckComponent.h"

#include "deck/views/DeckScenePublishing.h"
#include "deck/views/DeckTimeText.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Mouse clicks pass through the label to the component beneath it, and the zero border lets the
// text use the full bounds that `resized` gives it. The colour is looked up once, when this is
// called.
void styleLabel (juce::Label& label, float size, bool bold, int colourIndex, juce::Justification justification)
{
    label.setFont (juce::Font ("Segoe UI", size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, currentTheme().colour (colourIndex));
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
    label.setBorderSize ({ 0, 0, 0, 0 });
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

//==============================================================================
std::vector<WaveformBin> waveformBinsFromPoll (const WaveformBins& values)
{
    // The `i + 7 <= size` form avoids the unsigned wrap that `size - 7` would give for fewer than
    // seven values. With 16 values, bins start at 0 and 7, and the test fails at 14 because 21
    // exceeds 16. A stored 32767 becomes 1.0 and 16384 about 0.5.
    std::vector<WaveformBin> bins;
    bins.reserve (values.size() / 7);
    for (size_t i = 0; i + 7 <= values.size(); i += 7)
    {
        auto v = [&] (size_t k) { return (float) values[i + k] / 32767.0f; };
        bins.push_back ({ v (0), v (1), v (2), v (3), v (4), v (5), v (6) });
    }
    return bins;
}

int peakStateForPoll (int pollState) noexcept
{
    switch (pollState)
    {
        case DeckWaveformPoll::waiting: return 2;
        case DeckWaveformPoll::shown: return 1;
        default: return 0;
    }
}

//==============================================================================
SidebarDeckComponent::SidebarDeckComponent()
{
    styleLabel (titleLabel, 12.5f, true, 21, juce::Justification::centredLeft);
    styleLabel (subtitleLabel, 11.0f, true, 22, juce::Justification::centredLeft);
    styleLabel (timeLabel, 10.0f, false, 22, juce::Justification::centredRight);
    styleLabel (loadingBadge, 10.0f, true, 21, juce::Justification::centred);
    styleLabel (tempoLabel, 10.0f, false, 22, juce::Justification::centredRight);
    titleLabel.setText ("No track loaded", juce::dontSendNotification);
    tempoLabel.setText ("BPM --", juce::dontSendNotification);
    loadingBadge.setText ("Empty", juce::dontSendNotification);

    // What the run order's playback has to tell the operator (a row that
    // cannot load) goes out as the deck's other status texts do.
    playback.onStatusMessage = [this] (const juce::String& text)
    {
        // The callback is looked up when a message arrives, not here, so the owner may assign
        // `onStatusMessage` after construction.
        if (onStatusMessage)
            onStatusMessage (text);
    };

    modeBadge.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    modeBadge.setInterceptsMouseClicks (true, false);
    modeBadge.setTooltip ("Independent: the deck and Cue Pads play together. Click for O.");

    // The surfaces cover the jog wheel and the overview strip exactly, so they must let the mouse
    // through or the controls beneath would get no clicks or drags.
    jogSurface.setInterceptsMouseClicks (false, false);
    overviewSurface.setInterceptsMouseClicks (false, false);
    jogSurface.setClearColour (currentTheme().colour (33));
    overviewSurface.setClearColour (currentTheme().colour (20));

    for (auto* label : { &titleLabel, &subtitleLabel, &timeLabel, &loadingBadge, &tempoLabel })
        addAndMakeVisible (label);
    // `addAndMakeVisible` has just shown the badge; it stays hidden until `applyDeckViewState`
    // meets the Loading state.
    loadingBadge.setVisible (false);
    addAndMakeVisible (transport.getCueButton());
    addAndMakeVisible (transport.getPlayButton());
    for (int i = 0; i < 8; ++i)
        addAndMakeVisible (hotCues.getPad (i));
    addAndMakeVisible (modeBadge);
    addAndMakeVisible (transport.getListenButton());
    addAndMakeVisible (overviewStrip);
    addAndMakeVisible (waveformStrip);
    addAndMakeVisible (gainStrip);
    addAndMakeVisible (jogWheel);
    addAndMakeVisible (pitchRail);
    addAndMakeVisible (playlistPanel);
    // Later children lie in front, so the surfaces have to be added after the jog wheel and the
    // overview strip they cover.
    addAndMakeVisible (jogSurface);
    addAndMakeVisible (overviewSurface);

    // Hiding the surfaces also drops the display attachment, so no refresh asks them for frames.
    // Showing them asks for one frame at once; continuous frames return when `updateSurfaceFrames`
    // next runs for a playing deck.
    supervisor.setSurfacesVisible = [this] (bool visible)
    {
        jogSurface.setVisible (visible);
        overviewSurface.setVisible (visible);
        if (visible)
            requestSurfaceFrames();
        else
            surfaceFrames.reset();
    };
    // Without forgetting the last scene, `publishDeckScene` would find an unchanged one alike and
    // return before asking for a frame.
    supervisor.publishScene = [this]
    {
        // The surfaces come back: they draw the current scene again.
        lastPublishedScene.reset();
        publishDeckScene();
    };

    waveformPoll.publishDeckScene = [this] { publishDeckScene(); };

    wireChildren();
    // Forced message-thread drawing: the surfaces never show, so no GL
    // context is ever made.
    if (DeckSurfaceSupervisor::forcesFallback (supervisor.readForceNoGl()))
        supervisor.checkGlFallback (nowMs(), {}, {});
    // Runs last, when the callbacks and children are wired, because the refresh can come back into
    // this view through its overrides.
    refreshDeckView();
}

SidebarDeckComponent::~SidebarDeckComponent()
{
    // The worker has to end while every member still exists. The callbacks below are cleared
    // because they capture this view: `surfaceFrames` and `lastPublishedScene` are declared after
    // the supervisor and the poll, so they are destroyed before them and a late call would touch
    // dead members.
    savedPlaylists.stopExportWorker();
    supervisor.setSurfacesVisible = nullptr;
    supervisor.publishScene = nullptr;
    waveformPoll.publishDeckScene = nullptr;
}

//==============================================================================
void SidebarDeckComponent::setController (deck::DeckUiController* c)
{
    // `controller` is never null, so the badge and fader handlers call through it unchecked. The
    // playback gets the same object, which keeps both acting on one deck.
    controller = c != nullptr ? c : &nullController;
    playback.setController (*controller);
}

void SidebarDeckComponent::setQueueStore (deck::DeckQueueStore* store)
{
    queueStore = store;
    playback.setQueueStore (store);
}

void SidebarDeckComponent::setMarkerStore (deck::DeckMarkerStore* store)
{
    markerStore = store;
    // The pads still show markers from the previous store, so they are read again for the track
    // that is loaded now.
    reloadHotCues (playback.getLoadedAssetId());
}

bool SidebarDeckComponent::trackLoaded() const
{
    // Reads `viewState`, so `applyDeckViewState` has to store the new state before it asks. A
    // state whose title is just the placeholder text counts as no track.
    return viewState.state != deck::DeckLoadState::Empty && viewState.title.isNotEmpty()
           && viewState.title != "No track loaded";
}

//==============================================================================
void SidebarDeckComponent::wireChildren()
{
    transport.wire();
    hotCues.wire();
    runOrder.wire();
    // The click toggles from the mode last shown and does not change the badge itself; the badge
    // follows when the refreshed state arrives in `applyDeckViewState`.
    modeBadge.onClick = [this]
    {
        controller->setExclusivityMode (viewState.exclusivityMode == deck::DeckExclusivityMode::Independent
                                            ? deck::DeckExclusivityMode::OneAtATime
                                            : deck::DeckExclusivityMode::Independent);
        refreshDeckView();
    };
    gainStrip.onChange = [this] (float dB)
    {
        controller->setOutputGainDb (dB);
        refreshDeckView();
    };
    pitchRail.onChange = [this] (float percent)
    {
        // The rail works in percent and the controller in a ratio: +4 gives 1.04 and -16 gives
        // 0.84.
        controller->setPitchRatio (1.0 + percent / 100.0);
        refreshDeckView();
    };
}

//==============================================================================
void SidebarDeckComponent::tick()
{
    // Playback goes first because it may change the loaded track; the waveform and tempo steps
    // below then work on the track of this tick.
    playback.tick (transport.isJogTouching());
    hotCues.fadeFlashes();

    jogSurface.releaseRetiredScenes();
    overviewSurface.releaseRetiredScenes();
    // One snapshot of each surface serves both the statistics and the health check, so the two
    // judge the same reading.
    const auto jogShot = jogSurface.snapshot();
    const auto overviewShot = overviewSurface.snapshot();
    supervisor.logStats (jogShot, overviewShot);
    // Once the fallback engaged nothing is decided any more. isShowing asks
    // the X server whether the window is minimised (a round trip each call):
    // a surface whose context is usable needs no answer on this tick, the
    // health check ends the same way whether it shows or not.
    if (! supervisor.isFallbackEngaged())
    {
        const auto showing = [] (DjDeckSurface& surface, const DeckSurfaceSnapshot& shot)
        { return shot.glState == 2 || surface.isShowing(); };
        // A true answer ends the per-refresh frame requests at once instead of waiting for the
        // next state to be applied.
        if (supervisor.checkGlFallback (nowMs(), { showing (jogSurface, jogShot), jogShot },
                                        { showing (overviewSurface, overviewShot), overviewShot }))
            surfaceFrames.reset();
    }

    refreshWaveformPeaks();
    refreshTrackInfo();
    reportFrames();
}

std::int64_t SidebarDeckComponent::surfaceFrameCount() const
{
    return jogSurface.snapshot().frames + overviewSurface.snapshot().frames;
}

void SidebarDeckComponent::reportFrames()
{
    const double now = nowMs();
    if (now - frameReport.atMs < frameReportIntervalMs)
        return;
    const auto glFrames = surfaceFrameCount();
    const auto paints = messageThreadPaintCount();
    // Nothing is logged when neither counter moved. With 400 GL frames at the last report and 700
    // now, 5010 ms later, the line reads "+300 gl" and "5.0 s".
    if (glFrames != frameReport.glFrames || paints != frameReport.paints)
        juce::Logger::writeToLog ("[deck.frames] glFrames=" + juce::String (glFrames) + " paints="
                                  + juce::String (paints) + " (+" + juce::String (glFrames - frameReport.glFrames)
                                  + " gl, +" + juce::String (paints - frameReport.paints) + " painted in "
                                  + juce::String ((now - frameReport.atMs) / 1000.0, 1) + " s)");
    // The baseline moves even when nothing was logged, so the next report's differences and
    // duration cover only its own interval.
    frameReport = { now, glFrames, paints };
}

void SidebarDeckComponent::requestSurfaceFrames()
{
    jogSurface.requestFrame();
    overviewSurface.requestFrame();
}

void SidebarDeckComponent::updateSurfaceFrames (bool playing)
{
    // `playing` is tested first, so a stopped deck does not pay for the `isShowing` query.
    const bool drive = playing && isShowing() && supervisor.maySurfacesShow();
    // This runs for every applied state, so an existing attachment is kept while playing; making a
    // new one each time would restart it on every call.
    if (drive && surfaceFrames == nullptr)
        surfaceFrames = std::make_unique<platform::DisplayFrameAttachment> (this, [this] { requestSurfaceFrames(); });
    else if (! drive)
        surfaceFrames.reset();
}

void SidebarDeckComponent::refreshWaveformPeaks()
{
    // The state and peaks are taken before and after the poll, so the conversion below runs only
    // when one of them changed. The peaks are compared by pointer, not by content.
    const auto before = waveformPoll.getState();
    const auto beforePeaks = waveformPoll.getPeaks();
    waveformPoll.pollWaveform();
    const auto state = waveformPoll.getState();
    const auto peaks = waveformPoll.getPeaks();
    if (state == before && peaks == beforePeaks)
        return;
    // Both strips share this one immutable copy. It stays null when the poll has no peaks, and the
    // strips then have only the peak state to show.
    std::shared_ptr<const DeckScenePeaks> scenePeaks;
    if (peaks != nullptr)
        scenePeaks = std::make_shared<const DeckScenePeaks> (
            DeckScenePeaks { waveformBinsFromPoll (peaks->overview), waveformBinsFromPoll (peaks->detail) });
    const int peakState = peakStateForPoll (state);
    overviewStrip.setPeaks (scenePeaks, peakState);
    waveformStrip.setPeaks (scenePeaks, peakState);
    // The overview strip must hold the new peaks by now, since the scene is composed from it.
    publishDeckScene();
}

void SidebarDeckComponent::refreshTrackInfo()
{
    if (! tempoAnalysis)
        return;
    const auto assetId = playback.getLoadedAssetId();
    if (assetId.isEmpty())
    {
        // With no track loaded, an earlier result is dropped, so the next track cannot show its
        // tempo.
        if (tempo.status != 0)
            tempo = {};
        return;
    }
    // Catches a track change that did not pass through `resetTempoState` with this asset id.
    // Without a queue store the file stays empty.
    if (assetId != tempo.assetId)
        resetTempoState (assetId, queueStore != nullptr ? queueStore->playableFileFor (assetId) : juce::String());

    // At 30 Hz the counter wraps about once a second. A reset leaves it at 30, so the first tick
    // makes it 31, wraps and asks for the tempo without delay. The next track is prepared at the
    // same pace, even when this track's tempo is settled.
    const bool wrapped = ++tempo.tickCounter >= 30;
    if (wrapped)
    {
        tempo.tickCounter = 0;
        playback.prepareNextTrackTempo();
    }
    // Ready and failed are final for this track. Pending is asked again on every tick, while
    // status 0 waits for the next wrap.
    if (tempo.status == 2 || tempo.status == 3 || (tempo.status == 0 && ! wrapped))
        return;

    const auto reading = tempoAnalysis (assetId, tempo.file);
    // The callback may have led to another track being loaded; its answer would then belong to the
    // wrong track and is discarded.
    if (assetId != playback.getLoadedAssetId())
        return;
    if (reading.status != tempo.status || (reading.status == 2 && reading.bpm != tempo.reading.bpm))
    {
        tempo.status = reading.status;
        // Grid values are kept only from a ready reading; any other status leaves the defaults, so
        // no partial grid reaches the scene.
        tempo.reading = reading.status == 2 ? reading : DeckTempoReading { reading.status };
        // The label and the scene are separate users of the tempo: the refresh brings the text up
        // to date, the publish brings the beat grid to the surfaces.
        refreshDeckView();
        publishDeckScene();
    }
}

void SidebarDeckComponent::resetTempoState (const juce::String& assetId, const juce::String& file)
{
    // Assigning a fresh state also sets the counter back to 30, which makes the next tick ask for
    // this track's tempo at once.
    tempo = {};
    tempo.assetId = assetId;
    tempo.file = file;
}

//==============================================================================
void SidebarDeckComponent::showPlaylistRows (const std::vector<deck::DeckQueueEntry>& rows, int currentRow)
{
    playlistPanel.setRows (rows, currentRow);
}

bool SidebarDeckComponent::isWaveformPeaksRequestPending (const juce::String& assetId)
{
    // A request for another asset does not count, nor does one that has already been answered.
    return assetId == polledAssetId && waveformPoll.getState() == DeckWaveformPoll::waiting;
}

void SidebarDeckComponent::restartWaveformPeaksRequest (const juce::String& assetId)
{
    polledAssetId = assetId;
    waveformPoll.loadTrack (assetId);
}

void SidebarDeckComponent::clearWaveformPeaks()
{
    // Removes the peaks but keeps telling why there are none: 0 when no asset was ever polled, 2
    // while the poll is waiting. Only the strips change here; the surfaces follow with the next
    // `publishDeckScene`.
    const int state = polledAssetId.isEmpty() ? 0 : peakStateForPoll (waveformPoll.getState());
    overviewStrip.setPeaks (nullptr, state);
    waveformStrip.setPeaks (nullptr, state);
}

void SidebarDeckComponent::trackFinished()
{
    if (onTrackFinished)
        onTrackFinished();
}

void SidebarDeckComponent::publishDeckScene()
{
    // A hidden deck composes nothing. What is skipped here is made up for by `visibilityChanged`
    // or by the supervisor's `publishScene` callback.
    if (! isVisible() || ! supervisor.maySurfacesShow())
        return;
    // Until the tempo is ready the scene gets the default, in which no beat grid is marked as
    // ready.
    DeckSceneTempo sceneTempo;
    if (tempo.status == 2)
    {
        sceneTempo.ready = true;
        sceneTempo.bpm = tempo.reading.bpm;
        sceneTempo.anchorSeconds = tempo.reading.anchorSeconds;
        sceneTempo.confidence = tempo.reading.confidence;
        sceneTempo.analysisRate = tempo.reading.analysisRate;
        sceneTempo.beatsPerBar = tempo.reading.beatsPerBar;
        sceneTempo.downbeatOffset = tempo.reading.downbeatOffset;
        sceneTempo.hasDownbeat = tempo.reading.hasDownbeat;
    }
    // The jog wheel and the overview strip are the source of the scene, so callers update them
    // before publishing.
    auto scene = std::make_shared<DeckScene> (composeDeckScene (jogWheel, overviewStrip, sceneTempo));
    if (lastPublishedScene != nullptr && deckScenesDrawAlike (*lastPublishedScene, *scene))
        return;
    applyDeckSurfaceClearColours (*scene, jogSurface, overviewSurface);
    // The copy is kept before the move, which leaves `scene` null. Frames are requested last, when
    // the mailbox already holds the new scene.
    lastPublishedScene = scene;
    sceneMailbox.publish (std::move (scene));
    requestSurfaceFrames();
}

void SidebarDeckComponent::applyDeckViewState (const deck::DeckViewState& state, const juce::String& displayTitle)
{
    // The comparisons with the previous state have to be made before `viewState` is overwritten
    // below. `trackLoaded` and the parts that use `getViewState` need the new state, so they come
    // after it.
    const bool modeChanged = state.exclusivityMode != viewState.exclusivityMode;
    // The view's own painting (card, header, the loading badge's box)
    // changes only with the load state; its children repaint themselves.
    const bool loadStateChanged = state.state != viewState.state;
    const bool hadDuration = viewState.durationSeconds > 0.0;
    viewState = state;
    // The pads take edits only once the track has a length.
    if (hadDuration != (state.durationSeconds > 0.0))
        hotCues.updatePadsEnabled();
    if (modeChanged)
    {
        const bool one = state.exclusivityMode == deck::DeckExclusivityMode::OneAtATime;
        modeBadge.mode = one ? 1 : 0;
        modeBadge.setTooltip (one ? "One at a time: the deck and Cue Pads never play together. Click for M."
                                  : "Independent: the deck and Cue Pads play together. Click for O.");
        modeBadge.repaint();
    }

    const bool error = state.state == deck::DeckLoadState::Error;
    LabelInputs labels;
    labels.state = state.state;
    // The playback's display title wins for a normal track. An empty deck or an error shows the
    // state's own title, so an error is not hidden behind the track's name.
    labels.title = displayTitle.isNotEmpty() && state.state != deck::DeckLoadState::Empty && ! error ? displayTitle
                                                                                                     : state.title;
    labels.subtitle = state.subtitle;
    labels.titleColour = currentTheme().colour (error ? 14 : 21).getARGB();
    const bool loaded = trackLoaded();
    labels.tempoShown = loaded && playback.getLoadedAssetId().isNotEmpty();
    if (labels.tempoShown)
    {
        labels.tempoStatus = tempo.status;
        // The tempo is compared only when it is ready; otherwise 0 stands in, so the comparison
        // rests on the status.
        labels.bpm = tempo.status == 2 ? tempo.reading.bpm : 0.0;
        // A ratio that is not finite or not positive falls back to 1. A NaN would also never equal
        // itself, and the labels would be rebuilt on every tick.
        labels.ratio = std::isfinite (state.effectiveRatio) && state.effectiveRatio > 0.0 ? state.effectiveRatio : 1.0;
    }
    labels.positionSeconds = state.positionSeconds;
    labels.durationSeconds = state.durationSeconds;
    // `labelsShown` is empty at first, and an empty optional differs from any value, so the first
    // call always sets every label.
    if (labelsShown != labels)
    {
        titleLabel.setText (labels.title.isNotEmpty() ? labels.title : juce::String ("No track loaded"),
                            juce::dontSendNotification);
        titleLabel.setColour (juce::Label::textColourId, juce::Colour (labels.titleColour));

        loadingBadge.setVisible (state.state == deck::DeckLoadState::Loading);
        loadingBadge.setText (deck::deckLoadStateText (state.state), juce::dontSendNotification);
        subtitleLabel.setText (state.subtitle, juce::dontSendNotification);

        juce::String tempoText = "BPM --";
        if (labels.tempoShown)
        {
            switch (tempo.status)
            {
                case 1: tempoText = "BPM ..."; break;
                // Shows the tempo as played, not as analysed: 120 BPM at a ratio of 1.05 reads
                // "BPM 126.00".
                case 2: tempoText = "BPM " + juce::String (labels.bpm * labels.ratio, 2); break;
                case 3: tempoText = "BPM n/a"; break;
                default: break;
            }
        }
        tempoLabel.setText (tempoText, juce::dontSendNotification);
        timeLabel.setText (formatDeckTime (state.positionSeconds) + " / " + formatDeckTime (state.durationSeconds),
                           juce::dontSendNotification);
        // Moved only here, because the texts above still read from `labels`.
        labelsShown = std::move (labels);
    }

    // During a drag the strip holds the operator's value, and an older state must not pull it
    // back. Otherwise -99.7 dB snaps to -100, -99.4 stays as it is and +15 is limited to 12.
    if (! gainStrip.dragging)
    {
        const float dB = state.outputGainDb <= -99.5f ? -100.0f : juce::jlimit (-100.0f, 12.0f, state.outputGainDb);
        if (gainStrip.value != dB)
        {
            gainStrip.value = dB;
            gainStrip.repaint();
        }
    }
    // Enabling is handled apart from the drag test, so the gain fader is switched off even in the
    // middle of a drag.
    if (gainStrip.enabled != state.canSeek)
    {
        gainStrip.setFaderEnabled (state.canSeek);
        gainStrip.repaint();
    }
    // The same rule as for the gain: no update during a drag, and a pitch of 18.2 percent shows at
    // the rail's end, 16.
    if (! pitchRail.dragging)
    {
        const float percent = juce::jlimit (-16.0f, 16.0f, state.pitchPercent);
        if (pitchRail.value != percent)
        {
            pitchRail.value = percent;
            pitchRail.repaint();
        }
    }
    if (pitchRail.enabled != state.canPitch)
    {
        pitchRail.setFaderEnabled (state.canPitch);
        pitchRail.repaint();
    }

    if (playlistPanel.deckPlaying != state.isPlaying)
    {
        playlistPanel.deckPlaying = state.isPlaying;
        playlistPanel.repaint();
    }

    overviewStrip.setTimeline (state.positionSeconds, state.durationSeconds, state.isPlaying, state.publishedAtMs,
                               state.advanceSeconds, state.blockSeconds);
    overviewStrip.setHasTrack (loaded);
    // A track without a length counts as unplayed, which also avoids a division by zero.
    overviewStrip.setPlayedFraction (state.durationSeconds > 0.0 ? state.positionSeconds / state.durationSeconds : 0.0);
    waveformStrip.setDuration (state.durationSeconds);
    waveformStrip.setProgress (state.durationSeconds > 0.0 ? state.positionSeconds / state.durationSeconds : 0.0);
    waveformStrip.setHasTrack (loaded);
    jogWheel.setTimeline (state.positionSeconds, state.durationSeconds, state.isPlaying, state.publishedAtMs,
                          state.advanceSeconds, state.blockSeconds);
    jogWheel.setPlayheadSource (state.player, state.sampleRate, state.seekStamp);

    // Comes after the timelines, track flags and playhead source are set, since the scene is
    // composed from the jog wheel and the overview strip.
    publishDeckScene();
    updateSurfaceFrames (state.isPlaying);

    transport.showState (state);
    if (loadStateChanged)
        repaint();
}

void SidebarDeckComponent::requestSurfaceRestore()
{
    // The restore is only noted here and taken up by the next `paint`. A hidden deck needs no
    // repaint request, because becoming visible paints it anyway.
    supervisor.requestRestore();
    if (isVisible())
        repaint();
}

//==============================================================================
void SidebarDeckComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.colour (5));
    // This is where a restore noted by `requestSurfaceRestore` goes on, so the surfaces stay
    // hidden until the deck is really painted again.
    supervisor.postRestoreIfPending();
    if (! layout.card.isEmpty())
    {
        g.setColour (theme.colour (33));
        g.fillRect (layout.card);
        g.setColour (theme.colour (2));
        g.drawRect (layout.card, 1);
    }
    if (! layout.header.isEmpty())
    {
        // The deck's texts are light in every theme: they stand on the deck's
        // own dark background, never on the card of a light theme.
        g.setColour (theme.deckBackground);
        g.fillRoundedRectangle (layout.header.toFloat(), 5.0f);
    }
    // The label's own background is transparent, so this view draws the box behind it, one pixel
    // larger on each side to keep the outline clear of the text.
    if (loadingBadge.isVisible())
    {
        int index = 13;
        switch (viewState.state)
        {
            case deck::DeckLoadState::Loading:
            case deck::DeckLoadState::Buffering: index = 17; break;
            case deck::DeckLoadState::Ready: index = 16; break;
            case deck::DeckLoadState::Error: index = 14; break;
            default: break;
        }
        const auto colour = theme.colour (index);
        const auto box = loadingBadge.getBounds().expanded (1).toFloat();
        g.setColour (colour.withAlpha (0.2f));
        g.fillRect (box);
        g.setColour (colour.withAlpha (0.75f));
        g.drawRect (box, 1.0f);
    }
}

void SidebarDeckComponent::resized()
{
    // The badge is sized for "Loading", the state in which it is shown, and not for its current
    // text, so the layout does not shift with the state. A text 38.2 pixels wide gives 39 + 12 =
    // 51.
    const auto font = loadingBadge.getFont();
    const int badgeW = (int) std::ceil (font.getStringWidthFloat ("Loading")) + 12;
    const int badgeH = (int) std::ceil (font.getHeight()) + 4;
    layout = SidebarDeckLayout::compute (getWidth(), getHeight(), badgeW, badgeH);

    overviewStrip.setBounds (layout.overview);
    // Each surface gets the same bounds as the view beneath it; otherwise the two drawings would
    // not line up when one replaces the other.
    overviewSurface.setBounds (layout.overview);
    titleLabel.setBounds (layout.title);
    subtitleLabel.setBounds (layout.subtitle);
    loadingBadge.setBounds (layout.loadingBadge);
    tempoLabel.setBounds (layout.tempo);
    timeLabel.setBounds (layout.time);
    waveformStrip.setBounds (layout.waveform);
    jogWheel.setBounds (layout.jog);
    jogSurface.setBounds (layout.jog);
    // Both surfaces have their new bounds by now, so the frame they are asked for is drawn at the
    // new size.
    requestSurfaceFrames();
    gainStrip.setBounds (layout.gain);
    pitchRail.setBounds (layout.pitch);
    transport.getListenButton().setBounds (layout.listen);
    modeBadge.setBounds (layout.modeBadge);
    transport.getCueButton().setBounds (layout.cue);
    transport.getPlayButton().setBounds (layout.play);
    // A pad 7 pixels wide or less gets empty bounds and so neither draws nor takes clicks; from 8
    // pixels on it keeps its place.
    for (int i = 0; i < 8; ++i)
        hotCues.getPad (i).setBounds (layout.pads[(size_t) i].getWidth() > 7 ? layout.pads[(size_t) i]
                                                                             : juce::Rectangle<int>());
    playlistPanel.setBounds (layout.playlist);
}

void SidebarDeckComponent::visibilityChanged()
{
    // Scenes are not published while the deck is hidden, so the surfaces would otherwise come back
    // with an old one.
    if (isVisible())
        publishDeckScene();
}

//==============================================================================
bool SidebarDeckComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // File types are not checked here; whoever assigned `onFilesDroppedOnDeck` receives the whole
    // list.
    return ! files.isEmpty();
}

void SidebarDeckComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFilesDroppedOnDeck && ! files.isEmpty())
        onFilesDroppedOnDeck (files);
}

bool SidebarDeckComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text.startsWith (dragPayload::media) || text.startsWith (dragPayload::mediaMulti)
           || text.startsWith (dragPayload::deckQueueRow) || decodeCartDragPayload (text).has_value();
}

void SidebarDeckComponent::itemDropped (const SourceDetails& details)
{
    if (queueStore == nullptr)
        return;
    const auto text = details.description.toString();
    // Each payload kind is handled in its own branch and returns, even when nothing could be
    // loaded, so a queue row or cart never falls through to the media decoding.
    if (text.startsWith (dragPayload::deckQueueRow))
    {
        // The payload is decoded against the asset ids of the current rows, in row order. A row
        // found this way is loaded as a playlist row, unlike the drops below, which load outside
        // the playlist.
        juce::StringArray ids;
        for (const auto& row : playback.getRows())
            ids.add (row.mediaAssetId);
        if (const auto row = decodeDeckQueueRowDragPayload (text, ids))
            playback.loadRow (*row);
        return;
    }
    if (const auto cart = decodeCartDragPayload (text))
    {
        if (! mediaAssetIdForCue)
            return;
        // A cart names only a bank and a slot, so the owner has to translate it; an empty id or a
        // missing playable file ends the drop without a change.
        const auto id = mediaAssetIdForCue (cart->bank, cart->slot);
        if (id.isEmpty())
            return;
        if (const auto file = queueStore->playableFileFor (id); file.isNotEmpty())
            playback.loadTrackOutsidePlaylist (file, id);
        return;
    }
    const auto ids = decodeMediaDragPayload (text);
    if (ids.isEmpty())
        return;
    // Only the first asset goes onto the deck. If it has no playable file, the deck keeps its
    // track, but the remaining assets are still appended below.
    if (const auto file = queueStore->playableFileFor (ids[0]); file.isNotEmpty())
        playback.loadTrackOutsidePlaylist (file, ids[0]);
    // A drag that began in this deck's own playlist panel, or in one of its children, loads the
    // first asset and appends nothing. A source component deleted meanwhile gives null and counts
    // as coming from elsewhere.
    const bool fromOwnPanel = details.sourceComponent.get() == &playlistPanel
                              || playlistPanel.isParentOf (details.sourceComponent.get());
    if (fromOwnPanel || ids.size() < 2)
        return;
    // Of three dropped ids, the first was handled above and the second and third are appended in
    // their order.
    juce::StringArray rest;
    for (int i = 1; i < ids.size(); ++i)
        rest.add (ids[i]);
    const bool ok = queueStore->appendAssets (rest);
    // The panel is refreshed whether or not the append succeeded, and before the failure is
    // reported, so it shows what the store holds by then.
    refreshPlaylist();
    if (! ok && onPlaylistAddFailed)
        onPlaylistAddFailed (juce::jmax (ids.size() - 1, 1));
}

} // namespace tarvelo
