#pragma once

// Fakes of the planner's interfaces, and a rig that builds a planner over
// them. The scripted decoder writes each frame's index in the file into every
// channel of that frame, so a buffer shows where each of its frames came from.

#include "planner/PreloadPlanner.h"

#include "SlotReading.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace tarvelo::test
{

inline CueSpec cueSpec (std::uint64_t cueId, std::int64_t lengthFrames, std::int64_t startFrame = 0,
                        std::uint8_t loop = 0)
{
    return { cueId, cueId + 1000, startFrame, lengthFrames, loop };
}

// A gate that holds threads until the test lets them through, and tells the
// test how many are waiting.
class TestGate final
{
public:
    void close()
    {
        const std::lock_guard<std::mutex> hold (lock);
        closed = true;
    }
    void open()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            closed = false;
        }
        changed.notify_all();
    }
    // Lets `count` waiting or later passes through a closed gate.
    void allow (int count)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            permits += count;
        }
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> hold (lock);
        ++waiting;
        changed.notify_all();
        changed.wait (hold, [this] { return ! closed || permits > 0; });
        if (closed)
            --permits;
        --waiting;
        ++passed;
        changed.notify_all();
    }
    int waitingCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return waiting;
    }
    int passedCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return passed;
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    int permits = 0;
    int waiting = 0;
    int passed = 0;
};

class FakeTopology final : public ITopologySource
{
public:
    void set (const TopologySnapshot& next)
    {
        const std::lock_guard<std::mutex> hold (lock);
        current = next;
    }
    void snapshot (TopologySnapshot& out) override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            out = current;
            ++calls;
        }
        gate.pass();
    }
    int snapshotCalls() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return calls;
    }

    TestGate gate; // holds a pass inside its snapshot

private:
    mutable std::mutex lock;
    TopologySnapshot current;
    int calls = 0;
};

class FakeHeat final : public IHeatProvider
{
public:
    void set (std::uint64_t cueId, float heat)
    {
        const std::lock_guard<std::mutex> hold (lock);
        heats[cueId] = heat;
    }
    float heatOf (std::uint64_t cueId) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto found = heats.find (cueId);
        return found != heats.end() ? found->second : 0.0f;
    }

private:
    std::mutex lock;
    std::map<std::uint64_t, float> heats;
};

// Every media id is a file whose frame f holds the value f in each channel.
class ScriptedDecoder final : public IDecoderService
{
public:
    struct File
    {
        std::int64_t frames = std::numeric_limits<std::int32_t>::max(); // long enough unless set
        bool cannotOpen = false;
        bool gated = false;        // every read passes `gate` first
    };
    struct Read
    {
        std::uint64_t mediaId;
        std::int64_t firstFrame;
        std::int64_t frames;
    };

    explicit ScriptedDecoder (int channelCount) : channels (channelCount) {}

    void setFile (std::uint64_t mediaId, File file)
    {
        const std::lock_guard<std::mutex> hold (lock);
        files[mediaId] = file;
    }

    std::unique_ptr<IRegionDecode> openRegion (std::uint64_t mediaId, std::int64_t startFrame,
                                               std::int64_t frameCount) override
    {
        File file;
        {
            const std::lock_guard<std::mutex> hold (lock);
            ++opens;
            if (const auto found = files.find (mediaId); found != files.end())
                file = found->second;
        }
        if (file.cannotOpen)
            return {};
        return std::make_unique<Session> (*this, mediaId, startFrame, std::min (frameCount, file.frames - startFrame),
                                          file.gated);
    }

    std::unique_ptr<IRegionDecode> openSpan (std::uint64_t mediaId, const LoopRegion& region) override
    {
        return openRegion (mediaId, region.headEndFrame, region.startFrame + region.lengthFrames - region.headEndFrame);
    }

    std::vector<Read> reads() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return log;
    }
    std::vector<Read> readsOf (std::uint64_t mediaId) const
    {
        std::vector<Read> of;
        for (auto& r : reads())
            if (r.mediaId == mediaId)
                of.push_back (r);
        return of;
    }
    int openCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return opens;
    }

    TestGate gate;

