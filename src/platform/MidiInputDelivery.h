#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <semaphore.h>

namespace tarvelo::platform
{

// True for a note, controller or other channel message that is complete:
// its status byte, then the one or two data bytes its kind asks for. SysEx,
// system messages, running status and truncated or overlong events are not.
bool isWholeChannelMessage (const std::uint8_t* data, size_t size) noexcept;

// Hands MIDI messages from a real-time thread to receivers, one message at a
// time on the thread "Tarvelo MIDI in". The real-time side copies each
// message into a lock-free ring, tagged with the slot of its input and the
// stamp that slot had when the message arrived; the delivery thread calls the
// slot's receiver under a lock that detach() takes too, and only while the
// slot still has that stamp: no message reaches a receiver after detach()
// returned, nor one that came in for an earlier receiver of its slot.
class MidiInputDelivery final
{
public:
    using Receiver = std::function<void (const juce::MidiMessage&)>;
    static constexpr int maxSlots = 64;
    static constexpr int ringSize = 2048;

    MidiInputDelivery();
    ~MidiInputDelivery();

    // One thread (the owner's): gives the slot a receiver, under a new stamp.
    void attach (int slot, Receiver receiver);
    // One thread (the owner's): the slot's receiver is called no more once
    // this returns (a call under way finishes first).
    void detach (int slot);

    // The real-time side, one thread at a time, lock-free.
    // The stamp to tag the slot's messages with now.
    std::uint32_t stampOf (int slot) const noexcept { return stamps[(size_t) slot].load (std::memory_order_acquire); }
    // Queues a whole channel message (see above; others are not queued);
    // false only when the ring is full, and the message is dropped.
    bool push (int slot, std::uint32_t stamp, const std::uint8_t* data, size_t size) noexcept;
    // Wakes the delivery thread for the messages pushed since the last wake.
    void wake() noexcept;

private:
    struct Event
    {
        std::uint16_t slot = 0;
        std::uint32_t stamp = 0;
        std::uint8_t size = 0;
        std::uint8_t bytes[3] {};
    };
    struct Attached
    {
        Receiver receiver;
        std::uint32_t stamp = 0;
    };

    void deliverMessages();

    std::array<std::atomic<std::uint32_t>, maxSlots> stamps {};
    std::uint32_t stampsMade = 0; // the owner's thread
    juce::AbstractFifo ring { ringSize };
    std::array<Event, ringSize> events {};

    std::mutex deliveryMutex;
    std::array<std::optional<Attached>, maxSlots> attached;

    sem_t wakeSemaphore {};
    std::atomic<bool> quit { false };
    std::thread delivery;

    JUCE_DECLARE_NON_COPYABLE (MidiInputDelivery)
};

} // namespace tarvelo::platform
