// The preload flows on their own: a real Set model and sample cache, the
// decode side replaced by a fake that only records what was queued, a fake
// engine for what plays, and a clock and timer the test moves by hand.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"

#include "app/shell/AppPaths.h"
#include "app/audio/PreloadFlows.h"
#include "planner/ContractStates.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tarvelo;

namespace
{
constexpr std::uint64_t preloadBytesPerSecond = 48000 * 2 * 4; // a second of stereo float at the device rate

// Decodes nothing and never answers. A test hands the results back itself, built with the
// fixture's result(), and so decides when and in which order they come.
struct FakePreloadJobs final : IPreloadJobs
{
    struct Job
    {
        juce::String kind; // "head", "full", "urgent"
        std::int32_t cartId = -1;
        // Only a head job names a range; full and urgent jobs keep these defaults.
        std::int32_t trimStartMs = 0;
        std::int32_t trimEndMs = -1;
    };
    std::vector<Job> queued;
    // Raised by a test to play a Set switch: results and probe answers that carry the old number
    // are then stale.
    std::int64_t generation = 0;

    void enqueueHead (std::int32_t cartId, const juce::File&, std::int32_t, double, std::int32_t start,
                      std::int32_t end) override
    {
        queued.push_back ({ "head", cartId, start, end });
    }
    void enqueueFull (std::int32_t cartId, const juce::File&) override { queued.push_back ({ "full", cartId }); }
    void enqueueUrgentFull (std::int32_t cartId, const juce::File&) override { queued.push_back ({ "urgent", cartId }); }
    std::int64_t currentGeneration() const override { return generation; }

    // Keeps the order of queueing and any duplicates, so a comparison with a list checks both
    // priority and that nothing was asked twice.
    std::vector<int> carts (const juce::String& kind) const
    {
        std::vector<int> ids;
        for (const auto& j : queued)
            if (j.kind == kind)
                ids.push_back (j.cartId);
        return ids;
    }
};

// Only notes the questions. An answer reaches the flows when a test calls onDurationProbeResult.
struct FakeProbes final : ICueDurationProbes
{
    std::vector<std::pair<std::int32_t, std::int64_t>> asked; // cart id, token
    void enqueue (std::int32_t cartId, const juce::File&, std::int64_t token) override
    {
        asked.push_back ({ cartId, token });
    }
};

// A one-shot timer that fires only when the test says so.
struct PreloadTestTimer final : OneShotTimer
{
    // Points at a counter in the fixture, so the count outlives the timer, which belongs to the
    // flows.
    int* starts = nullptr;
    bool running = false;
    void start (int) override
    {
        // The delay is ignored, and a start while running counts again. That is how a test sees a
        // nudge armed twice.
        running = true;
        if (starts != nullptr)
            ++*starts;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    // Runs the callback whether or not the timer is running, so a test can also deliver a shot
    // that comes after a stop.
    void fire()
    {
        // Cleared before the callback, which may start the timer again; cleared afterwards, that
        // new start would be lost.
        running = false;
        if (onFire)
            onFire();
    }
};

// A silent stereo buffer of float samples, 8 bytes a frame. 9600 frames are 0.2 s at 48 kHz, and a
// headStart of 48000 puts a head 1000 ms into its file.
std::unique_ptr<SampleBuffer> preloadTestBuffer (const juce::String& path, int frames, bool isHead = false,
                                          std::int64_t headStart = 0)
{
    auto b = std::make_unique<SampleBuffer>();
    b->audio.setSize (2, frames);
    b->audio.clear();
    b->sampleRate = test::deviceRate;
    b->sourcePath = path;
    // The length of what the buffer holds. The source length below it is a fixed 60 s, whatever
    // the number of frames.
    b->lengthSeconds = frames / test::deviceRate;
    b->sourceLengthSeconds = 60.0;
    b->isHead = isHead;
    if (isHead)
    {
        b->headFrames = frames;
        b->headStartFrame = headStart;
    }
    return b;
}

// Holds the real model, cache and settings next to the fakes, and reads the state behind the
// callbacks at the time of each call. A test can therefore change budget, heat, clock or planner
// flags between two passes without building new flows.
class PreloadFlowsTest : public ::testing::Test
{
protected:
    // First member, so JUCE starts before the others are built and stops after they are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ApplicationProperties properties;
    std::unique_ptr<AppSettingsStore> settings;
    SetModel model;
    SampleCache cache;
    FakePreloadJobs jobs;
    FakeProbes probes;
    test::FakeCueVoiceEngine engine;
    // The tests lean on these numbers: a 29 s file is too short for a head, a demoted sample keeps
    // a two-second head, and the 15 ms crossfade comes out as 720 frames.
    HotstartPolicy policy { true, 30, 2000, 15 };
    // Declared after the model, cache, jobs, probes, engine and policy it works on, so it is
    // destroyed before them.
    std::unique_ptr<PreloadFlows> flows;

    // Unsigned 32-bit milliseconds, which wrap to 0; the cooldown test sets the clock across that
    // point.
    std::uint32_t clockMs = 1000;
    // 0 stands for no budget, and the head gate then holds nothing back.
    std::uint64_t budget = 0;
    std::map<int, float> heat;
    // Play ranges by cart id that replace the cart's own trim. A test moves a launch point by
    // changing the entry here and leaves the cart as it is.
    std::map<int, LaunchRange> ranges;
    std::map<juce::String, double> assetSeconds;
    // Not owned: the latest timer the flows asked for. It is null until they first need one and
    // belongs to the flows that made it.
    PreloadTestTimer* timer = nullptr;
    int timerStarts = 0;
    int padRefreshes = 0;
    int allPadRefreshes = 0;
    juce::String activity;
    // The planner counts as running only when both are true; with the path on and the host not
    // ready, the sample side preloads as usual.
    bool plannerPath = false, plannerHost = false;
    std::vector<int> plannerHeld; // carts the planner holds a contract for
    // A cart without an entry is reported as -1, which means not bound.
    std::map<int, int> plannerStates; // contract states of the carts bound to the planner

    void SetUp() override
    {
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        settings = std::make_unique<AppSettingsStore> (properties);
        // Settings are written to storage, so a cap that is already there is removed before the
        // flows are built.
        setCap (nullptr);
        model.resetToNewSet();
        // The same rate as the test buffers have, so cache and buffers agree on what a second is.
        cache.setDeviceSampleRate (test::deviceRate);
        makeFlows();
    }

