#pragma once

#include "platform/SystemResources.h"

#include <cstdint>

namespace tarvelo
{

// The answer to "can this process hold a full decode's buffers now?".
struct DecodeMemoryVerdict
{
    bool fits = true;
    std::uint64_t neededBytes = 0;
    // What the decode may take: MemAvailable less the margin and less what
    // other decodes in flight reserved, capped by the address-space headroom.
    std::uint64_t availableBytes = 0;
};

// Memory a decode leaves to the rest of the machine: the larger of 256 MiB
// and a sixteenth of its memory.
std::uint64_t decodeMemoryMarginBytes (std::uint64_t totalBytes);

// The verdict on `neededBytes` from the figures: the machine's memory
// (ignored when unread), the process's address-space headroom (when it has
// a limit) and what other decodes in flight have reserved.
DecodeMemoryVerdict judgeDecodeMemory (std::uint64_t neededBytes, const platform::MemoryStatus& memory,
                                       bool hasAddressSpaceLimit, std::uint64_t addressSpaceHeadroom,
                                       std::uint64_t reservedByOthers);

// A full decode's claim on memory, judged against the live figures when it
// is made and held in a process-wide count while it lives, so that decodes
// running side by side cannot together take what only one could. The cache
// budget does not enter: a lone decode may exceed it, never the machine.
// Made on the decoding thread before the decode allocates its buffers.
class DecodeMemoryReservation final
{
public:
    explicit DecodeMemoryReservation (std::uint64_t neededBytes);
    ~DecodeMemoryReservation();
    DecodeMemoryReservation (const DecodeMemoryReservation&) = delete;
    DecodeMemoryReservation& operator= (const DecodeMemoryReservation&) = delete;

    bool granted() const noexcept { return result.fits; }
    const DecodeMemoryVerdict& verdict() const noexcept { return result; }

    // Bytes held by all live reservations of the process.
    static std::uint64_t reservedInProcess();

private:
    DecodeMemoryVerdict result;
};

} // namespace tarvelo
