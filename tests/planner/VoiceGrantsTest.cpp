// Voice grants against a real planner host: carts bound through the host
// manager to real files, planned into a full buffer, a head with an armed
// stream and a plain head, and the grants the audio thread gets for each.
#include "planner/PlannerHostManager.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/WaitUntil.h"

#include <thread>

namespace tarvelo::test
{
namespace
{

constexpr std::int32_t fullCart = 1, streamCart = 2, headCart = 3, faultCart = 4;

// Three files and a media library database with their cue metadata; a
// manager (6 s full-load window) with the carts bound and planned.
class VoiceGrantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveHostFixtureTools())
            GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
        ASSERT_TRUE (soxSweep (dir.file ("short.wav"), 48000, 2, 2.0));
        ASSERT_TRUE (soxSweep (dir.file ("long.wav"), 48000, 2, 12.0));
        ASSERT_TRUE (soxSweep (dir.file ("head.wav"), 48000, 2, 2.0));
        const auto db = dir.file ("media.db");
        ASSERT_TRUE (runSqlite (db, cueMetaTableSql()));
        ASSERT_TRUE (runSqlite (db, "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate,"
                                    " channels, meta_version) VALUES"
                                    " ('asset:short', 1, 'short', 96000, 48000, 2, 2),"
                                    " ('asset:long', 1, 'long', 576000, 48000, 2, 2),"
                                    " ('asset:head', 1, 'head', 96000, 48000, 2, 2),"
                                    " ('asset:gone', 1, 'gone', 96000, 48000, 2, 2);"));

        manager = std::make_unique<PlannerHostManager> (db, 512ull << 20, 6.0, 48000.0, nullptr, &hostInfo);
        struct Bind
        {
            std::int32_t cart;
            const char* asset;
            const char* file;
            std::int32_t endMs;
        };
        for (const auto& b : { Bind { fullCart, "short", "short.wav", 2000 }, Bind { streamCart, "long", "long.wav", 12000 },
                               Bind { headCart, "head", "head.wav", 2000 }, Bind { faultCart, "gone", "gone.wav", 2000 } })
        {
            ASSERT_TRUE (manager->registerMedia (b.asset, dir.file (b.file)));
            manager->bindCart (b.cart, "set-1", "bank-1", b.cart, b.asset, 0, b.endMs, 48000.0, false);
        }
        // Before the first pass the carts are known by their metadata only.
        EXPECT_EQ (manager->cueStateOf (fullCart), CueContractState::MetaOnly);
        manager->startPlanner();
        manager->setTopologyTiers ({ fullCart, streamCart, faultCart }, {}, { headCart }, {}, true);
        ASSERT_TRUE (waitUntil ([&] {
            return rawState (fullCart) == PlannerSlotState::FullReady
                   && rawState (streamCart) == PlannerSlotState::StreamArmed
                   && rawState (headCart) == PlannerSlotState::HeadReady;
        })) << (int) rawState (fullCart) << " " << (int) rawState (streamCart) << " " << (int) rawState (headCart);
        // A state is stored inside the planner's change of its slot: until
        // the main-loop iteration that made the change has ended, a read of
        // the slot may find it mid-change and a grant be refused.
        const auto seen = planner().mainLoopIterations();
        ASSERT_TRUE (waitUntil ([&]
        {
            planner().wake();
            return planner().mainLoopIterations() > seen;
        }));
    }

    void TearDown() override { manager.reset(); }

    PreloadPlanner& planner() { return manager->activeHost()->host()->planner(); }
    const CartBinding& binding (std::int32_t cart) { return *manager->bindingOf (cart); }
    CueSlot& slotOf (std::int32_t cart) { return *planner().slotAt (binding (cart).slotIndex); }
    PlannerSlotState rawState (std::int32_t cart) { return (PlannerSlotState) planner().cueStateAt (binding (cart).slotIndex); }
    std::uint64_t unpins() { return planner().unpinCounter().load(); }

    VoiceGrant full (std::int32_t cart) { return manager->acquireFullGrant (binding (cart).slotIndex, binding (cart).cueId); }
    VoiceGrant stream (std::int32_t cart) { return manager->acquireStreamGrant (binding (cart).slotIndex, binding (cart).cueId); }
    VoiceGrant head (std::int32_t cart) { return manager->acquireHeadGrant (binding (cart).slotIndex, binding (cart).cueId); }

    CapturingLogger log;
    TempDir dir;
    ScriptedHostInfo hostInfo;
    std::unique_ptr<PlannerHostManager> manager;
};

