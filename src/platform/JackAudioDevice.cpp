#include "platform/JackAudioDevice.h"

#include "platform/JackAudioDeviceType.h"
#include "platform/JackClientLock.h"
#include "platform/JackDevicePorts.h"
#include "platform/JackLibrary.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
class JackAudioDevice;

// What libjack's threads of a device's client reach: the arguments of its
// callbacks. Owned by the device, and left to libjack, never freed, when the
// client was abandoned (its server stopped answering, see JackClientLock):
// libjack may then run its callbacks at any time. The process callback
// reaches the device only while no parking is wanted, and the device is
// deleted only once its client was parked or closed.
struct JackDeviceLink
{
    explicit JackDeviceLink (JackAudioDevice& owner) : device (owner) {}

    JackAudioDevice& device;
    KeptJackClient kept;
    // Flagged by libjack's threads, read by the message thread once woken
    // through the eventfd (open as long as the link lives).
    const int wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> portsChanged { false };
    std::atomic<std::uint64_t> cycles { 0 }; // process cycles run, counted by the process thread
    std::atomic<int> xruns { 0 };
    // The process thread's parking before a deactivation (see
    // JackAudioDevice::parkBeforeDeactivating).
    std::atomic<bool> parkWanted { false }, parked { false };
};

//==============================================================================
// One JACK client playing to (and recording from) the ports of another
// client. See JackAudioDeviceType for the threads.
class JackAudioDevice final : public juce::AudioIODevice, private juce::Timer
{
public:
    JackAudioDevice (const juce::String& clientNameToUse, const juce::String& inName, const juce::String& outName,
                     std::function<void()> notifyChannelsChanged)
        : juce::AudioIODevice (outName.isEmpty() ? inName : outName, JackAudioDeviceType::typeName),
          inputName (inName), outputName (outName), requestedClientName (clientNameToUse),
          channelsChanged (std::move (notifyChannelsChanged))
    {
        kept.lossFlagged = &JackAudioDevice::wakeMessageThread;
        kept.lossFlaggedArg = link;
        kept.mayBeAbandoned = true;
        // The event loop calls every ready descriptor's callback of one poll
        // in a row: one of them may have deleted this device.
        if (wakeFd >= 0)
            juce::LinuxEventLoop::registerFdCallback (wakeFd, [this, alive = alive] (int)
            {
                if (*alive)
                    handleWake();
            });
        if (! openClient())
            lastError = noServerText;
    }