    // Gives flows that remember nothing: no jobs in flight, stamps, marks or counters. Tests that
    // loop over cases call it for each. The model, cache, recorded jobs and engine are left as
    // they are, so a loop resets those it needs clean.
    void makeFlows()
    {
        flows = std::make_unique<PreloadFlows> (
            PreloadFlows::Services { model, cache, jobs, probes, policy, *settings }, engine);
        PreloadFlows::Callbacks c;
        // Looks the id up at each call, because resetToNewSet replaces the Banks.
        c.visibleBankIds = [this] { return std::vector<int> { model.banks[0].id }; };
        c.playRange = [this] (const Cart& cart)
        {
            const auto found = ranges.find (cart.id);
            // Without an entry in ranges the cart's trim counts, with a negative start taken as 0.
            return found != ranges.end() ? found->second : LaunchRange { std::max (0, cart.trimStartMs), cart.trimEndMs };
        };
        c.assetDurationSeconds = [this] (const juce::String& id)
        { return assetSeconds.count (id) > 0 ? assetSeconds[id] : -1.0; };
        c.heatOf = [this] (int id) { return heat.count (id) > 0 ? heat[id] : 0.0f; };
        c.budgetBytes = [this] { return budget; };
        c.refreshPad = [this] (const Cart&) { ++padRefreshes; };
        c.refreshAllPads = [this] { ++allPadRefreshes; };
        c.activityText = [this] { return activity; };
        c.setActivityText = [this] (const juce::String& t) { activity = t; };
        c.plannerResidencyPath = [this] { return plannerPath; };
        c.plannerHostReady = [this] { return plannerHost; };
        c.plannerHoldsCart = [this] (int cartId)
        {
            return std::find (plannerHeld.begin(), plannerHeld.end(), cartId) != plannerHeld.end();
        };
        c.plannerContractState = [this] (int cartId)
        {
            const auto found = plannerStates.find (cartId);
            return found != plannerStates.end() ? found->second : -1;
        };
        c.nowMs = [this] { return clockMs; };
        c.makeTimer = [this]
        {
            auto t = std::make_unique<PreloadTestTimer>();
            // The raw pointer and the counter are set before ownership passes to the flows; after
            // the move, t is empty.
            t->starts = &timerStarts;
            timer = t.get();
            return std::unique_ptr<OneShotTimer> (std::move (t));
        };
        flows->setCallbacks (std::move (c));
    }

    // "preload.backlogCap", or none stored.
    void setCap (const char* value)
    {
        if (value == nullptr)
            settings->getUserSettings()->removeValue (settings_key::preloadBacklogCap);
        else
            settings->setString (settings_key::preloadBacklogCap, value);
    }

    // A pad on Bank `bank` (0 is the visible one) with its own file name.
    Cart& pad (int bank, int slot, bool looped = false)
    {
        // Gives back the existing cart when the slot is already taken.
        auto& cart = model.getOrCreateCart (bank, slot);
        // No file needs to be there, as the decoding side is a fake. Bank 1, slot 0 becomes
        // /media/b1-s0.wav.
        cart.filePath = "/media/b" + juce::String (bank) + "-s" + juce::String (slot) + ".wav";
        if (looped)
        {
            cart.playback.behaviorState = InheritState::override;
            cart.playback.behaviorOverride = CartBehavior::looped;
        }
        return cart;
    }

    // The length the duration probe found for a pad (its byte estimate).
    void knowLength (const Cart& cart, double seconds)
    {
        // Uses the current generation, so the answer is taken. No probe has to have been asked for
        // before.
        flows->onDurationProbeResult ({ cart.id, juce::File (cart.filePath), seconds, jobs.generation });
    }

    // The answer a worker would give for the cart as it is now: path, range and generation are
    // copied at this call. A test makes a result stale by changing the cart or the generation
    // afterwards, or by changing the result itself.
    PreloadWorker::Result result (const Cart& cart, std::int32_t kind, std::unique_ptr<SampleBuffer> buffer)
    {
        PreloadWorker::Result r;
        r.cartId = cart.id;
        r.file = juce::File (cart.filePath);
        r.buffer = std::move (buffer);
        r.generation = jobs.generation;
        r.kind = kind;
        // Looks in ranges first, as the playRange callback does, so that a result counts as stale
        // by trim only when a test moves the range after this call.
        const auto range = ranges.count (cart.id) > 0 ? ranges[cart.id] : LaunchRange { cart.trimStartMs, cart.trimEndMs };
        r.trimStartMs = range.startMs;
        r.trimEndMs = range.endMs;
        return r;
    }

    SampleBuffer* storeFull (const Cart& cart, double seconds)
    {
        // Goes straight into the cache, so the flows see a resident sample without a job or result
        // of theirs. Four seconds are 192000 frames, or 1536000 bytes.
        return cache.storeFull (cart.id, preloadTestBuffer (cart.filePath, (int) (seconds * test::deviceRate)));
    }
};

// Whether a captured line starts with `prefix`.
bool preloadLogged (const test::CapturingLogger& log, const juce::String& prefix)
{
    // Kept in a local because begin and end must come from the same array.
    const auto lines = log.lines();
    return std::any_of (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.startsWith (prefix); });
}

// The number after `key` in the last captured line that starts with `prefix`.
int preloadLoggedValue (const test::CapturingLogger& log, const juce::String& prefix, const juce::String& key)
{
    const auto lines = log.lines();
    // Searches from the end, so that after several passes the latest one counts. "dropped=36"
    // followed by other text gives 36. A line without the key gives 0, and no such line gives -1.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (prefix))
            return lines[i].fromFirstOccurrenceOf (key, false, false).getIntValue();
    return -1;
}
} // namespace

//==============================================================================
TEST_F (PreloadFlowsTest, BacksThePlannersPadsWithHeadsAndHoldsTheOffScreenOnesAndLogsEachModeChangeOnce)
{
    pad (0, 0);
    test::CapturingLogger log;
    const auto warnings = [&]
    {
        const auto lines = log.lines();
        // Counts these lines over the whole test, so a further mode change must raise the number
        // by exactly one.
        return (int) std::count_if (lines.begin(), lines.end(), [] (const juce::String& l) { return l.contains ("-> IGNORED"); });
    };

    flows->schedulePreloads();
    flows->schedulePreloads();
    EXPECT_EQ (warnings(), 1) << "logged once per mode change";
    EXPECT_TRUE (log.contains ("[preload.mode] v10Compiled=1 residency=0 gateRunning=0 disableLegacyPreload=1 "
                               "effectiveLegacyPreload=ON"));
    // Two passes but one job: the second finds the decode already on its way.
    EXPECT_EQ (jobs.carts ("full").size(), 1u);

    plannerPath = plannerHost = true;
    // Empties only the record. The flows still know the first pad's jobs as running, which is why
    // that pad does not turn up in the lists below although the planner does not hold it.
    jobs.queued.clear();
    const auto& added = pad (0, 1);
    plannerHeld = { added.id };
    flows->schedulePreloads();
    flows->schedulePreloads();
    // On screen the planner keeps the pad's audio; a head stands behind it
    // for a press whose grant the audio thread refuses.
    EXPECT_TRUE (jobs.carts ("full").empty()) << "the planner holds the audio of the pads it holds on screen";
    EXPECT_EQ (jobs.carts ("head"), std::vector<int> { added.id });
    // Off screen the planner holds metadata only: the sample side holds the
    // pad, so that it too starts at once.
    jobs.queued.clear();
    // Bank 1 is not among the visible Banks, so this pad is off screen and gets both kinds of job
    // although the planner holds it.
    const auto& hidden = pad (1, 0);
    plannerHeld.push_back (hidden.id);
    flows->schedulePreloads();
    EXPECT_EQ (jobs.carts ("head"), std::vector<int> { hidden.id });
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { hidden.id });
    // A pad the planner could not bind (a plain file) is preloaded as ever.
    jobs.queued.clear();
    // Not added to plannerHeld, which is how the flows learn that a pad is not bound.
    const auto& plain = pad (0, 2);
    flows->schedulePreloads();
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { plain.id });
    jobs.queued.clear();
    plannerHeld.clear();
    EXPECT_TRUE (log.contains ("[preload.mode] v10Compiled=1 residency=1 gateRunning=1 disableLegacyPreload=1 "
                               "effectiveLegacyPreload=OFF"));
    EXPECT_EQ (warnings(), 1);

    plannerHost = false; // the path is on but its host is not ready
    flows->schedulePreloads();
    EXPECT_EQ (warnings(), 2);
    // Only this pad is new to the full decodes. The other three had theirs queued earlier, and
    // those have not been answered.
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { added.id });
}

