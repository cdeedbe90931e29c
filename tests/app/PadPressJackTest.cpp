// The main road end to end: the main component on a window of an Xvfb
// display, its engine on a JACK server of the test's own (dummy driver), a
// Set read from its file by the store, and a recorder client on the
// engine's Master pair. A click on a pad must sound, paint the pad as
// playing with its remaining time running down, and in toggle mode a second
// click stops it.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "model/SQLiteSetStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartButtonGeometry.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

void storeDeviceState()
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "");
    ASSERT_TRUE (store.setString (settings_key::audioDeviceState, state.toString()));
}

// Remaining seconds from a pad's "m:ss.t" text, -1 when it is not one.
double remainingSeconds (const juce::String& text)
{
    const auto colon = text.indexOfChar (':');
    if (colon < 1)
        return -1.0;
    return text.substring (0, colon).getIntValue() * 60.0 + text.substring (colon + 1).getDoubleValue();
}

void click (CartButtonComponent& pad)
{
    const auto centre = pad.getLocalBounds().getCentre().toFloat();
    pad.mouseDown (test::makeMouseEvent (pad, centre));
    pad.mouseUp (test::makeMouseEvent (pad, centre));
}

// A Set file with one toggle-mode pad on the tone.
void writeTogglePadSet (const juce::File& setFile, const juce::File& tone)
{
    SetModel model;
    model.resetToNewSet();
    model.displayName = "Show";
    auto& cart = model.getOrCreateCart (0, 0);
    cart.name = "Tone";
    cart.filePath = tone.getFullPathName();
    cart.playback.playModeState = InheritState::override;
    cart.playback.playModeOverride = CartPlayMode::toggle;
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.save (model));
}

// Voices of the cart the engine still runs, in any Set epoch.
int voicesOf (AudioEngine& engine, int cartId)
{
    std::vector<VoiceSnapshot> voices;
    engine.collectVoiceSnapshots (voices);
    return (int) std::count_if (voices.begin(), voices.end(), [cartId] (const auto& v) { return v.cartId == cartId; });
}
// Each test plays through a JACK test server into a window on the display.
class PadPressJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (server.start());
        if (! test::ensureGuiSession())
            GTEST_SKIP() << "needs an X display";
    }

    test::JackServer server;
};
} // namespace

