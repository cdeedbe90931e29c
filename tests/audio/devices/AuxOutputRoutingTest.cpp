// Routing buses to auxiliary devices: the engine on a fake primary device
// driven by a thread of the test (as a device thread would), and hosts on
// fake auxiliary devices that the test plugs, unplugs and drives.
#include "EngineTestSupport.h"

#include "audio/devices/AuxOutputRouting.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using testing::Contains;
using testing::HasSubstr;

// The auxiliary devices of the test's world: every host's device type lists
// `plugged`, and every device opened is kept so the test can drive it.
struct AuxWorld
{
    std::vector<FakeAudioDevice::Traits> plugged;
    // Entries stay here after a manager deletes its device, so a pointer may be used only while a
    // host still has that device open.
    std::vector<FakeAudioDevice*> opened;   // owned by the hosts' device managers

    FakeAudioDevice* latest (const juce::String& name)
    {
        // Newest first: a device that is closed and opened again is created anew under the same
        // name, and the test must drive the one now open.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            if ((*it)->getName() == name)
                return *it;
        return nullptr;
    }
};

class AuxWorldType final : public juce::AudioIODeviceType
{
public:
    explicit AuxWorldType (AuxWorld& w) : juce::AudioIODeviceType ("Fake"), world (w) {}

    // names is a snapshot of plugged taken at each scan, so a device plugged in later is listed
    // only after the next scan.
    void scanForDevices() override { names = namesOf (world.plugged); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d != nullptr && ! asInput ? names.indexOf (d->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        for (auto& traits : world.plugged)
            if (traits.name == output)
            {
                world.opened.push_back (new FakeAudioDevice (traits));
                return world.opened.back();
            }
        return nullptr;
    }

private:
    static juce::StringArray namesOf (const std::vector<FakeAudioDevice::Traits>& traitsList)
    {
        juce::StringArray n;
        for (auto& s : traitsList)
            n.add (s.name);
        return n;
    }

    AuxWorld& world;
    juce::StringArray names;
};

struct RoutingRig
{
    RoutingRig()
    {
        auto primaryType = std::make_unique<FakeDeviceType> (std::vector<FakeAudioDevice::Traits> { { "Main", 48000.0, 256, 8 } });
        primary = primaryType.get();
        // Registered before initialise, so that the saved state naming type "Fake" finds it.
        engine.deviceManager.addAudioDeviceType (std::move (primaryType));
        engine.initialise (savedDeviceState ("Fake", "Main").get());
        world.plugged = { { "Phones A", 48000.0, 256, 2 }, { "Phones B", 48000.0, 256, 2 } };
        // Both lambdas capture the rig and read saved and world when they are called, so a test
        // can change either one after construction.
        routing = std::make_unique<AuxOutputRouting> (
            engine, [this] (int bus) { return saved[(size_t) bus]; },
            [this] (juce::AudioDeviceManager& m) { m.addAudioDeviceType (std::make_unique<AuxWorldType> (world)); });
        // The primary thread here is an ordinary thread a busy machine can
        // hold back; only the deferral test keeps the real 60 ms.
        routing->setQuiesceTimeoutMs (10000);
    }

    ~RoutingRig()
    {
        // The thread goes first: it runs blocks on a device the engine's manager owns, and
        // destroying a std::thread that is still joinable ends the process.
        stopPrimaryThread();
        routing.reset();
    }

