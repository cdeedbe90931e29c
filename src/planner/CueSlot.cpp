#include "planner/CueSlot.h"

namespace tarvelo
{

CueSlotReading pinAndReadCueSlot (CueSlot& slot, std::atomic<std::uint64_t>& unpinCounter) noexcept
{
    // Pin first, then read: the planner detaches first, then checks the pins.
    // Both sides use sequentially consistent operations, so either the planner
    // sees this pin or this read sees the detached field.
    slot.pins.fetch_add (1);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const auto before = slot.seq.load();
        if ((before & 1) != 0)
            continue;
        const auto state = slot.state.load();
        if (state < (std::uint8_t) PlannerSlotState::HeadReady || state == (std::uint8_t) PlannerSlotState::Faulted)
            break;
        CueSlotReading reading;
        reading.head = slot.head.load();
        reading.full = slot.full.load();
        reading.stream = slot.stream.load();
        reading.residentVersion = slot.residentVersion.load();
        if (slot.seq.load() != before)
            continue;
        reading.slot = &slot;
        reading.state = (PlannerSlotState) state;
        reading.unpinCounter = &unpinCounter;
        return reading;
    }
    slot.pins.fetch_sub (1);
    return {};
}

void refuseCueSlotReading (CueSlotReading& reading) noexcept
{
    if (reading.slot == nullptr)
        return;
    if (reading.slot->pins.fetch_sub (1) == 1 && reading.unpinCounter != nullptr)
        reading.unpinCounter->fetch_add (1);
    reading = {};
}

void releaseCueSlotPin (CueSlot& slot) noexcept
{
    slot.pins.fetch_sub (1);
}

} // namespace tarvelo