TEST_F (PreloadFlowsTest, TheCapFollowsTheVisibleCartsAndWhatDoesNotFitIsDroppedAndRetried)
{
    struct Case
    {
        const char* configured;
        int visibleCarts, backgroundCarts, expectedCap;
    };
    // A configured 3 comes out as 8. With nothing stored the cap is two jobs for each visible
    // cart: 300 give 600, while 3000 would give 6000 and stop at 4096.
    for (const auto& c : { Case { "3", 2, 20, 8 }, Case { nullptr, 300, 0, 600 }, Case { nullptr, 3000, 0, 4096 } })
    {
        SCOPED_TRACE (c.visibleCarts);
        model.resetToNewSet();
        setCap (c.configured);
        jobs.queued.clear();
        // Built after the cap is stored, and with nothing in flight from the case before.
        makeFlows();
        for (int s = 0; s < c.visibleCarts; ++s)
            pad (0, s);
        for (int s = 0; s < c.backgroundCarts; ++s)
            pad (1, s);

        test::CapturingLogger log;
        flows->schedulePreloads();
        const int wanted = 2 * (c.visibleCarts + c.backgroundCarts); // a head and a full decode each
        // The first case wants 2 * 22 = 44 jobs and gets 8, the second gets all 600, and the third
        // gets 4096 of 6000.
        EXPECT_EQ ((int) jobs.queued.size(), std::min (c.expectedCap, wanted));
        if (c.expectedCap > 8)
        {
            EXPECT_EQ (preloadLoggedValue (log, "[preload] cap auto-tuned", "effective="), c.expectedCap);
        }
        // Dropped jobs must not count as submitted, because the activity text goes away once the
        // results have caught up with this number.
        EXPECT_EQ (flows->jobsSubmitted(), (std::int64_t) jobs.queued.size());
        EXPECT_EQ (activity, "Preparing Cue Pads...");

        // 36, 0 and 1904 for the three cases. The retry is armed only when something was left out,
        // so the second case must show no timer.
        const int dropped = wanted - std::min (c.expectedCap, wanted);
        EXPECT_EQ (flows->isRetryArmed(), dropped > 0);
        if (dropped > 0)
        {
            EXPECT_EQ (preloadLoggedValue (log, "[preload] schedule", "dropped="), dropped);
        }

        if (c.expectedCap == 8)
        {
            // The visible heads, the visible full decodes, then background
            // heads until the cap; every later candidate counts once per kind.
            juce::StringArray kinds;
            for (const auto& j : jobs.queued)
                kinds.add (j.kind);
            EXPECT_EQ (kinds.joinIntoString (","), "head,head,full,full,head,head,head,head");
        }
    }
}

TEST_F (PreloadFlowsTest, VisibleCartsComeFirstHottestFirstAndNeverPlayedOnesKeepTheModelOrder)
{
    // The background pads are made first, so model order alone would put them ahead of the visible
    // ones.
    for (int s = 0; s < 4; ++s)
        pad (1, s);
    for (int s = 0; s < 4; ++s)
        pad (0, s);
    const auto id = [this] (int bank, int slot) { return model.findCart (bank, slot)->id; };
    // One hot pad in each Bank, with the one off screen warmer than three of the visible ones. It
    // must still come after all four of them.
    heat[id (0, 2)] = 50.0f;
    heat[id (1, 3)] = 10.0f;

    flows->schedulePreloads();
    // Slot 2 leads with its heat; slots 0, 1 and 3 tie at 0 and must keep their order, which an
    // unstable sort would not promise.
    const std::vector<int> visibleOrder { id (0, 2), id (0, 0), id (0, 1), id (0, 3) };
    const std::vector<int> backgroundOrder { id (1, 3), id (1, 0), id (1, 1), id (1, 2) };
    auto expectedHeads = visibleOrder;
    expectedHeads.insert (expectedHeads.end(), backgroundOrder.begin(), backgroundOrder.end());
    EXPECT_EQ (jobs.carts ("head"), expectedHeads);
    EXPECT_EQ (jobs.carts ("full"), expectedHeads);
    // Heads of the visible carts, their full decodes, then the background's.
    EXPECT_EQ (jobs.queued[4].kind, "full");
    EXPECT_EQ (jobs.queued[8].kind, "head");

    // A second pass asks again for nothing already on its way.
    jobs.queued.clear();
    flows->schedulePreloads();
    EXPECT_TRUE (jobs.queued.empty());
}

TEST_F (PreloadFlowsTest, TheHeadGateLeavesALongCartToItsHeadOnlyWhenAHeadCanStandIn)
{
    // The 95 % ceiling of the budget; a cart whose length is not known yet
    // holds `resident` frames of it, which the residency plan cannot count.
    const std::uint64_t ceiling = 32 * preloadBytesPerSecond + 1600000;
    // Works back from the ceiling to a budget: 13888000 bytes divided by the fraction and rounded
    // up.
    budget = (std::uint64_t) std::ceil ((double) ceiling / (double) PreloadFlows::budgetFraction);
    // Rounding in the floating-point product can land a byte too high, and a byte decides the
    // cases below, so the budget is taken down until it fits.
    while ((std::uint64_t) ((double) budget * (double) PreloadFlows::budgetFraction) > ceiling)
        --budget;
    ASSERT_EQ ((std::uint64_t) ((double) budget * (double) PreloadFlows::budgetFraction), ceiling);

    struct Case
    {
        const char* name;
        int seconds;
        bool overByAFrame, looped, playing, withBudget, gated;
    };
    // The second row is the only one to be gated. Each row after it changes one condition and must
    // let the full decode through.
    const Case cases[] {
        { "exactly at the ceiling", 32, false, false, false, true, false },
        { "one frame over", 32, true, false, false, true, true },
        { "looped", 32, true, true, false, true, false },
        { "playing", 32, true, false, true, true, false },
        { "no budget", 32, true, false, false, false, false },
        { "too short for a head", 29, true, false, false, true, false },
    };
    // Remembered because the case without a budget sets the member to 0.
    const auto budgetOfTest = budget;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        model.resetToNewSet();
        jobs.queued.clear();
        engine.playingCarts.clear();
        makeFlows();
        budget = c.withBudget ? budgetOfTest : 0;
        auto& cart = pad (0, 0, c.looped);
        knowLength (cart, c.seconds);
        const auto estimate = (std::uint64_t) c.seconds * preloadBytesPerSecond;
        // An off-screen cart that fills the cache up to the ceiling. At 32 s the estimate is
        // 12288000 bytes, which leaves 1600000, or 200000 frames of 8 bytes. One more frame puts
        // the total 8 bytes over.
        auto& unknown = pad (1, 5);
        cache.storeFull (unknown.id, preloadTestBuffer (unknown.filePath, (int) ((ceiling - estimate) / 8) + (c.overByAFrame ? 1 : 0)));
        if (c.playing)
            engine.playingCarts.insert (cart.id);

        test::CapturingLogger log;
        flows->schedulePreloads();
        const auto full = jobs.carts ("full");
        // Looks for this cart only, as the list may hold other ids.
        EXPECT_EQ (std::count (full.begin(), full.end(), cart.id) == 0, c.gated);
        if (c.withBudget)
        {
            EXPECT_EQ (preloadLoggedValue (log, "[preload.headgate]", "headGated="), c.gated ? 1 : 0);
        }
        // The cache is not emptied by resetToNewSet, and bytes left in it would count against the
        // next case's ceiling.
        cache.clear();
    }
}