TEST_F (VoiceGrantsTest, EachGrantIsGivenOnlyForTheStatesThatAllowIt)
{
    // The whole short cue.
    auto g = full (fullCart);
    ASSERT_NE (g.cueSlot, nullptr);
    EXPECT_TRUE (g.isFull);
    EXPECT_EQ (g.fullFrames, 96000);
    EXPECT_EQ (g.channels, 2);
    EXPECT_EQ (g.sampleRate, 48000.0);
    EXPECT_EQ (g.hostToken, manager->currentHostToken());
    EXPECT_EQ (manager->hostFlags(), 1);
    EXPECT_EQ (slotOf (fullCart).pins.load(), 1u);
    manager->releaseGrant (g);
    EXPECT_EQ (g.cueSlot, nullptr);
    EXPECT_EQ (manager->hostFlags(), 0);
    EXPECT_EQ (slotOf (fullCart).pins.load(), 0u);

    // A full grant on an armed stream is refused, and the planner hears of
    // the slot coming unpinned.
    auto before = unpins();
    EXPECT_EQ (full (streamCart).cueSlot, nullptr);
    EXPECT_EQ (unpins(), before + 1);
    EXPECT_EQ (manager->hostFlags(), 0);

    // A head is given on HeadReady and Promoting, not on FullReady.
    g = head (headCart);
    ASSERT_NE (g.cueSlot, nullptr);
    EXPECT_TRUE (g.isHead);
    EXPECT_EQ (g.headFrames, 96000); // the whole 2 s cue fits its head
    manager->releaseGrant (g);
    slotOf (headCart).state.store ((std::uint8_t) PlannerSlotState::Promoting);
    g = head (headCart);
    EXPECT_TRUE (g.isHead);
    manager->releaseGrant (g);
    slotOf (headCart).state.store ((std::uint8_t) PlannerSlotState::HeadReady);
    before = unpins();
    EXPECT_EQ (head (fullCart).cueSlot, nullptr);
    EXPECT_EQ (unpins(), before + 1);

    // Slot indices outside the table touch nothing.
    before = unpins();
    for (const auto index : { -1, 4096, planner().slotCount() })
    {
        EXPECT_EQ (manager->acquireFullGrant (index, binding (fullCart).cueId).cueSlot, nullptr);
        EXPECT_EQ (manager->acquireHeadGrant (index, binding (headCart).cueId).cueSlot, nullptr);
    }
    EXPECT_EQ (unpins(), before);
    EXPECT_EQ (manager->hostFlags(), 0);
    // Nor does another cue's id.
    EXPECT_EQ (manager->acquireFullGrant (binding (fullCart).slotIndex, binding (headCart).cueId).cueSlot, nullptr);
    EXPECT_EQ (unpins(), before);
}

