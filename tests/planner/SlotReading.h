#pragma once

#include "planner/PreloadPlanner.h"
#include "support/WaitUntil.h"

namespace tarvelo::test
{

// Pins and reads a slot the way a voice does, once per callback until it
// succeeds: a single read gives up after two tries that meet the main loop
// in the middle of a change to the slot, which a busy machine makes likely.
// Empty when the slot never became readable.
inline CueSlotReading pinWhenReadable (PreloadPlanner& planner, std::int32_t index, std::uint64_t cueId)
{
    CueSlotReading reading;
    waitUntil ([&] {
        reading = planner.pinAndReadSlot (index, cueId);
        return static_cast<bool> (reading);
    });
    return reading;
}

} // namespace tarvelo::test
