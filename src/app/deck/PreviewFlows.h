#pragma once

#include "deck/PreviewPlayerService.h"
#include "deck/PreviewPlaylist.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class PreviewMixer;

// The preview player on the main controller: owns the player, the preview
// playlist and its controller (built in that order), applies the preview
// settings, connects the player's end and duration notifications to the
// playlist and plays library assets the operator previews. Owned by the main
// component, which lends it the engine's preview mixer and the media library
// and outlives it. Message thread only.
class PreviewFlows final
{
public:
    struct Services
    {
        PreviewMixer& mixer;
        MediaLibrary& library;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
    };

    PreviewFlows (Services services, Callbacks callbacks);

    // Start-up: "preview.volume.linear" (clamped to 0..2), "preview.useAsyncLoad"
    // and "preview.seek.throttled".
    void applySettings (const AppSettingsStore& settings);
    // The library's "Preview": the asset's file joins the preview playlist and plays.
    void previewAsset (const juce::String& assetId, const juce::String& title);
    // At start and whenever the output device's rate changes.
    void setDeviceSampleRate (double hz) { player.setDeviceSampleRate (hz); }
    // Panic and shutdown.
    void stop() { player.stop(); }

    PreviewPlayerService& getPlayer() noexcept { return player; }
    PreviewPlaylistModel& getPlaylist() noexcept { return playlist; }
    PreviewPlaylistController& getPlaylistController() noexcept { return playlistController; }

    // The stored volume text as a gain: "1.0" when empty or not a number, clamped to 0..2.
    static float parseVolumeSetting (const juce::String& text);

private:
    Services services;
    Callbacks callbacks;
    PreviewPlayerService player;
    PreviewPlaylistModel playlist;
    PreviewPlaylistController playlistController { player, playlist };
};

} // namespace tarvelo
