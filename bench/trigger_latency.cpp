// Trigger latency of a cue pad press, in audio blocks of 256 frames at
// 48 kHz, over 1000 presses each.
//
// The bare mixer: from the press's source resolution (what launchCart does
// after its play-mode decision) to the first block whose output is not
// silent. "Preloaded": the full sample is resident. "Cold": only the file
// exists; the press decodes a 2-second hot-start head on the spot, as the
// launch does for a long file, and triggers it. The trigger command is the
// one the engine builds for the launch, rendered by the cart mixer.
//
// The press path itself: MainComponent::launchCart on a real main component
// (its device closed), then the engine's own audio callback block by block
// until its output is not silent; the time is the whole of it. "Preloaded":
// the pad's full sample was brought in by schedulePreloads. "Cold": nothing
// is resident; the press decodes the head, bridges it into the file and
// queues the urgent full decode.
//
// Targets: a preloaded press sounds in the first block after the press
// every time (max_blocks 1); a cold press within 2 blocks (max_blocks <= 2).
// Baseline beside: one block rendered with nothing playing.
//
// A pad bound to the preload planner, beside the sample-cache pad: the same
// bare mixer with a real planner host behind it, a press carrying the cue's
// grant voice, and the cue in each of the planner's three tiers: its whole
// region decoded (full), its head with an armed stream (stream), its head
// alone (head). Target: the first block in every tier (max_blocks 1).
//
// One preload scheduling pass over a Set of 40 Banks x 24 pads (nothing
// resident, every pad asks for its head and its full decode, which a fake
// decode side only records), beside a plain walk that copies and sorts the
// same pads. Target: well under a 16 ms frame.
#include "app/shell/MainComponent.h"
#include "app/audio/PreloadFlows.h"
#include "audio/engine/AudioEngine.h"
#include "audio/engine/CartMixer.h"
#include "audio/cache/SampleCache.h"
#include "planner/PlannerHostManager.h"
#include "planner/ShadowPlannerHost.h"
#include "planner/host/StreamArmerService.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using namespace tarvelo;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int channels = 8;
constexpr int presses = 1000;
constexpr std::int32_t cartId = 7;
constexpr int headFrames = 96000; // 2000 ms at 48 kHz

struct Rig
{
    Rig() : outputs ((size_t) channels, std::vector<float> (block))
    {
        for (auto& ch : outputs)
            pointers.push_back (ch.data());
        mixer.prepare (rate, block);
        cache.setCacheDirectory (dir.file ("cache"));
        cache.setDeviceSampleRate (rate);
        cache.setEpochSource ([this] { return blocks; });
        // A minute of tone: long enough for a head, as a long cue would be.
        if (! test::writeWav (file, rate, 2, (juce::int64) (60 * rate), test::sine (440.0, rate, 0.5f)))
            std::abort();
    }

    bool render()
    {
        mixer.render (pointers.data(), channels, block, queue, routing);
        ++blocks;
        for (const auto& ch : outputs)
            if (std::any_of (ch.begin(), ch.end(), [] (float s) { return s != 0.0f; }))
                return true;
        return false;
    }

    void trigger (SampleBuffer* buffer)
    {
        queue.post (AudioEngine::buildTriggerCommand (cartId, buffer, 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, -1, 0,
                                                      true, ++launchId, false, rate),
                    "trigger_cart");
    }

    // Stops the pad and renders until its voice is gone.
    void settle()
    {
        EngineCommand stop;
        stop.type = panicCommand;
        queue.post (stop, "panic");
        do
            render();
        while (mixer.isCartActive (cartId));
        render();
        render();
    }

    test::TempDir dir;
    juce::File file { dir.file ("long.wav") };
    CartMixer mixer;
    EngineCommandQueue queue;
    BusRouting routing;
    SampleCache cache;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> pointers;
    std::uint64_t blocks = 0;
    std::uint64_t launchId = 0;
};

void report (benchmark::State& state, const std::vector<int>& counts)
{
    const auto max = counts.empty() ? 0 : *std::max_element (counts.begin(), counts.end());
    double sum = 0.0;
    int first = 0;
    for (const int c : counts)
    {
        sum += c;
        first += c == 1 ? 1 : 0;
    }
    state.counters["max_blocks"] = max;
    state.counters["mean_blocks"] = counts.empty() ? 0.0 : sum / (double) counts.size();
    state.counters["first_block_share"] = counts.empty() ? 0.0 : (double) first / (double) counts.size();
}

