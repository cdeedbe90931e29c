#pragma once

#include "audio/engine/EngineCommand.h"
#include "audio/SpscQueue.h"

#include <atomic>
#include <cstdint>

namespace tarvelo
{

// The one road from the message thread to the audio thread: 1024 slots, of
// which at most 1023 hold waiting commands. The message thread posts; the
// audio thread drains the whole queue at the start of every callback. A full
// queue refuses the new command, counts it and logs it (on the posting
// thread, never the audio thread). Owned by AudioEngine.
class EngineCommandQueue final
{
public:
    static constexpr int slotCount = 1024;

    // Message thread. False when the queue was full: the command is lost and
    // "[audio.cmdq] dropped command context=<name> type=<n> lostTotal=<n>" is
    // logged ("<null>" when no name is given).
    bool post (const EngineCommand& command, const char* contextName);

    // Audio thread: the oldest waiting command, or false when none waits.
    bool pop (EngineCommand& out) noexcept { return ring.pop (out); }

    int waiting() const noexcept { return ring.size(); }

    // Commands refused since construction; readable from any thread.
    std::uint64_t droppedCommands() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    SpscQueue<EngineCommand, slotCount> ring;
    std::atomic<std::uint64_t> dropped { 0 };
};

} // namespace tarvelo
