// The MIDI input ring between the JACK process callback and the delivery
// thread, fed here from a test thread in the callback's place (libjack is not
// instrumented for ThreadSanitizer, so its own thread cannot be watched).
#include "platform/MidiInputDelivery.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo
{
namespace
{
using platform::MidiInputDelivery;
using Bytes = std::vector<std::uint8_t>;

struct ChannelMessageCase
{
    const char* what;
    Bytes bytes;
    bool whole;
};

class WholeChannelMessageCases : public ::testing::TestWithParam<ChannelMessageCase>
{
};

TEST_P (WholeChannelMessageCases, OnlyCompleteChannelMessagesPass)
{
    const auto& c = GetParam();
    EXPECT_EQ (platform::isWholeChannelMessage (c.bytes.data(), c.bytes.size()), c.whole) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    MidiInputDelivery, WholeChannelMessageCases,
    ::testing::Values (ChannelMessageCase { "note-on", { 0x90, 36, 100 }, true },
                       ChannelMessageCase { "note-on at velocity 0", { 0x9F, 36, 0 }, true },
                       ChannelMessageCase { "controller", { 0xB0, 7, 127 }, true },
                       ChannelMessageCase { "pitch bend", { 0xE0, 0, 64 }, true },
                       ChannelMessageCase { "programme change", { 0xC3, 5 }, true },
                       ChannelMessageCase { "channel pressure", { 0xD0, 5 }, true },
                       ChannelMessageCase { "truncated note-on", { 0x90, 36 }, false },
                       ChannelMessageCase { "status byte alone", { 0x90 }, false },
                       ChannelMessageCase { "programme change with a third byte", { 0xC0, 5, 1 }, false },
                       ChannelMessageCase { "running status (no status byte)", { 36, 100 }, false },
                       ChannelMessageCase { "a status byte where data belongs", { 0x90, 0x80, 1 }, false },
                       ChannelMessageCase { "short SysEx", { 0xF0, 0x7E, 0xF7 }, false },
                       ChannelMessageCase { "long SysEx", { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, false },
                       ChannelMessageCase { "clock", { 0xF8 }, false },
                       ChannelMessageCase { "empty", {}, false }));

// A receiver of the test: what reached it, and whether anything reached it
// after the test detached it.
struct DeliveryProbe
{
    std::mutex mutex;
    std::vector<Bytes> got;
    std::atomic<bool> detached { false };
    std::atomic<int> afterDetach { 0 };
    std::atomic<int> count { 0 };

    MidiInputDelivery::Receiver receiver()
    {
        return [this] (const juce::MidiMessage& m)
        {
            if (detached.load())
                afterDetach.fetch_add (1);
            {
                std::lock_guard<std::mutex> g (mutex);
                got.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            }
            count.fetch_add (1);
        };
    }

    std::vector<Bytes> received()
    {
        std::lock_guard<std::mutex> g (mutex);
        return got;
    }
};

// Pushes one message from the feeding thread, waiting while the ring is full
// (the delivery thread empties it).
void pushWhenRoom (MidiInputDelivery& delivery, int slot, std::uint32_t stamp, const Bytes& bytes)
{
    while (! delivery.push (slot, stamp, bytes.data(), bytes.size()))
    {
        delivery.wake();
        std::this_thread::yield();
    }
}

TEST (MidiInputDeliveryTest, MessagesFromAFeedingThreadArriveWholeAndInOrder)
{
    MidiInputDelivery delivery;
    DeliveryProbe probe;
    delivery.attach (3, probe.receiver());

    // Five ring-fulls, with SysEx and truncated events in between that
    // never arrive.
    constexpr int total = 5 * MidiInputDelivery::ringSize;
    std::thread feeder ([&]
    {
        const Bytes sysEx { 0xF0, 0x01, 0xF7 }, truncated { 0x90, 36 };
        for (int i = 0; i < total; ++i)
        {
            pushWhenRoom (delivery, 3, delivery.stampOf (3), { 0xB0, (std::uint8_t) (i / 128 % 128), (std::uint8_t) (i % 128) });
            delivery.push (3, delivery.stampOf (3), sysEx.data(), sysEx.size());
            delivery.push (3, delivery.stampOf (3), truncated.data(), truncated.size());
            if (i % 7 == 0)
                delivery.wake();
        }
        delivery.wake();
    });
    feeder.join();
    ASSERT_TRUE (test::waitUntil ([&] { return probe.count.load() >= total; }));

    const auto got = probe.received();
    ASSERT_EQ ((int) got.size(), total);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (got[(size_t) i], (Bytes { 0xB0, (std::uint8_t) (i / 128 % 128), (std::uint8_t) (i % 128) })) << i;
}

TEST (MidiInputDeliveryTest, AFullRingDropsTheMessageAndSaysSo)
{
    MidiInputDelivery delivery;
    DeliveryProbe probe;
    delivery.attach (0, probe.receiver());
    const Bytes note { 0x90, 36, 100 };
    // Not woken: the delivery thread leaves the ring alone meanwhile.
    int pushed = 0;
    while (delivery.push (0, delivery.stampOf (0), note.data(), note.size()))
        ++pushed;
    EXPECT_EQ (pushed, MidiInputDelivery::ringSize - 1); // the ring keeps one place free
    delivery.wake();
    ASSERT_TRUE (test::waitUntil ([&] { return probe.count.load() == pushed; }));
    EXPECT_TRUE (delivery.push (0, delivery.stampOf (0), note.data(), note.size()));
}

TEST (MidiInputDeliveryTest, AMessageTaggedForAnEarlierReceiverOfItsSlotIsDropped)
{
    MidiInputDelivery delivery;
    DeliveryProbe first, second;
    delivery.attach (5, first.receiver());
    const auto oldStamp = delivery.stampOf (5);
    delivery.detach (5);
    delivery.attach (5, second.receiver());

    const Bytes stale { 0x90, 1, 1 }, current { 0x90, 2, 2 };
    std::thread feeder ([&]
    {
        pushWhenRoom (delivery, 5, oldStamp, stale);
        pushWhenRoom (delivery, 5, delivery.stampOf (5), current);
        delivery.wake();
    });
    feeder.join();
    // Delivered in order: once the current one arrived, the stale one was
    // handled (and dropped) before it.
    ASSERT_TRUE (test::waitUntil ([&] { return second.count.load() >= 1; }));
    EXPECT_EQ (second.received(), std::vector<Bytes> { current });
    EXPECT_EQ (first.count.load(), 0);
}

TEST (MidiInputDeliveryTest, NoMessageReachesAReceiverAfterItsDetachReturnedWhileAThreadFeedsTheRing)
{
    MidiInputDelivery delivery;
    constexpr int rounds = 200;
    std::vector<std::unique_ptr<DeliveryProbe>> probes;
    for (int i = 0; i < rounds; ++i)
        probes.push_back (std::make_unique<DeliveryProbe>());

    std::atomic<bool> stop { false };
    std::thread feeder ([&]
    {
        std::uint8_t value = 0;
        while (! stop.load())
        {
            // Two slots, one of them attached and detached by the test.
            for (const int slot : { 1, 2 })
                if (delivery.push (slot, delivery.stampOf (slot), Bytes { 0xB0, 7, value }.data(), 3))
                    value = (std::uint8_t) ((value + 1) % 128);
            delivery.wake();
            std::this_thread::yield();
        }
    });

    DeliveryProbe steady;
    delivery.attach (2, steady.receiver());
    for (auto& probe : probes)
    {
        delivery.attach (1, probe->receiver());
        ASSERT_TRUE (test::waitUntil ([&] { return probe->count.load() > 0; }));
        delivery.detach (1);
        probe->detached.store (true);
    }
    // The steady slot kept receiving past the last detach.
    const auto steadyBefore = steady.count.load();
    ASSERT_TRUE (test::waitUntil ([&] { return steady.count.load() > steadyBefore; }));
    stop.store (true);
    feeder.join();
    delivery.detach (2); // `steady` goes before the delivery thread

    for (int i = 0; i < rounds; ++i)
        EXPECT_EQ (probes[(size_t) i]->afterDetach.load(), 0) << "round " << i;
}

} // namespace
} // namespace tarvelo