void BM_PressPreloaded (benchmark::State& state)
{
    Rig rig;
    auto* full = rig.cache.getOrDecodeFull (cartId, rig.file);
    if (full == nullptr)
        return state.SkipWithError ("decode failed");
    std::vector<int> counts;
    for (auto _ : state)
    {
        auto* buffer = rig.cache.findFull (cartId);
        rig.trigger (buffer);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_PressPreloaded)->Iterations (presses)->Unit (benchmark::kMicrosecond);

void BM_PressColdHead (benchmark::State& state)
{
    Rig rig;
    std::vector<int> counts;
    for (auto _ : state)
    {
        auto* head = rig.cache.getOrDecodeHead (cartId, rig.file, headFrames, 0, -1, 30.0);
        if (head == nullptr)
            return state.SkipWithError ("no head");
        rig.trigger (head);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        rig.cache.retireHead (cartId);
        rig.cache.reapRetiredBuffers (rig.blocks);
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_PressColdHead)->Iterations (presses)->Unit (benchmark::kMicrosecond);

// Baseline: one 256-frame block with nothing playing.
void BM_EmptyBlockBaseline (benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
        benchmark::DoNotOptimize (rig.render());
}
BENCHMARK (BM_EmptyBlockBaseline)->Unit (benchmark::kMicrosecond);

//==============================================================================
// Pads bound to the preload planner.

// A planner host over a media.db of cue metadata and real files, a 6 s
// full-load window: cart 1 (2 s, tier A) is decoded whole, cart 2 (30 s,
// tier A) gets its head and an armed stream, carts 100 and up (2 s, tier
// C) their heads only. The mixer's planner path reaches it.
struct PlannerPressRig : Rig
{
    static constexpr std::int32_t fullCart = 1, streamCart = 2, firstHeadCart = 100;
    static constexpr int headCarts = 64;

    PlannerPressRig()
    {
        const auto db = dir.file ("media.db");
        std::string sql = "CREATE TABLE cue_meta (media_key TEXT PRIMARY KEY, status INTEGER, media_asset_id TEXT, "
                          "src_frames INTEGER, src_rate REAL, channels INTEGER, lufs REAL DEFAULT 0, auto_trim_start "
                          "INTEGER DEFAULT 0, auto_trim_end INTEGER DEFAULT 0, seek_safe INTEGER DEFAULT 1, "
                          "meta_version INTEGER);";
        const auto addMedia = [&] (const juce::String& asset, double seconds)
        {
            const auto wav = dir.file (asset + ".wav");
            if (! test::writeWav (wav, rate, 2, (juce::int64) (seconds * rate), test::sine (330.0, rate, 0.5f)))
                std::abort();
            sql += "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate, channels, "
                   "meta_version) VALUES ('asset:" + asset.toStdString() + "', 1, '" + asset.toStdString() + "', "
                   + std::to_string ((long long) (seconds * rate)) + ", 48000, 2, 2);";
            return wav;
        };
        const auto shortWav = addMedia ("short", 2.0);
        const auto longWav = addMedia ("long", 30.0);
        if (test::runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql }).exitCode != 0)
            return;
        manager = std::make_unique<PlannerHostManager> (db, 512ull << 20, 6.0, rate);
        manager->registerMedia ("short", shortWav);
        manager->registerMedia ("long", longWav);
        manager->bindCart (fullCart, "set", "bank", 0, "short", 0, 2000, rate, false);
        manager->bindCart (streamCart, "set", "bank", 1, "long", 0, 30000, rate, false);
        std::vector<std::int32_t> heads;
        for (int i = 0; i < headCarts; ++i)
        {
            manager->bindCart (firstHeadCart + i, "set", "bank", 2 + i, "short", 0, 2000, rate, false);
            heads.push_back (firstHeadCart + i);
        }
        manager->startPlanner();
        manager->setTopologyTiers ({ fullCart, streamCart }, {}, heads, {}, true);
        mixer.plannerHost.store (manager.get());
        mixer.plannerEnabled.store (true);
        ready = waitFor ([&] {
            return manager->cueStateOf (fullCart) == CueContractState::FullReady && streamReady()
                   && manager->cueStateOf (firstHeadCart + headCarts - 1) == CueContractState::HeadReady;
        });
    }

    ~PlannerPressRig()
    {
        // Every voice returns its grant before the host goes.
        EngineCommand release;
        release.type = releaseGrantVoicesCommand;
        queue.post (release, "release_grant_voices");
        render();
        mixer.plannerEnabled.store (false);
        mixer.plannerHost.store (nullptr);
        if (manager != nullptr)
            manager->stopPlanner();
    }

    static bool waitFor (const std::function<bool()>& done)
    {
        for (int i = 0; i < 60000; ++i)
        {
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return false;
    }

    // Armed, with a stream no voice has taken.
    bool streamReady()
    {
        const auto* binding = manager->bindingOf (streamCart);
        auto* host = manager->activeHost() != nullptr ? manager->activeHost()->host() : nullptr;
        if (binding == nullptr || host == nullptr || manager->cueStateOf (streamCart) != CueContractState::StreamArmed)
            return false;
        const auto* slot = host->planner().slotAt (binding->slotIndex);
        return slot != nullptr && host::isStreamUntaken (host->streamArmer().slotOf (slot->stream.load()));
    }

    void press (std::int32_t cart)
    {
        std::int32_t slot = -1;
        std::uint64_t cue = 0;
        manager->contractStateOf (cart, slot, cue);
        queue.post (AudioEngine::buildTriggerCommand (cart, nullptr, 0.0f, 0, 0, false, 0, 0, -1, 0, 0, false, slot, cue,
                                                      true, ++launchId, false, rate),
                    "trigger_cart");
    }

    void stopAll()
    {
        EngineCommand stop;
        stop.type = panicCommand;
        queue.post (stop, "panic");
        for (int i = 0; i < 8; ++i)
            render();
    }

    std::unique_ptr<PlannerHostManager> manager;
    bool ready = false;
};

void pressPlannerTier (benchmark::State& state, const char* tier)
{
    PlannerPressRig rig;
    if (! rig.ready)
        return state.SkipWithError ("the planner's tiers did not settle (sqlite3 missing?)");
    const std::string which = tier;
    std::vector<int> counts;
    int nextHead = 0;
    const auto grantsBefore = rig.mixer.grantStats.full.load() + rig.mixer.grantStats.stream.load()
                            + rig.mixer.grantStats.head.load();
    for (auto _ : state)
    {
        const auto cart = which == "full"     ? PlannerPressRig::fullCart
                        : which == "stream"   ? PlannerPressRig::streamCart
                                              : PlannerPressRig::firstHeadCart + nextHead++;
        rig.press (cart);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.stopAll();
        // The stream served its voice: the planner arms a fresh one.
        if (which == "stream" && ! PlannerPressRig::waitFor ([&] { return rig.streamReady(); }))
            return state.SkipWithError ("no stream armed again");
        state.ResumeTiming();
    }
    report (state, counts);
    const auto granted = rig.mixer.grantStats.full.load() + rig.mixer.grantStats.stream.load()
                       + rig.mixer.grantStats.head.load() - grantsBefore;
    state.counters["planner_share"] = counts.empty() ? 0.0 : (double) granted / (double) counts.size();
}

void BM_PressPlannerFull (benchmark::State& state) { pressPlannerTier (state, "full"); }
void BM_PressPlannerStream (benchmark::State& state) { pressPlannerTier (state, "stream"); }
void BM_PressPlannerHead (benchmark::State& state) { pressPlannerTier (state, "head"); }
BENCHMARK (BM_PressPlannerFull)->Iterations (presses)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PressPlannerStream)->Iterations (100)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PressPlannerHead)->Iterations (PlannerPressRig::headCarts)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The press path of the running program.

