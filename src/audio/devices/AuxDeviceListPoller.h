#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvelo
{

// Lists the audio output devices on a thread of its own (scanning every
// device type can take long enough to stall the user interface) and tells the
// message thread after each listing. The main component owns one, made with
// listAuxOutputDeviceNames, an interval of 0 (list only on request) and the
// default poster, and asks for a refresh when the settings window opens.
// start(), requestRefresh(), getLastDeviceNames() and stop() may be called
// from any thread but the poller's own.
class AuxDeviceListPoller final
{
public:
    using Lister = std::function<juce::StringArray()>;
    // Arranges for a call to run on the message thread.
    using Poster = std::function<void (std::function<void()>)>;

    static constexpr const char* threadName = "Tarvelo aux device poller";

    // Interval in ms: 0 or less lists only when asked; 1..50 becomes 50. An
    // empty poster posts with juce::MessageManager::callAsync.
    AuxDeviceListPoller (Lister lister, int intervalMs, Poster poster = {});
    ~AuxDeviceListPoller();
    AuxDeviceListPoller (const AuxDeviceListPoller&) = delete;
    AuxDeviceListPoller& operator= (const AuxDeviceListPoller&) = delete;

    // Starts the thread (when it does not run) with the callback run on the
    // message thread after every listing. Calls posted by an earlier run do
    // nothing once it was stopped.
    void start (std::function<void()> changeCallback);
    void requestRefresh();
    // The last list, and whether there has been one.
    std::pair<juce::StringArray, bool> getLastDeviceNames() const;
    void stop();

    int getIntervalMs() const noexcept { return intervalMs; }
    int getPollCount() const noexcept { return pollCount.load(); }

private:
    void threadRun (std::shared_ptr<std::atomic<bool>> alive);

    Lister lister;
    int intervalMs = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    juce::StringArray lastNames;
    bool hasList = false;
    std::atomic<bool> stopFlag { false };
    std::atomic<bool> refreshFlag { false };
    std::atomic<int> pollCount { 0 };
    std::function<void()> onChange;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    Poster poster;
};

// The output devices of every device type, in the device manager's order
// of types, each non-empty name once (case-sensitive). Makes a temporary
// device manager and opens no device.
juce::StringArray listAuxOutputDeviceNames();
// The same over the types a given manager knows (scanned afresh).
juce::StringArray collectOutputDeviceNames (juce::AudioDeviceManager& manager);

} // namespace tarvelo
