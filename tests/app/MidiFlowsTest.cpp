// The MIDI dispatch over a Set model and a settings file of the test: what
// notes and controllers do, learn, and the fader's deferred store.
#include "app/midi/MidiFlows.h"
#include "deck/views/DeckFaders.h"

#include "deck/DeckUiController.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// Offers no devices. The tests call the note and controller handlers directly, with input names
// such as "jack:a" as plain strings.
class FlowsTestInputs final : public platform::MidiInputs
{
public:
    platform::MidiInputScan scan() override { return {}; }
    bool openInput (const juce::String&, Receiver) override { return true; }
    void closeInput (const juce::String&) override {}
};

// Records what the dispatch asks of the deck, so the tests can compare numbers and tokens without
// any audio.
class FlowsTestDeck final : public deck::NullDeckController
{
public:
    double pitch = 1.0;
    float outputDb = 0.0f;
    int cuePresses = 0;
    std::vector<std::int64_t> cueReleases;
    int toggles = 0;

    void setPitchRatio (double r) override { pitch = r; }
    // The count goes up before it is added, so the tokens are 101, 102 and so on. Being different,
    // they show which press a release belongs to.
    std::int64_t cuePress (double) override { return 100 + ++cuePresses; }
    void cueRelease (std::int64_t token) override { cueReleases.push_back (token); }
    void togglePlayPause() override { ++toggles; }
    void setOutputGainDb (float dB) override { outputDb = dB; }
};

class MidiFlowsTest : public testing::Test
{
protected:
    // The flows' timer needs the message loop the program runs on.
    void SetUp() override { ASSERT_TRUE (test::ensureGuiSession()); }

    MidiFlowsTest()
    {
        // The settings store was already built on these properties as a member, so the storage
        // folder must be set before the first setting is read or written.
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder.path()));
        model.resetToNewSet();
        MidiFlows::Callbacks c;
        // The callbacks write short words into one log, so a test can check what happened and in
        // which order with a single joined string.
        c.launchCart = [this] (const Cart& cart, bool release)
        { log.add ((release ? "release " : "press ") + cart.name); };
        c.setActiveBank = [this] (int index) { log.add ("bank " + juce::String (index)); };
        c.stepActiveBank = [this] (int delta) { log.add ("step " + juce::String (delta)); };
        c.stopAllCueVoices = [this] { log.add ("stop all"); };
        c.panicStop = [this] { log.add ("panic"); };
        c.applyVolume = [this] (bool phone, float gain)
        { log.add ((phone ? "phone " : "master ") + juce::String (gain, 3)); };
        c.storeVolume = [this] (bool phone, float gain)
        {
            // Counted apart from the log, because applying a volume and storing it happen at
            // different times.
            ++stores;
            settings.setString (phone ? settings_key::phoneVolume : settings_key::masterVolume, juce::String (gain, 6));
        };
        c.deck = [this]() -> deck::DeckUiController* { return &deckController; };
        c.showStatusMessage = [this] (const juce::String& text) { status.add (text); };
        c.setTriggers = [this] { return triggers; };
        c.triggerLoadSet = [this] (const juce::String& id) { log.add ("load " + id); };
        // Time stands still unless a test moves it, so the quiet period of the fader can be tested
        // without waiting.
        c.clock = [this] { return now; };
        flows = std::make_unique<MidiFlows> (MidiFlows::Services { model, settings, std::make_unique<FlowsTestInputs>() },
                                              std::move (c));
    }

    // Channel 0, the default, matches any channel: the same pad answers on channel 1 in one test
    // and conflicts on channel 3 in another.
    Cart& pad (const juce::String& name, int bankIndex, int slot, int note, int channel = 0)
    {
        auto& cart = model.getOrCreateCart (bankIndex, slot);
        cart.name = name;
        cart.filePath = "/tmp/" + name + ".wav";
        cart.midiNote = note;
        cart.midiChannel = channel;
        return cart;
    }

    test::TempDir folder;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    SetModel model;
    FlowsTestDeck deckController;
    std::vector<SetTriggerBinding> triggers;
    juce::uint32 now = 5000;
    int stores = 0;
    juce::StringArray log, status;
    // Declared last and so destroyed first, while the model, settings and deck that it and its
    // callbacks refer to still exist.
    std::unique_ptr<MidiFlows> flows;
};

