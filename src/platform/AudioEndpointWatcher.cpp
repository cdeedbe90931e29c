#include "platform/AudioEndpointWatcher.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

#include <set>

namespace tarvelo::platform
{

class AudioEndpointWatcher::PollThread final : public juce::Thread
{
public:
    static constexpr const char* threadName = "Audio endpoint watcher";

    PollThread (AudioEndpointWatcher& w, Callback cb, std::shared_ptr<std::atomic<bool>> aliveFlag)
        : juce::Thread (threadName), owner (w), callback (std::move (cb)), alive (std::move (aliveFlag))
    {
    }

    void run() override
    {
        setCurrentThreadOsName (threadName);
        bool first = true;
        while (! threadShouldExit())
        {
            poll (first);
            first = false;
            wait (owner.pollIntervalMs);
        }
    }

private:
    void poll (bool first)
    {
        const auto cards = owner.alsaSource->cardIds();
        if (first || cards != lastCards)
        {
            lastCards = cards;
            alsa = alsaEndpoints (owner.alsaSource->pcmHints());
        }
        // A single look-up that finds no server keeps what the last one
        // found: under load a client can fail to open while the server
        // runs. Only a second failure in a row counts as the server gone.
        if (const auto clients = owner.jackSource->physicalPlaybackClients())
        {
            jack = jackEndpoints (*clients);
            jackMisses = 0;
        }
        else if (++jackMisses >= 2)
        {
            jack.clear();
        }
        auto endpoints = alsa;
        endpoints.insert (endpoints.end(), jack.begin(), jack.end());

        std::set<juce::String> ids;
        for (const auto& e : endpoints)
            ids.insert (e.id);
        if (! first)
        {
            for (const auto& id : ids)
                if (lastIds.count (id) == 0)
                    deliver ({ endpointAdded, id, {}, {}, {}, 0 });
            for (const auto& id : lastIds)
                if (ids.count (id) == 0)
                    deliver ({ endpointRemoved, id, {}, {}, {}, 0 });
        }
        lastIds = std::move (ids);

        const std::lock_guard<std::mutex> lock (owner.latestMutex);
        owner.latest = std::move (endpoints);
    }

    void deliver (AudioEndpointEvent event)
    {
        juce::MessageManager::callAsync ([flag = alive, cb = callback, event]
        {
            if (flag->load() && cb)
                cb (event);
        });
    }

    AudioEndpointWatcher& owner;
    const Callback callback;
    const std::shared_ptr<std::atomic<bool>> alive;
    juce::StringArray lastCards;
    std::vector<AudioEndpointInfo> alsa;
    std::vector<AudioEndpointInfo> jack;
    int jackMisses = 0;   // look-ups in a row that found no server
    std::set<juce::String> lastIds;
};

AudioEndpointWatcher::AudioEndpointWatcher()
    : AudioEndpointWatcher (makeSystemAlsaCardSource(), makeSystemJackClientSource())
{
}

AudioEndpointWatcher::AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa,
                                            std::unique_ptr<IJackClientSource> jack, int intervalMs)
    : alsaSource (std::move (alsa)), jackSource (std::move (jack)), pollIntervalMs (juce::jmax (1, intervalMs))
{
}

AudioEndpointWatcher::~AudioEndpointWatcher()
{
    stop();
}

bool AudioEndpointWatcher::start (Callback callback)
{
    if (started.load())
        return true;
    alive = std::make_shared<std::atomic<bool>> (true);
    thread = std::make_unique<PollThread> (*this, std::move (callback), alive);
    if (! thread->startThread())
    {
        lastError = "could not start the endpoint poll thread";
        alive->store (false);
        thread.reset();
        return false;
    }
    lastError.clear();
    started.store (true);
    return true;
}

void AudioEndpointWatcher::stop()
{
    if (! started.exchange (false))
        return;
    alive->store (false);
    thread->signalThreadShouldExit();
    thread->notify();
    // A JACK look-up can wait on a server that hangs until libjack gives up;
    // the thread is waited for all the same (a killed thread ends the process).
    stopThreadAndWait (*thread, 10000, "audio.endpoints");
    thread.reset();
}

std::vector<AudioEndpointInfo> AudioEndpointWatcher::latestEndpoints() const
{
    const std::lock_guard<std::mutex> lock (latestMutex);
    return latest;
}

} // namespace tarvelo::platform
