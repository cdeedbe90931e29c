#pragma once

#include "platform/MidiOutputOps.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace tarvelo::platform
{

// What the Linux MIDI output layers (JACK, the ALSA sequencer) share: the
// watcher slots, told when a port comes or goes anywhere, and the list of
// output ports taken by an enumeration. A layer says whether it can watch
// at all (its client is alive), lists its ports, and calls
// notifyPortsChanged from its own notification thread.
class WatchedMidiOutputOps : public IWinRtOps
{
public:
    CreateResult watcherCreateAndStart (int slot, WatcherCallback callback, void* context) override;
    bool watcherIsRunning (int slot) override;
    void watcherStop (int slot) override;
    bool watcherWaitStopped (int, int) override { return true; }
    bool watcherRelease (int slot) override;

    bool enumerationStart() override;
    int enumerationStatus() override { return enumeration; }
    std::uint32_t enumerationCount() override { return (std::uint32_t) entries.size(); }
    bool enumerationSucceeded() override { return true; }
    bool enumerationEntry (std::uint32_t index, MidiPortInfo& info) override;
    void enumerationRelease() override;

protected:
    WatchedMidiOutputOps() { entries.reserve (128); }

    // Every slot emptied: no callback runs once this returns. A layer calls
    // it before closing its client.
    void releaseWatchers();
    // The port list and every slot released (releaseAll).
    void releaseListAndWatchers();

    // A port came or went: the next send checks its target again, and every
    // running watcher is told. Called on the layer's notification thread.
    void notifyPortsChanged();
    bool takePortsChanged() { return portsChanged.exchange (false); }
    void forgetPortsChanged() { portsChanged.store (false); }

    // Whether a watcher can run now (the layer's client is alive).
    virtual bool canWatch() const = 0;
    // The output ports of others, or false when the layer has no client.
    virtual bool listOutputPorts (std::vector<MidiPortInfo>& into) = 0;

private:
    struct WatcherSlot
    {
        bool exists = false;
        bool running = false;
        WatcherCallback callback = nullptr;
        void* context = nullptr;
    };

    static constexpr int watcherSlots = 4;
    static bool isSlot (int slot) noexcept { return slot >= 0 && slot < watcherSlots; }

    std::mutex watcherMutex; // the worker's watcher calls and the layer's notification thread
    std::array<WatcherSlot, watcherSlots> slots {};
    std::atomic<bool> portsChanged { false };

    std::vector<MidiPortInfo> entries;
    int enumeration = noOperation;
};

} // namespace tarvelo::platform