TEST_F (VoiceGrantsTest, AnArmedStreamServesOneVoiceFromItsStartAndTheNextGetsTheHead)
{
    // Untaken, the stream refuses a head grant: the voice takes the better source.
    auto probe = head (streamCart);
    EXPECT_EQ (probe.cueSlot, nullptr);
    // The continuation a head voice would be offered is the untaken stream,
    // and asking takes it for that voice.
    {
        const auto& b = binding (streamCart);
        auto view = manager->queryCueBuffer (manager->currentHostToken(), b.slotIndex, b.cueId,
                                             slotOf (streamCart).residentVersion.load());
        EXPECT_EQ (view.kind, CueBufferView::armedStream);
        EXPECT_EQ (view.channels, 2);
        // A voice that never read it: the planner sees it spent and arms a new one.
        ASSERT_TRUE (waitUntil ([&] {
            const auto handle = slotOf (streamCart).stream.load();
            return rawState (streamCart) == PlannerSlotState::StreamArmed && handle != 0
                   && host::isStreamUntaken (manager->activeHost()->host()->streamArmer().slotOf (handle));
        }));
    }

    auto first = stream (streamCart);
    ASSERT_NE (first.cueSlot, nullptr);
    EXPECT_TRUE (first.isStream);
    EXPECT_EQ (first.headFrames, 144000);
    ASSERT_NE (first.stream, nullptr);

    // The first voice still plays its head and has read nothing: a second
    // press gets no share of its stream, neither as a grant nor as the
    // continuation of a head voice; it gets the head.
    EXPECT_EQ (stream (streamCart).cueSlot, nullptr);
    auto second = head (streamCart);
    ASSERT_NE (second.cueSlot, nullptr);
    EXPECT_TRUE (second.isHead);
    EXPECT_EQ (manager->queryCueBuffer (second.hostToken, binding (streamCart).slotIndex, binding (streamCart).cueId,
                                        second.residentVersion).kind,
               CueBufferView::none);

    const auto functions = manager->streamFunctions();
    std::vector<float> frames (256 * 2);
    ASSERT_TRUE (waitUntil ([&] { return functions.read (first.stream, frames.data(), 256) > 0; }));
    EXPECT_FALSE (functions.finished (first.stream));
    EXPECT_EQ (stream (streamCart).cueSlot, nullptr);

    EXPECT_EQ (manager->hostFlags(), 2);
    manager->releaseGrant (first);
    manager->releaseGrant (second);
    EXPECT_EQ (manager->hostFlags(), 0);
    EXPECT_EQ (slotOf (streamCart).pins.load(), 0u);
}

// Two voices on one long cue, as the planner serves any voice that asks (a
// pad's own second press restarts it instead): the first voice reads the
// armed stream, the second plays the head and touches the cue until the
// planner arms it a stream of its own. Both streams then deliver the file
// after the head, to their ends, while both voices hold their grants.
TEST_F (VoiceGrantsTest, ASecondVoiceOnTheCueLeavesTheFirstVoicesStreamPlayingToItsEnd)
{
    const auto oracle = oracleSamples (dir.file ("long.wav"), 2);
    ASSERT_EQ (oracle.size(), 576000u * 2);
    const auto& b = binding (streamCart);
    auto first = stream (streamCart);
    ASSERT_NE (first.cueSlot, nullptr);
    ASSERT_TRUE (first.isStream);
    auto second = head (streamCart);
    ASSERT_NE (second.cueSlot, nullptr);
    ASSERT_TRUE (second.isHead);

    // The second voice touches its cue once a block until it is told how it
    // continues, as a head voice does.
    void* secondStream = nullptr;
    ASSERT_TRUE (waitUntil ([&] {
        manager->postCueTouch (second.hostToken, b.slotIndex);
        const auto view = manager->queryCueBuffer (second.hostToken, b.slotIndex, b.cueId, second.residentVersion);
        if (view.kind == CueBufferView::armedStream)
            secondStream = view.stream;
        return secondStream != nullptr;
    }));
    ASSERT_NE (secondStream, first.stream);

    // Both voices read on to the streams' ends: every frame after the head,
    // the first from its stream, the second from its own.
    const auto functions = manager->streamFunctions();
    const std::int64_t rest = 576000 - 144000;
    for (auto* voiceStream : { first.stream, secondStream })
    {
        SCOPED_TRACE (voiceStream == first.stream ? "first" : "second");
        std::vector<float> got ((std::size_t) rest * 2);
        std::int64_t read = 0;
        ASSERT_TRUE (waitUntil ([&] {
            for (;;)
            {
                const auto n = functions.read (voiceStream, got.data() + read * 2,
                                               (std::int32_t) std::min<std::int64_t> (4096, rest - read));
                if (n <= 0)
                    break;
                read += n;
            }
            return read == rest || functions.finished (voiceStream);
        }, 20000)) << read << " of " << rest << " frames";
        ASSERT_EQ (read, rest);
        EXPECT_TRUE (std::equal (got.begin(), got.end(), oracle.begin() + 144000 * 2));
    }
    manager->releaseGrant (first);
    manager->releaseGrant (second);
    EXPECT_EQ (slotOf (streamCart).pins.load(), 0u);
}

