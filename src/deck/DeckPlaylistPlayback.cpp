/*
 * Drives one deck from a queue of rows: it loads tracks, moves on at a track's end and starts
 * crossfades. Everything hangs on tick(), which advances the controller, copies its state into
 * viewState and lets each later step decide from that copy. Loading takes time, so wishes such as
 * cueing, playing or fading to a row are stored as flags or row identities and carried out by a
 * later tick. Rows are remembered by row id and asset id, because refreshPlaylist() can replace
 * the run order between ticks.
 */
#include "deck/DeckPlaylistPlayback.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarvelo::deck
{

namespace
{
// A relative path becomes an empty File instead of being resolved against the working folder.
juce::File deckFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

juce::String deckPlaylistAddFailedText (int trackCount)
{
    return "Couldn't add " + juce::String (trackCount) + (trackCount == 1 ? " track" : " tracks")
           + " to the Deck Playlist - please try again.";
}

DeckPlaylistPlayback::DeckPlaylistPlayback (DeckUiController& c, DeckPlaybackView& v)
    : controller (&c), view (v), clockMs ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

void DeckPlaylistPlayback::setQueueStore (DeckQueueStore* store)
{
    // The rows are read again at once, since the old store's rows mean nothing to the new one; a
    // null store leaves an empty list.
    queueStore = store;
    refreshPlaylist();
}

void DeckPlaylistPlayback::setController (DeckUiController& c)
{
    controller = &c;
    refreshDeckView();
}

double DeckPlaylistPlayback::nowMs() const
{
    // An empty clock function falls back to the system's high-resolution counter, so the
    // transition watchdog still has a time to compare.
    return clockMs ? clockMs() : juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void DeckPlaylistPlayback::tick (bool jogTouched)
{
    // The order matters: the controller moves first, then its state is copied, and the
    // end-of-track check judges that fresh copy. Reading the state before the controller's tick
    // would make every decision below one tick late.
    controller->tick();
    refreshDeckView();
    advanceAtTrackEnd();
    // While the jog is touched no crossfade is started or given up, but the end-of-track check
    // above and the delayed cue and play below still run.
    if (! jogTouched)
    {
        watchPendingTransition();
        runAutomix();
    }

    // Handled before the delayed play. The flag is dropped at the first Ready state even if no
    // seek follows, so a track is cued at most once per load.
    if (cueWhenReady && viewState.state == DeckLoadState::Ready)
    {
        cueWhenReady = false;
        const auto cue = view.cuePointSeconds();
        if (! playWhenReady && ! viewState.isPlaying && viewState.durationSeconds > 0.0 && cue >= 0.0)
        {
            // A cue at 30 s in a 120 s track seeks to 0.25. The cap keeps the fraction below 1, so
            // a cue at or past the length does not land exactly on the end.
            controller->seekToFraction (juce::jlimit (0.0, 0.999999, cue / viewState.durationSeconds));
            refreshDeckView();
        }
    }
    // togglePlayPause() would pause a running track, hence the isPlaying test. Clearing the flag
    // first makes this a single attempt per request.
    if (playWhenReady && viewState.state == DeckLoadState::Ready && ! viewState.isPlaying)
    {
        playWhenReady = false;
        controller->togglePlayPause();
        refreshDeckView();
    }
}

void DeckPlaylistPlayback::refreshDeckView()
{
    // Each call replaces the whole copy. Methods that act on the controller call this afterwards,
    // so that code running later in the same tick sees the result.
    viewState = controller->viewState();
    view.applyDeckViewState (viewState, displayTitle);
    // One line a load, once the track can play: what the operator now has
    // on the deck.
    if (readyLinePending && viewState.state == DeckLoadState::Ready)
    {
        readyLinePending = false;
        juce::Logger::writeToLog ("[deck] ready \"" + (displayTitle.isNotEmpty() ? displayTitle : viewState.title)
                                  + "\" duration=" + juce::String (viewState.durationSeconds, 1));
    }
}

void DeckPlaylistPlayback::refreshPlaylist()
{
    // The old rows are kept until the end because the resume place is worked out from the loaded
    // row's former neighbours, which the new list alone cannot tell.
    const auto previous = std::move (runOrder);
    runOrder = queueStore != nullptr ? queueStore->rows() : std::vector<DeckQueueEntry> {};
    // An edit above the loaded row moves it: follow it by identity, so the
    // panel marks it and the next advance starts after it. A row that left
    // the run order is no longer current, but the track plays on: what
    // follows it is what followed the row, so its place is kept.
    const int previousRow = currentRow;
    // A row id of 0 cannot be followed, so such a row keeps its index and is only dropped by the
    // range check below.
    if (currentRow >= 0 && currentIdentity.rowId != 0)
        currentRow = findRowByIdentity (currentIdentity.rowId, currentIdentity.assetId);
    if (currentRow >= (int) runOrder.size())
        currentRow = -1;
    if (currentRow < 0)
    {
        // With rows A, B, C and B loaded, removing B gives previousRow 1 and gap 2. C is still
        // there, so playback later resumes at C.
        if (previousRow >= 0 && previousRow < (int) previous.size() && currentIdentity.rowId != 0)
        {
            anchorResumeAt (previous, previousRow + 1);
        }
        else if (resumeRow.rowId != 0 && findRowByIdentity (resumeRow.rowId, resumeRow.assetId) < 0)
        {
            // The row the place was kept by left too: the place moves to its
            // neighbours.
            int gap = -1;
            // The gap is a position between old rows: the kept row's own index when the place was
            // before it, or one more when the place was after it.
            for (int i = 0; i < (int) previous.size() && gap < 0; ++i)
                if (previous[(size_t) i].rowId == resumeRow.rowId)
                    gap = resumeAfterRow ? i + 1 : i;
            if (gap >= 0)
                anchorResumeAt (previous, gap);
            else
                resumeRow = {};
        }
        currentIdentity = {};
    }
    view.showPlaylistRows (runOrder, currentRow);
}

// Ties the resume place to a row that survived the edit. Rows from the gap onwards are tried
// first, and the nearest survivor is played next. Failing that, the nearest survivor before the
// gap is taken and the place is just after it. With no survivor the place is lost. The new
// runOrder must already be set, since stillThere() searches it.
void DeckPlaylistPlayback::anchorResumeAt (const std::vector<DeckQueueEntry>& previous, int gap)
{
    resumeRow = {};
    resumeAfterRow = false;
    const auto stillThere = [&] (int i) {
        const auto& row = previous[(size_t) i];
        return findRowByIdentity (row.rowId, row.mediaAssetId) >= 0;
    };
    for (int i = juce::jmax (0, gap); i < (int) previous.size(); ++i)
        if (stillThere (i))
        {
            resumeRow = { previous[(size_t) i].rowId, previous[(size_t) i].mediaAssetId };
            return;
        }
    for (int i = juce::jmin (gap, (int) previous.size()) - 1; i >= 0; --i)
        if (stillThere (i))
        {
            resumeRow = { previous[(size_t) i].rowId, previous[(size_t) i].mediaAssetId };
            resumeAfterRow = true;
            return;
        }
}

// Gives -1 while a row is current or no place is kept. The result can equal the number of rows
// when the place is after the last one, so callers must check the range before indexing.
int DeckPlaylistPlayback::getResumeIndex() const noexcept
{
    if (currentRow >= 0 || resumeRow.rowId == 0)
        return -1;
    const int index = findRowByIdentity (resumeRow.rowId, resumeRow.assetId);
    if (index < 0)
        return -1;
    return resumeAfterRow ? index + 1 : index;
}

//==============================================================================
bool DeckPlaylistPlayback::isPlayable (int index) const noexcept
{
    // The available flag dates from the last refreshPlaylist(). That is why loading also asks the
    // store for the file and can still refuse the row.
    return index >= 0 && index < (int) runOrder.size() && runOrder[(size_t) index].available;
}

// Called before each load or prepareNext() here. It sends 0 dB when no gain function is set or the
// asset id is empty, so a value is set for every track.
void DeckPlaylistPlayback::setPendingGainFor (const juce::String& assetId)
{
    float dB = 0.0f;
    if (normalisationGainDbForAsset && assetId.isNotEmpty())
        dB = normalisationGainDbForAsset (assetId);
    controller->setPendingGainDb (dB);
}

// Choosing a row, or none with -1, also forgets the resume place. Index and identity are set
// together because refreshPlaylist() needs the identity to follow the row after an edit.
void DeckPlaylistPlayback::setCurrentRow (int index)
{
    currentRow = index;
    resumeRow = {};
    resumeAfterRow = false;
    if (index >= 0 && index < (int) runOrder.size())
        currentIdentity = { runOrder[(size_t) index].rowId, runOrder[(size_t) index].mediaAssetId };
    else
        currentIdentity = {};
}

// Searches after `from` and never returns `from` itself. With three rows, from 2 and wrap on, it
// tries 0 and 1, then meets 2 and gives -1. A negative `from` searches the whole list from the
// top.
int DeckPlaylistPlayback::nextPlayableRow (int from, bool wrap) const
{
    const int n = (int) runOrder.size();
    if (n == 0)
        return -1;
    if (from < 0)
    {
        for (int i = 0; i < n; ++i)
            if (isPlayable (i))
                return i;
        return -1;
    }
    for (int i = 1; i <= n; ++i)
    {
        if (! wrap && from + i >= n)
            return -1;
        const int candidate = (from + i) % n;
        if (candidate == from)
            return -1;
        if (isPlayable (candidate))
            return candidate;
    }
    return -1;
}

// With a kept resume place the search includes the row at that place, because it has not been
// played; otherwise it starts after the current row.
int DeckPlaylistPlayback::nextRowToPlay (bool wrap) const
{
    const int n = (int) runOrder.size();
    const int resume = getResumeIndex();
    if (resume < 0)
        return nextPlayableRow (currentRow, wrap);
    for (int i = 0; i < n; ++i)
    {
        int candidate = resume + i;
        if (candidate >= n)
        {
            if (! wrap)
                return -1;
            // One subtraction is enough: resume is at most n and i at most n - 1, so the candidate
            // stays below 2n.
            candidate -= n;
        }
        if (isPlayable (candidate))
            return candidate;
    }
    return -1;
}

// Both ids must match. If the row id is found with another asset, the row now holds a different
// track and counts as gone. Id 0 means no identity and is never found.
int DeckPlaylistPlayback::findRowByIdentity (std::int64_t rowId, const juce::String& assetId) const
{
    if (rowId == 0)
        return -1;
    for (int i = 0; i < (int) runOrder.size(); ++i)
        if (runOrder[(size_t) i].rowId == rowId)
            return runOrder[(size_t) i].mediaAssetId == assetId ? i : -1;
    return -1;
}

//==============================================================================
void DeckPlaylistPlayback::loadTrackOutsidePlaylist (const juce::String& file, const juce::String& assetId)
{
    // The deck first belongs to no row, which also clears the resume place. loadRow() relies on
    // this method and sets its row afterwards.
    setCurrentRow (-1);
    view.showPlaylistRows (runOrder, -1);
    displayTitle = queueStore != nullptr && assetId.isNotEmpty() ? queueStore->assetTitle (assetId) : juce::String();

    // Everything that belonged to the old track goes before the new load: the end-of-track hold, a
    // prepared or running transition, and both remembered next rows. A leftover identity would let
    // a later tick fade away from the new track.
    trackEndHold = false;
    controller->cancelTransition();
    automixArmed = {};
    pendingTransition = {};

    setPendingGainFor (assetId);
    controller->load (deckFileOf (file));
    readyLinePending = true;

    // The waveform request is left running only when the same asset is loaded again while its
    // peaks are still pending. In other cases the old peaks are cleared and requested afresh.
    if (assetId.isEmpty() || assetId != loadedAssetId || ! view.isWaveformPeaksRequestPending (assetId))
    {
        loadedAssetId = assetId;
        view.restartWaveformPeaksRequest (assetId);
        view.clearWaveformPeaks();
        view.publishDeckScene();
    }
    view.reloadHotCues (assetId);
    view.resetTempoState (assetId, file);

    cueWhenReady = true;
    refreshDeckView();
}

void DeckPlaylistPlayback::loadRow (int index)
{
    // Any earlier wish to play is dropped before the checks, so a refused row cannot start
    // playback. Callers that want sound set the flag again after a load.
    playWhenReady = false;
    if (queueStore == nullptr || ! isPlayable (index))
        return;
    const auto assetId = runOrder[(size_t) index].mediaAssetId;
    const auto file = queueStore->playableFileFor (assetId);
    if (file.isEmpty())
    {
        // The file went after the rows were last read: the operator hears
        // why nothing loads, and the row shows it is unavailable at once.
        const auto title = runOrder[(size_t) index].title;
        juce::Logger::writeToLog ("[deck] cannot load row " + juce::String (index) + " \"" + title + "\" asset="
                                  + assetId + ": its media file is missing");
        if (onStatusMessage)
            onStatusMessage ("Couldn't load \"" + title + "\" - its media file is missing.");
        refreshPlaylist();
        return;
    }
    loadTrackOutsidePlaylist (file, assetId);
    // Must follow the load, which resets the current row to none.
    setCurrentRow (index);
    view.showPlaylistRows (runOrder, index);
}

// The first asset goes on the deck and the others are appended to the queue. The result speaks for
// the append, or is false without a store. A first asset with no file is passed over, and the
// others are still appended.
bool DeckPlaylistPlayback::loadAssetsOnDeck (const juce::StringArray& assetIds)
{
    if (queueStore == nullptr)
        return false;
    if (assetIds.isEmpty())
        return true;
    const auto first = assetIds[0];
    if (const auto file = queueStore->playableFileFor (first); file.isNotEmpty())
        loadTrackOutsidePlaylist (file, first);
    if (assetIds.size() < 2)
        return true;
    juce::StringArray rest;
    for (int i = 1; i < assetIds.size(); ++i)
        rest.add (assetIds[i]);
    const bool appended = queueStore->appendAssets (rest);
    refreshPlaylist();
    return appended;
}

void DeckPlaylistPlayback::playRow (int index)
{
    // A playing deck tries to fade into the row. A stopped deck, a running crossfade, a row
    // without an id or a failed prepareNext() falls through to a direct load.
    if (viewState.isPlaying && queueStore != nullptr && index >= 0 && index < (int) runOrder.size()
        && ! controller->isCrossfading() && isPlayable (index) && runOrder[(size_t) index].rowId != 0)
    {
        const auto row = runOrder[(size_t) index];
        if (const auto file = queueStore->playableFileFor (row.mediaAssetId); file.isNotEmpty())
        {
            // A choice made by hand replaces the row automix had armed; runAutomix() then stays
            // out while pendingTransition is set.
            automixArmed = {};
            setPendingGainFor (row.mediaAssetId);
            if (controller->prepareNext (deckFileOf (file)))
            {
                // The row is not current yet. It becomes so in watchPendingTransition() once the
                // fade starts, and the time stored here limits the wait.
                pendingTransition = { row.rowId, row.mediaAssetId, nowMs() };
                playWhenReady = false;
                return;
            }
        }
    }
    loadRow (index);
    if (currentRow == index && index >= 0)
        playWhenReady = true;
}

void DeckPlaylistPlayback::restartFromTop()
{
    controller->seekToFraction (0.0);
    refreshDeckView();
    // The state is read again after the seek, so the toggle can only start a stopped deck and
    // never pause a playing one.
    if (! viewState.isPlaying)
    {
        controller->togglePlayPause();
        refreshDeckView();
    }
}

void DeckPlaylistPlayback::forgetLoadedTrack()
{
    // Clears what this class and the view know about the track, while the run order stays. The
    // controller is only read here, not told to unload.
    setCurrentRow (-1);
    loadedAssetId.clear();
    displayTitle.clear();
    automixArmed = {};
    pendingTransition = {};
    playWhenReady = cueWhenReady = trackEndHold = false;
    tempoMatchLoaded.clear();
    tempoMatchNext.clear();
    view.restartWaveformPeaksRequest ({});
    view.clearWaveformPeaks();
    view.publishDeckScene();
    view.reloadHotCues ({});
    view.resetTempoState ({}, {});
    view.showPlaylistRows (runOrder, -1);
    refreshDeckView();
}

// Makes the panel match a fade that has already started. Nothing is loaded or cued here, since
// startTransition() already took the prepared track; only the row, title, waveform, hot cues and
// tempo state change over.
void DeckPlaylistPlayback::adoptTransitionRow (int index)
{
    automixArmed = {};
    if (index < 0 || index >= (int) runOrder.size())
        return;
    const auto row = runOrder[(size_t) index];
    setCurrentRow (index);
    view.showPlaylistRows (runOrder, index);
    const auto libraryTitle = queueStore != nullptr ? queueStore->assetTitle (row.mediaAssetId) : juce::String();
    displayTitle = libraryTitle.isNotEmpty() ? libraryTitle : row.title;
    loadedAssetId = row.mediaAssetId;
    view.restartWaveformPeaksRequest (row.mediaAssetId);
    view.clearWaveformPeaks();
    view.publishDeckScene();
    view.reloadHotCues (row.mediaAssetId);
    view.resetTempoState (row.mediaAssetId,
                          queueStore != nullptr ? queueStore->playableFileFor (row.mediaAssetId) : juce::String());
    trackEndHold = false;
    refreshDeckView();
}

//==============================================================================
void DeckPlaylistPlayback::advanceAtTrackEnd()
{
    // While a row chosen by hand is waiting, watchPendingTransition() deals with a stopped deck,
    // so advancing here would load a second track.
    if (pendingTransition.rowId != 0)
        return;
    if (viewState.isPlaying)
    {
        // The hold records that a real track was heard playing. Only then can a later stopped
        // state count as a track end, which keeps an empty or freshly loaded deck from advancing.
        if (viewState.state != DeckLoadState::Empty && viewState.state != DeckLoadState::Buffering
            && viewState.title.isNotEmpty() && viewState.title != "No track loaded")
            trackEndHold = true;
        return;
    }
    if (! trackEndHold)
        return;
    // Cleared before the position test, so each stop is judged once.
    trackEndHold = false;
    if (viewState.durationSeconds <= 0.0 || viewState.positionSeconds < viewState.durationSeconds - endToleranceSeconds)
        return; // stopped by hand before the end

    view.trackFinished();

    // Mode 1 repeats the track and goes before every playlist rule. Mode 2 wraps round the list
    // and advances even with playlist mode and automix off.
    if (repeatMode == 1)
    {
        restartFromTop();
        return;
    }
    if (! playlistMode && ! automixOn && repeatMode != 2)
        return;
    if (queueStore == nullptr || runOrder.empty())
        return;

    const int n = (int) runOrder.size();
    const int from = currentRow;
    const bool wrap = repeatMode == 2;
    // The loaded row left the run order: the rows from its place on.
    if (const int resume = getResumeIndex(); resume >= 0)
    {
        for (int i = 0; i < n; ++i)
        {
            int candidate = resume + i;
            if (candidate >= n)
            {
                if (! wrap)
                    return;
                candidate -= n;
            }
            if (! isPlayable (candidate))
                continue;
            loadRow (candidate);
            // loadRow() sets currentRow only after a load. A row whose file has gone leaves it at
            // -1, and the loop tries the next one.
            if (currentRow == candidate)
            {
                playWhenReady = true;
                return;
            }
        }
        return;
    }
    // With four rows, from 2 and wrap on, the order is 3, 0, 1, then 2 itself, which restarts if
    // playable. Without wrap only row 3 is tried. With no current row the candidates simply run
    // from 0 upwards.
    for (int i = 1; i <= n; ++i)
    {
        int candidate = i - 1;
        if (from >= 0)
        {
            if (! wrap && from + i >= n)
                return;
            candidate = (from + i) % n;
            if (candidate == from)
            {
                if (isPlayable (from))
                    restartFromTop();
                return;
            }
        }
        if (! isPlayable (candidate))
            continue;
        loadRow (candidate);
        if (currentRow == candidate)
        {
            playWhenReady = true;
            return;
        }
    }
}

void DeckPlaylistPlayback::giveUpPendingTransition()
{
    // The row is looked up before its identity is cleared. If it is still listed it is loaded
    // directly and played without a fade; if it is gone, the deck stays as it is.
    const int index = findRowByIdentity (pendingTransition.rowId, pendingTransition.assetId);
    pendingTransition = {};
    controller->cancelTransition();
    if (index < 0)
        return;
    loadRow (index);
    if (currentRow == index)
        playWhenReady = true;
}

void DeckPlaylistPlayback::watchPendingTransition()
{
    if (pendingTransition.rowId == 0)
        return;
    // A crossfade already under way ends the wait, because the request has nothing left to start.
    if (controller->isCrossfading())
    {
        pendingTransition = {};
        return;
    }
    if (! controller->pollNextReady())
    {
        // Waits on while the controller still has a next track and the watchdog time has not
        // passed. Either failing leads to the direct load.
        if (controller->hasNextTrack() && nowMs() - pendingTransition.requestedAtMs <= transitionWatchdogMs)
            return;
        giveUpPendingTransition();
        return;
    }
    // With the deck stopped there is nothing to fade from, so the row is loaded and played
    // directly.
    if (! viewState.isPlaying)
    {
        giveUpPendingTransition();
        return;
    }

    // The request is copied and cleared first, so whatever happens below it is used once. A row
    // that left or changed its asset cancels the transition instead of being loaded.
    const auto requested = pendingTransition;
    pendingTransition = {};
    int index = -1;
    for (int i = 0; i < (int) runOrder.size() && index < 0; ++i)
        if (runOrder[(size_t) i].rowId == requested.rowId)
            index = i;
    if (index < 0 || runOrder[(size_t) index].mediaAssetId != requested.assetId)
    {
        controller->cancelTransition();
        return;
    }
    if (controller->startTransition (requestedTransitionSeconds, 0.0, false))
        adoptTransitionRow (index);
}

double DeckPlaylistPlayback::automixEndPoint()
{
    if (automixMode == DeckAutomixMode::FullTrack)
        return viewState.durationSeconds;
    return audibleRangeOf (loadedAssetId, viewState.durationSeconds).end;
}

void DeckPlaylistPlayback::runAutomix()
{
    // Automix yields to a row chosen by hand, to single-track repeat and to a running crossfade.
    if (! automixOn || queueStore == nullptr || pendingTransition.rowId != 0 || repeatMode == 1
        || controller->isCrossfading() || ! viewState.isPlaying || viewState.durationSeconds <= 0.0)
        return;

    const double end = automixEndPoint();
    const double position = viewState.positionSeconds;

    // Arming prepares the next row ahead of the fade. If no row fits or preparing fails,
    // automixArmed stays empty and the next tick tries again.
    if (automixArmed.rowId == 0 && position >= end - armLeadSeconds)
    {
        const int next = nextRowToPlay (repeatMode == 2);
        if (next >= 0 && runOrder[(size_t) next].rowId != 0)
        {
            const auto row = runOrder[(size_t) next];
            const auto file = queueStore->playableFileFor (row.mediaAssetId);
            setPendingGainFor (row.mediaAssetId);
            if (file.isNotEmpty() && controller->prepareNext (deckFileOf (file)))
                automixArmed = { row.rowId, row.mediaAssetId };
        }
    }

    if (automixArmed.rowId == 0 || position < end - automixDurationSeconds)
        return;
    // A late track is polled again each tick, and the fade below shrinks to the time left.
    if (! controller->pollNextReady())
        return;
    // Edits since arming may have moved the row, so it is found by identity. If it is gone, the
    // prepared track is cancelled and a later tick can arm another.
    const int index = findRowByIdentity (automixArmed.rowId, automixArmed.assetId);
    if (index < 0)
    {
        controller->cancelTransition();
        automixArmed = {};
        return;
    }
    const auto& row = runOrder[(size_t) index];
    double startFraction = 0.0;
    // Skips leading silence: sound starting at 3 s in a 240 s track gives a start fraction of
    // 0.0125.
    if (automixMode == DeckAutomixMode::SkipSilence && row.durationSeconds > 0.0)
        startFraction = audibleRangeOf (row.mediaAssetId, row.durationSeconds).start / row.durationSeconds;
    // With an end point of 200 s and a 10 s duration, starting at 190 s fades for 10 s, at 195 s
    // for 5 s, and past 200 s for 0 s.
    const double fade = juce::jmin (juce::jmax (0.0, end - position), automixDurationSeconds);
    if (controller->startTransition (fade, startFraction, true))
        adoptTransitionRow (index);
    else
        automixArmed = {};
}

void DeckPlaylistPlayback::setAutomixEnabled (bool on)
{
    if (! on)
    {
        automixOn = false;
        // A crossfade already under way finishes; only a prepared one is dropped.
        if (! controller->isCrossfading())
            controller->cancelTransition();
        // cancelTransition() also drops a track prepared by hand, so both remembered rows are
        // cleared along with it.
        automixArmed = {};
        pendingTransition = {};
        return;
    }
    automixOn = true;
    // A playing deck needs no push, because runAutomix() takes over at the next tick.
    if (viewState.isPlaying)
        return;
    // A track stopped at its end has been played: automix goes on with the
    // next row rather than playing it again.
    const bool atTrackEnd = viewState.durationSeconds > 0.0
                         && viewState.positionSeconds >= viewState.durationSeconds - endToleranceSeconds;
    if ((viewState.state == DeckLoadState::Ready || viewState.state == DeckLoadState::Buffering) && ! atTrackEnd)
    {
        controller->togglePlayPause();
        refreshDeckView();
        return;
    }
    if (viewState.state == DeckLoadState::Loading)
    {
        playWhenReady = true;
        return;
    }
    // When nothing follows, for example after the last row without wrap, automix starts over from
    // the first playable row.
    int next = nextRowToPlay (repeatMode == 2);
    if (next < 0)
        next = nextPlayableRow (-1, false);
    if (next < 0)
        return;
    loadRow (next);
    if (currentRow == next)
        playWhenReady = true;
}

//==============================================================================
void DeckPlaylistPlayback::setTempoMatchPair (const juce::String& loadedId, const juce::String& nextId)
{
    tempoMatchLoaded = loadedId;
    tempoMatchNext = nextId;
}

void DeckPlaylistPlayback::prepareNextTrackTempo()
{
    const bool wrap = repeatMode == 2;
    if (hasTempoMatch())
    {
        const int next = nextRowToPlay (wrap);
        const auto nextId = next >= 0 ? runOrder[(size_t) next].mediaAssetId : juce::String();
        // The match holds for one exact pair of loaded and next track. If either changes, through
        // an edit or a new load, the tempo multiplier is reset.
        if (tempoMatchLoaded != loadedAssetId || tempoMatchNext != nextId)
        {
            tempoMatchLoaded.clear();
            tempoMatchNext.clear();
            controller->resetTempoMultiplier();
            refreshDeckView();
        }
    }
    if (tempoSource == nullptr || view.loadedTempoStatus() != 2)
        return;
    const int next = nextRowToPlay (wrap);
    if (next < 0)
        return;
    const auto assetId = runOrder[(size_t) next].mediaAssetId;
    // The loaded asset is skipped when it also comes next, so no request is made for it.
    if (assetId.isEmpty() || assetId == loadedAssetId)
        return;
    tempoSource->requestTempo (assetId, queueStore != nullptr ? queueStore->playableFileFor (assetId) : juce::String());
}

//==============================================================================
DeckPlaylistPlayback::AudibleRange DeckPlaylistPlayback::audibleRangeOf (const juce::String& assetId,
                                                                         double lengthSeconds) const
{
    // Without a source, an asset id or any peaks, the whole length counts as audible, so skipping
    // silence changes nothing.
    if (peaksSource != nullptr && assetId.isNotEmpty())
        if (const auto buckets = peaksSource->overviewPeaks (assetId); ! buckets.empty())
            return audibleRangeFromPeaks (buckets, lengthSeconds);
    return { 0.0, lengthSeconds };
}

DeckPlaylistPlayback::AudibleRange DeckPlaylistPlayback::audibleRangeFromPeaks (
    const std::vector<DeckPeakBucket>& buckets, double lengthSeconds)
{
    const int count = (int) buckets.size();
    if (count == 0 || lengthSeconds <= 0.0)
        return { 0.0, lengthSeconds };
    // The stored peaks are int16 steps of 1/32767, read back as floats. A
    // bucket whose peak is at most one step is silent: silence written to a
    // 16-bit file is often dithered by one step either way, and its buckets
    // come back as min -1, max +1 step.
    const auto loud = [&] (int i) {
        const auto& b = buckets[(size_t) i];
        return std::lround (juce::jmax (std::abs (b[0]), std::abs (b[1])) * 32767.0f) > 1;
    };
    // Two neighbouring loud buckets are needed at each end, so a lone click in silence does not
    // count as music. With 100 buckets over 200 s and sound in buckets 5 to 94, the range is 10 s
    // to 190 s; the +1 includes the last bucket.
    int first = -1;
    for (int i = 0; i < count - 1 && first < 0; ++i)
        if (loud (i) && loud (i + 1))
            first = i;
    int last = -1;
    for (int j = count - 1; j >= 1 && last < 0; --j)
        if (loud (j) && loud (j - 1))
            last = j;
    if (first >= 0 && last >= first)
        return { first * lengthSeconds / count, (last + 1) * lengthSeconds / count };
    return { 0.0, lengthSeconds };
}

// Returns row indices and leaves the rows alone: durations 30, 10, 20 give 1, 2, 0 ascending. Any
// key but "Title" sorts by duration. Descending swaps the compared rows rather than reversing the
// result, so equal rows keep their order both ways.
std::vector<int> DeckPlaylistPlayback::sortedOrder (const std::vector<DeckQueueEntry>& rows, const juce::String& key,
                                                    bool ascending)
{
    std::vector<int> order ((size_t) rows.size());
    std::iota (order.begin(), order.end(), 0);
    const bool byTitle = key == "Title";
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
        const auto& x = rows[(size_t) (ascending ? a : b)];
        const auto& y = rows[(size_t) (ascending ? b : a)];
        if (byTitle)
            return x.title.compareIgnoreCase (y.title) < 0;
        return x.durationSeconds < y.durationSeconds;
    });
    return order;
}

} // namespace tarvelo::deck
