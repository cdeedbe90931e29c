#pragma once

#include "platform/AudioEndpoints.h"
#include "platform/EndpointChangeNotices.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo::platform
{

// Follows the audio output endpoints of this machine: ALSA cards and the
// JACK server's sound-card client appearing and disappearing. A worker
// thread ("Audio endpoint watcher") looks at the sources and posts one event
// per endpoint id that appeared or went to the message thread; each delivery
// first checks that the watcher has not been stopped or destroyed. The first
// look only takes the starting list; JACK's endpoints count as gone only when
// two look-ups in a row find no server. The thread looks again when its
// change notices tell of something, and sleeps until then; only while a
// source is not told of (or after a look-up that found no server, for the
// second) does it look every interval. Without notices it looks every
// interval. Owned by the device coordinator; start, stop and the destructor
// run on the message thread.
class AudioEndpointWatcher final
{
public:
    using Callback = std::function<void (const AudioEndpointEvent&)>;
    static constexpr int defaultPollIntervalMs = 1000;

    // The system's ALSA and JACK sources and their notices.
    AudioEndpointWatcher();
    AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa, std::unique_ptr<IJackClientSource> jack,
                          int pollIntervalMs = defaultPollIntervalMs);
    AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa, std::unique_ptr<IJackClientSource> jack,
                          std::unique_ptr<IEndpointChangeNotices> notices, int pollIntervalMs = defaultPollIntervalMs);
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

    // The endpoints of the last look (empty before the first one).
    std::vector<AudioEndpointInfo> latestEndpoints() const;

    // True while the thread waits for a notice only, with no look due on a
    // timer.
    bool waitsOnlyForNotices() const noexcept { return waitingOnlyForNotices.load(); }

private:
    class PollThread;

    std::unique_ptr<IAlsaCardSource> alsaSource;
    std::unique_ptr<IJackClientSource> jackSource;
    std::unique_ptr<IEndpointChangeNotices> notices;
    const int pollIntervalMs;
    std::atomic<bool> waitingOnlyForNotices { false };
    std::unique_ptr<PollThread> thread;
    // Cleared by stop(); every posted delivery holds it.
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> started { false };
    juce::String lastError;

    mutable std::mutex latestMutex;
    std::vector<AudioEndpointInfo> latest; // guarded by latestMutex
};

} // namespace tarvelo::platform