TEST_F (VoiceGrantsTest, AudioOfAnOutdatedRangeIsNeverGranted)
{
    // What a head voice of the full cue is offered, by resident version.
    auto g = full (fullCart);
    ASSERT_NE (g.cueSlot, nullptr);
    const auto& b = binding (fullCart);
    EXPECT_EQ (manager->queryCueBuffer (g.hostToken, b.slotIndex, b.cueId, g.residentVersion).kind,
               CueBufferView::fullBuffer);
    EXPECT_EQ (manager->queryCueBuffer (g.hostToken, b.slotIndex, b.cueId, g.residentVersion + 1).kind,
               CueBufferView::none);
    manager->releaseGrant (g);

    // A range change the planner has taken in but whose audio has not landed.
    for (const auto cart : { fullCart, streamCart, headCart })
        slotOf (cart).version.fetch_add (1);
    const auto before = unpins();
    for (const auto cart : { fullCart, streamCart, headCart })
    {
        SCOPED_TRACE (cart);
        EXPECT_EQ (full (cart).cueSlot, nullptr);
        EXPECT_EQ (stream (cart).cueSlot, nullptr);
        EXPECT_EQ (head (cart).cueSlot, nullptr);
        const auto& c = binding (cart);
        EXPECT_EQ (manager->queryCueBuffer (manager->currentHostToken(), c.slotIndex, c.cueId,
                                            slotOf (cart).residentVersion.load()).kind,
                   CueBufferView::none);
    }
    // Nine refused grants, and the two queries that got as far as a pin (the
    // head-only cart's state ends its query before).
    EXPECT_EQ (unpins(), before + 11);
    EXPECT_EQ (manager->hostFlags(), 0);
}

TEST_F (VoiceGrantsTest, ANewTrimIsPlannedAtOnceAndTheOldRegionIsNotPlayedOnceItIsStale)
{
    const auto oracle = oracleSamples (dir.file ("short.wav"), 2);
    ASSERT_EQ (oracle.size(), 96000u * 2);
    auto& slot = slotOf (fullCart);
    const auto versionBefore = slot.version.load();
    const auto cueBefore = binding (fullCart).cueId;

    // 500 to 1500 ms: same cue, new range; no topology push follows.
    manager->bindCart (fullCart, "set-1", "bank-1", fullCart, "short", 500, 1500, 48000.0, false);
    EXPECT_EQ (binding (fullCart).cueId, cueBefore);
    ASSERT_TRUE (waitUntil ([&] { return slot.version.load() != versionBefore; }));

    bool sawNewRegion = false;
    ASSERT_TRUE (waitUntil ([&] {
        auto g = full (fullCart);
        if (g.cueSlot == nullptr)
            return false;
        EXPECT_EQ (g.fullFrames, 48000);
        sawNewRegion = g.fullFrames == 48000
                       && std::equal (g.fullSamples, g.fullSamples + 48000 * 2, oracle.begin() + 24000 * 2);
        manager->releaseGrant (g);
        return true;
    }));
    EXPECT_TRUE (sawNewRegion);
}

