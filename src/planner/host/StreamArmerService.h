#pragma once

#include "planner/PlannerInterfaces.h"
#include "platform/WakeSignal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo::host
{

// One armed stream: a single-producer single-consumer ring of interleaved
// frames that continues a cue after its head. The producer (the arming
// decode worker while it primes, then the stream armer's refill thread)
// writes frames and then publishes the write position; the consumer (a
// voice on the audio thread) reads the write position, copies, then
// publishes the read position. Allocated once, with its service.
struct alignas (64) StreamSlot
{
    alignas (64) std::atomic<std::uint64_t> writePosition { 0 }; // frames ever written
    alignas (64) std::atomic<std::uint64_t> readPosition { 0 };  // frames ever consumed (audio thread)
    alignas (64) std::unique_ptr<float[]> ring;                  // capacity x channels samples
    std::uint64_t capacity = 0;                                  // a power of two
    std::uint64_t mask = 0;
    std::int32_t channels = 0;
    // No more frames will be written: end of the region, a decode failure
    // or the reopen limit. The frames already in the ring stay readable.
    std::atomic<bool> ended { false };
    std::atomic<bool> inUse { false };          // claimed, by compare-exchange
    std::atomic<bool> live { false };           // armed: the refill thread may top it up
    std::atomic<bool> releasePending { false }; // released; the refill thread frees it
    // A voice took the stream (audio thread, by compare-exchange): an armed
    // stream has one reader from its start, also while that voice still
    // plays its head and has read nothing yet. Cleared when the slot is armed
    // again or freed.
    std::atomic<bool> taken { false };
    // Producer side: the session, the refill chunk and the loop state.
    std::unique_ptr<IRegionDecode> session;
    std::unique_ptr<float[]> scratch;           // refillChunkFrames x channels
    bool loopMode = false;
    std::uint64_t mediaId = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopLength = 0;
    std::int32_t reopenCount = 0;               // consecutive empty reads at the loop end
    // The refill thread's wake-up, signalled by the reader when its read
    // leaves the ring due for a top-up. Set once, with the service.
    platform::WakeSignal* refillWake = nullptr;
};

// A ring below 80 % full is due for a top-up.
inline bool isRefillDue (std::uint64_t capacity, std::uint64_t fill) noexcept
{
    return capacity - fill > fill / 4;
}

// Frames written and not yet read.
inline std::uint64_t streamFill (const StreamSlot& slot) noexcept
{
    return slot.writePosition.load (std::memory_order_acquire) - slot.readPosition.load (std::memory_order_acquire);
}

// Consumer (audio thread): copies up to `frames` frames that are already in
// the ring and advances the read position; never waits. The frames copied.
std::int64_t readStreamFrames (StreamSlot* stream, float* destination, std::int64_t frames) noexcept;
// True when the stream is missing or will get no more frames.
bool isStreamFinished (const StreamSlot* stream) noexcept;
// Audio thread: claims the stream for one voice; false when it is missing,
// was already taken or has been read from.
bool takeStream (StreamSlot* stream) noexcept;
// No voice took the stream and nothing was read from it yet.
bool isStreamUntaken (const StreamSlot* stream) noexcept;

// The event counters of a stream armer.
struct StreamArmerCounters
{
    std::uint64_t arms = 0;
    std::uint64_t armFailures = 0;
    std::uint64_t refillChunks = 0;
    std::uint64_t primedBelowLowWater = 0;
    std::uint64_t decodeFailures = 0;   // "streamDecodeFails"
    std::uint64_t loopWraps = 0;
};

// The planner host's stream armer: a fixed set of stream slots whose rings
// are primed on the arming decode worker and then kept topped up by a refill
// thread of its own while voices read them. The refill thread sleeps while
// no ring needs it. Everything but decode sessions
// is allocated at construction. Owned by the planner host; `arm` and
// `armRegion` run on decode workers, `release`, `freeSlotCount` and
// `isConsumed` on the planner's main loop.
class StreamArmerService final : public IStreamArmer
{
public:
    static constexpr const char* refillThreadName = "Tarvelo stream armer refill";
    static constexpr const char* refillOsThreadName = "TvStreamRefill";
    static constexpr std::int64_t refillChunkFrames = 4096;
    static constexpr std::int64_t maxPrerollFrames = 8192;
    static constexpr std::int32_t maxReopens = 2;

    using HeadLengthFunction = std::function<std::int64_t()>;

    // Allocates every slot and starts the refill thread; throws
    // std::system_error when the thread cannot be started.
    StreamArmerService (IDecoderService& decoder, std::int32_t channels, HeadLengthFunction headLength,
                        std::int32_t slotCount, std::uint64_t ringFrames, std::uint64_t lowWaterFrames);
    // Stops the refill thread and frees every slot.
    ~StreamArmerService() override;

    StreamArmerService (const StreamArmerService&) = delete;
    StreamArmerService& operator= (const StreamArmerService&) = delete;

    std::uint64_t arm (std::uint64_t mediaId, std::int64_t startFrame, std::int64_t lengthFrames,
                       const ClaimTicket& ticket) override;
    std::uint64_t armRegion (std::uint64_t mediaId, const LoopRegion& region, const ClaimTicket& ticket) override;
    void release (std::uint64_t handle) override;
    std::uint64_t freeSlotCount() override;
    bool isConsumed (std::uint64_t handle) override;

    // Joins the refill thread and frees every slot still in use; later
    // releases free their slot at once. A second call does nothing.
    void stopThread();

    // The slot a handle names, null for anything else.
    StreamSlot* slotOf (std::uint64_t handle) const noexcept;
    static std::uint64_t handleOf (const StreamSlot& slot) noexcept { return reinterpret_cast<std::uintptr_t> (&slot); }
    std::int32_t slotCount() const noexcept { return count; }
    std::uint64_t slotsInUseCount() const noexcept { return inUseCount.load(); }
    std::uint64_t lowWaterMark() const noexcept { return lowWater; }
    StreamArmerCounters counters() const noexcept;
    // Signalled on the refill thread whenever it frees a released slot, so
    // that the planner learns of the free stream; null: nobody. Set before
    // the first arm (the host points it at its planner's main loop).
    void setSlotFreedWake (platform::WakeSignal* wake) noexcept { slotFreedWake.store (wake); }

private:
    class RefillThread;

    StreamSlot* claimSlot (const ClaimTicket& ticket);
    void giveBack (StreamSlot& slot);
    void freeSlot (StreamSlot& slot);
    // Reads and drops `frames` frames; false when the slot ended on the way.
    void discardPreroll (StreamSlot& slot, std::int64_t frames);
    bool refillStep (StreamSlot& slot);
    void finishArm (StreamSlot& slot);
    void runRefillLoop();

    IDecoderService& decoder;
    const std::int32_t channels;
    const HeadLengthFunction headLength;
    const std::int32_t count;
    const std::uint64_t lowWater;
    std::unique_ptr<StreamSlot[]> slots;
    std::atomic<std::uint64_t> inUseCount { 0 };

    // The refill thread sleeps on it until a slot is armed or released, the
    // reader leaves a ring due for a top-up, or the thread is stopped.
    platform::WakeSignal refillWake;
    std::atomic<platform::WakeSignal*> slotFreedWake { nullptr };
    std::atomic<bool> running { true };
    std::mutex stopLock;         // orders release against stopThread
    bool stopping = false;       // guarded by stopLock

    struct AtomicCounters
    {
        std::atomic<std::uint64_t> arms { 0 }, armFailures { 0 }, refillChunks { 0 }, primedBelowLowWater { 0 },
            decodeFailures { 0 }, loopWraps { 0 };
    } stats;

    std::unique_ptr<RefillThread> refill;
};

} // namespace tarvelo::host