TEST_F (PreloadFlowsTest, ABackgroundCartWaitsOutItsDemotionCooldownAcrossAClockWrap)
{
    // Each case demotes a cart at one time and runs a pass at another. The cooldown lasts 45000
    // ms: at 44999 the cart still waits, at 45000 it is queued.
    struct Case
    {
        std::uint32_t demotedAt, now;
        bool visible, queued;
    };
    // The unsigned difference carries over the wrap: 0xffffff00 plus 44999 is stored as 44743, and
    // subtracting the start gives 44999 again. From 0xffffff00 to 0x100 only 512 ms have passed.
    const Case cases[] {
        { 1000, 1000 + 44999, false, false },
        { 1000, 1000 + 45000, false, true },
        { 1000, 1000 + 1, true, true },
        { 0xffffff00u, 0xffffff00u + 44999u, false, false }, // the counter wraps in between
        { 0xffffff00u, 0xffffff00u + 45000u, false, true },
        { 0xffffff00u, 0x100u, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.demotedAt) + " -> " + juce::String (c.now));
        // The visible case is within its cooldown too, yet it is queued. Being on screen overrides
        // the wait; it does not end it.
        EXPECT_EQ (isInDemotionCooldown (c.now, c.demotedAt), ! c.queued || c.visible);
        model.resetToNewSet();
        jobs.queued.clear();
        makeFlows();
        auto& cart = pad (c.visible ? 0 : 1, 0);
        flows->stampDemotion (cart.id, c.demotedAt);
        clockMs = c.now;
        test::CapturingLogger log;
        flows->schedulePreloads();
        EXPECT_EQ (jobs.carts ("full").size(), c.queued ? 1u : 0u);
        if (! c.queued)
        {
            // A cart held back must be counted as deferred, which tells it apart from one that was
            // never considered.
            EXPECT_EQ (preloadLoggedValue (log, "[preload] schedule", "cooldownDeferred="), 1);
        }
    }
}

TEST_F (PreloadFlowsTest, OverBudgetPassesDemoteTheColdestFullSamplesAndStopAtTheirLimits)
{
    // Twenty background carts, each with four seconds resident, of heats
    // 0..19 in a shuffled model order; the budget is far below what they hold.
    const int order[] { 7, 3, 19, 0, 12, 5, 16, 9, 1, 14, 18, 2, 11, 6, 17, 4, 13, 8, 15, 10 };
    // The heats again by cart id, so that the checks can tell which heats lost their sample
    // whatever the model order.
    std::map<int, int> heatOfCart;
    // Puts back the same 80 s of full samples before each round, as the rounds before it leave
    // heads behind.
    const auto fillCache = [&]
    {
        cache.clear();
        for (const auto& [id, h] : heatOfCart)
            storeFull (*model.findCartById (id), 4.0);
    };
    for (int s = 0; s < 20; ++s)
    {
        auto& cart = pad (1, s);
        // The known length is 40 s although the buffer holds four, so the file is long enough for
        // a head to stand in.
        knowLength (cart, 40.0);
        heat[cart.id] = (float) order[s];
        heatOfCart[cart.id] = order[s];
    }
    fillCache();
    budget = 4 * preloadBytesPerSecond;

    test::CapturingLogger log;
    flows->schedulePreloads();
    std::vector<int> demotedHeats;
    for (const auto& [id, h] : heatOfCart)
        if (cache.findFull (id) == nullptr)
        {
            // A demoted pad must keep a head to start from and get a stamp; without the stamp the
            // next pass could decode it right back.
            demotedHeats.push_back (h);
            EXPECT_NE (cache.findHead (id), nullptr);
            EXPECT_TRUE (flows->hasDemotionStamp (id));
        }
    std::sort (demotedHeats.begin(), demotedHeats.end());
    // The limit stops the pass here, not the budget: twelve samples cut to two seconds still leave
    // 8 * 4 + 12 * 2 = 56 s against a budget of four. The work left over is why a retry is armed.
    EXPECT_EQ (demotedHeats, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (preloadLoggedValue (log, "[preload] schedule", "demoted="), 12);
    EXPECT_TRUE (flows->isRetryArmed());

    // Eviction: at most 16 per pass, coldest first, each turning four
    // seconds into a two-second head ...
    fillCache();
    // After 16 evictions 4 * 4 + 16 * 2 = 48 s remain, far above the ceiling, so again it is the
    // limit that ends the pass.
    flows->evictOverBudgetPreloads (true, 2 * preloadBytesPerSecond);
    EXPECT_EQ (preloadLoggedValue (log, "[preload.evict]", "evicted="), 16);
    for (const auto& [id, h] : heatOfCart)
        EXPECT_EQ (cache.findFull (id) == nullptr, h < 16) << "heat " << h;

    // ... and only while the cache is over the ceiling: of 80 s, 75 s fit,
    // so three go.
    fillCache();
    // Dividing by 0.95 puts the ceiling itself at 75 s. Each eviction frees two seconds: 78, 76,
    // then 74, which is under it.
    flows->evictOverBudgetPreloads (true, (std::uint64_t) (75.0 * preloadBytesPerSecond / 0.95));
    EXPECT_EQ (preloadLoggedValue (log, "[preload.evict]", "evicted="), 3);
    for (const auto& [id, h] : heatOfCart)
        EXPECT_EQ (cache.findFull (id) == nullptr, h < 3) << "heat " << h;

    // Under the ceiling or without the flag nothing moves.
    const auto before = cache.getUsageStats().fullCount;
    // The first call is far over its budget and only the flag holds it back. The second has the
    // flag, but its ceiling of 95 s is above the 74 s left.
    flows->evictOverBudgetPreloads (false, preloadBytesPerSecond);
    flows->evictOverBudgetPreloads (true, 100 * preloadBytesPerSecond);
    EXPECT_EQ (cache.getUsageStats().fullCount, before);
}

TEST_F (PreloadFlowsTest, APressQueuesItsUrgentDecodeOnceWhileItRuns)
{
    // Looped, so that no head can come in between: readiness goes from queued straight to full.
    auto& cart = pad (0, 0, true);
    flows->queuePreloadJob (cart);
    flows->queuePreloadJob (cart);
    flows->queuePreloadJob (cart);
    EXPECT_EQ (jobs.carts ("urgent"), std::vector<int> { cart.id });
    // The steps of the sample side: 0 nothing, 1 queued, 2 a head is in, 3 the full sample is in,
    // 4 failed.
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 1);
    EXPECT_EQ (flows->jobsSubmitted(), 1);

    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 4800)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 3);
    EXPECT_EQ (flows->resultsReceived(), 1);
    // The mark must go when the result arrives; if it stayed, each later press would be swallowed
    // as already running.
    EXPECT_FALSE (flows->isUrgentFullInFlight (cart.id));
    flows->queuePreloadJob (cart);
    EXPECT_EQ (jobs.carts ("urgent").size(), 2u) << "a later press asks again";
}