private:
    class Session final : public IRegionDecode
    {
    public:
        Session (ScriptedDecoder& d, std::uint64_t media, std::int64_t start, std::int64_t frames, bool isGated)
            : decoder (d), mediaId (media), next (start), end (start + std::max<std::int64_t> (0, frames)), gated (isGated)
        {
        }

        std::int64_t read (float* destination, std::int64_t maxFrames) override
        {
            if (gated)
                decoder.gate.pass();
            const auto n = std::min (maxFrames, end - next);
            if (n <= 0)
                return 0;
            for (std::int64_t i = 0; i < n; ++i)
                for (int c = 0; c < decoder.channels; ++c)
                    destination[i * decoder.channels + c] = (float) (next + i);
            {
                const std::lock_guard<std::mutex> hold (decoder.lock);
                decoder.log.push_back ({ mediaId, next, n });
            }
            next += n;
            return n;
        }

    private:
        ScriptedDecoder& decoder;
        std::uint64_t mediaId;
        std::int64_t next, end;
        bool gated;
    };

    const int channels;
    mutable std::mutex lock;
    std::map<std::uint64_t, File> files;
    std::vector<Read> log;
    int opens = 0;
};

class FakeArmer final : public IStreamArmer
{
public:
    enum class Failure
    {
        none,
        beforeClaim,          // fails without taking a stream slot
        afterClaim,           // takes a slot, reports it, then fails
        claimsOldGeneration   // reports the claim under an older generation, then fails
    };

    void setCapacity (std::uint64_t streams)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            capacity = streams;
        }
        if (changed)
            changed();
    }
    void setFailure (Failure f)
    {
        const std::lock_guard<std::mutex> hold (lock);
        failure = f;
    }
    void consume (std::uint64_t handle)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            consumed.insert (handle);
        }
        if (changed)
            changed();
    }

    // Told of every change the planner watches for (a consumed stream, a
    // freed slot, a new capacity), as the real armer's reader and refill
    // thread wake its main loop.
    std::function<void()> changed;

    std::uint64_t arm (std::uint64_t mediaId, std::int64_t startFrame, std::int64_t lengthFrames,
                       const ClaimTicket& ticket) override
    {
        gate.pass();
        std::uint64_t handle = 0;
        Failure f;
        {
            const std::lock_guard<std::mutex> hold (lock);
            ++arms;
            armedMedia.push_back ({ mediaId, startFrame, lengthFrames });
            f = failure;
            if (f == Failure::beforeClaim || (capacity != unlimited && live.size() >= capacity))
                return 0;
            if (f == Failure::none)
            {
                handle = nextHandle++;
                live.insert (handle);
            }
        }
        ticket.sink->onClaimed (ticket.slotIndex, f == Failure::claimsOldGeneration ? ticket.generation - 1
                                                                                      : ticket.generation);
        return handle;
    }

    std::uint64_t armRegion (std::uint64_t mediaId, const LoopRegion& region, const ClaimTicket& ticket) override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            ++regionArms;
        }
        return arm (mediaId, region.startFrame, region.lengthFrames, ticket);
    }

    void release (std::uint64_t handle) override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            EXPECT_EQ (live.erase (handle), 1u) << "released a handle that is not live: " << handle;
            released.push_back (handle);
        }
        // The slot is free at once here; the real armer frees it on its
        // refill thread and then wakes the planner.
        if (changed)
            changed();
    }

    std::uint64_t freeSlotCount() override
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (capacity == unlimited)
            return unlimited;
        return capacity > live.size() ? capacity - live.size() : 0;
    }

    bool isConsumed (std::uint64_t handle) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        return consumed.count (handle) != 0;
    }

    std::size_t liveCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return live.size();
    }
    std::vector<std::uint64_t> releasedHandles() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return released;
    }
    int armCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return arms;
    }
    int regionArmCount() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return regionArms;
    }

    TestGate gate; // holds `arm` on entry

private:
    struct Armed
    {
        std::uint64_t mediaId;
        std::int64_t startFrame, lengthFrames;
    };
    mutable std::mutex lock;
    std::uint64_t capacity = unlimited;
    Failure failure = Failure::none;
    std::set<std::uint64_t> live, consumed;
    std::vector<std::uint64_t> released;
    std::vector<Armed> armedMedia;
    std::uint64_t nextHandle = 1;
    int arms = 0, regionArms = 0;
};

