#pragma once

#include "model/OutputBuses.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvelo
{


// 0 NormalStereo; 1 DualMono ("Dual Mono: Master L / Phones R"): Master mono
// on the first device channel, Headphones mono on the second.
enum class OutputChannelMode : std::int32_t
{
    NormalStereo = 0,
    DualMono = 1,
};

// Two channel indices; -1 means none. Equal indices carry a mono mix.
struct ChannelPair
{
    int left = -1;
    int right = -1;

    bool isNone() const noexcept { return left < 0; }
    bool operator== (const ChannelPair&) const = default;
};

// Which device output channels each bus goes to. Held inside AudioEngine and
// edited in place by the main component on the message thread; the audio
// thread reads it once per block, so each field is an atomic word (relaxed:
// a block may see half of a change, never a torn value).
struct BusRouting
{
    BusRouting() noexcept
    {
        for (int b = 0; b < outputBusCount; ++b)
        {
            startChannel[(size_t) b].store (2 * b, std::memory_order_relaxed);
            channelCount[(size_t) b].store (2, std::memory_order_relaxed);
            enabled[(size_t) b].store (true, std::memory_order_relaxed);
        }
    }
    BusRouting (const BusRouting&) = delete;
    BusRouting& operator= (const BusRouting&) = delete;

    std::array<std::atomic<std::int32_t>, outputBusCount> startChannel;  // first device output channel
    std::array<std::atomic<std::int32_t>, outputBusCount> channelCount;  // 1 mono, 2 stereo, <= 0 none
    std::array<std::atomic<bool>, outputBusCount> enabled;
    std::atomic<std::uint32_t> mutedBusMask { 0 };  // bit b: bus b does not fit the open device
    std::atomic<std::uint32_t> auxBusMask { 0 };    // bit b: bus b plays on an auxiliary device

    // Relaxed accessors for the common reads and writes.
    int start (int bus) const noexcept { return startChannel[(size_t) bus].load (std::memory_order_relaxed); }
    int count (int bus) const noexcept { return channelCount[(size_t) bus].load (std::memory_order_relaxed); }
    bool isEnabled (int bus) const noexcept { return enabled[(size_t) bus].load (std::memory_order_relaxed); }
    std::uint32_t muted() const noexcept { return mutedBusMask.load (std::memory_order_relaxed); }
    std::uint32_t aux() const noexcept { return auxBusMask.load (std::memory_order_relaxed); }

    void setBus (int bus, int firstChannel, int channels, bool isOn) noexcept
    {
        startChannel[(size_t) bus].store (firstChannel, std::memory_order_relaxed);
        channelCount[(size_t) bus].store (channels, std::memory_order_relaxed);
        enabled[(size_t) bus].store (isOn, std::memory_order_relaxed);
    }
};

} // namespace tarvelo