TEST_F (PreloadFlowsTest, TheRetryNudgeRunsOnceAndNotAfterASetSwitch)
{
    // Twelve pads want 24 jobs, so with a cap of 8 there are 16 left for the retry.
    settings->setString (settings_key::preloadBacklogCap, "8");
    for (int s = 0; s < 12; ++s)
        pad (1, s);
    flows->schedulePreloads();
    ASSERT_TRUE (flows->isRetryArmed());
    ASSERT_NE (timer, nullptr);
    EXPECT_EQ (timerStarts, 1);
    // Already armed, so the timer must not be started again, which would push the retry back each
    // time.
    flows->armPreloadRetryNudge();
    EXPECT_EQ (timerStarts, 1) << "one nudge at a time";

    // The nudge runs the next pass, which queues what is left.
    const auto before = jobs.queued.size();
    timer->fire();
    EXPECT_GT (jobs.queued.size(), before);

    // A nudge armed before a Set switch finds another generation and does nothing.
    flows->armPreloadRetryNudge();
    // A Set switch has two parts here: the worker's generation moves on, and the flows forget
    // their state.
    jobs.generation += 1;
    flows->resetForSetSwitch();
    const auto afterSwitch = jobs.queued.size();
    // fire() ignores that the timer may have been stopped, so this shows that a late shot does
    // nothing either.
    timer->fire();
    EXPECT_EQ (jobs.queued.size(), afterSwitch);
    flows->armPreloadRetryNudge();
    // This time without a reset, so only the generation remembered when the nudge was armed can
    // hold it back.
    jobs.generation += 1;
    timer->fire();
    EXPECT_EQ (jobs.queued.size(), afterSwitch);
    EXPECT_FALSE (flows->isRetryArmed());
}

TEST_F (PreloadFlowsTest, DurationProbesAskOncePerFileAndDropAnswersOfAnEarlierSet)
{
    auto& visible = pad (0, 0);
    auto& background = pad (1, 0);
    auto& library = pad (0, 1);
    // A cart with an asset id takes its length from the asset, so it must not be probed.
    library.mediaAssetId = "media_1";
    auto& withHead = pad (0, 2);
    // This pad already has a buffer in the cache and is left out of the probes as well.
    cache.storeHead (withHead.id, preloadTestBuffer (withHead.filePath, 100, true));
    auto& secondBackground = pad (1, 1);

    flows->probeCueDurations();
    std::vector<int> asked;
    for (const auto& [id, token] : probes.asked)
        asked.push_back (id);
    EXPECT_EQ (asked, (std::vector<int> { visible.id, background.id, secondBackground.id }));
    flows->probeCueDurations();
    EXPECT_EQ (probes.asked.size(), 3u) << "probes in flight are not asked twice";

    // An answer of the current generation is kept and refreshes the pads.
    flows->onDurationProbeResult ({ visible.id, juce::File (visible.filePath), 12.5, jobs.generation });
    EXPECT_EQ (flows->probedDurationSeconds (visible), 12.5);
    // 12.5 s at 384000 bytes a second are 4800000 bytes.
    EXPECT_EQ (flows->estimateCartFullBytes (&visible), (std::uint64_t) (12.5 * preloadBytesPerSecond));
    EXPECT_EQ (allPadRefreshes, 1);
    // A library pad is never probed: its length is the asset's.
    EXPECT_EQ (flows->estimateCartFullBytes (&library), 0u);
    assetSeconds["media_1"] = 20.0;
    EXPECT_EQ (flows->estimateCartFullBytes (&library), (std::uint64_t) (20.0 * preloadBytesPerSecond));

    // After a Set switch an old answer is dropped.
    jobs.generation += 1;
    flows->resetForSetSwitch();
    // Carries the number of the earlier Set. Cart id and path still match, so the generation alone
    // can give it away.
    flows->onDurationProbeResult ({ background.id, juce::File (background.filePath), 9.0, jobs.generation - 1 });
    EXPECT_EQ (flows->probedDurationSeconds (background), -1.0);
    EXPECT_EQ (allPadRefreshes, 1);

    // A file that changed is probed again.
    flows->probeCueDurations();
    // Counted after a probe of the new Set, because the reset made the flows forget what had been
    // asked; only the changed file may add to it.
    const auto count = probes.asked.size();
    visible.filePath = "/media/other.wav";
    flows->probeCueDurations();
    EXPECT_EQ (probes.asked.size(), count + 1);
    // The question carries the generation as its token, which is what lets a late answer be told
    // apart.
    EXPECT_EQ (probes.asked.back(), std::make_pair (visible.id, jobs.generation));
}

