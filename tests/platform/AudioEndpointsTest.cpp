// The endpoint layer: ALSA devices named as JUCE names them and keyed by card
// device, and the watcher's events from sources a test plugs in and out.
#include "platform/AudioEndpointWatcher.h"

#include "support/FakeEndpointSources.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gmock/gmock.h>

#include <set>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using platform::AudioEndpointEvent;
using testing::ElementsAre;

std::vector<std::string> names (const std::vector<platform::AlsaOutputDevice>& devices)
{
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back (d.name.toStdString());
    return out;
}

TEST (AudioEndpointsTest, AlsaDevicesAreNamedAsJucesAlsaTypeNamesThem)
{
    auto hints = hdaCardHints ("PCH", "HDA Intel PCH");
    hints.push_back ({ "null", "Discard all samples (playback) or generate zero samples (capture)", {} });
    hints.push_back ({ "default", "Default ALSA Output (currently PulseAudio Sound Server)", {} });
    hints.push_back ({ "default:CARD=PCH", "HDA Intel PCH, ALC892 Analog\nDefault Audio Device", {} });
    hints.push_back ({ "front:CARD=USB,DEV=0", "USB Audio\nFront output / input", {} });
    hints.push_back ({ "front:CARD=USB2,DEV=0", "USB Audio\nFront output / input", {} });
    hints.push_back ({ "mic:CARD=USB", "", "Input" });
    hints.push_back ({ "plain", "", {} });

    EXPECT_THAT (names (platform::alsaOutputDevices (hints)),
                 ElementsAre ("HDA Intel PCH, ALC892 Analog; Direct hardware device without any conversions",
                              "HDA Intel PCH, ALC892 Analog; Front output / input",
                              "HDA Intel PCH, ALC892 Analog; 5.1 Surround output to Front, Center, Rear and Subwoofer speakers",
                              "HDA Intel PCH, ALC892 Analog; Direct sample mixing device",
                              "HDA Intel PCH, HDMI 0; HDMI Audio Output",
                              "Default ALSA Output (currently PulseAudio Sound Server)",
                              "USB Audio; Front output / input (1)", "USB Audio; Front output / input (2)", "plain"));

    const struct
    {
        const char* hint;
        const char* id;
    } ids[] = {
        { "hw:CARD=PCH,DEV=3", "alsa:PCH,3" }, { "front:CARD=USB,DEV=0", "alsa:USB,0" },
        { "usbstream:CARD=USB", "alsa:USB,0" }, { "default", "" }, { "pulse", "" }, { "plain", "" },
    };
    for (const auto& k : ids)
        EXPECT_EQ (platform::alsaEndpointId (k.hint), k.id) << k.hint;

    // Every device of a card device shares its key; devices of no card are no endpoints.
    std::set<juce::String> keys;
    for (const auto& e : platform::alsaEndpoints (hints))
    {
        keys.insert (e.id);
        EXPECT_EQ (e.backendName, "ALSA");
    }
    EXPECT_THAT (keys, ElementsAre ("alsa:PCH,0", "alsa:PCH,3", "alsa:USB,0", "alsa:USB2,0"));
}

TEST (AudioEndpointsTest, NamesMatchJucesAlsaTypeOnThisMachine)
{
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    juce::StringArray juceNames = type->getDeviceNames (false);
    // JUCE adds these two after opening them; they are no card's device.
    juceNames.removeString ("Default ALSA Output");
    juceNames.removeString ("Pulseaudio output");

    juce::StringArray ours;
    for (const auto& d : platform::alsaOutputDevices (platform::makeSystemAlsaCardSource()->pcmHints()))
        ours.add (d.name);
    juceNames.sort (false);
    ours.sort (false);
    EXPECT_EQ (ours, juceNames);
}

struct WatcherRig
{
    // Without notices it looks every 5 ms; with them, only when told (or
    // every 5 ms while a source is not told of).
    explicit WatcherRig (std::unique_ptr<platform::IEndpointChangeNotices> notices = nullptr)
    {
        auto alsa = std::make_unique<FakeAlsaCards>();
        auto jackSource = std::make_unique<FakeJackClients>();
        cards = alsa.get();
        jack = jackSource.get();
        watcher = std::make_unique<platform::AudioEndpointWatcher> (std::move (alsa), std::move (jackSource),
                                                                    std::move (notices), 5);
    }

