// The real program under Xvfb on a JACK dummy server of the test's own, with
// a MIDI controller played by the test (a JACK client with a MIDI output
// port for its pads and a MIDI input port for its lights), driven the
// operator's way: Shift+click opens the cue pad editor of a pad that has no
// note, its Triggers page learns note 40 from the controller and Save keeps
// it. Note 40 then fires the pad (heard on the program's output) and the
// controller's light for it goes on, flashes, stays on, and goes dark when a
// second press stops the pad (toggle mode). Pressed again, the pad plays on
// while a MIDI Set trigger opens another Set whose pad has the same id, on
// note 41: that pad's light stays dark while the first Set's voice plays.
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetTriggerBinding.h"
#include "sets/SetsRegistry.h"
#include "settings/SettingsKeys.h"
#include "CueEditorLayout.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/TriggersCuePage.h"

#include "support/AudioFixtures.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int learnedNote = 40;
constexpr int otherSetPadNote = 41;
constexpr int setTriggerNote = 50;

// A Set of one looped toggle pad named `name` on `tone`, with `note` (-1 none).
juce::String writeLearnSet (const juce::File& file, const juce::String& name, const juce::File& tone, int note,
                            int& cartId)
{
    SetModel model;
    model.resetToNewSet();
    model.displayName = name;
    auto& cart = model.getOrCreateCart (0, 0);
    cart.name = name;
    cart.filePath = tone.getFullPathName();
    cart.midiNote = note;
    cart.playback.playModeState = InheritState::override;
    cart.playback.playModeOverride = CartPlayMode::toggle;
    cart.playback.behaviorState = InheritState::override;
    cart.playback.behaviorOverride = CartBehavior::looped;
    cartId = cart.id;
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    EXPECT_TRUE (store.close());
    return model.stableSetId;
}

// The velocities of the note-ons for `note` on channel 1 that reached the
// controller's lights, from the `from`-th message on.
std::vector<int> lightsFrom (JackMidiController& controller, int note, size_t from = 0)
{
    std::vector<int> out;
    const auto all = controller.received();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].size() == 3 && all[i][0] == 0x90 && all[i][1] == note)
            out.push_back (all[i][2]);
    return out;
}

// Repeats of one light (a resend of every note) count once.
std::vector<int> withoutRepeats (std::vector<int> v)
{
    v.erase (std::unique (v.begin(), v.end()), v.end());
    return v;
}

// The screen's pixels inside `area`, row by row.
std::vector<std::uint32_t> pixelsIn (const std::string& display, juce::Rectangle<int> area)
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> screen, out;
    if (! screenPixels (display, width, height, screen))
        return out;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (x >= 0 && y >= 0 && x < width && y < height)
                out.push_back (screen[(size_t) (y * width + x)]);
    return out;
}

class MidiLearnProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        app::appDataRoot().deleteRecursively();
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        const auto toneA = scratch.file ("a.wav");
        const auto toneB = scratch.file ("b.wav");
        ASSERT_TRUE (writeWav (toneA, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (1000.0, deviceRate, 0.5f)));
        ASSERT_TRUE (writeWav (toneB, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (500.0, deviceRate, 0.5f)));
        const auto idA = writeLearnSet (setA, "Learn A", toneA, -1, cartA);
        const auto idB = writeLearnSet (setB, "Learn B", toneB, otherSetPadNote, cartB);
        SetsRegistry registry;
        ASSERT_TRUE (registry.open (app::appDataRoot().getChildFile ("sets.db")));
        registry.registerOpenedInPlace (setA, idA, "Learn A", {});
        registry.registerOpenedInPlace (setB, idB, "Learn B", {});
        storeStartSettings ("system", [&] (AppSettingsStore& store)
        {
            ASSERT_TRUE (store.setString (settings_key::processingPreset, "0"));
            ASSERT_TRUE (store.setString (settings_key::setTriggers, setTriggersToJson ({ { idB, {}, 0, setTriggerNote } })));
        });
    }

    // The loudest sample of the program's first output over `frames` frames
    // from now (-1 when it could not listen).
    float peakHeard (size_t frames)
    {
        JackRecorder recorder ("learn-recorder", 1, 10.0);
        if (! recorder.isOpen() || ! recorder.connectFrom (outputPort, 0))
            return -1.0f;
        recorder.startRecording();
        if (! pollProgramUntil ([&] { return recorder.recordedFrames() >= frames; }, generousMs))
            return -1.0f;
        return (float) peakOf (recorder.channel (0), 0, frames);
    }

    std::string failure (JackMidiController& controller)
    {
        program.screenshot ("midi-learn-failure.png");
        std::string lights = "== lights received:";
        for (const auto& m : controller.received())
            if (m.size() == 3)
                lights += " " + std::to_string (m[1]) + "=" + std::to_string (m[2]);
        return lights + "\n" + program.log().toStdString();
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { .synchronous = true } }; // every light counts
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir scratch;
    juce::File setA { app::appDataRoot().getChildFile ("sets").getChildFile ("Learn A.tarvelo") };
    juce::File setB { app::appDataRoot().getChildFile ("sets").getChildFile ("Learn B.tarvelo") };
    int cartA = -1, cartB = -1;
    std::string outputPort;
};
} // namespace

