#include "platform/AudioEndpointWatcher.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tarvelo::platform
{

class AudioEndpointWatcher::PollThread final : public juce::Thread
{
public:
    static constexpr const char* threadName = "Audio endpoint watcher";

    PollThread (AudioEndpointWatcher& w, Callback cb, std::shared_ptr<std::atomic<bool>> aliveFlag)
        : juce::Thread (threadName), owner (w), callback (std::move (cb)), alive (std::move (aliveFlag)),
          wakeFd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~PollThread() override
    {
        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    void run() override
    {
        setCurrentThreadOsName (threadName);
        bool first = true;
        while (! threadShouldExit())
        {
            look (first);
            first = false;
            waitForNextLook();
        }
    }

    // Ends the wait of the thread at once (after signalThreadShouldExit).
    void wake()
    {
        if (wakeFd >= 0)
        {
            const eventfd_t one = 1;
            [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof one);
        }
        notify();
    }

private:
    // Until a notice that may concern the endpoints, or the interval when a
    // look is due on the timer, or the stop.
    void waitForNextLook()
    {
        auto* notices = owner.notices.get();
        if (notices == nullptr || wakeFd < 0)
        {
            wait (owner.pollIntervalMs);
            return;
        }
        std::vector<pollfd> fds { { wakeFd, POLLIN, 0 } };
        for (const int fd : notices->descriptors())
            fds.push_back ({ fd, POLLIN, 0 });
        // Notices of nothing that counts (other entries beside the server's)
        // do not put a look due on the timer off.
        const auto lookDueAt = juce::Time::getMillisecondCounterHiRes() + owner.pollIntervalMs;
        while (! threadShouldExit())
        {
            // A look-up that found no server is looked at again for the
            // second: one failure is no loss.
            const bool timed = ! notices->tellsOfAlsaChanges() || ! notices->tellsOfJackChanges() || jackMisses == 1;
            int timeoutMs = -1;
            if (timed)
            {
                timeoutMs = (int) std::ceil (lookDueAt - juce::Time::getMillisecondCounterHiRes());
                if (timeoutMs <= 0)
                    return;
            }
            owner.waitingOnlyForNotices.store (! timed);
            const int ready = ::poll (fds.data(), (nfds_t) fds.size(), timeoutMs);
            owner.waitingOnlyForNotices.store (false);
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return;
            if (ready < 0)
                continue;
            eventfd_t count = 0;
            [[maybe_unused]] const auto read = ::read (wakeFd, &count, sizeof count);
            if (notices->takeNotices())
                return;
        }
    }

    void look (bool first)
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
    const int wakeFd;
    juce::StringArray lastCards;
    std::vector<AudioEndpointInfo> alsa;
    std::vector<AudioEndpointInfo> jack;
    int jackMisses = 0;   // look-ups in a row that found no server
    std::set<juce::String> lastIds;
};

AudioEndpointWatcher::AudioEndpointWatcher()
    : AudioEndpointWatcher (makeSystemAlsaCardSource(), makeSystemJackClientSource(), makeSystemEndpointChangeNotices())
{
}

AudioEndpointWatcher::AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa,
                                            std::unique_ptr<IJackClientSource> jack, int intervalMs)
    : AudioEndpointWatcher (std::move (alsa), std::move (jack), nullptr, intervalMs)
{
}

AudioEndpointWatcher::AudioEndpointWatcher (std::unique_ptr<IAlsaCardSource> alsa,
                                            std::unique_ptr<IJackClientSource> jack,
                                            std::unique_ptr<IEndpointChangeNotices> changeNotices, int intervalMs)
    : alsaSource (std::move (alsa)), jackSource (std::move (jack)), notices (std::move (changeNotices)),
      pollIntervalMs (juce::jmax (1, intervalMs))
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
    thread->wake();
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