    // The primary device's thread: a callback every millisecond.
    void startPrimaryThread()
    {
        // Set before the thread exists; otherwise its loop could read false and end before the
        // first block. Start only a stopped rig: assigning over a joinable std::thread calls
        // std::terminate.
        running = true;
        primaryThread = std::thread ([this]
        {
            primary->lastCreated->prepareBlock (256);
            while (running)
            {
                primary->lastCreated->runBlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }
    void stopPrimaryThread()
    {
        // After the join no primary callback is running. The joinable check lets a test stop the
        // thread itself and the destructor call this again.
        running = false;
        if (primaryThread.joinable())
            primaryThread.join();
    }

    std::uint32_t auxMask() const { return engine.busRouting.auxBusMask.load(); }

    // Declared first to be destroyed last, since the device managers below need JUCE's message
    // manager until they are gone.
    juce::ScopedJuceInitialiser_GUI juce;
    CapturingLogger logger;
    AudioEngine engine;
    FakeDeviceType* primary = nullptr;
    AuxWorld world;
    std::array<juce::String, 6> saved;
    std::unique_ptr<AuxOutputRouting> routing;
    std::thread primaryThread;
    std::atomic<bool> running { false };
};

TEST (AuxOutputRoutingTest, ABusPlaysOnItsDeviceAloneAndComesBackToThePrimary)
{
    auto sound = makeConstantBuffer (480000, 0.3f, 0.2f);   // outlives the engine's voices
    RoutingRig rig;
    rig.startPrimaryThread();
    ASSERT_TRUE (rig.routing->routeBusToAuxDevice (1, "Phones A"));
    auto& host = rig.routing->host (1);
    EXPECT_TRUE (host.isOpen());
    // The tap is how the engine's callback finds the ring to fill: it holds the ring's address
    // while the bus plays on the device and null once the bus is taken off it.
    EXPECT_EQ (rig.engine.auxTaps[1].load(), &host.ring);
    EXPECT_EQ (rig.auxMask(), 1u << 1);

    // A pad on Headphones reaches the auxiliary device through the bridge.
    rig.engine.triggerCart (1, sound.get(), 0.0f, 0, 0, true, 0, 0, -1, headphonesBus, 0, false, -1, 0, false, 0, false);
    auto* device = rig.world.latest ("Phones A");
    ASSERT_NE (device, nullptr);
    std::vector<std::vector<float>> played;
    // Twenty blocks of 256 are 5120 frames, about 107 ms at 48 kHz; just the last block is
    // checked, so silence at the start does not matter.
    for (int i = 0; i < 20; ++i)
    {
        // More than two blocks of 256 must be ready before each pull, so the device cannot outrun
        // the primary thread and play a gap.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return host.ring.getNumReady() > 600; }));
        played = device->process (256);
    }
    EXPECT_NEAR (played[0][200], 0.3f, 1e-4f);
    EXPECT_NEAR (played[1][200], 0.2f, 1e-4f);

    // Another bus may not share the device; the refusal changes nothing.
    EXPECT_FALSE (rig.routing->routeBusToAuxDevice (2, "Phones A"));
    EXPECT_FALSE (rig.routing->host (2).isOpen());
    EXPECT_EQ (rig.auxMask(), 1u << 1);

    // An empty name means back to the primary. Headphones is bus 1, so this undoes the route made
    // above by number.
    EXPECT_TRUE (rig.routing->routeHeadphonesToAuxDevice ({}));
    EXPECT_FALSE (host.isOpen());
    EXPECT_EQ (rig.engine.auxTaps[1].load(), nullptr);
    EXPECT_EQ (rig.auxMask(), 0u);
    // Buses run from 0 to 5, so 6 is refused although Phones B is free.
    EXPECT_FALSE (rig.routing->routeBusToAuxDevice (6, "Phones B"));

    const auto lines = rig.logger.textLines();
    EXPECT_THAT (lines, Contains ("[routing.live] bus 1 -> aux ok device=\"Phones A\""));
    EXPECT_THAT (lines, Contains ("[routing.live] aux device already in use by another bus device=\"Phones A\" bus=2"));
    EXPECT_THAT (lines, Contains ("[routing.live] bus 1 -> primary"));
}

// Both opens fail for the same reason and the rig's saved names are empty for both, so the bus
// number alone decides whether the bit stays.
TEST (AuxOutputRoutingTest, AFailedOpenKeepsTheBitOnlyForABusWithASavedDevice)
{
    RoutingRig rig;
    rig.startPrimaryThread();
    EXPECT_FALSE (rig.routing->routeBusToAuxDevice (0, "Gone"));
    EXPECT_EQ (rig.auxMask(), 0u) << "Master has no saved device to retry";
    EXPECT_FALSE (rig.routing->routeBusToAuxDevice (3, "Gone"));
    EXPECT_EQ (rig.auxMask(), 1u << 3) << "kept for the monitor to retry";
    EXPECT_THAT (rig.logger.textLines(), Contains ("[routing.live] aux open failed device=\"Gone\" bus=3"));
}

TEST (AuxOutputRoutingTest, ClosingWaitsForTwoPrimaryCallbacksAtMostSixtyMilliseconds)
{
    RoutingRig rig;
    rig.routing->setQuiesceTimeoutMs (AuxOutputRouting::defaultQuiesceTimeoutMs);
    rig.startPrimaryThread();
    ASSERT_TRUE (rig.routing->routeBusToAuxDevice (2, "Phones B"));
    // With no callbacks the count the close waits on cannot rise by two, so the close below waits
    // out its whole timeout.
    rig.stopPrimaryThread();   // the primary device stops calling back

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (rig.routing->routeBusToAuxDevice (2, {}));
    // Just a lower bound is checked: a busy machine can make the wait longer.
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (60));
    EXPECT_TRUE (rig.routing->host (2).isOpen()) << "left open: a callback might still use it";
    EXPECT_EQ (rig.engine.auxTaps[2].load(), nullptr) << "but no longer fed";
    EXPECT_THAT (rig.logger.textLines(), Contains ("[audio.aux] close deferred reason=\"producer_quiesce_timeout\""));

    // Callbacks again: it closes. Without a primary device it closes at once.
    rig.routing->setQuiesceTimeoutMs (10000);
    rig.startPrimaryThread();
    EXPECT_TRUE (rig.routing->routeBusToAuxDevice (2, {}));
    EXPECT_FALSE (rig.routing->host (2).isOpen());
    // The thread must be gone before shutdownAudio closes the device it runs blocks on.
    rig.stopPrimaryThread();
    rig.engine.shutdownAudio();
    EXPECT_TRUE (rig.routing->closeAuxDevice());
}

TEST (AuxOutputRoutingTest, PrimaryRestartClosesEveryOpenHost)
{
    RoutingRig rig;
    rig.startPrimaryThread();
    ASSERT_TRUE (rig.routing->routeBusToAuxDevice (0, "Phones A"));
    ASSERT_TRUE (rig.routing->routeBusToAuxDevice (4, "Phones B"));
    rig.routing->closeAuxDevicesForPrimaryChange();
    for (int bus : { 0, 4 })
    {
        EXPECT_FALSE (rig.routing->host (bus).isOpen()) << bus;
        EXPECT_EQ (rig.engine.auxTaps[(size_t) bus].load(), nullptr) << bus;
    }
    // The mask was 17, with bits 0 and 4 set, and is now 16.
    EXPECT_EQ (rig.auxMask(), 1u << 4) << "Master's bit goes, a saved bus keeps its own";
    EXPECT_THAT (rig.logger.textLines(), Contains ("[audio.aux] close requested (primary rate/block change)"));
}

TEST (AuxOutputRoutingTest, MonitorRetriesASavedDeviceEveryThirtySecondsAndClosesAStalledOne)
{
    RoutingRig rig;
    rig.startPrimaryThread();
    rig.saved[1] = "Phones C";   // not plugged in
    // Counts requests in the log, so failed opens count too.
    auto opensAsked = [&]
    {
        int n = 0;
        for (const auto& line : rig.logger.textLines())
            n += line.find ("[audio.aux] open requested bus=1") != std::string::npos ? 1 : 0;
        return n;
    };
    auto count = [&] (const std::string& text)
    {
        const auto lines = rig.logger.textLines();
        return std::count_if (lines.begin(), lines.end(), [&] (const std::string& l) { return l == text; });
    };
    const std::string unavailable = "[routing.live] saved Headphones device unavailable device=\"Phones C\"";
    const std::string recovered = "[routing.live] saved Headphones device recovered device=\"Phones C\"";

    // The argument is the time in milliseconds, so the test covers half a minute without waiting.
    // The try at 0 holds off 2000 and 29998, both less than 30000 after it.
    rig.routing->monitorAuxDevices (0);
    rig.routing->monitorAuxDevices (2000);
    rig.routing->monitorAuxDevices (29998);
    EXPECT_EQ (opensAsked(), 1) << "one try, then none for 30 s";
    EXPECT_EQ (count (unavailable), 1);

    rig.world.plugged.push_back ({ "Phones C", 48000.0, 256, 2 });
    // Exactly 30000 after the first try is enough: the limit is inclusive. Opening scans again and
    // so finds the device just plugged in.
    rig.routing->monitorAuxDevices (30000);
    EXPECT_EQ (opensAsked(), 2);
    EXPECT_TRUE (rig.routing->host (1).isOpen());
    EXPECT_EQ (count (recovered), 1);
    EXPECT_EQ (count (unavailable), 1) << "reported once";

    // A device that calls back stays; one whose callbacks stop is closed.
    rig.world.latest ("Phones C")->process (256);
    rig.routing->monitorAuxDevices (32000);
    EXPECT_TRUE (rig.routing->host (1).isOpen());
    rig.routing->monitorAuxDevices (34000);
    EXPECT_FALSE (rig.routing->host (1).isOpen());
    EXPECT_EQ (count ("[routing.live] Headphones aux heartbeat stalled, closing aux device=\"Phones C\""), 1);

    // The next pass opens it again (it is still plugged in).
    rig.routing->monitorAuxDevices (36000);
    // The last try was at 30000, just 6 s ago, so closing a stalled device must also lift the
    // thirty-second wait.
    EXPECT_TRUE (rig.routing->host (1).isOpen());
    EXPECT_EQ (count (recovered), 2);
    EXPECT_EQ (rig.engine.auxTaps[1].load(), &rig.routing->host (1).ring);
}

} // namespace
} // namespace tarvelo