// One sequence covers the priorities: a Bank's note beats a pad with the same note, and a Set
// trigger must match in note and channel.
TEST_F (MidiFlowsTest, NotesFireAndReleasePadsSwitchBanksAndLoadSets)
{
    pad ("Intro", 0, 0, 36);
    model.banks[1].midiNote = 37;
    pad ("Hidden", 1, 0, 37); // the Bank's note wins
    triggers = { { "set-a", {}, 2, 50 }, { "set-b", {}, 0, 50 } };

    flows->handleMidiNoteOn ("jack:a", 36, 1);
    flows->handleMidiNoteOn ("jack:a", 36, 1); // a second press replaces the held entry
    // Releases the pad although another input pressed it. The entry is then gone, so the note-off
    // from "jack:a" below adds no second release.
    flows->handleMidiNoteOff ("jack:b", 36, 1); // any input releases a held pad
    flows->handleMidiNoteOff ("jack:a", 36, 1);
    flows->handleMidiNoteOn ("jack:a", 37, 4);
    // Both triggers use note 50. The one for "set-a" asks for channel 2, while "set-b" has channel
    // 0 and takes any, so channel 3 loads "set-b".
    flows->handleMidiNoteOn ("jack:a", 50, 3); // channel 2's trigger does not match
    flows->handleMidiNoteOn ("jack:a", 51, 3);
    EXPECT_EQ (log.joinIntoString ("|"), "press Intro|press Intro|release Intro|bank 1|load set-b");
}

TEST_F (MidiFlowsTest, ControllersRunEveryBoundActionAboveHalfWay)
{
    // Each entry holds action, channel, controller and note, where channel 0 is any channel and -1
    // means not used. Controller 20 is bound twice, once for any channel and once for channel 1.
    settings.setString (settings_key::midiBindings, "13,0,20,-1;2,1,20,-1;18,0,21,-1;19,0,22,-1;");
    flows->loadMidiBindings();

    // 63/127 is about 0.496 and does nothing; 64/127 is about 0.504 and fires both bindings of
    // channel 1, in stored order.
    flows->handleMidiControlChange ("jack:a", 1, 20, 63.0f / 127.0f);
    EXPECT_TRUE (log.isEmpty());
    flows->handleMidiControlChange ("jack:a", 1, 20, 64.0f / 127.0f);
    flows->handleMidiControlChange ("jack:a", 2, 20, 1.0f); // channel 2: only the any-channel binding
    EXPECT_EQ (log.joinIntoString ("|"), "step 1|stop all|step 1");

    flows->handleMidiControlChange ("jack:a", 1, 21, 0.0f);
    // Continuous actions have no half-way threshold: a value of 0 acts as well. The full travel
    // maps to 0.84 up to 1.16, evenly around the normal pitch of 1.
    EXPECT_DOUBLE_EQ (deckController.pitch, 0.84);
    flows->handleMidiControlChange ("jack:a", 1, 21, 1.0f);
    EXPECT_DOUBLE_EQ (deckController.pitch, 1.16);
    // The deck fader's curve (worked out by hand: 0.25 -> -14.841 dB).
    flows->handleMidiControlChange ("jack:a", 1, 22, 0.25f);
    EXPECT_NEAR (deckController.outputDb, -14.841f, 0.001f);
    EXPECT_FLOAT_EQ (faderPositionToDecibels (0.0), -100.0f);
    EXPECT_FLOAT_EQ (faderPositionToDecibels (0.8), 0.0f);
    EXPECT_FLOAT_EQ (faderPositionToDecibels (1.0), 12.0f);
    // Positions past the end are held at the top value, so 1.5 gives the same 12 dB as 1.0.
    EXPECT_FLOAT_EQ (faderPositionToDecibels (1.5), 12.0f);
}