TEST_F (PadPressJackTest, AClickSoundsOnMasterPaintsTheCountdownAndASecondClickStopsInToggleMode)
{

    // A Set file with one toggle-mode pad on a 4-second tone.
    test::TempDir dir;
    const auto tone = dir.file ("tone.wav");
    ASSERT_TRUE (test::writeWav (tone, test::deviceRate, 2, (juce::int64) (4 * test::deviceRate), test::sine (1000.0, test::deviceRate, 0.5f)));
    const auto setFile = dir.file ("show.tarvelo");
    writeTogglePadSet (setFile, tone);

    storeDeviceState();
    auto main = std::make_unique<MainComponent> (juce::File());
    auto& engine = main->parts().audioEngine;
    // A first scan a busy server did not answer is made good by the watchdog.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return engine.getCurrentDeviceName() == "system"; }))
        << engine.getCurrentDeviceName();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);

    auto store = std::make_unique<SQLiteSetStore>();
    ASSERT_TRUE (store->open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store->loadInto (main->parts().setModel));
    main->showLoadedSetForTesting (std::move (store));
    const auto* cart = main->parts().setModel.findCart (0, 0);
    ASSERT_NE (cart, nullptr);
    const int cartId = cart->id;
    auto* pad = main->parts().padStatus.findPadButton (0, 0);
    ASSERT_NE (pad, nullptr);
    ASSERT_NE (pad->getShownCart(), nullptr);
    ASSERT_EQ (pad->getShownCart()->id, cartId);

    // Preloading measures and decodes the pad: it shows its length before
    // its first play, and its full sample is ready.
    main->schedulePreloads();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return pad->getDurationText() == "0:04.0"; }))
        << pad->getDurationText();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return pad->getSampleState() == padSampleStateFull; }));

    test::JackRecorder recorder ("pad-recorder", 2, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    // The engine's JACK client carries the program's name and instance number.
    const auto client = engine.deviceManager.getJackClientName().toStdString();
    EXPECT_EQ (client, "Tarvelo-" + std::to_string (main->parts().runtime.identity.instanceNumber));
    ASSERT_TRUE (recorder.connectFrom (client + ":out_1", 0));
    ASSERT_TRUE (recorder.connectFrom (client + ":out_2", 1));
    test::runMessageLoopFor (200);
    recorder.startRecording();

    click (*pad);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return engine.isCartPlaying (cartId) && pad->isPlaying(); }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return remainingSeconds (pad->getDurationText()) > 0.0; }));
    const auto firstRemaining = remainingSeconds (pad->getDurationText());
    EXPECT_LE (firstRemaining, 4.0);
    const auto playing = test::paintComponent (*main);
    test::savePicture (playing, "app", "pad-playing");

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return recorder.recordedFrames() >= (size_t) test::deviceRate; }));
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return remainingSeconds (pad->getDurationText()) < firstRemaining - 0.3; }));
    EXPECT_GT (remainingSeconds (pad->getDurationText()), 0.0);
    test::savePicture (test::paintComponent (*main), "app", "pad-counting-down");


    click (*pad);
    // The stop fades the voice out (250 ms by default), then it is gone.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! engine.isCartActive (cartId); }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! pad->isPlaying(); }));
    recorder.stopRecording();
    // Stopped, it shows its length again, not where its countdown was.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return pad->getDurationText() == "0:04.0"; }))
        << pad->getDurationText();

    const auto left = recorder.channel (0), right = recorder.channel (1);
    ASSERT_GE (left.size(), (size_t) test::deviceRate);
    EXPECT_GT (test::peakOf (left), 0.3);
    EXPECT_GT (test::peakOf (right), 0.3);
    size_t onset = 0;
    while (onset < left.size() && std::abs (left[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset + 2400 + 24000, left.size());
    EXPECT_NEAR (test::zeroCrossingFrequency (left, test::deviceRate, onset + 2400, onset + 2400 + 24000), 1000.0, 30.0);

    // The stop took the sound away: the last stretch is silent.
    std::vector<float> tail;
    {
        recorder.startRecording();
        test::runMessageLoopUntil ([&] { return recorder.recordedFrames() >= (size_t) (test::deviceRate / 4); });
        recorder.stopRecording();
        tail = recorder.channel (0);
    }
    EXPECT_LT (test::peakOf (tail), 0.01);
    const auto idle = test::paintComponent (*main);
    test::savePicture (idle, "app", "pad-stopped");

    // The pictures: a playing pad lights up green over most of its face; the
    // stopped one shows its own dark colour again.
    const auto padArea = main->getLocalArea (pad, pad->getLocalBounds());
    const auto lit = [&] (const juce::Image& image)
    {
        int count = 0;
        for (int y = padArea.getY(); y < padArea.getBottom(); ++y)
            for (int x = padArea.getX(); x < padArea.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getGreen() > 180 && c.getRed() < 100)
                    ++count;
        return count;
    };
    const int padPixels = padArea.getWidth() * padArea.getHeight();
    EXPECT_GT (lit (playing), padPixels / 2);
    EXPECT_LT (lit (idle), padPixels / 20);

    main->removeFromDesktop();
    main.reset();

    // The start was counted in the cue usage, which the shutdown wrote into
    // the Set file.
    SQLiteSetStore reader;
    ASSERT_TRUE (reader.open (setFile, SQLiteSetStore::OpenMode::ReadOnly));
    std::vector<CueUsageRow> usage;
    ASSERT_TRUE (reader.loadCueUsage (usage));
    ASSERT_EQ (usage.size(), 1u);
    EXPECT_EQ (usage[0].slot, 0);
    EXPECT_EQ (usage[0].title, "Tone");
    EXPECT_EQ (usage[0].playCount, 1);
    EXPECT_GT (usage[0].score, 0.999);
}

// The recovery ladder opens the Set that was open again (its voices now of
// an older Set epoch): the pad still shows its voice playing, and a click
// stops that voice instead of starting a second copy.
TEST_F (PadPressJackTest, APadStillPlayingWhenItsSetIsOpenedAgainStopsOnTheNextClick)
{

    test::TempDir dir;
    const auto tone = dir.file ("tone.wav");
    ASSERT_TRUE (test::writeWav (tone, test::deviceRate, 2, (juce::int64) (30 * test::deviceRate), test::sine (440.0, test::deviceRate, 0.5f)));
    const auto setFile = dir.file ("show.tarvelo"), corrupt = dir.file ("corrupt.tarvelo");
    writeTogglePadSet (setFile, tone);
    ASSERT_TRUE (corrupt.replaceWithText ("not a database"));

    storeDeviceState();
    auto boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    auto main = std::make_unique<MainComponent> (juce::File());
    main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
    auto& engine = main->parts().audioEngine;
    // A first scan a busy server did not answer is made good by the watchdog.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return engine.getCurrentDeviceName() == "system"; }))
        << engine.getCurrentDeviceName();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    const auto settledOn = [&] (const juce::File& f)
    { return main->getSetSession().switching.getOpenSetFile() == f && ! main->getSetSession().switching.isSetSwitchInProgress(); };
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return main->getSetSession().switching.isSetFileOpen() && ! main->getSetSession().switching.isSetSwitchInProgress(); }));
    main->getSetSession().switching.loadSetFile (setFile, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return settledOn (setFile); }));

    const int cartId = main->parts().setModel.findCart (0, 0)->id;
    click (*main->parts().padStatus.findPadButton (0, 0));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return engine.isCartPlaying (cartId) && main->parts().padStatus.findPadButton (0, 0)->isPlaying(); }));

    // A load that fails; the ladder reopens the Set, which moves the engine
    // on to a new Set epoch.
    main->getSetSession().switching.loadSetFile (corrupt, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! boxes->shown.empty() && settledOn (setFile); }));
    ASSERT_EQ (voicesOf (engine, cartId), 1) << "the voice plays on through the reopen";

    auto* pad = main->parts().padStatus.findPadButton (0, 0);
    ASSERT_NE (pad, nullptr);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return engine.isCartPlaying (cartId) && pad->isPlaying(); }))
        << "the reopened Set's pad does not know its voice";

    click (*pad);
    bool secondCopy = false;
    EXPECT_TRUE (test::runMessageLoopUntil ([&]
    {
        secondCopy = secondCopy || voicesOf (engine, cartId) > 1;
        return voicesOf (engine, cartId) == 0;
    })) << "the click did not stop the voice";
    EXPECT_FALSE (secondCopy) << "the click started a second copy";
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! pad->isPlaying(); }));

    main->removeFromDesktop();
    main.reset();
}
