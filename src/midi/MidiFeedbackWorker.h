#pragma once

#include "midi/MidiTransport.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace tarvelo
{

// One request the controller posts to the worker.
struct FeedbackRequest
{
    std::uint64_t sequence = 0;
    std::int32_t kind = 0; // 1 open output, 2 all lights off
    std::int32_t channel = 1;
    MidiEndpointId output;
    std::int32_t litVelocity = 127;
};

// The thread "Tarvelo MIDI feedback": owns one transport (made and owned by
// the controller), finds the output ports, opens the one output the
// controller names and sends the lights. The controller (message thread)
// talks to it only through lock-free fields: the state word, a two-slot
// request mailbox, 128 LED words and a double-buffered port snapshot under a
// lock that both sides only ever try. One worker per attempt, never
// restarted. A worker whose stop wedged parks its thread for good: it and its
// transport must then never be freed.
class MidiFeedbackWorker final
{
public:
    enum State : std::uint32_t { created = 0, starting = 1, ready = 2, stopping = 3, dead = 4 };
    // The worker's own reasons, beside the transport's.
    static constexpr std::int32_t reasonUnresponsive = 12;
    static constexpr std::int32_t reasonCouldNotStart = 13;
    static constexpr std::int32_t reasonOpenTwice = 18;

    static constexpr std::uint64_t busyBit = 1ull << 63;
    static constexpr std::uint64_t publishingBit = 1ull << 62;
    static constexpr std::uint64_t frontBit = 1ull << 61;

    explicit MidiFeedbackWorker (MidiMillisecondClock clock = steadyMilliseconds);
    ~MidiFeedbackWorker();

    FeedbackWakeEvent* wakeEvent() noexcept { return &wakeSignal; }

    // Message thread.
    bool start (IMidiTransport& transport);
    bool postOpenRequest (const MidiEndpointId& output, int channel, int litVelocity);
    bool postAllOffRequest();
    void requestStop();
    bool join (int timeoutMs);
    bool hasFinished() const noexcept;
    bool tryCopySnapshot (MidiPortSnapshot& destination);
    void setLed (int note, int kind, std::uint32_t colour) noexcept;
    void wake() { wakeSignal.signal(); }
    // Lets a parked thread run on without this object's std::thread (the
    // object itself is then never freed).
    void detachThread();

    State state() const noexcept { return stateOf (word.load()); }
    std::int32_t reason() const noexcept { return reasonOf (word.load()); }
    bool isBusy() const noexcept { return (word.load() & busyBit) != 0; }
    bool claimReleased() const noexcept { return released.load(); }
    std::uint64_t appliedSequence() const noexcept { return applied.load(); }
    std::uint64_t postedSequence() const noexcept { return posted.load(); }
    bool wasCountedWedged() const noexcept { return countedWedged; }

    static State stateOf (std::uint64_t w) noexcept { return (State) ((w >> 32) & 0xFF); }
    static std::int32_t reasonOf (std::uint64_t w) noexcept { return (std::int32_t) (w & 0xFFFFFFFFu); }

private:
    void run();
    void serviceLoop();
    void finishThread();
    void markReturned();
    bool setState (State next, std::int32_t reason, bool keepReason = false);
    bool setReason (std::int32_t reason, bool stopPath = false);
    bool enterCall (bool stopPath = false);
    void leaveCall();
    void publishSnapshot();
    void applyRequest (std::uint64_t now);
    void flushLeds();

    MidiMillisecondClock clock;
    IMidiTransport* transport = nullptr;
    FeedbackWakeEvent wakeSignal;
    std::thread thread;
    bool threadMade = false, running = false, startFailed = false, joined = false, priorityLowered = false;
    bool countedWedged = false;

    // Set as the thread's last act; join() and hasFinished() look at it.
    std::atomic<bool> returned { false };
    std::mutex returnedMutex;
    std::condition_variable returnedCondition;

    std::array<FeedbackRequest, 2> slots {};
    std::atomic<std::uint64_t> posted { 0 };
    std::atomic<std::uint64_t> applied { 0 };
    std::int32_t appliedKind = 0;
    std::atomic<bool> released { false };
    std::atomic<std::uint64_t> word { 0 };

    std::array<std::atomic<std::uint64_t>, 128> ledWords {}; // controller writes, worker reads
    std::array<std::uint64_t, 128> ledSequence {};            // controller only
    std::array<std::uint64_t, 128> ledSent {};                // worker only

    std::shared_mutex snapshotLock;
    std::atomic<bool> publishing { false };
    std::unique_ptr<std::array<MidiPortSnapshot, 2>> snapshots = std::make_unique<std::array<MidiPortSnapshot, 2>>();
    std::uint64_t publishCount = 0;

    // Worker thread only.
    FeedbackRequest current, openRequest;
    bool openRequested = false, openPending = false, portOpen = false, slowOpenReported = false;
    std::uint64_t openRequestedAt = 0, enumerationRetryAt = 0, nextPeriodicEnumeration = 0;
    std::uint32_t enumerationBackOff = 1000;
    bool snapshotPending = false, watcherFailed = false;
    std::uint64_t watcherRetryAt = 0;
    std::uint32_t watcherBackOff = 1000;
};

} // namespace tarvelo
