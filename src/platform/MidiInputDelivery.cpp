/*
 * Carries whole MIDI channel messages from a real-time thread to one receiver per slot. push()
 * copies a message into the ring and wake() posts the semaphore; the delivery thread then empties
 * the ring and calls the slot's receiver if the stamps match. The receivers sit behind a mutex
 * that push() and wake() do not take, so a slow receiver holds up attach() and detach() but not
 * the real-time side.
 */
#include "platform/MidiInputDelivery.h"

#include "platform/ThreadNames.h"

#include <algorithm>
#include <cerrno>

namespace tarvelo::platform
{

bool isWholeChannelMessage (const std::uint8_t* data, size_t size) noexcept
{
    if (data == nullptr || size < 1 || size > 3)
        return false;
    const auto status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return false;
    const auto kind = status & 0xF0;
    // The low four bits of the status are the channel, so C5 07 is whole with two bytes while 95
    // 3C still lacks its third.
    const size_t expected = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size != expected)
        return false;
    for (size_t i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}

MidiInputDelivery::MidiInputDelivery()
{
    ::sem_init (&wakeSemaphore, 0, 0);
    delivery = std::thread ([this] { deliverMessages(); });
}

MidiInputDelivery::~MidiInputDelivery()
{
    // Set before the post, so that the woken thread finds it and returns; join() would otherwise
    // wait for good.
    quit.store (true);
    ::sem_post (&wakeSemaphore);
    delivery.join();
    ::sem_destroy (&wakeSemaphore);
}

void MidiInputDelivery::attach (int slot, Receiver receiver)
{
    if (slot < 0 || slot >= maxSlots)
        return;
    std::lock_guard<std::mutex> g (deliveryMutex);
    // The first stamp made is 1, so a message tagged with a slot's initial 0 matches no receiver.
    attached[(size_t) slot] = Attached { std::move (receiver), ++stampsMade };
    stamps[(size_t) slot].store (stampsMade, std::memory_order_release);
}

void MidiInputDelivery::detach (int slot)
{
    if (slot < 0 || slot >= maxSlots)
        return;
    std::optional<Attached> gone;
    {
        std::lock_guard<std::mutex> g (deliveryMutex);
        gone.swap (attached[(size_t) slot]);
    }
    // The receiver is destroyed outside the lock: it may own anything.
}

bool MidiInputDelivery::push (int slot, std::uint32_t stamp, const std::uint8_t* data, size_t size) noexcept
{
    if (slot < 0 || slot >= maxSlots || ! isWholeChannelMessage (data, size))
        return true;
    // The entry is published when this scope ends on return, after the fields below are filled in.
    const auto scope = ring.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    auto& event = scope.blockSize1 > 0 ? events[(size_t) scope.startIndex1] : events[(size_t) scope.startIndex2];
    event.slot = (std::uint16_t) slot;
    event.stamp = stamp;
    event.size = (std::uint8_t) size;
    std::copy (data, data + size, event.bytes);
    return true;
}

void MidiInputDelivery::wake() noexcept
{
    ::sem_post (&wakeSemaphore);
}

void MidiInputDelivery::deliverMessages()
{
    setCurrentThreadOsName ("Tarvelo MIDI in");
    for (;;)
    {
        while (::sem_wait (&wakeSemaphore) != 0 && errno == EINTR)
        {
        }
        if (quit.load())
            return;
        // One wake may stand for many messages, so the ring is emptied; a surplus wake just finds
        // nothing.
        for (;;)
        {
            Event event;
            {
                const auto scope = ring.read (1);
                if (scope.blockSize1 + scope.blockSize2 == 0)
                    break;
                event = scope.blockSize1 > 0 ? events[(size_t) scope.startIndex1] : events[(size_t) scope.startIndex2];
            }
            std::lock_guard<std::mutex> g (deliveryMutex);
            const auto& target = attached[event.slot];
            // The mutex stays locked through the call, so a receiver must not call attach() or
            // detach() itself.
            if (target.has_value() && target->stamp == event.stamp && target->receiver)
                target->receiver (juce::MidiMessage (event.bytes, (int) event.size));
        }
    }
}

} // namespace tarvelo::platform
