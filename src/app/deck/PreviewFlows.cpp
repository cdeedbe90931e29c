/*
 * Ties the preview player, its playlist and the strip together through callbacks: a finished file
 * advances the playlist, a known duration goes to its item, and a state change redraws the strip.
 * refreshStrip turns the player's state into what the strip shows and also runs the timer that
 * calls it again while a preview is active. A library asset goes through the playlist first and is
 * played from there by index.
 */
#include "app/deck/PreviewFlows.h"

#include "app/support/NoDeviceStart.h"
#include "library/MediaLibrary.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include <cmath>

namespace tarvelo
{

PreviewFlows::PreviewFlows (Services s, Callbacks c)
    : services (s), callbacks (std::move (c)), player (s.mixer)
{
    // Set in the constructor's body, when the playlist controller and the strip, declared after
    // the player, already exist.
    player.onPlaybackFinished = [this] { playlistController.advanceAfterFinish(); };
    player.onDurationKnown = [this] (const juce::File& file, double seconds)
    { playlistController.setItemDuration (file, seconds); };
    player.onStateChanged = [this] (PreviewState) { refreshStrip(); };
    // As a cue pad press: refused while no output device runs.
    player.mayStartPlaying = [this] (const juce::String& fileName)
    {
        return mayStartWithoutRefusal (callbacks.isOutputRunning, "[preview]", "file", fileName, callbacks.showStatusMessage);
    };
    strip.onStop = [this] { stop(); };
}

PreviewFlows::~PreviewFlows()
{
    stopTimer();
    // Members are destroyed in reverse order, the strip before the player, so a late state change
    // would otherwise redraw a strip that is gone.
    player.onStateChanged = nullptr;
}

void PreviewFlows::stop()
{
    player.stop();
    refreshStrip();
}

void PreviewFlows::refreshStrip()
{
    const auto state = player.getPreviewState();
    PreviewStripComponent::State shown;
    shown.loading = state == PreviewState::Loading;
    shown.paused = state == PreviewState::Paused;
    shown.active = shown.loading || shown.paused || state == PreviewState::Playing;
    if (shown.active)
    {
        const auto* row = playlist.current();
        // The playlist's title is used only when its current row is the file the player holds;
        // otherwise the player's own title is shown.
        shown.title = row != nullptr && row->file.getFullPathName() == player.getCurrentPath() ? row->title : player.getTitle();
        shown.positionSeconds = player.getPositionSeconds();
        shown.lengthSeconds = player.getLengthSeconds();
        shown.bus = services.previewBus.load (std::memory_order_relaxed);
    }
    strip.setState (shown);
    // Started only when idle: startTimer on a running timer restarts its countdown, and this
    // method is also the timer's callback.
    if (shown.active && ! isTimerRunning())
        startTimer (100);
    else if (! shown.active)
        stopTimer();
}

juce::Rectangle<int> PreviewFlows::stripBoundsIn (juce::Rectangle<int> setListSidebar, juce::Rectangle<int> cartwall)
{
    const int height = PreviewStripComponent::preferredHeight;
    // A sidebar 300 wide gives a strip 288 wide, 6 above its lower edge; one narrower than 200
    // counts as closed. A cart wall 900 wide then gives 380, one 300 wide gives 300.
    if (setListSidebar.getWidth() >= 200)
        return setListSidebar.reduced (6, 0).removeFromBottom (height + 6).withTrimmedBottom (6);
    return cartwall.removeFromBottom (height).withWidth (juce::jmin (cartwall.getWidth(), 380));
}

float PreviewFlows::parseVolumeSetting (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Text without a digit would read as 0 and mute the preview, so it falls back to full gain.
    // "0.5" gives 0.5, "3" gives 2.0 and "-1" gives 0.
    if (trimmed.isEmpty() || ! trimmed.containsAnyOf ("0123456789"))
        return 1.0f;
    const double value = trimmed.getDoubleValue();
    return std::isfinite (value) ? (float) juce::jlimit (0.0, 2.0, value) : 1.0f;
}

void PreviewFlows::applySettings (const AppSettingsStore& settings)
{
    player.setVolume (parseVolumeSetting (settings.getString (settings_key::previewVolume, "1.0")));
    player.setUseAsyncLoad (settings.getBool (settings_key::previewUseAsyncLoad, true));
    player.setSeekThrottled (settings.getBool (settings_key::previewSeekThrottled, true));
}

void PreviewFlows::previewAsset (const juce::String& assetId, const juce::String& title)
{
    const auto path = services.library.findExistingMediaFile (assetId);
    if (path.isEmpty())
    {
        if (callbacks.showStatusMessage)
            callbacks.showStatusMessage ("Preview: media not found for asset " + assetId);
        return;
    }
    const juce::File file (path);
    const int index = playlistController.insertFile (assetId, file, title.isNotEmpty() ? title : file.getFileName());
    // A negative index means there is no row to play, and nothing starts.
    if (index >= 0)
        playlistController.playIndex (index);
}

} // namespace tarvelo