//==============================================================================
TEST_F (PreloadFlowsTest, EveryHeadResultIsInstalledOrDroppedForItsReason)
{
    struct Case
    {
        const char* expected;
        // Runs after the result was built, so it can spoil either side: the cart and policy as
        // they are now, or the result as it comes in.
        std::function<void (Cart&, PreloadWorker::Result&)> arrange;
    };
    const Case cases[] {
        { "[hotstart] head installed cartId=", [] (Cart&, PreloadWorker::Result&) {} },
        { "[hotstart] head result dropped reason=stale-generation", [] (Cart&, PreloadWorker::Result& r) { r.generation -= 1; } },
        { "[hotstart] head result dropped reason=cart-reassigned", [] (Cart& c, PreloadWorker::Result&) { c.filePath = "/media/x.wav"; } },
        { "[hotstart] head result dropped reason=stale-trim cartId=", [this] (Cart& c, PreloadWorker::Result&) { ranges[c.id] = { 800, -1 }; } },
        { "[hotstart] head result dropped reason=decode-failed", [] (Cart&, PreloadWorker::Result& r) { r.buffer.reset(); } },
        { "[hotstart] head result dropped reason=skipped-below-threshold", [] (Cart&, PreloadWorker::Result& r)
          {
              // A skipped head has no buffer either, so the flag must be looked at before the
              // missing buffer, or this would be logged as a failed decode.
              r.buffer.reset();
              r.skippedBelowThreshold = true;
          } },
        { "[hotstart] head result dropped reason=flag-disabled", [this] (Cart&, PreloadWorker::Result&) { policy.enabled = false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        model.resetToNewSet();
        jobs.generation = 3;
        policy.enabled = true;
        ranges.clear();
        makeFlows();
        auto& cart = pad (0, 0);
        cart.trimStartMs = 500;
        // Frame 24000 is 500 ms at 48 kHz, the cart's trim start, so the untouched result fits.
        auto r = result (cart, PreloadWorker::headKind, preloadTestBuffer (cart.filePath, 9600, true, 24000));
        c.arrange (cart, r);
        const bool stale = r.generation != jobs.generation;

        test::CapturingLogger log;
        flows->handleHotStartHeadResult (std::move (r));
        EXPECT_TRUE (preloadLogged (log, c.expected)) << log.lines().joinIntoString ("\n");
        const bool installed = juce::String (c.expected).contains ("installed");
        EXPECT_EQ (cache.findHead (cart.id) != nullptr, installed);
        // A stale result belongs to the count of the earlier Set; adding it would make the present
        // jobs look finished too soon.
        EXPECT_EQ (flows->resultsReceived(), stale ? 0 : 1);
        EXPECT_TRUE (flows->takeBadgeRefreshPending());
        cache.clear();
    }
}

TEST_F (PreloadFlowsTest, AFullResultIsStoredAndHandsOverTheHeadVoiceOrSaysWhyNot)
{
    struct Case
    {
        const char* expected;
        // Each row after the first changes what the handoff depends on: a voice that plays, a cart
        // that is not looped, a decode that worked, and a head from the same file.
        bool voicePlaying, looped, decodeFails, headSourceDiffers;
    };
    const Case cases[] {
        { "[hotstart] full buffer ready, handoff posted cartId=", true, false, false, false },
        { "[hotstart] handoff dropped reason=no-active-head-instance", false, false, false, false },
        { "[hotstart] handoff dropped reason=looped-unsupported", true, true, false, false },
        { "[hotstart] handoff dropped reason=full-decode-failed", true, false, true, false },
        { "[hotstart] handoff dropped reason=source-file-changed", true, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        model.resetToNewSet();
        engine.posted.clear();
        engine.playingCarts.clear();
        makeFlows();
        auto& cart = pad (0, 0, c.looped);
        // The head is put in by hand, so the looped case has one too, although the flows would
        // never queue it.
        cache.storeHead (cart.id, preloadTestBuffer (c.headSourceDiffers ? "/media/old.wav" : cart.filePath, 9600, true));
        flows->queuePreloadJob (cart);
        // Voice 7 with generation 41 started on this cart. The flows pick the notice up in
        // registerHotStartHeadTriggers and need both numbers to address the handoff.
        engine.startNotices.push_back ({ cart.id, 7, 41 });
        flows->registerHotStartHeadTriggers();
        ASSERT_TRUE (flows->hasHeadVoice (cart.id));
        if (c.voicePlaying)
            engine.playingCarts.insert (cart.id);

        test::CapturingLogger log;
        flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind,
                                              c.decodeFails ? nullptr : preloadTestBuffer (cart.filePath, 96000)));
        EXPECT_TRUE (preloadLogged (log, c.expected)) << log.lines().joinIntoString ("\n");
        // The record of the voice goes in all five cases, so a later result cannot hand over to it
        // a second time.
        EXPECT_FALSE (flows->hasHeadVoice (cart.id));
        // A handoff that is dropped does not cost the sample: only the failed decode leaves the
        // pad without a full one.
        EXPECT_EQ (flows->sampleReadinessOf (cart.id), c.decodeFails ? 4 : 3);
        const bool posted = juce::String (c.expected).contains ("posted");
        ASSERT_EQ (engine.posted.size(), posted ? 1u : 0u);
        if (posted)
        {
            EXPECT_EQ (engine.posted[0].type, postHandoffCommand);
            EXPECT_EQ (engine.posted[0].voiceIndex, 7);
            EXPECT_EQ (engine.posted[0].voiceGeneration, 41);
            // 48000 * 0.015 = 720.
            EXPECT_EQ (engine.posted[0].crossfadeFrames, 720) << "15 ms at 48 kHz";
            // The engine is given the cache's own buffer, not a copy, so the sample has to be
            // stored before the command is posted.
            EXPECT_EQ (engine.posted[0].buffer, cache.findFull (cart.id));
        }
        cache.clear();
    }
}

TEST_F (PreloadFlowsTest, AFileTooLongToDecodeWholeStaysReadyAndIsNotAskedForAgain)
{
    auto& cart = pad (0, 0);
    flows->schedulePreloads();
    ASSERT_EQ (jobs.carts ("full"), std::vector<int> { cart.id });
    cache.storeHead (cart.id, preloadTestBuffer (cart.filePath, 96000, true));
    engine.startNotices.push_back ({ cart.id, 3, 9 });
    flows->registerHotStartHeadTriggers();

    auto refused = result (cart, PreloadWorker::fullKind, nullptr);
    // Without this flag an empty buffer means a failed decode and readiness 4.
    refused.longerThanBudget = true;
    test::CapturingLogger log;
    flows->handleHotStartHandoff (std::move (refused));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 2) << "its head plays it: not a failed pad";
    EXPECT_TRUE (flows->hasHeadVoice (cart.id)) << "the head voice plays on from the file";
    EXPECT_FALSE (preloadLogged (log, "[hotstart] handoff dropped"));
    EXPECT_TRUE (flows->isWholeDecodeRefused (cart));

    // Neither the next pass nor a press asks for it again.
    jobs.queued.clear();
    // Both ways of asking are tried, as the scheduled pass and the press queue different kinds of
    // job.
    flows->schedulePreloads();
    flows->queuePreloadJob (cart);
    EXPECT_TRUE (jobs.carts ("full").empty());
    EXPECT_TRUE (jobs.carts ("urgent").empty());

    // Another file on the pad is asked for again.
    cart.filePath = "/media/other.wav";
    flows->schedulePreloads();
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { cart.id });
}

// A whole-file decode that failed while the file was gone is forgotten
// once the watch finds the file back, and the decode is queued again; what
// it gives then is what the pad shows. A pad that took another file
// meanwhile, or whose file was not reported back, keeps its mark.
TEST_F (PreloadFlowsTest, AFileBackForgetsTheDecodeThatFailedWhileItWasGoneAndQueuesItAgain)
{
    const struct
    {
        const char* what;
        bool reportedBack, tookAnotherFile, decodesNow;
        // Readiness right after the call, then after the second decode where there is one: 1 is
        // queued, 3 full, 4 failed.
        int readinessAtOnce, readinessAfter;
    } cases[] {
        { "back, and decodes now", true, false, true, 1, 3 },
        { "back, and still cannot be decoded", true, false, false, 1, 4 },
        { "back, but the pad took another file meanwhile", true, true, false, 4, 4 },
        { "not reported back", false, false, false, 4, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model.resetToNewSet();
        jobs.queued.clear();
        makeFlows();
        // Looped, so no head can lift the pad to 2 and hide the failed decode.
        auto& cart = pad (0, 0, true);
        flows->queuePreloadJob (cart);
        flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, nullptr));
        ASSERT_EQ (flows->sampleReadinessOf (cart.id), 4);
        // A copy, because the path on the cart may change on the next lines while the report still
        // names the old file.
        const auto lostPath = cart.filePath;
        if (c.tookAnotherFile)
            cart.filePath = "/media/other.wav";

        jobs.queued.clear();
        (void) flows->takeBadgeRefreshPending();
        flows->retryPadFilesBack (c.reportedBack ? std::vector<std::pair<int, juce::String>> { { cart.id, lostPath } }
                                                 : std::vector<std::pair<int, juce::String>> {});
        EXPECT_EQ (flows->sampleReadinessOf (cart.id), c.readinessAtOnce);
        const bool retried = c.readinessAtOnce == 1;
        // Queued as an ordinary full decode, not an urgent one: nobody has pressed the pad.
        EXPECT_EQ (jobs.carts ("full"), retried ? std::vector<int> { cart.id } : std::vector<int> {});
        EXPECT_EQ (flows->takeBadgeRefreshPending(), retried);
        if (retried)
            flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind,
                                                  c.decodesNow ? preloadTestBuffer (cart.filePath, 4800) : nullptr));
        EXPECT_EQ (flows->sampleReadinessOf (cart.id), c.readinessAfter);
        cache.clear();
    }
}