// A device that only tells the engine its rate and block size.
class BenchDevice final : public juce::AudioIODevice
{
public:
    BenchDevice() : juce::AudioIODevice ("bench", "bench") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

struct LaunchRig
{
    LaunchRig() : outputs ((size_t) channels, std::vector<float> (block))
    {
        for (auto& ch : outputs)
            pointers.push_back (ch.data());
        if (! test::writeWav (file, rate, 2, (juce::int64) (40 * rate), test::sine (440.0, rate, 0.5f)))
            std::abort();
        main = std::make_unique<tarvelo::MainComponent> (juce::File());
        auto& engine = main->parts().audioEngine;
        engine.deviceManager.closeAudioDevice();
        engine.audioDeviceAboutToStart (&device);
        // The start-up opens a new untitled Set: the pad goes into that one,
        // not into a model it would replace.
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while ((main->getSetSession().switching.getOpenSetFile() == juce::File() || main->getSetSession().switching.isSetSwitchInProgress())
               && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (main->getSetSession().switching.getOpenSetFile() == juce::File())
            std::abort();
        auto& cart = main->parts().setModel.getOrCreateCart (0, 0);
        cart.filePath = file.getFullPathName();
        id = cart.id;
        main->parts().padStatus.refreshPadsFromModel();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    ~LaunchRig()
    {
        main->parts().audioEngine.audioDeviceStopped();
        main.reset();
    }

    const tarvelo::Cart& cart() { return *main->parts().setModel.findCartById (id); }

    bool render()
    {
        main->parts().audioEngine.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), channels, block, {});
        for (const auto& ch : outputs)
            if (std::any_of (ch.begin(), ch.end(), [] (float s) { return s != 0.0f; }))
                return true;
        return false;
    }

