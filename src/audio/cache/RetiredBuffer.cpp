/*
 * Splits the retired list in one pass: due buffers move to the returned vector, and the rest close
 * up towards the front of the same list.
 */
#include "audio/cache/RetiredBuffer.h"

namespace tarvelo
{

std::vector<std::unique_ptr<SampleBuffer>> takeDueRetiredBuffers (std::vector<RetiredBuffer>& retired,
                                                                  std::uint32_t nowMs,
                                                                  std::uint32_t graceMs,
                                                                  std::uint64_t currentEpoch,
                                                                  bool callbacksStopped)
{
    std::vector<std::unique_ptr<SampleBuffer>> due;
    const auto callbacksPassed = [&] (const RetiredBuffer& r) {
        return (callbacksStopped && r.buffer->isHead)
            || (currentEpoch >= *r.epoch && currentEpoch - *r.epoch >= 2);
    };
    // The epoch test comes first because callbacksPassed dereferences it. For a full buffer
    // stamped 10, a count of 11 is too early and 12 is enough.
    const auto isDue = [&] (const RetiredBuffer& r) {
        return r.epoch.has_value()
            && (std::uint32_t) (nowMs - r.retiredAtMs) > graceMs
            && ! r.buffer->isInUse()
            && callbacksPassed (r);
    };
    // The next free slot; the address test below avoids moving an entry onto itself.
    size_t kept = 0;
    for (auto& r : retired)
    {
        if (r.buffer == nullptr)
            continue;
        if (isDue (r))
            due.push_back (std::move (r.buffer));
        else if (&retired[kept++] != &r)
            retired[kept - 1] = std::move (r);
    }
    retired.resize (kept);
    return due;
}

} // namespace tarvelo
