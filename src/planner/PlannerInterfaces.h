#pragma once

#include "planner/PlannerRecords.h"

#include <cstdint>
#include <memory>

namespace tarvelo
{

// The narrow interfaces through which the preload planner reaches the rest of
// the program, in the order of their slots. The planner holds plain
// references; the host owns the implementations and keeps them alive until
// the planner is destroyed. No planner lock is held while one is called.

// The cues to plan, in five lists. Main loop.
class ITopologySource
{
public:
    virtual ~ITopologySource() = default;
    // Fills all five lists with copies, as one consistent picture; never
    // blocks for long. Called once at the start of every planning pass.
    virtual void snapshot (TopologySnapshot& out) = 0;
};

// How likely each cue is to be fired. Main loop.
class IHeatProvider
{
public:
    virtual ~IHeatProvider() = default;
    // Larger is hotter; 0 for a cue the provider has no record of. Cheap.
    virtual float heatOf (std::uint64_t cueId) = 0;
};

// One decode session, used by one decode worker at a time.
class IRegionDecode
{
public:
    virtual ~IRegionDecode() = default;
    // Writes up to `maxFrames` interleaved frames at `destination`; returns
    // the frames written, 0 at the end of the region or file, negative on error.
    virtual std::int64_t read (float* destination, std::int64_t maxFrames) = 0;
};

// Opens decode sessions at the planner's rate and channel count. Decode workers.
class IDecoderService
{
public:
    virtual ~IDecoderService() = default;
    // A session yielding frames from `startFrame`, or null when the file
    // cannot be opened.
    virtual std::unique_ptr<IRegionDecode> openRegion (std::uint64_t mediaId, std::int64_t startFrame,
                                                       std::int64_t frameCount) = 0;
    // Another way to open a session, over a loop region; the planner does not call it.
    virtual std::unique_ptr<IRegionDecode> openSpan (std::uint64_t mediaId, const LoopRegion& region) = 0;
};

// Arms streams that continue a cue after its head. `arm` and `armRegion` run
// on decode workers, the rest on the main loop or while the planner stops:
// an implementation must be thread-safe. A handle is a non-zero value the
// same armer understands.
class IStreamArmer
{
public:
    static constexpr std::uint64_t unlimited = ~std::uint64_t { 0 };

    virtual ~IStreamArmer() = default;
    // A handle, or 0 on failure. As soon as the armer takes one of its stream
    // slots for the request, and before it returns, it calls the ticket's
    // sink with the ticket's slot index and generation.
    virtual std::uint64_t arm (std::uint64_t mediaId, std::int64_t startFrame, std::int64_t lengthFrames,
                               const ClaimTicket& ticket) = 0;
    // As `arm`, for a looping cue.
    virtual std::uint64_t armRegion (std::uint64_t mediaId, const LoopRegion& region, const ClaimTicket& ticket) = 0;
    // Gives a handle back; the planner never uses it afterwards.
    virtual void release (std::uint64_t handle) = 0;
    // Streams that could still be armed now; `unlimited` when there is no limit.
    virtual std::uint64_t freeSlotCount() = 0;
    // True once playback has read from the stream since it was armed.
    virtual bool isConsumed (std::uint64_t handle) = 0;
};

// What a metadata lookup found.
struct MetaLookup
{
    bool known = false;
    std::uint64_t footprintBytes = 0;  // charged to the metadata category
};

// Cue metadata. `lookup` runs on decode workers, `forget` on the main loop or
// while the planner stops or is destroyed.
class IMetaSource
{
public:
    virtual ~IMetaSource() = default;
    virtual MetaLookup lookup (std::uint64_t cueId) = 0;
    // The planner dropped the cue's metadata.
    virtual void forget (std::uint64_t cueId) = 0;
};

// The machine's memory.
class IHostInfo
{
public:
    virtual ~IHostInfo() = default;
    // Installed physical memory; read once, in the planner's constructor.
    virtual std::uint64_t totalMemoryBytes() = 0;
    // Free fraction of physical memory, 0 to 1; read at the start of every pass.
    virtual double availableMemoryFraction() = 0;
};

// Planner notifications, called on the planner's main loop.
class IPlannerListener
{
public:
    virtual ~IPlannerListener() = default;
    // Every priority-1 job of the epoch completed and no cue was degraded.
    virtual void onContractReady (std::uint64_t epoch) = 0;
    // The epoch settled with `count` cues degraded, or its ready deadline
    // passed with `count` jobs still pending.
    virtual void onContractDegraded (std::uint64_t epoch, std::uint64_t count) = 0;
    // The cue entered Faulted.
    virtual void onCueFaulted (std::uint64_t cueId) = 0;
};

// Told by the stream armer when it took a stream slot for a request.
// Lock-free; safe from any thread.
class IArmClaimSink
{
public:
    virtual ~IArmClaimSink() = default;
    virtual void onClaimed (std::int32_t slotIndex, std::uint32_t generation) noexcept = 0;
};

} // namespace tarvelo
