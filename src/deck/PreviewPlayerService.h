#pragma once

#include "audio/engine/IPreviewPlayer.h"
#include "audio/engine/PreviewMixer.h"
#include "deck/PreviewSampleCache.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace tarvelo
{

enum class PreviewState : int
{
    Idle = 0,
    Loading = 1,
    Ready = 2,
    Playing = 3,
    Paused = 4,
    Stopped = 5,
    Error = 6,
};

enum class PreviewStateChangeReason : int
{
    None = 0,
    Load = 1,
    Error = 2,
    Stop = 3,
    Finished = 4,
    Transport = 5,
};

// Auditions one audio file at a time on the preview output, apart from the
// show's voices: it decodes the file into its own PreviewSampleCache, hands
// the buffer to the engine's PreviewMixer and drives that mixer through its
// request flags. The cue pad editor's preview, the library's preview and the
// preview playlist all play through it.
//
// Owned by the main component (through PreviewFlows), built with the engine's
// preview mixer. Every public operation runs on the message thread; the
// "PreviewPreload" thread decodes and probes files ahead of time and posts
// its results back; a 33 ms timer notices the end of playback.
class PreviewPlayerService final : public IPreviewPlayer,
                                   private juce::Thread,
                                   private juce::Timer
{
public:
    using Dispatcher = std::function<void (std::function<void()>)>;

    explicit PreviewPlayerService (PreviewMixer& mixer);
    ~PreviewPlayerService() override;

    std::function<void (PreviewState)> onStateChanged;
    std::function<void()> onPlaybackFinished;
    std::function<void (const juce::File&, double seconds)> onDurationKnown;
    // Asked on the message thread before the loaded file starts sounding
    // (Play, or a load asked to play), with its file name; false leaves the
    // player as it was. While no output device runs, a start kept for later
    // would sound at a moment nobody chose: the owner refuses it.
    std::function<bool (const juce::String& fileName)> mayStartPlaying;

    void load (const juce::File& file, bool autoPlay) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seekToFraction (double fraction) override;
    // For continuous dragging: at most one seek per 33 ms while throttled.
    void seekTentative (double fraction);

    void setVolume (float linearGain);
    void setDeviceSampleRate (double hz);
    double getDeviceSampleRate() const noexcept { return deviceRate.load(); }

    void requestPreload (const juce::File& file);
    void requestDeferredPreload (const juce::File& file);

    int getState() const override { return (int) state.load(); }
    PreviewState getPreviewState() const noexcept { return state.load(); }
    PreviewStateChangeReason getLastReason() const noexcept { return reason.load(); }
    double getPositionSeconds() const override;
    double getLengthSeconds() const override;
    // The full path of the file last given to load.
    juce::String getCurrentPath() const override;
    juce::File getCurrentFile() const;
    juce::String getDisplayName() const;
    juce::String getLastError() const;
    juce::String getTitle() const;
    juce::String getArtist() const;
    double getBpm() const;
    SampleBuffer* getLoadedBuffer() const;
    bool isActive() const;

    void setUseAsyncLoad (bool shouldUse) noexcept { useAsyncLoad = shouldUse; }
    void setSeekThrottled (bool shouldThrottle) noexcept { seekThrottled = shouldThrottle; }
    // An empty dispatcher puts the production one (juce::MessageManager::callAsync) back.
    void setDispatcher (Dispatcher dispatcher);
    void setCacheDecodedHook (std::function<void()> hook) { cache.setDecodedHook (std::move (hook)); }
    void setCacheReleaseHook (std::function<void()> hook) { cache.setReleaseHook (std::move (hook)); }
    void post (std::function<void()> function) { dispatchToMessageThread (std::move (function)); }

    PreviewSampleCache& getCache() noexcept { return cache; }
    int getCommittedSeekCount() const noexcept { return committedSeeks.load(); }
    int getTentativeSeekCount() const noexcept { return tentativeSeeks.load(); }
    int getThrottledSeekCount() const noexcept { return throttledSeeks.load(); }
    // The preload and probe queues' lengths (for tests and diagnostics).
    int getQueuedPreloadCount() const;
    int getQueuedProbeCount() const;

    static void productionDispatcher (std::function<void()> function);

private:
    void run() override;
    void timerCallback() override;

    void setState (PreviewState newState, PreviewStateChangeReason why);
    void setLoadedSource (const juce::File& file, SampleBuffer* buffer);
    void detachSource();
    void handleAsyncLoadResult (const juce::File& file, PreviewSampleCache::LoadOutcome outcome);
    void postLoadCompletion (const juce::File& file, PreviewSampleCache::LoadOutcome outcome, double seconds);
    void dispatchToMessageThread (std::function<void()> function);
    void playIfLoaded();
    void handleFinished();
    bool isMixerHolding (const SampleBuffer* buffer) const;
    bool seekTarget (double fraction, std::int64_t& target, double& lengthSeconds) const;
    void writeSeek (std::int64_t target, int generation);

    PreviewMixer& mixer;
    PreviewSampleCache cache;
    std::atomic<PreviewState> state { PreviewState::Idle };
    std::atomic<PreviewStateChangeReason> reason { PreviewStateChangeReason::None };
    std::atomic<double> deviceRate { 48000.0 };

    mutable juce::CriticalSection serviceLock;
    juce::String displayName;
    juce::String lastError;
    juce::File currentFile;
    SampleBuffer* loadedBuffer = nullptr;

    mutable juce::CriticalSection queueLock;
    std::deque<juce::File> preloadQueue;
    // The file the worker decodes for a preload now (queueLock): asked again
    // meanwhile, it is not queued a second time.
    juce::File preloadInFlight;
    std::deque<juce::File> probeQueue;

    juce::AudioFormatManager probeFormats;   // the "PreviewPreload" thread's

    juce::File pendingAsyncFile;
    bool pendingAutoPlay = false;
    bool useAsyncLoad = true;

    juce::CriticalSection dispatcherLock;
    Dispatcher dispatcher;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    bool seekThrottled = true;
    juce::uint32 lastTentativeSeekMs = 0;
    int seekGeneration = 1;
    std::atomic<int> tentativeSeeks { 0 }, throttledSeeks { 0 }, committedSeeks { 0 };

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayerService)
};

} // namespace tarvelo