// A file cut short on disk while it streamed: the pads that read it from
// disk show the failed mark, and one that holds its whole sample plays it
// in full and stays ready. Pads on another file are left alone.
TEST_F (PreloadFlowsTest, ACutFileMarksThePadsThatReadItFromDiskAndNotThoseThatHoldItWhole)
{
    test::TempDir scratch;
    const auto file = scratch.file ("cut.wav");
    // A real file this time, because it is cut on disk below: 96000 frames are two seconds.
    ASSERT_TRUE (test::writeWav (file, test::deviceRate, 2, 96000, test::sine (440.0, test::deviceRate)));
    const struct
    {
        const char* what;
        int slot;
        bool onTheCutFile;
        std::function<void (const Cart&)> arrange;
        int readinessAfter;
    } cases[] {
        { "holds its whole sample", 0, true, [this] (const Cart& c) { storeFull (c, 2.0); }, 3 },
        { "streams from its head", 1, true, [this] (const Cart& c)
          { cache.storeHead (c.id, preloadTestBuffer (c.filePath, 9600, true)); }, 4 },
        { "still waits for its decode", 2, true, [this] (const Cart& c) { flows->queuePreloadJob (c); }, 4 },
        { "holds a whole sample of another file", 3, false, [this] (const Cart& c) { storeFull (c, 2.0); }, 3 },
        { "streams another file from its head", 4, false, [this] (const Cart& c)
          { cache.storeHead (c.id, preloadTestBuffer (c.filePath, 9600, true)); }, 2 },
    };
    for (const auto& c : cases)
    {
        auto& cart = pad (0, c.slot);
        if (c.onTheCutFile)
            cart.filePath = file.getFullPathName();
        // All pads are set up before the cut, so one report has to sort out the five of them.
        c.arrange (cart);
    }

    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2), 0);
    test::CapturingLogger log;
    flows->noteFileCutShort (file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto* cart = model.findCart (0, c.slot);
        EXPECT_EQ (flows->sampleReadinessOf (cart->id), c.readinessAfter);
        // The mark and the failed state go together here; the pads on another file have neither.
        EXPECT_EQ (flows->isMarkedCutShort (cart->id), c.readinessAfter == 4);
    }
    // The space at the end keeps cart 1 from matching a line about cart 12.
    EXPECT_TRUE (preloadLogged (log, "[preload] file cut short, pad plays from memory cartId="
                                         + juce::String (model.findCart (0, 0)->id) + " "));
    EXPECT_TRUE (flows->takeBadgeRefreshPending());
}

// The pad that streamed the cut file keeps its mark through the decodes of
// the file as the cut left it (the one that ran when the cut came, and the
// next pass's), and through looks that find the file unchanged. Once a copy
// makes the file whole again, what the pad held of it goes and it is
// decoded afresh; that decode is what the pad shows.
TEST_F (PreloadFlowsTest, ACutPadKeepsItsMarkThroughDecodesOfTheCutFileUntilTheFileIsWholeAgain)
{
    test::TempDir scratch;
    // An untouched copy, kept to put the file right again later in the test.
    const auto whole = scratch.file ("whole.wav");
    const auto file = scratch.file ("cut.wav");
    ASSERT_TRUE (test::writeWav (whole, test::deviceRate, 2, 96000, test::sine (440.0, test::deviceRate)));
    ASSERT_TRUE (whole.copyFileTo (file));
    auto& cart = pad (0, 0);
    cart.filePath = file.getFullPathName();
    cache.storeHead (cart.id, preloadTestBuffer (cart.filePath, 9600, true));
    // Queued before the cut, so that its result comes in afterwards, like a decode that was
    // already running.
    flows->schedulePreloads();
    ASSERT_EQ (jobs.carts ("full"), std::vector<int> { cart.id });

    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2), 0);
    flows->noteFileCutShort (file);
    ASSERT_EQ (flows->sampleReadinessOf (cart.id), 4);

    // The decode that was on its way when the cut came.
    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 48000)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 4) << "a decode that ran when the cut came";
    // The first look takes the file as the cut left it.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return flows->isCutShortLookArmed(); }));
    // Without a sample in the cache the pass has a reason to queue the decode again.
    cache.clear();
    flows->schedulePreloads();
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 4) << "a pass queues it again but leaves the mark";
    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 48000)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 4) << "a decode of the cut file";

    // A look at the unchanged file keeps the mark.
    ASSERT_NE (timer, nullptr);
    // The timer made last is the one for the looks; firing it stands in for the wait between two
    // of them.
    timer->fire();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return flows->isCutShortLookArmed(); }));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 4);
    // The sample from the cut file stays as long as the file is unchanged and goes only with the
    // mark.
    EXPECT_NE (cache.findFull (cart.id), nullptr);

    // A copy of the whole file lands on it.
    ASSERT_TRUE (whole.copyFileTo (file));
    jobs.queued.clear();
    (void) flows->takeBadgeRefreshPending();
    timer->fire();
    // Waits for the state to leave 4, as the look that finds the new file ends on the message loop
    // too.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return flows->sampleReadinessOf (cart.id) != 4; }));
    EXPECT_FALSE (flows->isMarkedCutShort (cart.id));
    // If it stayed, the pad would count as ready with half of its audio, and no new decode would
    // be queued.
    EXPECT_EQ (cache.findFull (cart.id), nullptr) << "the sample decoded from the cut file goes";
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { cart.id });
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 1);
    EXPECT_TRUE (flows->takeBadgeRefreshPending());
    EXPECT_FALSE (flows->isCutShortLookArmed()) << "no pad is marked: no more looks";
    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 96000)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 3);
}

TEST_F (PreloadFlowsTest, AResultOfAnEarlierSetChangesNothingAndAVoiceOnAResidentFullIsHandedOverAtOnce)
{
    auto& cart = pad (0, 0);
    flows->queuePreloadJob (cart);
    // Correct in everything but its generation, so nothing else can be the reason for leaving it
    // out.
    auto stale = result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 4800));
    stale.generation -= 1;
    flows->handleHotStartHandoff (std::move (stale));
    EXPECT_EQ (flows->resultsReceived(), 0);
    EXPECT_EQ (cache.findFull (cart.id), nullptr);
    // The decode asked for now is still running, so an old answer must not clear its mark.
    EXPECT_TRUE (flows->isUrgentFullInFlight (cart.id));

    // The full sample is in before the head voice is seen: the tick that
    // registers the voice hands it over.
    storeFull (cart, 2.0);
    engine.playingCarts.insert (cart.id);
    engine.startNotices.push_back ({ cart.id, 3, 5 });
    flows->registerHotStartHeadTriggers();
    ASSERT_EQ (engine.posted.size(), 1u);
    EXPECT_EQ (engine.posted[0].type, postHandoffCommand);
    EXPECT_FALSE (flows->hasHeadVoice (cart.id));
}

