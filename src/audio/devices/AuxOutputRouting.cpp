/*
 * Moves buses between the primary device and auxiliary hosts, and repairs those routes from a
 * timer. A bus's state lies in three places that have to change in order: its tap pointer in the
 * engine, its bit in auxBusMask and its host. Opening sets the bit, opens the host and then
 * publishes the ring. Closing clears the tap, waits for the primary callback to move on and then
 * closes the host. The monitor reopens saved devices through the same routeBusToAuxDevice() that
 * explicit requests use.
 */
#include "audio/devices/AuxOutputRouting.h"

#include "platform/MonotonicClock.h"

#include "audio/engine/AudioEngine.h"

#include <thread>

namespace tarvelo
{
AuxOutputRouting::AuxOutputRouting (AudioEngine& e, SavedDeviceName saved, AudioOutputHost::DeviceTypeSetup addTypes)
    : engine (e), savedDeviceName (std::move (saved))
{
    for (auto& h : hosts)
        h = std::make_unique<AudioOutputHost> (addTypes);
}

AuxOutputRouting::~AuxOutputRouting()
{
    // Stopped first, so that no monitor pass can reopen a host during the teardown.
    stopTimer();
    // No callback may write into a ring while its host goes away.
    bool anyOpen = false;
    for (int b = 0; b < (int) hosts.size(); ++b)
    {
        clearTap (b);
        anyOpen = anyOpen || hosts[(size_t) b]->isOpen();
    }
    // One wait serves every bus, because all taps were cleared before it starts.
    if (anyOpen)
        closeAuxDevice();
    for (auto& h : hosts)
        h->close();
}

juce::String AuxOutputRouting::busDisplayName (int bus)
{
    switch (bus)
    {
        case 0: return "Master";
        case 1: return "Headphones";
        default: return "Matrix " + juce::String (bus - 1);
    }
}

void AuxOutputRouting::clearTap (int bus) noexcept
{
    // This stops later callbacks from finding the ring. One that has already loaded the pointer
    // may still be writing, which is why closeAuxDevice() follows.
    engine.auxTaps[(size_t) bus].store (nullptr, std::memory_order_release);
}

void AuxOutputRouting::setAuxBit (int bus, bool on) noexcept
{
    // Bus 3 has the mask value 8; the atomic or/and leaves the bits of the other buses alone.
    const auto bit = 1u << bus;
    if (on)
        engine.busRouting.auxBusMask.fetch_or (bit, std::memory_order_relaxed);
    else
        engine.busRouting.auxBusMask.fetch_and (~bit, std::memory_order_relaxed);
}

bool AuxOutputRouting::hasPrimaryDevice()
{
    return engine.deviceManager.getCurrentAudioDevice() != nullptr;
}

bool AuxOutputRouting::closeAuxDevice()
{
    if (! hasPrimaryDevice())
        return true;
    // The engine counts a callback at its start, so when 10 is read here, callback 10 may still be
    // writing. Once the count is 12, callbacks 10 and 11 have both returned.
    const auto start = engine.getCallbackCount();
    const auto started = platform::nowMs();
    while (engine.getCallbackCount() < start + 2)
    {
        // Without this limit a primary device that stopped calling back would block the message
        // thread for good.
        if (platform::nowMs() - started > quiesceTimeoutMs)
        {
            juce::Logger::writeToLog ("[audio.aux] close deferred reason=\"producer_quiesce_timeout\"");
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

bool AuxOutputRouting::routeHeadphonesToAuxDevice (const juce::String& deviceName)
{
    return routeBusToAuxDevice (1, deviceName);
}

bool AuxOutputRouting::routeBusToAuxDevice (int bus, const juce::String& deviceName)
{
    if (bus < 0 || bus >= (int) hosts.size())
        return false;

    // The check comes before anything is closed, so a refused request leaves the bus's present
    // route playing. An empty name skips it, since going back to the primary device claims no
    // auxiliary one.
    if (deviceName.isNotEmpty())
        for (int other = 0; other < (int) hosts.size(); ++other)
            if (other != bus && hosts[(size_t) other]->isOpen()
                && hosts[(size_t) other]->getStatus().deviceName == deviceName)
            {
                juce::Logger::writeToLog ("[routing.live] aux device already in use by another bus device=" + deviceName.quoted()
                     + " bus=" + juce::String (bus));
                return false;
            }

    auto& h = *hosts[(size_t) bus];
    // An open host is closed even when the same device is asked for again, so repeating a route
    // restarts it.
    if (h.isOpen())
    {
        clearTap (bus);
        if (! closeAuxDevice())
            return false;   // still open; the tap stays cleared
        h.close();
    }

    if (deviceName.isEmpty())
    {
        setAuxBit (bus, false);
        juce::Logger::writeToLog ("[routing.live] bus " + juce::String (bus) + " -> primary");
        return true;
    }

    // Set before the attempt. A failed open takes it back only for bus 0, the one bus without a
    // settings key.
    setAuxBit (bus, true);
    // Its JACK client is named after the primary one ("Tarvelo-1-aux").
    h.deviceManager.setJackClientName (engine.deviceManager.getJackClientName() + "-aux");
    if (! h.open (deviceName, bus, engine.getSampleRate(), engine.getBlockSize()))
    {
        // A bus with a saved device keeps its aux bit: the monitor retries it.
        if (! hasSettingsKey (bus))
            setAuxBit (bus, false);
        juce::Logger::writeToLog ("[routing.live] aux open failed device=" + deviceName.quoted() + " bus=" + juce::String (bus));
        return false;
    }
    // Published last, so a failed open never hands the audio thread a ring.
    engine.auxTaps[(size_t) bus].store (&h.ring, std::memory_order_release);
    juce::Logger::writeToLog ("[routing.live] bus " + juce::String (bus) + " -> aux ok device=" + deviceName.quoted());
    return true;
}

void AuxOutputRouting::closeAuxDevicesForPrimaryChange()
{
    bool anyOpen = false;
    // All taps are cleared before the single wait, so closing several hosts costs at most one
    // timeout rather than one for each bus.
    for (int b = 0; b < (int) hosts.size(); ++b)
        if (hosts[(size_t) b]->isOpen())
        {
            clearTap (b);
            anyOpen = true;
        }
    if (! anyOpen)
        return;

    juce::Logger::writeToLog ("[audio.aux] close requested (primary rate/block change)");
    if (! closeAuxDevice())
        return;
    for (int b = 0; b < (int) hosts.size(); ++b)
        if (hosts[(size_t) b]->isOpen())
        {
            hosts[(size_t) b]->close();
            if (! hasSettingsKey (b))
                setAuxBit (b, false);
        }
}

void AuxOutputRouting::monitorAuxDevices (juce::int64 nowMs)
{
    // Bus 0 has no settings key, so there is no saved device to watch for it.
    for (int b = 1; b < (int) hosts.size(); ++b)
    {
        auto& w = watches[(size_t) b];
        auto& h = *hosts[(size_t) b];

        const auto saved = savedDeviceName ? savedDeviceName (b) : juce::String();
        // A newly chosen name is tried in this pass instead of waiting out the delay left by the
        // old one.
        if (saved != w.savedName)
        {
            w.savedName = saved;
            w.retryAtMs = 0;
        }
        const bool primary = hasPrimaryDevice();
        // Clearing the delay while there is no primary device means the first pass after its
        // return tries the saved device at once.
        if (saved.isEmpty() || h.isOpen() || ! primary)
            w.retryAtMs = 0;

        if (saved.isNotEmpty() && ! h.isOpen())
        {
            if (primary && nowMs >= w.retryAtMs)
            {
                if (routeBusToAuxDevice (b, saved))
                {
                    if (w.reportedUnavailable)
                        juce::Logger::writeToLog ("[routing.live] saved " + busDisplayName (b) + " device recovered device="
                             + saved.quoted());
                    w.reportedUnavailable = false;
                    w.retryAtMs = 0;
                }
                else
                {
                    // A failure at 10000 ms sets 40000, and the passes in between leave the device
                    // alone. The flag below limits the log to one line per outage.
                    w.retryAtMs = nowMs + retryDelayMs;
                    if (! w.reportedUnavailable)
                        juce::Logger::writeToLog ("[routing.live] saved " + busDisplayName (b) + " device unavailable device="
                             + saved.quoted());
                    w.reportedUnavailable = true;
                }
            }
        }
        else if (h.isOpen())
        {
            // The device must have been open at the end of the previous pass, so a fresh one gets
            // a full interval to start. An unchanged callback count, or a start still unfinished
            // by then, counts as stalled.
            const bool stalled = w.wasOpen && (h.getCallbackCount() == w.lastCallbackCount || h.isStarting());
            if (stalled)
            {
                clearTap (b);
                if (closeAuxDevice())
                {
                    h.close();
                    if (! w.reportedUnavailable)
                    {
                        juce::Logger::writeToLog ("[routing.live] " + busDisplayName (b) + " aux heartbeat stalled, closing aux device="
                             + saved.quoted());
                        w.reportedUnavailable = true;
                    }
                }
            }
        }

        // Taken after any open or close above, so the next pass compares with the host as this one
        // left it.
        w.lastCallbackCount = h.getCallbackCount();
        w.wasOpen = h.isOpen();
    }
}

} // namespace tarvelo
