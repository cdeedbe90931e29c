#pragma once

#include "audio/engine/EngineCommand.h"
#include "audio/SpscQueue.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace tarvelo
{

// The one road from the message thread to the audio thread: 1024 slots, of
// which at most 1023 hold waiting commands. The message thread posts; the
// audio thread drains the whole queue at the start of every callback.
//
// A stop, a Stop All or a panic is never lost: the last slots are kept for
// them, and should even those be taken (a device gone for long while the
// operator keeps pressing), the message thread holds them back, in order,
// and moves them into the queue ahead of anything posted later as soon as
// the audio thread has made room. Any other command finds the queue full
// once only the kept slots are free: it is refused, counted and logged (on
// the posting thread, never the audio thread). Owned by AudioEngine.
class EngineCommandQueue final
{
public:
    static constexpr int slotCount = 1024;
    // Slots only stops, Stop Alls and panics may take.
    static constexpr int slotsKeptForStops = 64;

    // stop_cart, stop_all, stop_all_carts and panic.
    static bool isStopCommand (std::int32_t type) noexcept;

    // Message thread. False when the command was refused: it is lost and
    // "[audio.cmdq] dropped command context=<name> type=<n> lostTotal=<n>" is
    // logged ("<null>" when no name is given). A stop is never refused.
    bool post (const EngineCommand& command, const char* contextName);

    // Message thread: moves held-back stops into the queue as far as it has
    // room; true when none is left held back.
    bool flushHeldStops();
    int heldStopCount() const noexcept { return (int) heldStops.size(); }

    // Audio thread: the oldest waiting command, or false when none waits.
    bool pop (EngineCommand& out) noexcept { return ring.pop (out); }

    int waiting() const noexcept { return ring.size(); }

    // Commands refused since construction; readable from any thread.
    std::uint64_t droppedCommands() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    void holdStop (const EngineCommand& command);

    SpscQueue<EngineCommand, slotCount> ring;
    std::deque<EngineCommand> heldStops;   // message thread only
    std::atomic<std::uint64_t> dropped { 0 };
};

} // namespace tarvelo
