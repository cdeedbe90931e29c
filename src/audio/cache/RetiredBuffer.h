#pragma once

#include "audio/cache/SampleBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

// A buffer the sample cache has dropped but voices may still be playing.
// Stamped with the millisecond counter and the audio callback count at
// retirement; owned by the cache's retired list (message thread) until it is
// due, then by the buffer reaper, which frees it.
struct RetiredBuffer
{
    std::unique_ptr<SampleBuffer> buffer;
    std::uint32_t retiredAtMs = 0;
    // Absent when no epoch source was installed: such a buffer is never due.
    std::optional<std::uint64_t> epoch;
};

// Moves every due buffer out of `retired` (dropping empty entries, keeping
// the order of the rest). Due: stamped with an epoch, older than graceMs
// (ages taken as unsigned differences, so the counter may wrap), not in use
// (no voice pins it and the disk writer is not reading it), and at least
// two audio callbacks have started since its retirement, so a voice that
// was handed the buffer before it was retired has pinned it.
//
// While `callbacksStopped` (no device runs), a head or head bridge needs no
// callbacks: it reaches the audio thread only in a trigger, and the engine
// drops the triggers left waiting across a device stop without reading
// them. A full buffer keeps the rule (a hand-over may still carry it).
std::vector<std::unique_ptr<SampleBuffer>> takeDueRetiredBuffers (std::vector<RetiredBuffer>& retired,
                                                                  std::uint32_t nowMs,
                                                                  std::uint32_t graceMs,
                                                                  std::uint64_t currentEpoch,
                                                                  bool callbacksStopped = false);

} // namespace tarvelo