class FakeMeta final : public IMetaSource
{
public:
    void setKnown (std::uint64_t cueId, std::uint64_t footprint)
    {
        const std::lock_guard<std::mutex> hold (lock);
        known[cueId] = footprint;
    }
    MetaLookup lookup (std::uint64_t cueId) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto found = known.find (cueId);
        if (found == known.end())
            return {};
        return { true, found->second };
    }
    void forget (std::uint64_t cueId) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        forgotten.push_back (cueId);
    }
    std::vector<std::uint64_t> forgottenCues() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return forgotten;
    }

private:
    mutable std::mutex lock;
    std::map<std::uint64_t, std::uint64_t> known;
    std::vector<std::uint64_t> forgotten;
};

class FakeHostInfo final : public IHostInfo
{
public:
    std::uint64_t totalMemoryBytes() override { return total.load(); }
    double availableMemoryFraction() override { return fraction.load(); }

    std::atomic<std::uint64_t> total { 4ull << 30 };
    std::atomic<double> fraction { 0.5 };
};

class RecordingListener final : public IPlannerListener
{
public:
    struct Event
    {
        char type; // 'r' ready, 'd' degraded, 'f' fault
        std::uint64_t value;
        std::uint64_t count;
    };

    void onContractReady (std::uint64_t epoch) override { add ({ 'r', epoch, 0 }); }
    void onContractDegraded (std::uint64_t epoch, std::uint64_t count) override { add ({ 'd', epoch, count }); }
    void onCueFaulted (std::uint64_t cueId) override { add ({ 'f', cueId, 0 }); }

    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return log;
    }
    int count (char type, std::uint64_t value) const
    {
        int n = 0;
        for (auto& e : events())
            n += e.type == type && e.value == value ? 1 : 0;
        return n;
    }
    // Ready or degraded reports of the epoch.
    int settles (std::uint64_t epoch) const { return count ('r', epoch) + count ('d', epoch); }

private:
    void add (Event e)
    {
        const std::lock_guard<std::mutex> hold (lock);
        log.push_back (e);
    }
    mutable std::mutex lock;
    std::vector<Event> log;
};

// The process heap, with a count of what is outstanding, an optional refusal
// by memory category, and poison (NaN) written over every array before it is
// freed, so a reader of freed samples sees it even without a sanitizer.
class CountingAllocator final : public ISampleAllocator
{
public:
    float* allocateSamples (std::uint64_t count, std::uint8_t category) noexcept override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            requests.push_back ({ category, count * 4 });
        }
        if (refusedCategory.load() == category)
            return nullptr;
        auto* samples = static_cast<float*> (std::malloc ((std::size_t) count * sizeof (float)));
        if (samples != nullptr)
            outstanding.fetch_add (count * 4);
        return samples;
    }
    void freeSamples (float* samples, std::uint64_t count) noexcept override
    {
        std::fill (samples, samples + count, std::numeric_limits<float>::quiet_NaN());
        outstanding.fetch_sub (count * 4);
        std::free (samples);
    }

    struct Request
    {
        std::uint8_t category;
        std::uint64_t bytes;
    };
    std::vector<Request> requestLog() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return requests;
    }
    int requestsOf (std::uint8_t category) const
    {
        int n = 0;
        for (auto& r : requestLog())
            n += r.category == category ? 1 : 0;
        return n;
    }

    std::atomic<std::uint64_t> outstanding { 0 };
    std::atomic<int> refusedCategory { -1 };

private:
    mutable std::mutex lock;
    std::vector<Request> requests;
};

// A planner over the fakes. Small numbers by default: 8000 Hz stereo, heads
// of 0.5 s (4000 frames), reads of 1000 frames, no ready deadline.
struct PlannerRig
{
    static PlannerConfig smallConfig()
    {
        PlannerConfig c;
        c.sampleRate = 8000.0;
        c.channels = 2;
        c.headSeconds = 0.5;
        c.windowSeconds = 10.0;
        c.decodeChunkFrames = 1000;
        c.decodeWorkers = 2;
        c.readyTimeoutSeconds = 0.0;
        c.maxCues = 64;
        return c;
    }

