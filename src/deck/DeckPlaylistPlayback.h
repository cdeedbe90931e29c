#pragma once

#include "deck/DeckQueueStore.h"
#include "deck/DeckUiController.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo::deck
{

enum class DeckAutomixMode : std::int32_t
{
    SkipSilence = 0,
    FullTrack = 1,
};

// One overview bucket of a track's waveform: minimum, maximum, rms, low,
// low-mid, high-mid, high.
using DeckPeakBucket = std::array<float, 7>;

// The stored overview peaks of library assets (the waveform provider).
class DeckPeaksSource
{
public:
    virtual ~DeckPeaksSource() = default;
    // Empty when none are stored for the asset.
    virtual std::vector<DeckPeakBucket> overviewPeaks (const juce::String& assetId) = 0;
};

// The tempo analysis of library assets. A request answers at once with a
// status (0 none, 1 pending, 2 ready, 3 failed) and schedules the analysis
// when no result exists and the file does.
class DeckTempoSource
{
public:
    virtual ~DeckTempoSource() = default;
    virtual int requestTempo (const juce::String& assetId, const juce::String& file) = 0;
};

// What the playback steps change on the deck view itself. The sidebar deck
// view implements it; the steps never paint.
class DeckPlaybackView
{
public:
    virtual ~DeckPlaybackView() = default;

    // The playlist panel shows these rows, `currentRow` highlighted (-1 none).
    virtual void showPlaylistRows (const std::vector<DeckQueueEntry>& rows, int currentRow) = 0;
    // Whether a waveform-peaks request for the asset is still waiting.
    virtual bool isWaveformPeaksRequestPending (const juce::String& assetId) = 0;
    // The waveform-peaks request starts again for the asset (state 0, asked
    // now, no retries yet).
    virtual void restartWaveformPeaksRequest (const juce::String& assetId) = 0;
    // Both waveform strips drop their peaks.
    virtual void clearWaveformPeaks() = 0;
    virtual void publishDeckScene() = 0;
    virtual void reloadHotCues (const juce::String& assetId) = 0;
    // Tempo state back to nothing known for the asset and file (status 0,
    // tempo values 0, 4 beats per bar, the poll counter at 30).
    virtual void resetTempoState (const juce::String& assetId, const juce::String& file) = 0;
    // The loaded track's tempo status (0 none, 1 pending, 2 ready, 3 failed).
    virtual int loadedTempoStatus() = 0;
    // The loaded track's cue point in seconds; negative when it has none.
    virtual double cuePointSeconds() = 0;
    // Shows a freshly read view state under the track's library title.
    virtual void applyDeckViewState (const DeckViewState& state, const juce::String& displayTitle) = 0;
    // The playing track reached its end.
    virtual void trackFinished() = 0;
};

// How the deck plays its run order: loading a row or an outside track,
// playing a row at once or by a short transition while another plays, what
// follows the end of a track (repeat and playlist modes), automix (the next
// row prepared 20 s before the end point, then crossfaded into), the
// watchdog of a requested transition, and the next track's tempo analysis.
// The deck view owns one, hands it its controller, run order and view side,
// and runs `tick` from its 30 Hz heartbeat. Message thread only.
class DeckPlaylistPlayback final
{
public:
    static constexpr double endToleranceSeconds = 0.25;
    static constexpr double armLeadSeconds = 20.0;
    static constexpr double transitionWatchdogMs = 3000.0;

    struct RowIdentity
    {
        std::int64_t rowId = 0; // 0: none
        juce::String assetId;
    };
    struct PendingTransition
    {
        std::int64_t rowId = 0; // 0: none
        juce::String assetId;
        double requestedAtMs = 0.0;
    };

    DeckPlaylistPlayback (DeckUiController& controller, DeckPlaybackView& view);

    // Loudness-normalisation gain in dB of an asset; unset means 0.
    std::function<float (const juce::String& assetId)> normalisationGainDbForAsset;
    // A status text for the operator (a row that could not be loaded);
    // unset: the text is only logged.
    std::function<void (const juce::String& text)> onStatusMessage;

    // Null detaches. Attaching a store reads its rows.
    void setQueueStore (DeckQueueStore* store);
    void setController (DeckUiController& controller);
    void setPeaksSource (DeckPeaksSource* source) noexcept { peaksSource = source; }
    void setTempoSource (DeckTempoSource* source) noexcept { tempoSource = source; }
    // Milliseconds on a monotonic clock (the watchdog's time).
    void setClock (std::function<double()> millisecondsNow) { clockMs = std::move (millisecondsNow); }

    // One heartbeat: the controller's tick, the view state, the end of the
    // track, the watchdog and automix (not while the jog wheel is touched),
    // then the cue and play requests waiting for a Ready track.
    void tick (bool jogTouched);
    void refreshDeckView();
    void refreshPlaylist();

    int nextPlayableRow (int from, bool wrap) const;
    int findRowByIdentity (std::int64_t rowId, const juce::String& assetId) const;
    void loadTrackOutsidePlaylist (const juce::String& file, const juce::String& assetId);
    void loadRow (int index);
    bool loadAssetsOnDeck (const juce::StringArray& assetIds);
    void playRow (int index);
    void restartFromTop();
    // The run order was replaced under the loaded track (the deck was just
    // unloaded): no current row, no loaded asset, nothing armed or waiting.
    void forgetLoadedTrack();
    void adoptTransitionRow (int index);
    void advanceAtTrackEnd();
    void watchPendingTransition();
    void runAutomix();
    void prepareNextTrackTempo();

    struct AudibleRange
    {
        double start = 0.0, end = 0.0;
    };
    AudibleRange audibleRangeOf (const juce::String& assetId, double lengthSeconds) const;
    static AudibleRange audibleRangeFromPeaks (const std::vector<DeckPeakBucket>& buckets, double lengthSeconds);

    // The AutoMix button: off drops a prepared transition; on while nothing
    // plays starts the loaded track, or the next playable row.
    void setAutomixEnabled (bool on);
    bool isAutomixEnabled() const noexcept { return automixOn; }
    void setAutomixMode (DeckAutomixMode mode) noexcept { automixMode = mode; }
    DeckAutomixMode getAutomixMode() const noexcept { return automixMode; }
    // 8, 4 or 0 seconds from the menu.
    void setAutomixDurationSeconds (double seconds) noexcept { automixDurationSeconds = juce::jmax (0.0, seconds); }
    double getAutomixDurationSeconds() const noexcept { return automixDurationSeconds; }
    // 0 off, 1 loop the current track, 2 loop the playlist.
    void setRepeatMode (int mode) noexcept { repeatMode = juce::jlimit (0, 2, mode); }
    int getRepeatMode() const noexcept { return repeatMode; }
    void setPlaylistMode (bool on) noexcept { playlistMode = on; }
    bool isPlaylistMode() const noexcept { return playlistMode; }
    // The tempo match of the loaded asset to the next one (both empty: none).
    void setTempoMatchPair (const juce::String& loadedId, const juce::String& nextId);
    bool hasTempoMatch() const noexcept { return tempoMatchLoaded.isNotEmpty() || tempoMatchNext.isNotEmpty(); }

    // The rows of the run order, indices of `rows`, sorted stably by "Title"
    // (ignoring case) or else by duration; equal keys keep their order.
    static std::vector<int> sortedOrder (const std::vector<DeckQueueEntry>& rows, const juce::String& key,
                                         bool ascending);

    int getCurrentRow() const noexcept { return currentRow; }
    // Where the run order goes on after the loaded row left it while no
    // other row was loaded: the index of the row played next in its place
    // (the size of the run order when only rows before it are left); -1
    // when there is no such place.
    int getResumeIndex() const noexcept;
    const std::vector<DeckQueueEntry>& getRows() const noexcept { return runOrder; }
    const DeckViewState& getViewState() const noexcept { return viewState; }
    const juce::String& getLoadedAssetId() const noexcept { return loadedAssetId; }
    const juce::String& getDisplayTitle() const noexcept { return displayTitle; }
    const RowIdentity& getAutomixArmed() const noexcept { return automixArmed; }
    const PendingTransition& getPendingTransition() const noexcept { return pendingTransition; }
    bool isPlayWhenReady() const noexcept { return playWhenReady; }
    bool isCueWhenReady() const noexcept { return cueWhenReady; }
    bool isTrackEndHeld() const noexcept { return trackEndHold; }
    // The operator started or stopped playback by hand (PLAY, CUE, the jog):
    // the stop that follows is no track end.
    void clearTrackEndHold() noexcept { trackEndHold = false; }
    // The jog took the deck: a next track prepared by automix is dropped.
    void clearAutomixArmed() { automixArmed = {}; }

private:
    bool isPlayable (int index) const noexcept;
    // The row to play after the loaded one: after the current row, else from
    // the place a removed current row left, else the first playable row.
    int nextRowToPlay (bool wrap) const;
    // The place in `previous` before its row `gap` (the whole list when
    // `gap` is its size) given as the first row from there on that is still
    // in the run order, else the last one before it that is.
    void anchorResumeAt (const std::vector<DeckQueueEntry>& previous, int gap);
    void setPendingGainFor (const juce::String& assetId);
    void setCurrentRow (int index);
    double nowMs() const;
    // Drops the pending transition, cancels it on the controller and loads
    // the requested row plainly when it is still there.
    void giveUpPendingTransition();
    double automixEndPoint();

    DeckUiController* controller;
    DeckPlaybackView& view;
    DeckQueueStore* queueStore = nullptr;
    DeckPeaksSource* peaksSource = nullptr;
    DeckTempoSource* tempoSource = nullptr;
    std::function<double()> clockMs;

    std::vector<DeckQueueEntry> runOrder;
    int currentRow = -1;
    // The loaded row as (row id, asset id): a run-order edit moves rows, and
    // the current row is found again by identity rather than by index.
    RowIdentity currentIdentity;
    // When the loaded row left the run order: the row it resumes from (the
    // one that followed it), or, with `resumeAfterRow`, the row it resumes
    // after (the last one before it, when none followed). Dropped once
    // another track is loaded.
    RowIdentity resumeRow;
    bool resumeAfterRow = false;
    int repeatMode = 0;
    bool playlistMode = false;
    bool automixOn = false;
    DeckAutomixMode automixMode = DeckAutomixMode::SkipSilence;
    double automixDurationSeconds = 8.0;
    RowIdentity automixArmed;
    PendingTransition pendingTransition;
    double requestedTransitionSeconds = 0.25;
    bool playWhenReady = false;
    bool cueWhenReady = false;
    bool trackEndHold = false;
    // The load whose readiness is still to be logged.
    bool readyLinePending = false;
    DeckViewState viewState;
    juce::String loadedAssetId, displayTitle;
    juce::String tempoMatchLoaded, tempoMatchNext;
};

// The status text for tracks the Deck Playlist refused to take:
// "Couldn't add N track(s) to the Deck Playlist - please try again.".
juce::String deckPlaylistAddFailedText (int trackCount);

} // namespace tarvelo::deck