TEST_F (VoiceGrantsTest, TheAbCountersCompareThePlannersContractWithTheSampleCache)
{
    ASSERT_TRUE (waitUntil ([&] { return manager->cueStateOf (faultCart) == CueContractState::Faulted; }));
    EXPECT_EQ (manager->cueStateOf (fullCart), CueContractState::FullReady);
    EXPECT_EQ (manager->cueStateOf (streamCart), CueContractState::StreamArmed);
    EXPECT_EQ (manager->cueStateOf (headCart), CueContractState::HeadReady);
    EXPECT_EQ (manager->cueStateOf (99), CueContractState::Empty);

    struct Case
    {
        std::int32_t cart, readiness;
        const char* counted;
    };
    const Case cases[] = {
        { fullCart, 2, "ahead" },        { fullCart, 3, "agree" },   { fullCart, 4, "incomparable" },
        { headCart, 3, "behind" },       { headCart, 2, "agree" },   { streamCart, 0, "ahead" },
        { faultCart, 0, "faulted" },     { 99, 3, "unbound" },       { fullCart, 7, "incomparable" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cart) + " " + juce::String (c.readiness));
        const auto before = manager->stats().ab;
        manager->logFaultStats (c.cart, c.readiness);
        const auto after = manager->stats().ab;
        EXPECT_EQ (after.samples, before.samples + 1);
        const std::pair<const char*, int> moved[] = { { "agree", after.agree - before.agree },
                                                       { "ahead", after.ahead - before.ahead },
                                                       { "behind", after.behind - before.behind },
                                                       { "unbound", after.unbound - before.unbound },
                                                       { "faulted", after.faulted - before.faulted },
                                                       { "incomparable", after.incomparable - before.incomparable } };
        for (const auto& [name, delta] : moved)
            EXPECT_EQ (delta, juce::String (name) == c.counted ? 1 : 0) << name;
    }
    const auto s = manager->stats();
    EXPECT_EQ (s.memoryBudgetBytes, 512ull << 20);
    EXPECT_GT (s.residentBytes, 96000u * 2 * 4);
}

TEST (StreamReadTest, AVoiceCopiesOnlyTheFramesAlreadyInTheRingAcrossItsEnd)
{
    host::StreamSlot slot;
    slot.capacity = 256;
    slot.mask = 255;
    slot.channels = 2;
    slot.ring.reset (new float[256 * 2]);
    for (int i = 0; i < 256 * 2; ++i)
        slot.ring[(std::size_t) i] = (float) i;
    const auto read = PlannerHostManager::readStreamFrames;
    std::vector<float> out (512 * 2, -1.0f);

    // 100 written, 512 asked: 100 copied, the read position moves by 100.
    slot.writePosition = 100;
    EXPECT_EQ (read (&slot, out.data(), 512), 100);
    EXPECT_EQ (slot.readPosition.load(), 100u);
    EXPECT_EQ (out[199], 199.0f);
    EXPECT_EQ (out[200], -1.0f);
    EXPECT_EQ (read (&slot, out.data(), 512), 0);

    // 200 more, wrapping past the ring's end: frames 100..255, then 0..43.
    slot.writePosition = 300;
    EXPECT_EQ (read (&slot, out.data(), 512), 200);
    EXPECT_EQ (out[0], 200.0f);
    EXPECT_EQ (out[155 * 2 + 1], 511.0f);
    EXPECT_EQ (out[156 * 2], 0.0f);
    EXPECT_EQ (out[199 * 2 + 1], 87.0f);
    EXPECT_EQ (slot.readPosition.load(), 300u);

    EXPECT_EQ (read (nullptr, out.data(), 16), 0);
    EXPECT_EQ (read (&slot, nullptr, 16), 0);
    EXPECT_EQ (read (&slot, out.data(), 0), 0);
    EXPECT_TRUE (PlannerHostManager::isStreamFinished (nullptr));
    EXPECT_FALSE (PlannerHostManager::isStreamFinished (&slot));
    slot.ended = true;
    EXPECT_TRUE (PlannerHostManager::isStreamFinished (&slot));
}

} // namespace
} // namespace tarvelo::test