TEST_F (MidiLearnProcessTest, ANoteLearntInTheEditorFiresThePadLightsItAndNeverLightsTheNextSetsPadOfTheSameId)
{
    ASSERT_EQ (cartA, cartB) << "both Sets' pads must share their id";
    JackMidiController controller ("controller", true);
    ASSERT_TRUE (controller.isOpen());
    ASSERT_TRUE (program.start ({ setA.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi] sync: bound [controller:midi_out]"); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        if (! log.contains ("[instance-status] Instance "))
            return false;
        const auto number = log.fromFirstOccurrenceOf ("[instance-status] Instance ", false, false).getIntValue();
        outputPort = "Tarvelo-" + std::to_string (number) + ":out_1";
        JackRecorder probe ("learn-probe", 1, 1.0);
        return ! probe.findOutputPorts (outputPort).empty();
    })) << program.log();

    // Shift+click: the pad's editor; its Triggers page, laid out here as the
    // program lays it out.
    const auto editor = program.openCueEditor (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4), "shift");
    ASSERT_TRUE (editor.has_value()) << program.log();
    CartEditorContext context;
    context.cart.name = "Learn A";
    CartEditorComponent layout (context);
    const juce::Point<int> origin (editor->x, editor->y);
    const int triggersTab = layout.getTabNames().indexOf ("Triggers");
    ASSERT_GE (triggersTab, 0);
    layout.selectPage (triggersTab);
    auto* triggers = dynamic_cast<TriggersCuePage*> (layout.getPage (triggersTab));
    ASSERT_NE (triggers, nullptr);
    const auto onScreen = [&] (juce::Component& c) { return layout.getLocalArea (&c, c.getLocalBounds()) + origin; };
    const auto keycap = onScreen (triggers->getMidiTile().getKeycap()).reduced (4);
    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (triggersTab)));
    // The page shows "not set" until the learn; Learn is on.
    std::vector<std::uint32_t> notSet;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto now = pixelsIn (program.displayName(), keycap);
        const bool steady = ! now.empty() && now == notSet;
        notSet = now;
        return steady;
    })) << program.log();
    program.screenshot ("midi-learn-triggers-page.png");
    ASSERT_TRUE (program.click (onScreen (triggers->getMidiTile().getLearnButton()).getCentre()));
    std::vector<std::uint32_t> listening;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        listening = pixelsIn (program.displayName(), keycap);
        return ! listening.empty() && listening != notSet;
    })) << "the Learn button did nothing\n" << program.log();

    controller.sendNoteOn (learnedNote, 1);
    controller.sendNoteOff (learnedNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi] learnt note 40 channel 1"); })) << program.log();
    // The keycap shows the note: neither "not set" nor "press a pad".
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto now = pixelsIn (program.displayName(), keycap);
        return ! now.empty() && now != notSet && now != listening;
    })) << program.log();
    program.screenshot ("midi-learn-note-learnt.png");
    ASSERT_TRUE (program.click (onScreen (layout.getSaveButton()).getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findWindow ([&] (const TopLevelWindow& w) { return w.id == editor->id; }).has_value(); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return querySqlite (setA, "SELECT midi_note FROM carts WHERE id = " + juce::String (cartA) + ";") == "40";
    })) << querySqlite (setA, "SELECT midi_note FROM carts;") << "\n" << program.log();

    // Note 40 fires the pad: it sounds and its light goes on, flashes dark
    // once (a late heartbeat may skip the dark step) and stays on.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi-fb] opening endpoint id#"); })) << program.log();
    const auto before = controller.received().size();
    controller.sendNoteOn (learnedNote, 1);
    controller.sendNoteOff (learnedNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return peakHeard (4800) >= 0.2f; })) << failure (controller);
    const auto lit = [&]
    {
        auto v = withoutRepeats (lightsFrom (controller, learnedNote, before));
        while (! v.empty() && v.front() == 0)
            v.erase (v.begin());
        return v;
    };
    ASSERT_TRUE (pollProgramUntil ([&] { return lit() == std::vector<int> { 127, 0, 127 } || lit() == std::vector<int> { 127 }; },
                                   generousMs))
        << failure (controller);
    // A second press stops it (toggle): silence and the light goes dark.
    controller.sendNoteOn (learnedNote, 1);
    controller.sendNoteOff (learnedNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto peak = peakHeard (4800);
        return peak >= 0.0f && peak < 0.01f;
    })) << failure (controller);
    ASSERT_TRUE (pollProgramUntil ([&] { return ! lit().empty() && lit().back() == 0; })) << failure (controller);
    EXPECT_TRUE (lit() == (std::vector<int> { 127, 0, 127, 0 }) || lit() == (std::vector<int> { 127, 0 }))
        << failure (controller);

    // Pressed again it plays on while the Set trigger's note opens Learn B,
    // whose pad has the same id, on note 41.
    controller.sendNoteOn (learnedNote, 1);
    controller.sendNoteOff (learnedNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return ! lit().empty() && lit().back() == 127; })) << failure (controller);
    ASSERT_TRUE (pollProgramUntil ([&] { return peakHeard (4800) >= 0.2f; })) << failure (controller);
    const auto beforeSwitch = controller.received().size();
    controller.sendNoteOn (setTriggerNote, 1);
    controller.sendNoteOff (setTriggerNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[set-switch] gen=") && program.log().contains ("phase=begin file=" + setB.getFullPathName());
    })) << failure (controller);
    // Opening the Set resends every light: Learn A's pad is not in this Set
    // (its note goes dark) and Learn B's pad does not play.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return ! lightsFrom (controller, otherSetPadNote, beforeSwitch).empty()
            && ! lightsFrom (controller, learnedNote, beforeSwitch).empty()
            && lightsFrom (controller, learnedNote, beforeSwitch).back() == 0;
    })) << failure (controller);
    // Learn A's voice still sounds: its id lives on in the ledger.
    ASSERT_TRUE (pollProgramUntil ([&] { return peakHeard (4800) >= 0.2f; })) << failure (controller);
    program.screenshot ("midi-learn-next-set.png");
    const auto otherLights = lightsFrom (controller, otherSetPadNote, beforeSwitch);
    EXPECT_TRUE (std::all_of (otherLights.begin(), otherLights.end(), [] (int v) { return v == 0; }))
        << "the next Set's pad of the same id lit\n" << failure (controller);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