    bool start()
    {
        return watcher->start ([this] (const AudioEndpointEvent& e) { events.push_back (endpointEventText (e)); });
    }
    // Runs deliveries until `count` events arrived (false on time-out).
    bool waitForEvents (size_t count)
    {
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (events.size() < count && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return events.size() >= count;
    }
    // Lets the thread poll a few times and runs what it delivered.
    void settle()
    {
        const auto polled = cards->hintReads();
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (watcher->latestEndpoints().empty() && cards->hintReads() == polled && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    FakeAlsaCards* cards = nullptr;
    FakeJackClients* jack = nullptr;
    std::unique_ptr<platform::AudioEndpointWatcher> watcher;
    std::vector<std::string> events;
};

TEST (AudioEndpointWatcherTest, ReportsEndpointsThatAppearAndGoOncePerId)
{
    WatcherRig rig;
    rig.cards->plugIn ("PCH", hdaCardHints ("PCH", "HDA Intel PCH"));
    ASSERT_TRUE (rig.start());
    EXPECT_TRUE (rig.watcher->start ({}));   // already running
    rig.settle();
    EXPECT_TRUE (rig.events.empty());         // the first list is the baseline
    EXPECT_EQ (rig.watcher->latestEndpoints().size(), 5u);   // five devices of two card devices

    rig.cards->plugIn ("USB", { { "front:CARD=USB,DEV=0", "USB Audio\nFront output / input", {} },
                                { "surround40:CARD=USB,DEV=0", "USB Audio\n4.0 Surround output", "Output" } });
    ASSERT_TRUE (rig.waitForEvents (1));
    rig.jack->set (juce::StringArray { "system", "firewire" });
    ASSERT_TRUE (rig.waitForEvents (3));
    rig.cards->unplug ("PCH");
    ASSERT_TRUE (rig.waitForEvents (5));
    rig.jack->set (std::nullopt);   // the server went
    ASSERT_TRUE (rig.waitForEvents (7));
    rig.settle();
    EXPECT_THAT (rig.events, ElementsAre ("+alsa:USB,0", "+jack:firewire", "+jack:system", "-alsa:PCH,0", "-alsa:PCH,3",
                                          "-jack:firewire", "-jack:system"));
}

// A JACK look-up that once finds no server (a client that could not open on
// a loaded machine) is no device loss; a server that stays away is.
TEST (AudioEndpointWatcherTest, OneFailedJackLookUpRemovesNothingTwoInARowDo)
{
    WatcherRig rig;
    rig.jack->set (juce::StringArray { "system" });
    ASSERT_TRUE (rig.start());
    rig.settle();
    ASSERT_EQ (rig.watcher->latestEndpoints().size(), 1u);

    const auto waitForLookUps = [&] (int count)
    {
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (rig.jack->lookUps() < count && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (2);
        return rig.jack->lookUps() >= count;
    };
    rig.jack->failNextLookUps (1);
    ASSERT_TRUE (waitForLookUps (rig.jack->lookUps() + 3));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (rig.events.empty());
    EXPECT_EQ (rig.watcher->latestEndpoints().size(), 1u);

    rig.jack->failNextLookUps (2);
    ASSERT_TRUE (rig.waitForEvents (2));
    EXPECT_THAT (rig.events, ElementsAre ("-jack:system", "+jack:system"));
}

TEST (AudioEndpointWatcherTest, NothingIsDeliveredAfterStop)
{
    WatcherRig rig;
    ASSERT_TRUE (rig.start());
    rig.settle();
    rig.jack->set (juce::StringArray { "system" });
    // Let the thread see the change and post it, then stop before it runs.
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    while (rig.watcher->latestEndpoints().empty() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (2);
    rig.watcher->stop();
    EXPECT_FALSE (rig.watcher->isStarted());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (rig.events.empty());

    // Started again, it takes a new baseline.
    ASSERT_TRUE (rig.start());
    rig.settle();
    EXPECT_TRUE (rig.events.empty());
}

// Folders in place of /dev/snd and /dev/shm (the sound folder not made
// yet), and whether JACK's changes count as told.
struct NoticeFolders
{
    NoticeFolders() { jackFolder.createDirectory(); }

    platform::EndpointNoticeSources sources()
    {
        platform::EndpointNoticeSources s;
        s.alsaDeviceFolder = alsaFolder;
        s.jackEntryFolder = jackFolder;
        s.jackEntryNames = [] { return juce::StringArray { "jack_test_0_0", "jack-0" }; };
        s.jackChangesTold = [this] { return jackTold.load(); };
        return s;
    }
    // A notice of the server's socket.
    void touchServerSocket() { jackFolder.getChildFile ("jack_test_0_0").create(); }

    TempDir root;
    juce::File alsaFolder = root.path().getChildFile ("snd");
    juce::File jackFolder = root.path().getChildFile ("shm");
    std::atomic<bool> jackTold { true };
};

TEST (EndpointChangeNoticesTest, CardNodesAndTheServersOwnEntriesAreToldOtherEntriesAreNot)
{
    NoticeFolders folders;
    const auto notices = platform::makeEndpointChangeNotices (folders.sources());
    EXPECT_TRUE (notices->tellsOfAlsaChanges()) << "the parent tells of the sound folder's making";
    EXPECT_TRUE (notices->tellsOfJackChanges());
    EXPECT_FALSE (notices->takeNotices());

    const auto node = [&] (const char* name) { return folders.alsaFolder.getChildFile (name); };
    const auto make = [] (const juce::File& f) { return f.create().wasOk(); };
    struct Step
    {
        const char* what;
        std::function<bool()> act;
        bool told;
    };
    const std::vector<Step> steps {
        { "another program's entry beside the server's", [&] { return make (folders.jackFolder.getChildFile ("pulse-shm-1")); }, false },
        { "the server's socket made", [&] { return make (folders.jackFolder.getChildFile ("jack_test_0_0")); }, true },
        { "another entry while the socket is there", [&] { return make (folders.jackFolder.getChildFile ("jack_sem.0_test_x")); }, false },
        { "the server's socket removed", [&] { return folders.jackFolder.getChildFile ("jack_test_0_0").deleteFile(); }, true },
        { "an entry beside the sound folder", [&] { return make (folders.root.path().getChildFile ("tty9")); }, false },
        { "the sound folder made", [&] { return folders.alsaFolder.createDirectory().wasOk(); }, true },
        { "a card's node made", [&] { return make (node ("controlC1")); }, true },
        { "its permissions set", [&] { return node ("controlC1").setReadOnly (true); }, true },
        { "its node removed", [&] { return node ("controlC1").deleteFile(); }, true },
        { "the sound folder removed", [&] { return folders.alsaFolder.deleteRecursively(); }, true },
        { "the sound folder made again", [&] { return folders.alsaFolder.createDirectory().wasOk(); }, true },
        { "a card's node in it", [&] { return make (node ("controlC2")); }, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        ASSERT_TRUE (step.act());
        EXPECT_EQ (notices->takeNotices(), step.told);
    }
    EXPECT_TRUE (notices->tellsOfAlsaChanges());
}

// Told of every source, the watcher looks once for each notice and not in
// between; a source not told of is looked at on the timer again, and a
// look-up that finds no server is followed by the second on the timer.
TEST (AudioEndpointWatcherTest, LooksOnlyWhenToldWhileItsSourcesAreToldOf)
{
    NoticeFolders folders;
    ASSERT_TRUE (folders.alsaFolder.createDirectory().wasOk());
    WatcherRig rig (platform::makeEndpointChangeNotices (folders.sources()));
    rig.jack->set (juce::StringArray { "system" });
    ASSERT_TRUE (rig.start());
    ASSERT_TRUE (waitUntil ([&] { return rig.watcher->waitsOnlyForNotices(); }));
    const int firstLooks = rig.jack->lookUps();

    // A card plugged in: its node is the notice.
    rig.cards->plugIn ("USB", { { "front:CARD=USB,DEV=0", "USB Audio\nFront output / input", {} } });
    ASSERT_TRUE (folders.alsaFolder.getChildFile ("controlC1").create().wasOk());
    ASSERT_TRUE (rig.waitForEvents (1));
    ASSERT_TRUE (waitUntil ([&] { return rig.watcher->waitsOnlyForNotices(); }));
    EXPECT_EQ (rig.jack->lookUps(), firstLooks + 1) << "one look for one notice, none on the timer";

    // JACK no longer told of (a client of ours deactivated, say): the timer.
    folders.jackTold = false;
    folders.touchServerSocket();
    ASSERT_TRUE (waitUntil ([&] { return rig.jack->lookUps() >= firstLooks + 10; }));
    EXPECT_FALSE (rig.watcher->waitsOnlyForNotices());
    folders.jackTold = true;
    ASSERT_TRUE (waitUntil ([&] { return rig.watcher->waitsOnlyForNotices(); }));

    // The server gone: the second look-up that finds none comes on the timer.
    rig.jack->set (std::nullopt);
    ASSERT_TRUE (folders.jackFolder.getChildFile ("jack_test_0_0").deleteFile());
    ASSERT_TRUE (rig.waitForEvents (2));
    EXPECT_THAT (rig.events, ElementsAre ("+alsa:USB,0", "-jack:system"));
    rig.watcher->stop();
    EXPECT_FALSE (rig.watcher->isStarted());
}

} // namespace
} // namespace tarvelo