    ~JackAudioDevice() override
    {
        stopTimer();
        close();
        closeClient();
        *alive = false;
        if (wakeFd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (wakeFd);
        // An abandoned client's callbacks may still come: its link stays.
        if (kept.abandoned.load())
            return;
        if (wakeFd >= 0)
            ::close (wakeFd);
        delete link;
    }

    juce::StringArray getOutputChannelNames() override { return channelNames (outputTargets); }
    juce::StringArray getInputChannelNames() override { return channelNames (inputSources); }

    juce::Array<double> getAvailableSampleRates() override
    {
        juce::Array<double> rates;
        if (currentRate > 0.0)
            rates.add (currentRate);
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        juce::Array<int> sizes;
        if (currentBlock > 0)
            sizes.add (currentBlock);
        return sizes;
    }

    int getDefaultBufferSize() override { return currentBlock; }
    int getCurrentBufferSizeSamples() override { return currentBlock; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }

    // JACK runs at the server's rate and period: the requested ones are not used.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                       int) override
    {
        close();
        if (! holdsClient && ! openClient())
        {
            lastError = noServerText;
            return lastError;
        }
        JackClientLock lock;
        auto* const client = JackClientLock::clientOf (kept);
        if (client == nullptr)
        {
            // Closed for a server that went, since the last look.
            lastError = noServerText;
            return lastError;
        }
        lastError.clear();

        const auto& jack = JackLibrary::get();
        xruns.store (0, std::memory_order_relaxed);
        jack.setProcessCallback (client, processCallback, link);
        jack.setPortConnectCallback (client, portConnectCallback, link);
        jack.setXrunCallback (client, xrunCallback, link);
        parkWanted.store (false);
        parked.store (false);
        // A failed activation may still have reached the server: the
        // process thread is parked before it is ended.
        if (! lock.activate (kept, [this]
                             {
                                 activated = true;
                                 parkBeforeDeactivating();
                                 activated = false;
                             }))
        {
            lastError = "The JACK client could not be activated";
            return lastError;
        }
        activated = true;
        deviceIsOpen = true;

        // The ports connected here are the active channels from the first
        // cycle on: JACK's own view of them follows a cycle later, and any
        // change after that arrives through the connection callback. The
        // connections wait for the server: bounded, as one call (see
        // JackClientLock), each one's result kept in order.
        const auto connected = [] (int result) { return result == 0 || result == EEXIST; };
        activeInputs.clear();
        activeOutputs.clear();
        std::vector<JackPortLink> links;
        std::vector<std::pair<bool, int>> channelOfLink; // (input, channel)
        for (int i = 0; i < inputSources.size() && i < inputPorts.size(); ++i)
            if (inputChannels[i])
            {
                links.push_back ({ inputSources[i].toStdString(), jack.portName (inputPorts.getUnchecked (i)) });
                channelOfLink.emplace_back (true, i);
            }
        for (int i = 0; i < outputTargets.size() && i < outputPorts.size(); ++i)
            if (outputChannels[i])
            {
                links.push_back ({ jack.portName (outputPorts.getUnchecked (i)), outputTargets[i].toStdString() });
                channelOfLink.emplace_back (false, i);
            }
        std::vector<int> results;
        if (! connectJackPorts (lock, kept, links, results))
        {
            // The process thread may run cycles once the server answers:
            // parked first, as before a deactivation.
            parkBeforeDeactivating();
            activated = false;
            deviceIsOpen = false;
            noteServerUnanswered();
            lastError = noServerText;
            return lastError;
        }
        for (size_t i = 0; i < links.size(); ++i)
            if (connected (results[i]))
                (channelOfLink[i].first ? activeInputs : activeOutputs).setBit (channelOfLink[i].second);
        updateLatencies();
        return lastError;
    }

    void close() override
    {
        stop();
        if (deviceIsOpen && ! kept.serverLost.load())
        {
            const JackClientLock lock;
            if (JackClientLock::clientOf (kept) != nullptr)
            {
                parkBeforeDeactivating();
                if (! lock.deactivate (kept))
                    noteServerUnanswered();
                activated = false;
            }
        }
        deviceIsOpen = false;
    }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! deviceIsOpen || newCallback == callback)
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        auto* const oldCallback = callback;
        {
            const juce::SpinLock::ScopedLockType lock (callbackLock);
            callback = newCallback;
        }
        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void stop() override
    {
        auto* const oldCallback = callback;
        {
            const juce::SpinLock::ScopedLockType lock (callbackLock);
            callback = nullptr;
        }
        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    bool isOpen() override { return deviceIsOpen; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return xruns.load (std::memory_order_relaxed); }

    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }

    // As JACK reported them at the last look at the ports: callers ask for
    // them every frame, and libjack may wait for a pending graph change on
    // every call, forever once the server has died.
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return inputLatency; }

    const juce::String inputName, outputName;

