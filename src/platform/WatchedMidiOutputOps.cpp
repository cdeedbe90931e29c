/*
 * Keeps the watcher slots and the port list of an output layer. The slots are used under
 * watcherMutex, which notifyPortsChanged also holds while it runs the callbacks. The port list has
 * no lock, so the enumeration calls must not overlap: enumerationStart fills it, enumerationEntry
 * reads it and enumerationRelease empties it. A stopped slot still counts as existing and can be
 * created again only after its release.
 */
#include "platform/WatchedMidiOutputOps.h"

namespace tarvelo::platform
{

IWinRtOps::CreateResult WatchedMidiOutputOps::watcherCreateAndStart (int slot, WatcherCallback callback, void* context)
{
    if (! isSlot (slot) || ! canWatch())
        return failed;
    std::lock_guard<std::mutex> g (watcherMutex);
    auto& s = slots[(size_t) slot];
    if (s.exists)
        return failed;
    s = { true, true, callback, context };
    return started;
}

bool WatchedMidiOutputOps::watcherIsRunning (int slot)
{
    if (! isSlot (slot))
        return false;
    std::lock_guard<std::mutex> g (watcherMutex);
    return slots[(size_t) slot].exists && slots[(size_t) slot].running && canWatch();
}

void WatchedMidiOutputOps::watcherStop (int slot)
{
    if (! isSlot (slot))
        return;
    // Once this returns no callback of the slot runs: the callback is called
    // under the same lock.
    std::lock_guard<std::mutex> g (watcherMutex);
    auto& s = slots[(size_t) slot];
    s.running = false;
    s.callback = nullptr;
    s.context = nullptr;
}

bool WatchedMidiOutputOps::watcherRelease (int slot)
{
    if (! isSlot (slot))
        return true;
    std::lock_guard<std::mutex> g (watcherMutex);
    slots[(size_t) slot] = {};
    return true;
}

bool WatchedMidiOutputOps::enumerationStart()
{
    entries.clear();
    enumeration = noOperation;
    if (! listOutputPorts (entries))
    {
        // Drops whatever a failed listing may have added, so enumerationCount gives 0.
        entries.clear();
        return false;
    }
    enumeration = completed;
    return true;
}

bool WatchedMidiOutputOps::enumerationEntry (std::uint32_t index, MidiPortInfo& info)
{
    info = {};
    if (index >= entries.size())
        return false;
    info = entries[index];
    return true;
}

void WatchedMidiOutputOps::enumerationRelease()
{
    entries.clear();
    enumeration = noOperation;
}

void WatchedMidiOutputOps::releaseWatchers()
{
    std::lock_guard<std::mutex> g (watcherMutex);
    for (auto& slot : slots)
        slot = {};
}

void WatchedMidiOutputOps::releaseListAndWatchers()
{
    enumerationRelease();
    releaseWatchers();
}

void WatchedMidiOutputOps::notifyPortsChanged()
{
    // Set before the lock is taken, so takePortsChanged can see the change even while this waits
    // for the mutex.
    portsChanged.store (true);
    // Held during the callbacks and not recursive: a callback that calls a locking watcher method
    // of this object would deadlock.
    std::lock_guard<std::mutex> g (watcherMutex);
    for (auto& slot : slots)
        if (slot.running && slot.callback != nullptr)
            slot.callback (slot.context);
}

} // namespace tarvelo::platform
