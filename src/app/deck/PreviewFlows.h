#pragma once

#include "deck/PreviewPlayerService.h"
#include "deck/PreviewPlaylist.h"
#include "deck/views/PreviewStripComponent.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class PreviewMixer;

// The preview player on the main controller: owns the player, the preview
// playlist and its controller (built in that order), applies the preview
// settings, connects the player's end and duration notifications to the
// playlist, plays library assets the operator previews, and keeps the
// preview strip (what plays, where, and its Stop) up to date while the
// player holds a file. Owned by the main component, which lends it the
// engine's preview mixer, the bus the engine mixes the preview into, and the
// media library, places the strip, and outlives it. Message thread only.
class PreviewFlows final : private juce::Timer
{
public:
    struct Services
    {
        PreviewMixer& mixer;
        MediaLibrary& library;
        // Written by the audio thread: 1 Headphones/Cue, 0 Master, -1 none.
        const std::atomic<std::int32_t>& previewBus;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        // Whether the output device runs; without one a start is refused.
        std::function<bool()> isOutputRunning;
    };

    PreviewFlows (Services services, Callbacks callbacks);
    ~PreviewFlows() override;

    // Start-up: "preview.volume.linear" (clamped to 0..2), "preview.useAsyncLoad"
    // and "preview.seek.throttled".
    void applySettings (const AppSettingsStore& settings);
    // The library's "Preview": the asset's file joins the preview playlist and plays.
    void previewAsset (const juce::String& assetId, const juce::String& title);
    // At start and whenever the output device's rate changes.
    void setDeviceSampleRate (double hz) { player.setDeviceSampleRate (hz); }
    // Panic, Escape, the toolbar's Stop, the strip's Stop and shutdown.
    void stop();

    PreviewPlayerService& getPlayer() noexcept { return player; }
    PreviewPlaylistModel& getPlaylist() noexcept { return playlist; }
    PreviewPlaylistController& getPlaylistController() noexcept { return playlistController; }
    PreviewStripComponent& getStrip() noexcept { return strip; }

    // The strip from the player's state now (also every 100 ms while it shows).
    void refreshStrip();

    // The stored volume text as a gain: "1.0" when empty or not a number, clamped to 0..2.
    static float parseVolumeSetting (const juce::String& text);
    // Where the strip goes: along the bottom of the Set list sidebar when it
    // is open, else over the bottom left of the cart wall.
    static juce::Rectangle<int> stripBoundsIn (juce::Rectangle<int> setListSidebar, juce::Rectangle<int> cartwall);

private:
    void timerCallback() override { refreshStrip(); }

    Services services;
    Callbacks callbacks;
    PreviewPlayerService player;
    PreviewPlaylistModel playlist;
    PreviewPlaylistController playlistController { player, playlist };
    PreviewStripComponent strip;
};

} // namespace tarvelo