TEST_F (MidiFlowsTest, AFaderSweepAppliesAtOnceAndStoresOnceItRests)
{
    settings.setString (settings_key::midiBindings, "1,0,7,-1;");
    flows->loadMidiBindings();
    // The values 0, 8 and so on up to 120 make 16 steps, 20 ms apart. The last is 120/127 =
    // 0.944882, logged as 0.945 and stored with six decimals.
    for (int v = 0; v <= 127; v += 8)
    {
        flows->handleMidiControlChange ("jack:a", 1, 7, (float) v / 127.0f);
        now += 20;
        flows->pollVolumeStore();
    }
    EXPECT_EQ (log.size(), 16);
    EXPECT_EQ (log[15], "master 0.945");
    // Every step was polled, yet nothing is stored, since each change restarts the quiet period.
    EXPECT_EQ (stores, 0);
    now += PendingVolumeStore::quietMs;
    flows->pollVolumeStore();
    // The second poll finds nothing waiting, so the count stays at one.
    flows->pollVolumeStore();
    EXPECT_EQ (stores, 1);
    EXPECT_EQ (settings.getString (settings_key::masterVolume, {}), "0.944882");

    // A change still waiting is stored at shutdown.
    flows->handleMidiControlChange ("jack:a", 1, 7, 0.5f);
    // The clock has not moved since the change, so the store comes from the shutdown itself and
    // not from the quiet period.
    flows->shutdown();
    EXPECT_EQ (stores, 2);
}

TEST_F (MidiFlowsTest, LearnTakesControlsAndNotesWithItsTexts)
{
    pad ("Intro", 0, 0, 36);
    std::vector<CcBinding> learned;

    // A knob-or-fader action refuses a note and keeps waiting.
    flows->startMidiCcLearn (ccDeckVolume, [&] (CcBinding b) { learned.push_back (b); });
    flows->handleMidiNoteOn ("jack:a", 60, 1);
    EXPECT_EQ (status.joinIntoString ("|"), "Deck volume needs a knob or fader. Move a control, not a button.");
    // The value is 0, which still counts: learning takes the controller and its channel, whatever
    // its position. The same learn is still waiting after the refused note, so it need not be
    // started again.
    flows->handleMidiControlChange ("jack:a", 2, 7, 0.0f);
    ASSERT_EQ (learned.size(), 1u);
    EXPECT_EQ (learned[0], (CcBinding { ccDeckVolume, 2, 7, -1 }));

    // Panic learned on the pad's note is stored, with the priority warning.
    status.clear();
    flows->startMidiCcLearn (ccPanic, [&] (CcBinding b) { learned.push_back (b); });
    flows->handleMidiNoteOn ("jack:a", 36, 1);
    ASSERT_EQ (learned.size(), 2u);
    EXPECT_EQ (learned[1], (CcBinding { ccPanic, 1, -1, 36 }));
    EXPECT_EQ (status.joinIntoString ("|"),
               "Note 36 also triggers Cue Pad: Intro. It takes priority, so Panic won't fire. Pick another button.");
    // The entries are in the order they were learned. A control leaves the note at -1, and a note
    // leaves the controller at -1.
    EXPECT_EQ (settings.getString (settings_key::midiBindings, {}), "19,2,7,-1;3,1,-1,36;");
    EXPECT_TRUE (log.isEmpty()); // nothing fired while learning

    // A note learn cancels a waiting control learn without its callback.
    int noteLearns = 0;
    flows->startMidiCcLearn (ccStopCuePads, [&] (CcBinding b) { learned.push_back (b); });
    NoteBindAccess access;
    // Fills in the functions the calls below use, all working on this same flows object.
    flows->fillNoteBind (access);
    access.beginNoteLearn ([&] (int note, int channel)
    {
        ++noteLearns;
        EXPECT_EQ (note, 36);
        EXPECT_EQ (channel, 5);
    });
    flows->handleMidiNoteOn ("jack:a", 36, 5);
    EXPECT_EQ (noteLearns, 1);
    // Still two: the cancelled control learn was dropped and did not receive the note.
    EXPECT_EQ (learned.size(), 2u);
    EXPECT_TRUE (log.isEmpty());

    // The Triggers page's conflict line leaves its own pad out.
    const auto* intro = model.findCart (0, 0);
    // Channel 0 asks about any channel, so Panic, learned on channel 1, is in conflict, while the
    // pad is left out by its own id.
    EXPECT_EQ (access.describeNoteConflict (36, 0, intro->id), "Action: Panic");
    // On channel 3 Panic does not match, but the pad takes any channel, and -1 leaves no pad out.
    EXPECT_EQ (access.describeNoteConflict (36, 3, -1), "Intro");
}

