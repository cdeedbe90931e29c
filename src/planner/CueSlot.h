#pragma once

#include "planner/ContractStates.h"
#include "planner/DecodeBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

// One entry of the planner's cue table. Slots are made once, appended in
// registration order and never reused, so an index stays valid for the
// planner's life. Registration fills the identity and range before the slot
// is published; after that the main loop is the only writer. The audio
// fields (state, head, full, stream, residentVersion) change only by
// sequentially consistent exchanges inside a `seq` bracket (CueSlotChange),
// so the audio thread can read them without a lock (pinAndReadCueSlot).
struct CueSlot
{
    std::uint64_t cueId = 0;            // never changes
    std::uint64_t mediaId = 0;          // never changes
    std::int64_t startFrame = 0;
    std::int64_t lengthFrames = 0;
    std::uint8_t loop = 0;
    std::uint8_t tier = 1;              // of the last pass: 1 metadata, 2 head, 3 full
    std::uint8_t mode = 0;              // tier 3: 1 full load, 2 stream
    std::uint8_t demoteTarget = 0;
    std::uint8_t demotePending = 0;
    std::uint8_t jobPending = 0;
    std::uint8_t pendingKind = 0;       // 0 Meta, 1 Head, 2 Full, 3 Stream
    std::uint32_t pendingVersion = 0;
    std::uint32_t pendingPriority = 0;  // 0 once withdrawn from its epoch
    std::uint64_t pendingEpoch = 0;
    std::uint8_t fallbackTried = 0;     // a full load ran out of memory and was retried as a stream
    std::uint64_t metaBytes = 0;        // charged to the metadata category
    std::vector<std::unique_ptr<DecodeBuffer>> retiredBuffers; // detached while pinned
    std::vector<std::uint64_t> retiredStreams;                 // detached while pinned

    // Raised (by the main loop) whenever the cue's range changes; read by
    // decode workers and by the audio thread, which plays no audio whose
    // residentVersion differs from it.
    std::atomic<std::int32_t> version { 0 };
    std::atomic<std::uint32_t> residentVersion { 0 }; // version of the audio held
    std::atomic<std::uint8_t> state { 0 };            // PlannerSlotState
    std::atomic<std::uint32_t> pins { 0 };            // grants holding this slot's audio
    std::atomic<std::uint32_t> generation { 0 };      // raised whenever a job is superseded
    std::atomic<DecodeBuffer*> head { nullptr };
    std::atomic<DecodeBuffer*> full { nullptr };
    std::atomic<std::uint64_t> stream { 0 };
    std::atomic<std::int32_t> seq { 0 };              // odd while the audio fields change

    PlannerSlotState slotState() const noexcept { return (PlannerSlotState) state.load(); }
    // The head belongs to the cue's current range.
    bool headCurrent() const noexcept
    {
        return head.load() != nullptr && residentVersion.load() == (std::uint32_t) version.load();
    }
};

// A change of a slot's audio fields: `seq` is odd while the object lives.
// Main loop only; never nested.
class CueSlotChange final
{
public:
    explicit CueSlotChange (CueSlot& s) noexcept : slot (s) { slot.seq.fetch_add (1); }
    ~CueSlotChange() { slot.seq.fetch_add (1); }
    CueSlotChange (const CueSlotChange&) = delete;
    CueSlotChange& operator= (const CueSlotChange&) = delete;

private:
    CueSlot& slot;
};

// What one pinned read of a slot saw: its audio fields under one even `seq`.
// While `slot` is set, the reader holds one pin on it.
struct CueSlotReading
{
    CueSlot* slot = nullptr;                          // null: nothing read, nothing pinned
    PlannerSlotState state = PlannerSlotState::Empty;
    const DecodeBuffer* head = nullptr;
    const DecodeBuffer* full = nullptr;
    std::uint64_t stream = 0;
    std::uint32_t residentVersion = 0;
    std::atomic<std::uint64_t>* unpinCounter = nullptr; // the planner's

    explicit operator bool() const noexcept { return slot != nullptr; }
};

// The reader's side of the slot protocol, for the audio thread: pins the
// slot, then reads it at most twice, accepting a read whose `seq` was even and
// unchanged. A state below HeadReady, or Faulted, ends the attempt. On
// failure the pin is dropped again (the unpin counter is not touched) and the
// reading stays empty. No lock, no allocation, no wait.
CueSlotReading pinAndReadCueSlot (CueSlot& slot, std::atomic<std::uint64_t>& unpinCounter) noexcept;

// A refusal after a successful read: drops the pin, and when that leaves the
// slot unpinned, tells the planner through its unpin counter. Clears the reading.
void refuseCueSlotReading (CueSlotReading& reading) noexcept;

// A returned grant: drops one pin, without touching the unpin counter.
void releaseCueSlotPin (CueSlot& slot) noexcept;

} // namespace tarvelo
