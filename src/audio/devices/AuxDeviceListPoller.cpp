/*
 * Runs a slow device listing on a worker thread and hands the result over in two ways: a copy of
 * the list kept under the mutex, and a callback passed to the poster. Each round lists, stores,
 * posts and then waits for the interval, a refresh request or a stop. start() and stop() bracket
 * one run of the thread, and each run has its own alive flag, which decides whether its posted
 * calls still act.
 */
#include "audio/devices/AuxDeviceListPoller.h"

#include "audio/devices/OutputDeviceManager.h"
#include "audio/devices/OutputDeviceScan.h"
#include "platform/ThreadNames.h"

#include <chrono>

namespace tarvelo
{

AuxDeviceListPoller::AuxDeviceListPoller (Lister listerToUse, int interval, Poster posterToUse)
    : lister (std::move (listerToUse)),
      intervalMs (interval <= 0 ? 0 : std::max (interval, 50)),
      poster (std::move (posterToUse))
{
    if (! poster)
        poster = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };
}

AuxDeviceListPoller::~AuxDeviceListPoller()
{
    // Joins the thread first, as it reads onChange and lister without a lock.
    stop();
    onChange = nullptr;
    lister = nullptr;
    lastNames.clear();
}

void AuxDeviceListPoller::start (std::function<void()> changeCallback)
{
    if (thread.joinable())
        return;
    onChange = std::move (changeCallback);
    // A new flag for each run: setting the old one back to true would revive calls still queued
    // from the run before.
    aliveFlag = std::make_shared<std::atomic<bool>> (true);
    stopFlag.store (false);
    thread = std::thread ([this, alive = aliveFlag] { threadRun (alive); });
}

void AuxDeviceListPoller::requestRefresh()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The flag stays set until the thread takes it, so a request made during a listing causes
        // one more listing, and one made before start() is served by the next run.
        refreshFlag.store (true);
    }
    wake.notify_all();
}

std::pair<juce::StringArray, bool> AuxDeviceListPoller::getLastDeviceNames() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { lastNames, hasList };
}

void AuxDeviceListPoller::stop()
{
    // Both flags change under the mutex so the thread cannot miss the wake-up,
    // but the join happens after the mutex is released: the thread needs it
    // to leave its wait.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        aliveFlag->store (false);
        stopFlag.store (true);
    }
    wake.notify_all();
    // A listing in progress is not interrupted, so this can block for as long as the lister takes.
    if (thread.joinable())
        thread.join();
}

void AuxDeviceListPoller::threadRun (std::shared_ptr<std::atomic<bool>> alive)
{
    platform::setCurrentThreadOsName (threadName);
    auto flagged = [this] { return stopFlag.load() || refreshFlag.load(); };

    if (intervalMs == 0)
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, flagged);
        if (stopFlag.load())
            return;
        refreshFlag.store (false);
    }

    for (;;)
    {
        // Called without the mutex, so getLastDeviceNames() and requestRefresh() do not wait for a
        // slow scan.
        auto names = lister ? lister() : juce::StringArray();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // A listing that ends after stop() is dropped and the earlier list stays.
            if (! stopFlag.load())
            {
                lastNames = std::move (names);
                hasList = true;
            }
        }
        pollCount.fetch_add (1);

        // Posted whether or not the names changed, and outside the mutex, so a poster that runs
        // the call at once can still read the list.
        if (onChange && ! stopFlag.load())
            poster ([alive, callback = onChange]
            {
                if (alive->load())
                    callback();
            });

        std::unique_lock<std::mutex> lock (mutex);
        // The interval counts from the end of a listing: 1000 ms with a 200 ms scan gives a
        // listing about every 1200 ms.
        if (intervalMs == 0)
            wake.wait (lock, flagged);
        else
            wake.wait_until (lock, std::chrono::steady_clock::now() + std::chrono::milliseconds (intervalMs), flagged);
        if (stopFlag.load())
            return;
        refreshFlag.store (false);
    }
}

juce::StringArray collectOutputDeviceNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (const auto& device : scanOutputDevices (manager))
        if (device.deviceName.isNotEmpty() && ! names.contains (device.deviceName))
            names.add (device.deviceName);
    return names;
}

juce::StringArray listAuxOutputDeviceNames()
{
    OutputDeviceManager manager;
    auto names = collectOutputDeviceNames (manager);
    manager.closeAudioDevice();
    return names;
}

} // namespace tarvelo
