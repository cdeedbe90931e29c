// An audio-like thread takes, reads and returns voice grants while the
// message side re-plans (demoting what voices play), rotates hosts behind a
// fence and reaps the parked ones. Under ThreadSanitizer nothing races;
// under AddressSanitizer nothing a grant pins is freed; every count ends at 0.
#include "planner/PlannerHostManager.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/WaitUntil.h"

#include <array>
#include <thread>

namespace tarvelo::test
{
namespace
{

// The audio side: triggers and fences arrive in order through counters, as
// through the engine's command queue; voices hold their grants for a while,
// read through them, touch and query like head voices, and return them three
// presses later.
class AudioLikeThread
{
public:
    explicit AudioLikeThread (PlannerHostManager& m) : manager (m), thread ([this] { run(); }) {}
    ~AudioLikeThread()
    {
        running = false;
        thread.join();
    }

    // Message side: a press of the cue, and a fence that returns once every
    // press posted before it has been handled.
    void trigger (std::int32_t slotIndex, std::uint64_t cueId)
    {
        pressSlot = slotIndex;
        pressCue = cueId;
        presses.fetch_add (1);
        fence();
    }
    void fence()
    {
        const auto asked = fencesAsked.fetch_add (1) + 1;
        while (fencesSeen.load() < asked)
            std::this_thread::yield();
    }
    void stopVoices()
    {
        stopAll = true;
        fence();
    }
    std::uint64_t started() const { return startedVoices.load(); }
    float checksum() const { return sum.load(); }

private:
    struct Voice
    {
        VoiceGrant grant;
        std::int32_t slotIndex = -1;
        std::uint64_t cueId = 0;
        std::uint64_t startedAt = 0;
    };

    void run()
    {
        std::uint64_t handled = 0;
        while (running.load())
        {
            const auto fenceAsked = fencesAsked.load();
            if (handled < presses.load())
            {
                ++handled;
                start (pressSlot.load(), pressCue.load(), handled);
            }
            float s = 0.0f;
            for (auto& v : voices)
            {
                if (v.grant.cueSlot == nullptr)
                    continue;
                s += play (v);
                // A voice plays through the next three presses.
                if (handled > v.startedAt + 3 || stopAll.load())
                    manager.releaseGrant (v.grant);
            }
            sum = sum.load() + s;
            if (handled == presses.load())
                fencesSeen.store (fenceAsked);
            std::this_thread::yield();
        }
        for (auto& v : voices)
            manager.releaseGrant (v.grant);
    }

    void start (std::int32_t slotIndex, std::uint64_t cueId, std::uint64_t press)
    {
        for (auto& v : voices)
        {
            if (v.grant.cueSlot != nullptr)
                continue;
            v.grant = manager.acquireFullGrant (slotIndex, cueId);
            if (v.grant.cueSlot == nullptr)
                v.grant = manager.acquireHeadGrant (slotIndex, cueId);
            if (v.grant.cueSlot != nullptr)
            {
                v.slotIndex = slotIndex;
                v.cueId = cueId;
                v.startedAt = press;
                startedVoices.fetch_add (1);
            }
            return;
        }
    }

    float play (Voice& v)
    {
        const auto& g = v.grant;
        const float* data = g.isFull ? g.fullSamples : g.headSamples;
        const auto frames = g.isFull ? g.fullFrames : g.headFrames;
        float s = 0.0f;
        for (std::int64_t i = 0; i < frames * g.channels; i += 97)
            s += data[i];
        if (g.isHead)
        {
            manager.postCueTouch (g.hostToken, v.slotIndex);
            const auto view = manager.queryCueBuffer (g.hostToken, v.slotIndex, v.cueId, g.residentVersion);
            if (view.kind == CueBufferView::fullBuffer && view.frames > 0)
                s += view.samples[view.frames * view.channels - 1];
        }
        return s;
    }

    PlannerHostManager& manager;
    std::array<Voice, 8> voices {};
    std::atomic<bool> running { true }, stopAll { false };
    std::atomic<std::int32_t> pressSlot { -1 };
    std::atomic<std::uint64_t> pressCue { 0 }, presses { 0 }, fencesAsked { 0 }, fencesSeen { 0 },
        startedVoices { 0 };
    std::atomic<float> sum { 0.0f };
    std::thread thread;
};

TEST (GrantConcurrencyTest, VoicesPlayOnWhileHostsRotateAndThePlannerDemotes)
{
    if (! haveHostFixtureTools())
        GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
    CapturingLogger log;
    TempDir dir;
    ASSERT_TRUE (soxSweep (dir.file ("a.wav"), 48000, 2, 1.0));
    const auto db = dir.file ("media.db");
    ASSERT_TRUE (runSqlite (db, cueMetaTableSql()));
    ASSERT_TRUE (runSqlite (db, "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate,"
                                " channels, meta_version) VALUES ('asset:a', 1, 'a', 48000, 48000, 2, 2);"));
    ScriptedHostInfo hostInfo;
    PlannerHostManager manager (db, 512ull << 20, 120.0, 48000.0, nullptr, &hostInfo);
    AudioLikeThread audio (manager);

    constexpr int rotations = 6;
    bool parkedHostServedVoices = false;
    for (int r = 0; r < rotations; ++r)
    {
        manager.registerMedia ("a", dir.file ("a.wav"));
        manager.bindCart (1, "set-" + juce::String (r), "bank", 0, "a", 0, 1000, 48000.0, false);
        manager.startPlanner();
        const auto& b = *manager.bindingOf (1);
        auto& planner = manager.activeHost()->host()->planner();
        for (int k = 0; k < 12; ++k)
        {
            // Full, then head only, then metadata only: the planner demotes
            // while voices still hold what it held.
            const auto passes = planner.passCount();
            switch (k % 3)
            {
                case 0: manager.setTopologyTiers ({ 1 }, {}, {}, {}, false); break;
                case 1: manager.setTopologyTiers ({}, {}, { 1 }, {}, false); break;
                default: manager.setTopologyTiers ({}, {}, {}, { 1 }, false); break;
            }
            ASSERT_TRUE (waitUntil ([&] { return planner.passCount() > passes; }));
            audio.trigger (b.slotIndex, b.cueId);
            if (k % 3 == 0)
                waitUntil ([&] { return planner.cueStateAt (b.slotIndex) >= 2; }, 5000);
            audio.trigger (b.slotIndex, b.cueId);
            manager.reapParkedHosts (1);
        }
        audio.fence();
        manager.rotateHost();
        parkedHostServedVoices = parkedHostServedVoices || manager.parkedOutstandingGrants() > 0;
        manager.reapParkedHosts (1);
    }
    audio.stopVoices();
    EXPECT_GT (audio.started(), 0u);
    EXPECT_TRUE (parkedHostServedVoices);
    EXPECT_EQ (manager.hostFlags(), 0);
    EXPECT_EQ (manager.parkedOutstandingGrants(), 0);
    while (manager.reapParkedHosts (1) > 0)
    {
    }
    EXPECT_EQ (manager.parkedHostCount(), 0);
    EXPECT_TRUE (std::isfinite (audio.checksum()));
}

} // namespace
} // namespace tarvelo::test