    explicit PlannerRig (PlannerConfig c = smallConfig(), std::uint64_t totalMemory = 4ull << 30)
        : decoder (sanitizePlannerConfig (c).channels)
    {
        host.total = totalMemory;
        planner = std::make_unique<PreloadPlanner> (c, topology, heat, decoder, armer, meta, host, listener, memory);
        // Not while the planner goes: its destruction releases its streams.
        // The planner's own threads call this too, so the pointer is only
        // cleared once they have ended (destroyPlanner).
        armer.changed = [this]
        {
            if (planner != nullptr)
                planner->wake();
        };
    }

    ~PlannerRig()
    {
        topology.gate.open();
        decoder.gate.open();
        armer.gate.open();
        destroyPlanner();
    }

    // Ends the planner's threads, then destroys it: its main loop releases
    // streams through the armer, whose callback reads `planner`, so the
    // pointer must not change while that loop may still run.
    void destroyPlanner()
    {
        if (planner != nullptr)
            planner->stop();
        planner.reset();
    }

    // Replaces the topology and waits until the new epoch settles and the
    // main loop has finished what it did on the way (the demotions that
    // follow a settle, say); returns the epoch.
    std::uint64_t replaceTopology (const TopologySnapshot& next)
    {
        topology.set (next);
        const auto epoch = planner->currentEpoch() + 1;
        planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
        EXPECT_TRUE (waitUntil ([&] { return listener.settles (epoch) > 0; })) << "epoch " << epoch << " never settled";
        waitForIterations (1);
        return epoch;
    }

    // Waits until `count` main-loop iterations have ended since the call:
    // everything the main loop began before it has finished, and with a
    // count of 2 a whole iteration ran after it. The main loop sleeps while
    // nothing arrives, so each look wakes it.
    void waitForIterations (int count)
    {
        const auto seen = planner->mainLoopIterations();
        EXPECT_TRUE (waitUntil ([&]
        {
            planner->wake();
            return planner->mainLoopIterations() >= seen + (std::uint64_t) count;
        }));
    }

    std::int32_t slotOf (std::uint64_t cueId) const { return planner->cueIndexForKey (cueId); }
    PlannerSlotState stateOf (std::uint64_t cueId) const { return (PlannerSlotState) planner->cueStateAt (slotOf (cueId)); }
    bool waitForState (std::uint64_t cueId, PlannerSlotState state)
    {
        return waitUntil ([&] { return stateOf (cueId) == state; });
    }
    FakeTopology topology;
    FakeHeat heat;
    ScriptedDecoder decoder;
    FakeArmer armer;
    FakeMeta meta;
    FakeHostInfo host;
    RecordingListener listener;
    CountingAllocator memory;
    std::unique_ptr<PreloadPlanner> planner;
};

// Whether a buffer's valid frames are the file's frames from `firstFrame` on.
inline ::testing::AssertionResult holdsFrames (const DecodeBuffer* buffer, std::int64_t firstFrame,
                                               std::int64_t frames)
{
    if (buffer == nullptr)
        return ::testing::AssertionFailure() << "no buffer";
    if (buffer->validFrames != frames)
        return ::testing::AssertionFailure() << "valid frames " << buffer->validFrames << ", expected " << frames;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < buffer->channels; ++c)
            if (buffer->data[i * buffer->channels + c] != (float) (firstFrame + i))
                return ::testing::AssertionFailure() << "frame " << i << " channel " << c << " holds "
                                                     << buffer->data[i * buffer->channels + c];
    return ::testing::AssertionSuccess();
}

// Pins and reads the cue's slot, hands the reading to `use`, and unpins it
// again as a refusal would. False when the read failed.
template <typename Use>
bool withPinnedSlot (PreloadPlanner& planner, std::uint64_t cueId, Use&& use)
{
    auto reading = pinWhenReadable (planner, planner.cueIndexForKey (cueId), cueId);
    if (! reading)
        return false;
    use (reading);
    refuseCueSlotReading (reading);
    return true;
}

} // namespace tarvelo::test