private:
    static constexpr const char* noServerText = "No JACK server running";
    // How often the message thread looks whether a connection notice's two
    // cycles have run; only while one waits.
    static constexpr int portCheckIntervalMs = 25;

    bool openClient()
    {
        // The record of an abandoned client stays that client's.
        if (kept.abandoned.load())
            return false;
        const auto& jack = JackLibrary::get();
        JackClientLock lock;
        auto* const client = lock.open (requestedClientName);
        if (client == nullptr)
            return false;
        kept.client.store (client);
        lock.keep (kept);
        holdsClient = true;
        portsChanged.store (false);
        portCheckPending = false;
        actualClientName = juce::String::fromUTF8 (jack.getClientName (client));
        addOwnJackClient (actualClientName);
        currentRate = (double) jack.getSampleRate (client);
        currentBlock = (int) jack.getBufferSize (client);

        // One port of ours for each port of the other client (as many as
        // JACK gives us).
        outputTargets = portsOfJackClient (client, outputName, JackPortIsInput);
        inputSources = portsOfJackClient (client, inputName, JackPortIsOutput);
        // The registrations wait for the server: bounded (see
        // JackClientLock). One that is not answered in time leaves the
        // client let go of, as after a server loss.
        if (! registerPorts (lock, inputPorts, inputSources, "in_", JackPortIsInput)
            || ! registerPorts (lock, outputPorts, outputTargets, "out_", JackPortIsOutput))
        {
            noteServerUnanswered();
            inputPorts.clear();
            outputPorts.clear();
            inputSources.clear();
            outputTargets.clear();
            return false;
        }
        inputBuffers.calloc ((size_t) inputPorts.size() + 2);
        outputBuffers.calloc ((size_t) outputPorts.size() + 2);
        return true;
    }

    // Under the lock: one port of ours for each of `others`, as many as JACK
    // gives (`others` is cut to them). False when the server did not answer
    // in time.
    bool registerPorts (JackClientLock& lock, juce::Array<jack_port_t*>& ports, juce::StringArray& others,
                        const char* prefix, unsigned long flags)
    {
        std::vector<std::string> names;
        for (int i = 0; i < others.size(); ++i)
            names.push_back ((prefix + juce::String (i + 1)).toStdString());
        std::vector<jack_port_t*> registered;
        if (! registerJackPorts (lock, kept, names, flags, registered))
            return false;
        for (auto* port : registered)
            ports.add (port);
        if (ports.size() < others.size())
            others.removeRange (ports.size(), others.size() - ports.size());
        return true;
    }

    // A live client is deactivated by the close; a dead one (its server
    // went) is only released, as libjack asks, outside its own callbacks,
    // and only once: another opener of the process may have closed it
    // already (see JackClientLock).
    void closeClient()
    {
        if (! holdsClient)
            return;
        holdsClient = false;
        {
            // The ports go first, while libjack's thread still reads the
            // notices they cause (see JackClientLock).
            JackClientLock lock;
            if (auto* client = JackClientLock::clientOf (kept); client != nullptr && ! kept.serverLost.load())
            {
                parkBeforeDeactivating();
                auto ports = inputPorts;
                ports.addArray (outputPorts);
                if (! lock.deactivate (kept)
                    || ! lock.callOnClient (kept, [ports] (jack_client_t* c)
                                            {
                                                for (auto* port : ports)
                                                    JackLibrary::get().portUnregister (c, port);
                                            }))
                    noteServerUnanswered();
            }
            lock.release (kept);
            if (kept.abandoned.load() && ! kept.lossNoticed.load())
                noteServerUnanswered();
        }
        activated = false;
        removeOwnJackClient (actualClientName);
        inputPorts.clear();
        outputPorts.clear();
        activeInputs.clear();
        activeOutputs.clear();
        outputLatency = inputLatency = 0;
    }

    static juce::StringArray channelNames (const juce::StringArray& ports)
    {
        juce::StringArray names;
        for (const auto& port : ports)
            names.add (port.fromFirstOccurrenceOf (":", false, false));
        return names;
    }

    int latencyOf (const juce::Array<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
    {
        const auto& jack = JackLibrary::get();
        if (kept.serverLost.load() || jack.portGetLatencyRange == nullptr)
            return 0;
        jack_latency_range_t range {};
        int latency = 0;
        for (auto* port : ports)
        {
            jack.portGetLatencyRange (port, mode, &range);
            latency = juce::jmax (latency, (int) range.max);
        }
        return latency;
    }

    // Under the lock, on a client still open.
    void updateLatencies()
    {
        outputLatency = latencyOf (outputPorts, JackPlaybackLatency);
        inputLatency = latencyOf (inputPorts, JackCaptureLatency);
    }

    // Message thread: which of our ports are connected; a change restarts
    // the callback on the new channel set and tells the device manager.
    void updateActivePorts()
    {
        juce::BigInteger outputs, inputs;
        {
            const JackClientLock lock;
            auto* const client = JackClientLock::clientOf (kept);
            if (client == nullptr || kept.serverLost.load())
                return;
            updateLatencies();
            const auto& jack = JackLibrary::get();
            for (int i = 0; i < outputPorts.size(); ++i)
                if (jack.portConnected (outputPorts.getUnchecked (i)) > 0)
                    outputs.setBit (i);
            for (int i = 0; i < inputPorts.size(); ++i)
                if (jack.portConnected (inputPorts.getUnchecked (i)) > 0)
                    inputs.setBit (i);
        }
        if (outputs == activeOutputs && inputs == activeInputs)
            return;
        juce::Logger::writeToLog ("[audio.jack] connected ports changed client=" + actualClientName.quoted()
                                  + " outputs=" + juce::String (outputs.countNumberOfSetBits())
                                  + " inputs=" + juce::String (inputs.countNumberOfSetBits()));

        auto* const running = callback;
        stop();
        activeOutputs = outputs;
        activeInputs = inputs;
        if (running != nullptr)
            start (running);
        if (channelsChanged)
            channelsChanged();
    }

    // Message thread: the server went away. The callback stops (its engine
    // sees the device stop) and the dead client is released at once: libjack
    // releases the dead server's shared memory with it, which must happen
    // before a new server of the same name sets up its own. Only then is the
    // loss told, since whoever restarts the server may be waiting for it.
    void handleServerLoss()
    {
        stop();
        deviceIsOpen = false;
        closeClient();
        lastError = "The JACK server has gone away";
        juce::Logger::writeToLog ("[audio.jack] server lost client=" + actualClientName.quoted()
                                  + " device=" + getName().quoted());
    }

    // Message thread: the server did not answer a call on the client in
    // time (stopped or hung): the client was abandoned, and the device goes
    // on as after a server loss.
    void noteServerUnanswered()
    {
        if (std::exchange (unansweredNoted, true))
            return;
        juce::Logger::writeToLog ("[audio.jack] server not answering client=" + actualClientName.quoted()
                                  + " device=" + getName().quoted() + ": its client is let go");
    }

    // Any thread, libjack's own too: wakes the message thread to read the
    // flags (handleWake). An eventfd write through the raw system call, which
    // holds no lock, allocates nothing and is no cancellation point: libjack
    // cancels its threads when a client closes, and a thread cancelled inside
    // a call that posts a message (JUCE's queue takes a lock) would leave
    // that lock held or take the process down.
    static void wakeMessageThread (void* arg)
    {
        auto* const link = static_cast<JackDeviceLink*> (arg);
        if (link->wakeFd < 0)
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::syscall (SYS_write, link->wakeFd, &one, sizeof one);
    }

    // Message thread, when woken or while a port check waits: what libjack's
    // threads flagged. They may only flag it and wake this thread (see
    // wakeMessageThread).
    void handleWake()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (wakeFd, &count, sizeof count);
        checkFlags();
    }

    void timerCallback() override { checkFlags(); }

    void checkFlags()
    {
        if (! holdsClient)
        {
            stopTimer();
            return;
        }
        if (kept.serverLost.load())
        {
            stopTimer();
            handleServerLoss();
            return;
        }
        if (portsChanged.exchange (false))
        {
            // JACK tells of a connection before its clients' view of the
            // graph has moved on, which it does at the start of the server's
            // next cycle: look once two cycles have run since the last
            // notice, however long a busy machine takes for them.
            portCheckAfterCycle = cycles.load (std::memory_order_acquire) + 2;
            portCheckPending = true;
        }
        if (portCheckPending && cycles.load (std::memory_order_acquire) >= portCheckAfterCycle)
        {
            portCheckPending = false;
            updateActivePorts();
        }
        if (! portCheckPending)
            stopTimer();
        else if (! isTimerRunning())
            startTimer (portCheckIntervalMs);
    }

    // JACK process thread.
    [[gnu::noinline]] void process (int frames)
    {
        const auto& jack = JackLibrary::get();
        cycles.fetch_add (1, std::memory_order_release);
        const juce::SpinLock::ScopedTryLockType lock (callbackLock);
        if (! lock.isLocked() || callback == nullptr)
        {
            for (auto* port : outputPorts)
                if (auto* out = static_cast<float*> (jack.portGetBuffer (port, (jack_nframes_t) frames)))
                    juce::FloatVectorOperations::clear (out, frames);
            return;
        }

        int ins = 0, outs = 0;
        for (int i = 0; i < inputPorts.size(); ++i)
            if (activeInputs[i])
                if (auto* in = static_cast<float*> (jack.portGetBuffer (inputPorts.getUnchecked (i), (jack_nframes_t) frames)))
                    inputBuffers[ins++] = in;
        for (int i = 0; i < outputPorts.size(); ++i)
        {
            auto* out = static_cast<float*> (jack.portGetBuffer (outputPorts.getUnchecked (i), (jack_nframes_t) frames));
            if (out == nullptr)
                continue;
            if (activeOutputs[i])
                outputBuffers[outs++] = out;
            else
                juce::FloatVectorOperations::clear (out, frames);
        }
        if (ins + outs > 0)
            callback->audioDeviceIOCallbackWithContext (inputBuffers.getData(), ins, outputBuffers.getData(), outs,
                                                        frames, {});
    }

    // Holds no object and calls process() out of line, so that a cancel
    // acting here or in parkProcessThread() unwinds through nothing of ours
    // that cannot be left that way.
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        auto* const link = static_cast<JackDeviceLink*> (arg);
        if (link->parkWanted.load (std::memory_order_acquire))
            parkProcessThread (link->parked);
        link->device.process ((int) frames);
        return 0;
    }

    // JACK process thread, once a deactivation is coming: it stays here
    // until libjack's cancel ends it.
    [[gnu::noinline]] static void parkProcessThread (std::atomic<bool>& parked)
    {
        parked.store (true, std::memory_order_release);
        for (;;)
            ::pause();
    }

    // Message thread, before deactivating an active client. libjack ends the
    // client's process thread with a cancel, at whatever point it is: its
    // server does not wait for the cycle's end, so on a busy machine that was
    // now and then inside process(), and a cancel unwinding through it ends
    // the whole process (holding cancellation off there does not stop a
    // cancel already under way). So the thread is first parked at the start
    // of its next cycle; bounded for a server that stopped running cycles.
    void parkBeforeDeactivating()
    {
        if (! activated)
            return;
        parkWanted.store (true, std::memory_order_release);
        for (int waited = 0; waited < 1000 && ! parked.load (std::memory_order_acquire); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    static int xrunCallback (void* arg)
    {
        static_cast<JackDeviceLink*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
        return 0;
    }

    // libjack's notification thread: only flags the change and wakes the
    // message thread.
    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* arg)
    {
        auto* const link = static_cast<JackDeviceLink*> (arg);
        link->portsChanged.store (true);
        wakeMessageThread (link);
    }

    const juce::String requestedClientName;
    const std::function<void()> channelsChanged;
    juce::String actualClientName;
    JackDeviceLink* const link = new JackDeviceLink (*this);
    // The client; its loss is flagged there by libjack's shutdown callback,
    // which only flags and wakes (libjack forbids closing a client inside it,
    // and see wakeMessageThread). Another opener of the process may close it
    // after a loss (JackClientLock): libjack calls on it hold the lock.
    KeptJackClient& kept = link->kept;
    bool holdsClient = false; // message thread: kept until closeClient()
    juce::StringArray outputTargets, inputSources;     // the other client's ports, full names
    juce::Array<jack_port_t*> inputPorts, outputPorts; // ours, fixed while the client is active
    juce::HeapBlock<float*> inputBuffers, outputBuffers;
    juce::BigInteger activeInputs, activeOutputs;       // changed only while no callback is set
    double currentRate = 0.0;
    int currentBlock = 0;
    int outputLatency = 0, inputLatency = 0; // samples, at the last look at the ports
    bool deviceIsOpen = false;
    juce::String lastError;

    // The audio callback; swapped on the message thread under the lock,
    // which the process thread only ever tries.
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::SpinLock callbackLock;

    // Flagged by libjack's threads (in the link), read by the message thread
    // once woken through the eventfd.
    const int wakeFd = link->wakeFd;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true); // message thread
    std::atomic<bool>& portsChanged = link->portsChanged;
    std::atomic<std::uint64_t>& cycles = link->cycles;
    // Message thread: a look at the ports is due once the cycle count reaches this.
    bool portCheckPending = false;
    std::uint64_t portCheckAfterCycle = 0;
    std::atomic<int>& xruns = link->xruns;
    // The process thread's parking before a deactivation (see
    // parkBeforeDeactivating); `activated` is the message thread's.
    std::atomic<bool>& parkWanted = link->parkWanted;
    std::atomic<bool>& parked = link->parked;
    bool activated = false;
    bool unansweredNoted = false; // message thread: the server not answering was logged
};
} // namespace

juce::AudioIODevice* createJackAudioDevice (const juce::String& clientName, const juce::String& inputName,
                                            const juce::String& outputName, std::function<void()> channelsChanged)
{
    return new JackAudioDevice (clientName, inputName, outputName, std::move (channelsChanged));
}

bool namesOfJackAudioDevice (juce::AudioIODevice* device, juce::String& inputName, juce::String& outputName)
{
    auto* jack = dynamic_cast<JackAudioDevice*> (device);
    if (jack == nullptr)
        return false;
    inputName = jack->inputName;
    outputName = jack->outputName;
    return true;
}

} // namespace tarvelo::platform