// Pads belong to the Set and are forgotten with it. The deck keeps playing across the switch, so
// its held cue must stay known until the note-off arrives, or the preview would have no end.
TEST_F (MidiFlowsTest, ASetSwitchForgetsHeldPadsAndLearnsButKeepsTheDeckCue)
{
    pad ("Intro", 0, 0, 36);
    settings.setString (settings_key::midiBindings, "16,0,-1,40;");
    flows->loadMidiBindings();
    flows->handleMidiNoteOn ("jack:a", 36, 1);
    flows->handleMidiNoteOn ("jack:a", 40, 1);
    flows->handleMidiNoteOn ("jack:a", 40, 1); // held already: one cue preview
    bool learnCalled = false;
    // Started after the presses; a waiting learn would otherwise take the first of those notes.
    flows->startMidiLearn ([&] (int, int) { learnCalled = true; });

    flows->resetForSetSwitch();
    EXPECT_EQ (flows->learnState().noteLearnPending, false);
    flows->handleMidiNoteOff ("jack:a", 36, 1); // forgotten: no release
    // A deck cue is tied to the input that pressed it, unlike a pad, which any input can release.
    flows->handleMidiNoteOff ("jack:b", 40, 1); // another input does not release the deck cue
    EXPECT_TRUE (deckController.cueReleases.empty());
    flows->handleMidiNoteOff ("jack:a", 40, 1);
    EXPECT_EQ (deckController.cuePresses, 1);
    EXPECT_EQ (deckController.cueReleases, (std::vector<std::int64_t> { 101 }));
    EXPECT_EQ (log.joinIntoString ("|"), "press Intro");
    EXPECT_FALSE (learnCalled);

    // An input that goes away releases what it held.
    flows->handleMidiNoteOn ("jack:c", 40, 1);
    // Takes the place of a note-off that can no longer come. The token is 102, from the second
    // press, so the earlier cue is not released twice.
    flows->releaseHeldTriggersForInput ("jack:c");
    EXPECT_EQ (deckController.cueReleases, (std::vector<std::int64_t> { 101, 102 }));
}

// With the deck view connected, a MIDI deck CUE is the view's CUE press (its
// decision between back-to-cue, preview and a new cue point), and the
// note-off releases the token that press returned.
TEST_F (MidiFlowsTest, TheDeckCueNoteIsTheDeckViewsCuePressAndItsReleaseEndsThatPreview)
{
    std::vector<juce::String> calls;
    MidiFlows::Callbacks c;
    c.deck = [this]() -> deck::DeckUiController* { return &deckController; };
    c.pressDeckCue = [&]
    {
        // Token 7 is unlike those of the test deck, which start at 101, so the release below can
        // be traced to this callback.
        calls.push_back ("press");
        return (std::int64_t) 7;
    };
    c.releaseDeckCue = [&] (std::int64_t token) { calls.push_back ("release " + juce::String (token)); };
    c.clock = [this] { return now; };
    settings.setString (settings_key::midiBindings, "16,0,-1,40;");
    // A second set of flows with its own callbacks; the fixture's, which has no view callbacks,
    // stays idle. Callbacks this test does not need are left unset.
    MidiFlows viewFlows (MidiFlows::Services { model, settings, std::make_unique<FlowsTestInputs>() }, std::move (c));
    viewFlows.loadMidiBindings();

    viewFlows.handleMidiNoteOn ("jack:a", 40, 1);
    viewFlows.handleMidiNoteOn ("jack:a", 40, 1); // held already: no second press
    viewFlows.handleMidiNoteOff ("jack:a", 40, 1);
    EXPECT_EQ (calls, (std::vector<juce::String> { "press", "release 7" }));
    EXPECT_EQ (deckController.cuePresses, 0) << "the controller is reached through the view only";
    EXPECT_TRUE (deckController.cueReleases.empty());
}

} // namespace
} // namespace tarvelo
