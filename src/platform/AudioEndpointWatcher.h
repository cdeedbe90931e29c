#pragma once

#include "platform/AudioEndpoints.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo::platform
{

// Follows the audio output endpoints of this machine: ALSA cards and the
// JACK server's sound-card client appearing and disappearing. A worker
// thread ("Audio endpoint watcher") polls the sources and posts one event per
// endpoint id that appeared or went to the message thread; each delivery
// first checks that the watcher has not been stopped or destroyed. The first
// poll only takes the starting list; JACK's endpoints count as gone only when
// two look-ups in a row find no server. Owned by the device coordinator;
// start, stop and the destructor run on the message thread.
class AudioEndpointWatcher final
{
public:
    using Callback = std::function<void (const AudioEndpointEvent&)>;
    static constexpr int defaultPollIntervalMs = 1000;

    // The system's ALSA and JACK sources.
    AudioEndpointWatcher();
    AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa, std::unique_ptr<IJackClientSource> jack,
                          int pollIntervalMs = defaultPollIntervalMs);
    ~AudioEndpointWatcher();
    AudioEndpointWatcher (const AudioEndpointWatcher&) = delete;
    AudioEndpointWatcher& operator= (const AudioEndpointWatcher&) = delete;

    // Starts polling; true when it runs (also when it already ran, in which
    // case the new callback is dropped). False with lastError set otherwise.
    bool start (Callback callback);
    // Stops and joins the thread; deliveries not yet run are dropped.
    void stop();
    bool isStarted() const noexcept { return started.load(); }
    const juce::String& getLastError() const noexcept { return lastError; }

    // The endpoints of the last poll (empty before the first one).
    std::vector<AudioEndpointInfo> latestEndpoints() const;

private:
    class PollThread;

    std::unique_ptr<IAlsaCardSource> alsaSource;
    std::unique_ptr<IJackClientSource> jackSource;
    const int pollIntervalMs;
    std::unique_ptr<PollThread> thread;
    // Cleared by stop(); every posted delivery holds it.
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> started { false };
    juce::String lastError;

    mutable std::mutex latestMutex;
    std::vector<AudioEndpointInfo> latest; // guarded by latestMutex
};

} // namespace tarvelo::platform
