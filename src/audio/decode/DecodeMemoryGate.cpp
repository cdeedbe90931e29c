/*
 * Weighs a decode's byte demand against free memory and keeps the running total of granted claims.
 * The constructor reads the live figures, then judges and adds its claim under one lock; the
 * destructor takes the same bytes back, so a claim counts exactly as long as its object lives.
 */
#include "audio/decode/DecodeMemoryGate.h"

#include "platform/MemoryLimits.h"

#include <algorithm>
#include <mutex>

namespace tarvelo
{

namespace
{
constexpr std::uint64_t mib = 1024 * 1024;

std::mutex reservationLock;      // guards reservedTotal
std::uint64_t reservedTotal = 0; // bytes of the live reservations
} // namespace

std::uint64_t decodeMemoryMarginBytes (std::uint64_t totalBytes)
{
    // The 256 MiB floor rules up to 4 GiB of memory; a 16 GiB machine keeps 1 GiB.
    return std::max<std::uint64_t> (256 * mib, totalBytes / 16);
}

DecodeMemoryVerdict judgeDecodeMemory (std::uint64_t neededBytes, const platform::MemoryStatus& memory,
                                       bool hasAddressSpaceLimit, std::uint64_t addressSpaceHeadroom,
                                       std::uint64_t reservedByOthers)
{
    DecodeMemoryVerdict verdict;
    verdict.neededBytes = neededBytes;
    std::uint64_t available = UINT64_MAX;
    if (memory.ok)
    {
        // Unsigned subtraction would wrap, so each step takes off at most what is left: 16 GiB in
        // total, 3 GiB available and 1.5 GiB reserved give 2 GiB spare, then 0.5 GiB.
        const auto spare = memory.availableBytes - std::min (memory.availableBytes, decodeMemoryMarginBytes (memory.totalBytes));
        available = spare - std::min (spare, reservedByOthers);
    }
    if (hasAddressSpaceLimit)
    {
        // Room for the rest of the process besides: a sixteenth of the headroom, at least 64 MiB.
        const auto keep = std::max<std::uint64_t> (64 * mib, addressSpaceHeadroom / 16);
        // A headroom of 50 MiB is below the 64 MiB floor and leaves 0.
        available = std::min (available, addressSpaceHeadroom - std::min (addressSpaceHeadroom, keep));
    }
    verdict.availableBytes = available;
    verdict.fits = neededBytes <= available;
    return verdict;
}

DecodeMemoryReservation::DecodeMemoryReservation (std::uint64_t neededBytes)
{
    const auto memory = platform::readMemoryStatus();
    std::uint64_t headroom = 0;
    const bool limited = platform::readAddressSpaceHeadroom (headroom);
    const std::lock_guard guard (reservationLock);
    // Judging and adding must share one lock hold, or two decodes could both be granted the same
    // bytes.
    result = judgeDecodeMemory (neededBytes, memory, limited, headroom, reservedTotal);
    if (result.fits)
        reservedTotal += neededBytes;
}

DecodeMemoryReservation::~DecodeMemoryReservation()
{
    // A refused claim added nothing, so it has nothing to give back.
    if (! result.fits)
        return;
    const std::lock_guard guard (reservationLock);
    reservedTotal -= std::min (reservedTotal, result.neededBytes);
}

std::uint64_t DecodeMemoryReservation::reservedInProcess()
{
    const std::lock_guard guard (reservationLock);
    return reservedTotal;
}

} // namespace tarvelo
