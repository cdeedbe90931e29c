#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The preview player as its users see it: one file at a time, auditioned on
// the preview outputs, loaded, positioned, played and paused from the
// message thread. The deck's preview player implements it; the cue pad
// editor's preview drives it. Message thread only.
class IPreviewPlayer
{
public:
    // The player's states; 2 to 5 count as "loaded".
    enum State : int
    {
        empty = 0,
        loading = 1,
        ready = 2,
        playing = 3,
        paused = 4,
        stopped = 5,
        error = 6   // the last load failed
    };

    virtual ~IPreviewPlayer() = default;

    // Starts loading the file; playback begins once loaded when autoPlay.
    virtual void load (const juce::File& file, bool autoPlay) = 0;
    // From ready, paused or stopped.
    virtual void play() = 0;
    // From playing.
    virtual void pause() = 0;
    // Silences playback and drops a load still waiting to play; the loaded
    // file stays, so a later play starts it from the top.
    virtual void stop() = 0;
    // 0..1 of the loaded file's length.
    virtual void seekToFraction (double fraction) = 0;
    virtual double getLengthSeconds() const = 0;
    virtual double getPositionSeconds() const = 0;
    virtual juce::String getCurrentPath() const = 0;
    virtual int getState() const = 0;
};

inline bool isLoadedPreviewState (int state) noexcept
{
    return state >= IPreviewPlayer::ready && state <= IPreviewPlayer::stopped;
}

} // namespace tarvelo
