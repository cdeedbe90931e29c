#pragma once

#include "planner/DecodeBuffer.h"
#include "planner/PlannerInterfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvelo
{

// Kinds of planner job.
enum class JobKind : std::uint8_t
{
    Meta = 0,    // metadata lookup
    Head = 1,    // decode the head
    Full = 2,    // decode the whole cue
    Stream = 3   // decode a head if asked, then arm a stream
};

// How a job ended.
enum class JobResult : std::uint8_t
{
    Ok = 0,
    Stale = 1,        // superseded or cancelled
    Failed = 2,
    OutOfMemory = 3
};

// Job priorities, smaller first.
namespace job_priority
{
    constexpr std::uint8_t playing = 0;   // a cue being played
    constexpr std::uint8_t contract = 1;  // list 0 of a new epoch
    constexpr std::uint8_t planned = 2;   // every other job of lists 0 to 3
    constexpr std::uint8_t metadata = 3;  // the metadata tier
} // namespace job_priority

// One piece of work for a decode worker, built by the main loop from a cue
// slot. Queued, taken, possibly pre-empted and queued again with its buffer,
// session and progress; only the worker that holds it touches it.
struct DecodeJob
{
    std::uint8_t kind = 0;
    std::uint8_t priority = 0;
    std::int32_t slot = -1;
    std::uint64_t cueId = 0;
    std::uint64_t mediaId = 0;
    std::int64_t startFrame = 0;
    std::int64_t lengthFrames = 0;
    std::uint8_t loop = 0;
    std::uint32_t generation = 0;     // the slot's generation at queue time
    std::uint32_t version = 0;        // the slot's version at queue time
    std::uint64_t epoch = 0;
    bool needsHead = false;           // a Stream job decodes a head first
    std::unique_ptr<IRegionDecode> session;
    std::unique_ptr<DecodeBuffer> buffer;
    std::int64_t decodedFrames = 0;
    std::uint64_t queueSeq = 0;       // breaks ties within a priority
    const std::atomic<std::uint32_t>* generationSource = nullptr; // the slot's live generation

    bool superseded() const noexcept { return generationSource != nullptr && generationSource->load() != generation; }
};

// What a job hands back to the main loop. It owns its buffers and stream
// handle until the main loop applies or discards it.
struct Completion
{
    std::uint8_t kind = 0;
    std::uint8_t result = 0;          // JobResult
    std::uint8_t priority = 0;
    std::int32_t slot = -1;
    std::uint32_t generation = 0;
    std::uint32_t version = 0;
    std::uint64_t epoch = 0;
    std::unique_ptr<DecodeBuffer> head;  // Head and Stream jobs
    std::unique_ptr<DecodeBuffer> full;  // Full jobs
    std::uint64_t stream = 0;            // Stream jobs
    std::uint64_t metaBytes = 0;         // Meta jobs
};

} // namespace tarvelo
