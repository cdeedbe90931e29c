// The settings window's MIDI page over the real MIDI flows and a MIDI input
// layer of the test (one controller), under Xvfb; pictures go to the build
// folder.
#include "app/midi/MidiFlows.h"
#include "settings/AppSettingsStore.h"
#include "settings/views/MidiPage.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// One controller whose messages the test sends itself.
class MidiPageTestInputs final : public platform::MidiInputs
{
public:
    // Holds the callback from openInput, so a test plays a controller message by calling it. It is
    // null before the input is opened and again after closeInput, so check it first.
    Receiver receiver;

    // Each scan reports the same single device, so a rescan can't make it vanish. Its display name
    // is also the key looked up among the disabled inputs.
    platform::MidiInputScan scan() override { return { { { "jack:pads:midi_out", "Pad Controller" } }, {} }; }
    bool openInput (const juce::String&, Receiver r) override
    {
        receiver = std::move (r);
        return true;
    }
    void closeInput (const juce::String&) override { receiver = nullptr; }
};

class MidiPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        // Points the settings at the temporary folder before MidiFlows is built on them, so a run
        // neither reads nor changes stored settings elsewhere.
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder.path()));
        model.resetToNewSet();
        auto in = std::make_unique<MidiPageTestInputs>();
        // Taken before the move below, which hands ownership on; this plain pointer is good only
        // while the new owner keeps the object.
        inputs = in.get();
        MidiFlows::Callbacks c;
        c.onActivity = [this] { ++activity; };
        c.applyVolume = [] (bool, float) {};
        c.storeVolume = [] (bool, float) {};
        flows = std::make_unique<MidiFlows> (MidiFlows::Services { model, settings, std::move (in) }, std::move (c));
        flows->start();
        component = flows->makeMidiPage();
        // A second, non-owning view of component: it dangles once component is reset.
        page = dynamic_cast<MidiPage*> (component.get());
        ASSERT_NE (page, nullptr);
        page->setSize (900, 560);
    }

    // The page goes before the flows that made it are shut down. GoogleTest runs this even when
    // SetUp stopped at a failed assertion, hence the null check.
    void TearDown() override
    {
        component.reset();
        if (flows != nullptr)
            flows->shutdown();
    }

    void savePicture (const juce::String& name)
    {
        const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
        const auto png = test::artifactDir ("app").getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so a picture left by an earlier run would
        // stay in front of the new one.
        png.deleteFile();
        juce::FileOutputStream out (png);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    test::TempDir folder;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    SetModel model;
    MidiPageTestInputs* inputs = nullptr;
    int activity = 0;
    // Declared after the settings and the model it is given, so it is destroyed before them.
    std::unique_ptr<MidiFlows> flows;
    std::unique_ptr<juce::Component> component;
    MidiPage* page = nullptr;
};

TEST_F (MidiPageTest, OneInputAndThreeNoDeviceTilesAndATileSwitchedOffReadsOff)
{
    const auto& tiles = page->getDeviceTiles();
    ASSERT_EQ (tiles.size(), 4u);
    EXPECT_EQ (tiles[0]->getName(), "Pad Controller");
    EXPECT_EQ (tiles[0]->statusText(), "ACTIVE");
    for (size_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ (tiles[i]->getName(), "No Device");
        EXPECT_TRUE (tiles[i]->isPlaceholder());
    }
    EXPECT_EQ (tiles[0]->getY(), tiles[3]->getY()); // one row of four
    savePicture ("midi-page-inputs");

    // Off: the router lets the input go at once, and the rebuilt tile says so.
    const auto centre = tiles[0]->getLocalBounds().getCentre().toFloat();
    tiles[0]->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, tiles[0].get(), tiles[0].get(), juce::Time::getCurrentTime(),
                                           centre, juce::Time::getCurrentTime(), 1, false));
    // Checked before the message loop runs, so the release has to happen inside the click itself.
    EXPECT_TRUE (flows->getRouter().getBoundInputIds().empty());
    EXPECT_EQ (flows->getDisabledInputs().count ("Pad Controller"), 1u);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return page->getDeviceTiles().size() == 4; }, 10000));
    // Four tiles are there before the rebuild too, so the count can't show that it has happened;
    // these 50 ms let pending messages run before the tiles are fetched afresh.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (page->getDeviceTiles()[0]->statusText(), "OFF");
    EXPECT_FALSE (page->getDeviceTiles()[0]->isPlaceholder());
    savePicture ("midi-page-input-off");
}

TEST_F (MidiPageTest, ClearOnAListeningRowEndsItsLearnSoTheNextControlBindsNothing)
{
    page->selectTab (1);
    auto* row = page->findRow (ccMasterVolume);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->isVisible());
    row->toggleLearn();
    EXPECT_TRUE (row->isLearning());
    EXPECT_EQ (row->getTile().getKeycap().getMainText(), "listening");
    EXPECT_TRUE (page->getHintText().startsWith ("Move a knob or fader to bind"));
    savePicture ("midi-page-listening");

    row->clear();
    EXPECT_FALSE (row->isLearning());
    // The learn must end in the flows as well as in the row, since a later message is matched
    // there.
    EXPECT_EQ (flows->learnState().pendingAction, ccNoAction);

    ASSERT_TRUE (inputs->receiver != nullptr);
    inputs->receiver (juce::MidiMessage::controllerEvent (1, 7, 64));
    // Without this wait the check for -1 would also pass when controller 7 had simply not been
    // handled yet; the activity count shows that it got through.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return activity > 0; }, 10000));
    EXPECT_EQ (flows->getMidiCcBinding (ccMasterVolume).controller, -1);
    row->refresh();
    EXPECT_EQ (row->getTile().getKeycap().getSubText(), "not set");
    EXPECT_EQ (page->getHintText(), MidiPage::defaultHint);
    savePicture ("midi-page-cleared");
}

} // namespace
} // namespace tarvelo