TEST_F (PreloadFlowsTest, ALoopedCartNeverGetsAHead)
{
    auto& looped = pad (0, 0, true);
    flows->schedulePreloads();
    EXPECT_TRUE (jobs.carts ("head").empty());
    EXPECT_EQ (jobs.carts ("full"), std::vector<int> { looped.id });
    // The argument says whether the cart is looped; the policy is on, so this alone makes the
    // difference.
    EXPECT_FALSE (flows->isHotStartEligible (true));
    EXPECT_TRUE (flows->isHotStartEligible (false));
}

TEST_F (PreloadFlowsTest, MovingTheLaunchCueRetiresAHeadOnlyBeyondTwoMilliseconds)
{
    auto& cart = pad (0, 0);
    cart.mediaAssetId = "media_7";
    cart.activeHotCueUid = "cue-1";
    // The head starts 1000 ms in.
    cache.storeHead (cart.id, preloadTestBuffer (cart.filePath, 9600, true, 48000));

    // Off by 1, 2 and 3 ms from the head's 1000. The case that retires the head stands last,
    // because afterwards there is none left to compare.
    for (const auto& [cueMs, retired] : { std::pair { 1001, false }, std::pair { 998, false }, std::pair { 1003, true } })
    {
        SCOPED_TRACE (cueMs);
        ranges[cart.id] = { cueMs, -1 };
        jobs.queued.clear();
        test::CapturingLogger log;
        flows->onCanonicalHotCueChanged ("media_7");
        EXPECT_EQ (cache.findHead (cart.id) == nullptr, retired);
        EXPECT_EQ (jobs.queued.empty(), ! retired) << "a retired head reschedules";
    }
    flows->onCanonicalHotCueChanged ({});
}

TEST_F (PreloadFlowsTest, ReadinessAndRouteDiagnosticFollowTheCart)
{
    auto& cart = pad (0, 0);
    auto& empty = model.getOrCreateCart (0, 1);
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 0);
    flows->schedulePreloads();
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 1);
    flows->handleHotStartHeadResult (result (cart, PreloadWorker::headKind, preloadTestBuffer (cart.filePath, 9600, true)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 2);
    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, preloadTestBuffer (cart.filePath, 96000)));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 3);
    EXPECT_EQ (activity, "Preparing Cue Pads...");
    ASSERT_TRUE (flows->takeBadgeRefreshPending());
    flows->updatePreparingCuePadsStatus(); // the heartbeat's part
    // The text goes once as many results have come in as jobs were submitted, here one head and
    // one full decode.
    EXPECT_EQ (activity, "") << "all results are in";

    // Without the planner every pad with a file is "LEGACY", others
    // "NO-GRANT"; a failed decode is "FAULTED"; nothing while diagnostics are off.
    EXPECT_EQ (flows->padReadinessState (cart, false, false), 0);
    EXPECT_EQ (flows->padReadinessState (cart, false, true), 4);
    EXPECT_EQ (flows->padReadinessState (empty, false, true), 7);
    // A press asks again although a full sample is in, which lets the failure that follows reach a
    // pad that was ready.
    flows->queuePreloadJob (cart);
    flows->handleHotStartHandoff (result (cart, PreloadWorker::fullKind, nullptr));
    EXPECT_EQ (flows->sampleReadinessOf (cart.id), 4);
    EXPECT_EQ (flows->padReadinessState (cart, false, true), 6);

    // A head that failed while no full decode is on its way leaves no
    // "queued" mark behind: a long cart the head gate kept from its full decode.
    auto& gatedCart = pad (0, 2);
    // 600 s are far above the 57 s that a budget of 60 s leaves under its ceiling, so only the
    // head is queued.
    knowLength (gatedCart, 600.0);
    budget = 60 * preloadBytesPerSecond;
    jobs.queued.clear();
    flows->schedulePreloads();
    ASSERT_EQ (jobs.carts ("head"), std::vector<int> { gatedCart.id });
    ASSERT_TRUE (jobs.carts ("full").empty());
    EXPECT_EQ (flows->sampleReadinessOf (gatedCart.id), 1);
    flows->handleHotStartHeadResult (result (gatedCart, PreloadWorker::headKind, nullptr));
    // Back to 0, not 4: with no decode on its way a 1 would never change again, and the pad would
    // seem to be loading for ever.
    EXPECT_EQ (flows->sampleReadinessOf (gatedCart.id), 0);

    // A file too short for a head is not asked for one again.
    auto& shortCart = pad (0, 3);
    jobs.queued.clear();
    flows->schedulePreloads();
    auto skipped = result (shortCart, PreloadWorker::headKind, nullptr);
    skipped.skippedBelowThreshold = true;
    flows->handleHotStartHeadResult (std::move (skipped));
    // Head and full decode share the queued state, so the skipped head must not clear it while the
    // other still runs.
    EXPECT_EQ (flows->sampleReadinessOf (shortCart.id), 1) << "its full decode still runs";
    jobs.queued.clear();
    flows->schedulePreloads();
    const auto heads = jobs.carts ("head");
    // The flows remember the skip; otherwise each pass would spend a job on a head that can never
    // come.
    EXPECT_EQ (std::count (heads.begin(), heads.end(), shortCart.id), 0);
}

TEST_F (PreloadFlowsTest, RouteDiagnosticsShowThePlannerContractOfABoundPad)
{
    auto& cart = pad (0, 0);
    auto& empty = model.getOrCreateCart (0, 1);
    plannerPath = plannerHost = true;

    // Unbound: a pad with a file needs attention.
    EXPECT_EQ (flows->padReadinessState (cart, false, true), 8);
    EXPECT_EQ (flows->padReadinessState (empty, false, true), 7);

    const struct
    {
        CueContractState state;
        // The file makes a difference only for Empty and MetaOnly: with one the pad shows 5,
        // without one 7. The other states show the contract itself.
        int withFile, withoutFile;
    } cases[] {
        { CueContractState::FullReady, 1, 1 }, { CueContractState::StreamArmed, 2, 2 },
        { CueContractState::HeadReady, 3, 3 }, { CueContractState::Faulted, 6, 6 },
        { CueContractState::Empty, 5, 7 },     { CueContractState::MetaOnly, 5, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.state);
        // Both pads get the same state, so a difference between them can come only from the file.
        plannerStates = { { cart.id, (int) c.state }, { empty.id, (int) c.state } };
        EXPECT_EQ (flows->padReadinessState (cart, false, true), c.withFile);
        EXPECT_EQ (flows->padReadinessState (empty, false, true), c.withoutFile);
        EXPECT_EQ (flows->padReadinessState (cart, false, false), 0) << "diagnostics off";
    }

    // A host that is not ready shows the sample side's route only.
    plannerHost = false;
    // The contract states are still filled in, so 4 shows that they are not looked at without a
    // host.
    EXPECT_EQ (flows->padReadinessState (cart, false, true), 4);
}