    void settle()
    {
        main->parts().cueLaunch.panicStop();
        for (int i = 0; i < 4; ++i)
            render();
        main->parts().cueLedger.updateCueLedger (true);
        main->parts().cueLedger.pruneStaleLedgerVoices();
        main->parts().sampleCache.reapRetiredBuffers (main->parts().audioEngine.getCallbackCount());
    }

    test::TempDir dir;
    juce::File file { dir.file ("bed.wav") };
    BenchDevice device;
    std::unique_ptr<tarvelo::MainComponent> main;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> pointers;
    int id = -1;
};

void BM_LaunchCartPreloaded (benchmark::State& state)
{
    LaunchRig rig;
    rig.main->schedulePreloads();
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (rig.main->parts().preloadFlows.sampleReadinessOf (rig.id) != 3 && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (rig.main->parts().preloadFlows.sampleReadinessOf (rig.id) != 3)
        return state.SkipWithError ("the preload did not arrive");
    std::vector<int> counts;
    for (auto _ : state)
    {
        rig.main->parts().cueLaunch.launchCart (rig.cart(), false);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_LaunchCartPreloaded)->Iterations (presses)->Unit (benchmark::kMicrosecond);

void BM_LaunchCartCold (benchmark::State& state)
{
    LaunchRig rig;
    std::vector<int> counts;
    for (auto _ : state)
    {
        rig.main->parts().cueLaunch.launchCart (rig.cart(), false);
        int n = 1;
        while (! rig.render())
            ++n;
        counts.push_back (n);

        state.PauseTiming();
        rig.settle();
        rig.main->parts().sampleCache.evict (rig.id);
        state.ResumeTiming();
    }
    report (state, counts);
}
BENCHMARK (BM_LaunchCartCold)->Iterations (100)->Unit (benchmark::kMicrosecond);

//==============================================================================
// One scheduling pass over 40 x 24 pads.

struct RecordingJobs final : tarvelo::IPreloadJobs
{
    int queued = 0;
    void enqueueHead (std::int32_t, const juce::File&, std::int32_t, double, std::int32_t, std::int32_t) override { ++queued; }
    void enqueueFull (std::int32_t, const juce::File&) override { ++queued; }
    void enqueueUrgentFull (std::int32_t, const juce::File&) override { ++queued; }
    std::int64_t currentGeneration() const override { return 0; }
};

struct RecordingProbes final : tarvelo::ICueDurationProbes
{
    void enqueue (std::int32_t, const juce::File&, std::int64_t) override {}
};

struct SilentVoices final : tarvelo::ICueVoiceEngine
{
    double deviceSampleRate() const override { return rate; }
    bool triggerCart (std::int32_t, tarvelo::SampleBuffer*, float, int, int, bool, std::int32_t, int, int, int, int,
                      bool, std::int32_t, std::uint64_t, bool, std::uint64_t, bool) override { return false; }
    bool stopCart (std::int32_t) override { return false; }
    bool stopAllCarts() override { return false; }
    bool panic() override { return false; }
    void stopCartVoice (int, std::int32_t) override {}
    void setVoiceGainForInstance (int, std::int32_t, float) override {}
    void postHandoff (int, std::int32_t, tarvelo::SampleBuffer*, int) override {}
    void reattachVoiceEpoch (int, std::int32_t) override {}
    bool isCartPlaying (std::int32_t) const override { return false; }
    bool isVoiceInstanceCurrent (int, std::int32_t) const override { return false; }
    void collectVoiceSnapshots (std::vector<tarvelo::VoiceSnapshot>&) const override {}
    std::uint64_t lastExecutedLaunchId() const override { return 0; }
    bool popTriggerCompletion (tarvelo::TriggerCompletion&) override { return false; }
    bool popVoiceStartNotice (tarvelo::VoiceStartNotice&) override { return false; }
};

struct ScheduleRig
{
    ScheduleRig()
    {
        properties.setStorageParameters (tarvelo::AppSettingsStore::makeStorageOptions (dir.path()));
        model.resetToNewSet();
        while ((int) model.banks.size() < 40 && model.addBank() >= 0) {}
        for (int b = 0; b < 40; ++b)
            for (int slot = 0; slot < 24; ++slot)
                model.getOrCreateCart (b, slot).filePath = "/media/pad-" + juce::String (b) + "-" + juce::String (slot) + ".wav";
        cache.setDeviceSampleRate (rate);
    }

    juce::Logger* quiet() { return &nothing; }

    struct NoLog final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } nothing;
    test::TempDir dir;
    juce::ApplicationProperties properties;
    tarvelo::AppSettingsStore settings { properties };
    tarvelo::SetModel model;
    tarvelo::SampleCache cache;
    RecordingJobs jobs;
    RecordingProbes probes;
    SilentVoices voices;
    tarvelo::HotstartPolicy policy { true, 30, 2000, 15 };
};

void BM_SchedulePreloadsPass40x24 (benchmark::State& state)
{
    ScheduleRig rig;
    juce::Logger::setCurrentLogger (rig.quiet());
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh flows object each pass: every pad still wants its decodes.
        tarvelo::PreloadFlows flows ({ rig.model, rig.cache, rig.jobs, rig.probes, rig.policy, rig.settings }, rig.voices);
        tarvelo::PreloadFlows::Callbacks callbacks;
        callbacks.visibleBankIds = [&] { return std::vector<int> { rig.model.banks[0].id }; };
        callbacks.budgetBytes = [] { return std::uint64_t { 8ull << 30 }; };
        callbacks.makeTimer = [] { return tarvelo::makeMessageThreadOneShotTimer(); };
        flows.setCallbacks (std::move (callbacks));
        state.ResumeTiming();
        flows.schedulePreloads();
        state.PauseTiming();
        flows.resetForSetSwitch();
        state.ResumeTiming();
    }
    juce::Logger::setCurrentLogger (nullptr);
    state.counters["pads"] = (double) rig.model.carts.size();
    state.counters["jobs_per_pass"] = state.iterations() > 0 ? (double) rig.jobs.queued / (double) state.iterations() : 0.0;
}
BENCHMARK (BM_SchedulePreloadsPass40x24)->Unit (benchmark::kMillisecond)->Iterations (50);

// Baseline: the same pads copied and stably sorted by id.
void BM_PadWalkBaseline40x24 (benchmark::State& state)
{
    ScheduleRig rig;
    for (auto _ : state)
    {
        std::vector<const tarvelo::Cart*> pads;
        pads.reserve (rig.model.carts.size());
        for (const auto& c : rig.model.carts)
            if (c->filePath.isNotEmpty())
                pads.push_back (c.get());
        std::stable_sort (pads.begin(), pads.end(), [] (const auto* a, const auto* b) { return a->id > b->id; });
        benchmark::DoNotOptimize (pads.data());
    }
}
BENCHMARK (BM_PadWalkBaseline40x24)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    tarvelo::test::isolateProcessEnvironment();
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
