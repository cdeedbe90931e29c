#pragma once

#include "platform/MidiOutputOps.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo
{

using platform::IWinRtOps;
using platform::MidiEndpointId;
using platform::MidiOutputClaim;
using platform::MidiPortInfo;

// Milliseconds of a monotonic clock; injectable in tests.
using MidiMillisecondClock = std::function<std::uint64_t()>;
std::uint64_t steadyMilliseconds();

// An auto-reset event: signal() wakes one wait (or the next one).
class FeedbackWakeEvent final
{
public:
    void signal();
    // True when signalled within the time-out (and resets it).
    bool wait (int timeoutMs);

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

struct MidiTransportStatus
{
    enum State : std::int32_t { idle = 0, pending = 1, ok = 2, failed = 3, cancelled = 4, lost = 5, wedged = 7 };
    enum Reason : std::int32_t
    {
        none = 0,
        openFailed = 1,
        openPending = 2,
        enumerationPending = 3,
        outputInUse = 4,
        claimFailed = 5,
        alreadyClaimed = 6,
        invalidEndpoint = 7,
        disconnected = 8,
        closeFailed = 10,
        watcherStopTimeout = 11,
        enumerationFailed = 14,
        watcherFailed = 15,
        sendFailed = 16,
        devicesChanged = 17,
    };

    std::int32_t state = idle;
    std::int32_t reason = none;

    bool operator== (const MidiTransportStatus&) const = default;
};

struct MidiPortEntry
{
    MidiEndpointId id;
    std::array<std::uint8_t, 16> containerId {};
    bool hasContainerId = false;
    std::uint16_t nameByteLength = 0;
    std::array<char16_t, 128> name {};
};

struct MidiPortSnapshot
{
    static constexpr int maxEntries = 64;

    std::uint64_t sequence = 0;
    std::uint32_t count = 0;
    std::uint32_t truncated = 0;
    std::uint32_t skipped = 0;
    std::uint32_t targetFound = 0;
    MidiPortEntry target;
    std::array<MidiPortEntry, maxEntries> entries {};
};

// The one path by which the program sends MIDI: finds the output ports,
// opens the feedback output and sends three-byte messages. Every operation
// returns at once; work finished later is followed with a poll.
class IMidiTransport
{
public:
    virtual ~IMidiTransport() = default;
    virtual bool initialise() = 0;
    virtual bool shutdown() = 0;
    virtual bool uninitialise() = 0;
    virtual void startEnumeration() = 0;
    virtual MidiTransportStatus pollEnumeration() = 0;
    virtual bool takeSnapshot (MidiPortSnapshot& destination) = 0;
    virtual MidiTransportStatus startWatching() = 0;
    virtual MidiTransportStatus pollWatcher() = 0;
    virtual void openOutput (const MidiEndpointId& output) = 0;
    virtual MidiTransportStatus pollOpen() = 0;
    virtual MidiTransportStatus send (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
    virtual void requestStop() = 0;
    virtual MidiTransportStatus pollStop() = 0;
    virtual bool releaseClaim() = 0;
    virtual void abandon() = 0;
};

// The transport's logic (flags, polling, snapshot, claim, stop sequence)
// over the output layer's steps (`IWinRtOps`; on Linux the JACK form). Made
// on the thread that owns the feedback worker; every other operation runs on
// the worker's thread.
class WinRtMidiTransport final : public IMidiTransport
{
public:
    WinRtMidiTransport (FeedbackWakeEvent* wake, std::unique_ptr<IWinRtOps> ops,
                        std::unique_ptr<MidiOutputClaim> claim = std::make_unique<MidiOutputClaim>(),
                        MidiMillisecondClock clock = steadyMilliseconds);
    ~WinRtMidiTransport() override;

    bool initialise() override;
    bool shutdown() override;
    bool uninitialise() override;
    void startEnumeration() override;
    MidiTransportStatus pollEnumeration() override;
    bool takeSnapshot (MidiPortSnapshot& destination) override;
    MidiTransportStatus startWatching() override;
    MidiTransportStatus pollWatcher() override;
    void openOutput (const MidiEndpointId& output) override;
    MidiTransportStatus pollOpen() override;
    MidiTransportStatus send (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void requestStop() override;
    MidiTransportStatus pollStop() override;
    bool releaseClaim() override;
    void abandon() override;

    // True when the destructor will free the output layer.
    bool canFreeOperations() const noexcept;

private:
    struct WatcherSlot
    {
        bool inUse = false, running = false, stopIssued = false, stopConfirmed = false;
    };

    static void watcherCallback (void* context);
    void reapWatcherSlots();
    MidiTransportStatus collectEnumeration();

    IWinRtOps* ops = nullptr;
    std::unique_ptr<IWinRtOps> ownedOps;
    FeedbackWakeEvent* wake = nullptr;
    std::unique_ptr<MidiOutputClaim> claim;
    MidiMillisecondClock clock;

    bool openAttempted = false, apartmentInitialised = false, everInitialised = false, shutdownClean = false;
    bool abandoned = false;
    std::atomic<bool> devicesChanged { false };
    bool watchRequested = false;
    std::array<WatcherSlot, 4> watcherSlots {};
    int activeWatcherSlot = -1;
    MidiEndpointId target;
    bool targetSet = false, enumerationStartFailed = false, enumerating = false, snapshotReady = false;
    bool targetLost = false, openPending = false;
    std::int32_t openError = 0;
    bool portOpen = false, portClosed = false;
    int closeFailures = 0, sendFailures = 0;
    bool stopFinished = false, stopWedged = false;
    std::int32_t wedgeReason = 0;
    std::uint64_t stopDeadline = 0;
    std::unique_ptr<MidiPortSnapshot> published = std::make_unique<MidiPortSnapshot>();
    std::unique_ptr<MidiPortSnapshot> working = std::make_unique<MidiPortSnapshot>();
};

} // namespace tarvelo
