// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set with one 10-second pad whose first 1.5 s are a low tone and the rest
// a high one. Alt+click opens the cue pad editor; the operator renames the
// pad, drags the trim start to about 2 s and saves: the Set file holds
// both, the pad shows the name, and a press plays from the new start (the
// high tone from its first block).
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/editor/TriggersCuePage.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double lowToneSeconds = 1.5;

// Same size and every pixel the same.
bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

class CueEditorProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        server = std::make_unique<JackServer> (JackServer::Options { 48000, 256, 2, 0, 1000 });
        ASSERT_TRUE (server->start());
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        ASSERT_TRUE (writeWav (padFile, deviceRate, 2, (juce::int64) (10.0 * deviceRate),
                               concat (sine (300.0, deviceRate, 0.8f), (juce::int64) (lowToneSeconds * deviceRate),
                                       sine (900.0, deviceRate, 0.8f))));
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Editor Show";
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Pad A";
        cart.filePath = padFile.getFullPathName();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    // A handle drag: press, a few moves on the way, release.
    bool drag (juce::Point<int> from, juce::Point<int> to)
    {
        if (! program.xdotool ({ "mousemove", "--sync", std::to_string (from.x), std::to_string (from.y), "mousedown", "1" }))
            return false;
        for (int i = 1; i <= 4; ++i)
        {
            const auto p = from + (to - from) * i / 4;
            if (! program.xdotool ({ "mousemove", "--sync", std::to_string (p.x), std::to_string (p.y) }))
                return false;
        }
        return program.xdotool ({ "mouseup", "1" });
    }

    // Starts the program on the Set, waits for its pad's whole file in memory
    // (the editor draws its waveform, a key press plays at once) and opens
    // the editor with Alt+click on the pad.
    void startAndOpenEditor (std::optional<TopLevelWindow>& main, std::optional<TopLevelWindow>& window)
    {
        ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
        main = program.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload] full installed"); })) << program.log();
        ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4), "alt"));
        ASSERT_TRUE (pollProgramUntil ([&] { return (window = editorWindow()).has_value(); }, 30000)) << program.log();
    }

    juce::String sql (const juce::String& query) { return querySqlite (setFile, query); }

    std::optional<TopLevelWindow> editorWindow()
    {
        return program.findWindow ([] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Cue Settings"); });
    }

    ProgramUnderTest program;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir media;
    juce::File padFile { media.file ("two-tones.wav") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Editor Show.tarvelo") };
};

} // namespace

TEST_F (CueEditorProcessTest, AltClickOpensTheEditorAndSaveStoresTheNewNameAndTrimStart)
{
    std::optional<TopLevelWindow> main, window;
    ASSERT_NO_FATAL_FAILURE (startAndOpenEditor (main, window));
    // WM_NAME is Latin-1: the em dash of the title is only in _NET_WM_NAME.
    EXPECT_TRUE (juce::String (window->name).endsWith (" Pad A")) << window->name;
    EXPECT_EQ (window->width, CartEditorComponent::editorWidth);
    EXPECT_EQ (window->height, CartEditorComponent::editorHeight);
    program.screenshot ("cue-editor-open.png");

    // Where the controls are: an editor laid out here as the program lays
    // it out.
    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = padFile.getFullPathName();
    context.mediaDurationMs = 10000;
    CartEditorComponent layout (context);
    const juce::Point<int> origin (window->x, window->y);
    auto* appearance = dynamic_cast<AppearanceCuePage*> (layout.getPage (0));
    ASSERT_NE (appearance, nullptr);
    const auto nameField = layout.getLocalArea (&appearance->getNameEditor(), appearance->getNameEditor().getLocalBounds());

    ASSERT_TRUE (program.click (origin + nameField.getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "Station Jingle" }));

    // The Trim tab, then the start handle from 0 s to 2 s of the 10 s cue.
    const int trimTab = layout.getTabNames().indexOf ("Trim");
    ASSERT_GE (trimTab, 0);
    ASSERT_TRUE (program.click (origin + juce::Point<int> (CartEditorComponent::tabListWidth / 2,
                                                   trimTab * CartEditorComponent::tabRowHeight + CartEditorComponent::tabRowHeight / 2)));
    layout.selectPage (trimTab);
    auto* trim = layout.findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    const auto wave = layout.getLocalArea (&trim->getWaveformView(), trim->getWaveformView().getLocalBounds());
    const int twoSecondsX = wave.getX() + (int) std::lround (0.2 * wave.getWidth());
    ASSERT_TRUE (drag (origin + juce::Point<int> (wave.getX() + 1, wave.getCentreY()),
                       origin + juce::Point<int> (twoSecondsX, wave.getCentreY())));
    program.screenshot ("cue-editor-trim.png");

    ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! editorWindow().has_value(); }, 30000)) << "Save closes the editor";

    // The Set file holds both at once (saved on Save, not by the debounce).
    juce::String row;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        row = sql ("SELECT name || '|' || trim_start_ms || '|' || trim_end_ms FROM carts WHERE slot = 0;");
        return row.startsWith ("Station Jingle|");
    }, 30000)) << row << "\n" << program.log();
    const auto parts = juce::StringArray::fromTokens (row, "|", "");
    EXPECT_NEAR (parts[1].getIntValue(), 2000, 120) << row;
    EXPECT_EQ (parts[2], "-1");
    EXPECT_TRUE (sql ("SELECT details_json FROM set_history_logs WHERE event_type = 'cue.settings_updated';")
                     .contains ("\"old_name\""));
    program.screenshot ("cue-editor-saved.png");

    // A press plays from the new start: the high tone from the first block.
    JackRecorder recorder ("editor-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4)));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto heard = recorder.channel (0);
        return std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; })
            >= (long) (deviceRate / 4);
    }, 30000)) << program.log();
    recorder.stopRecording();
    const auto samples = recorder.channel (0);
    size_t onset = 0;
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset + 9600, samples.size());
    EXPECT_NEAR (zeroCrossingFrequency (samples, deviceRate, onset + 2400, onset + 9600), 900.0, 900.0 * 0.03)
        << "the pad starts past the low tone";

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// Key learn on the Triggers page with real X keys: Ctrl+S is refused and the
// page keeps listening, Tab is swallowed, Backspace clears, focus moving to
// another window ends learning; the learnt key reaches the Set file on Save
// and fires the pad from the main window.
TEST_F (CueEditorProcessTest, TriggersPageLearnsARealKeyThatThenFiresThePad)
{
    std::optional<TopLevelWindow> main, window;
    ASSERT_NO_FATAL_FAILURE (startAndOpenEditor (main, window));

    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = padFile.getFullPathName();
    CartEditorComponent layout (context);
    const juce::Point<int> origin (window->x, window->y);
    const int triggersTab = layout.getTabNames().indexOf ("Triggers");
    ASSERT_GE (triggersTab, 0);
    layout.selectPage (triggersTab);
    auto* page = dynamic_cast<TriggersCuePage*> (layout.getPage (triggersTab));
    ASSERT_NE (page, nullptr);
    auto& learn = page->getHotkeyTile().getLearnButton();
    const auto learnAt = origin + layout.getLocalArea (&learn, learn.getLocalBounds()).getCentre();
    auto& keycap = page->getHotkeyTile().getKeycap();
    const auto keycapArea = layout.getLocalArea (&keycap, keycap.getLocalBounds()) + origin;

    // What the keycap shows on the screen now, once it has settled.
    int shot = 0;
    auto keycapNow = [&]
    {
        juce::Image settled;
        pollProgramUntil ([&]
        {
            const auto png = program.screenshot ("cue-editor-triggers-" + juce::String (shot++) + ".png");
            auto image = juce::ImageFileFormat::loadFrom (png).getClippedImage (keycapArea);
            const bool same = settled.isValid() && imagesEqual (settled, image);
            settled = image.createCopy();
            return same;
        }, 20000);
        return settled;
    };
    auto pressKey = [&] (const std::string& key) { return program.xdotool ({ "key", "--clearmodifiers", key }); };

    const auto triggersTabAt = origin + juce::Point<int> (CartEditorComponent::tabListWidth / 2,
                                                          triggersTab * CartEditorComponent::tabRowHeight
                                                              + CartEditorComponent::tabRowHeight / 2);
    ASSERT_TRUE (program.click (triggersTabAt));
    const auto notSet = keycapNow();

    ASSERT_TRUE (program.click (learnAt));
    const auto listening = keycapNow();
    EXPECT_FALSE (imagesEqual (listening, notSet)) << "Learn shows the page listening";

    ASSERT_TRUE (pressKey ("ctrl+s"));
    const auto reserved = keycapNow();
    EXPECT_FALSE (imagesEqual (reserved, listening)) << "Ctrl+S shows the reserved-key warning";
    EXPECT_FALSE (imagesEqual (reserved, notSet));
    ASSERT_TRUE (pressKey ("Tab"));
    EXPECT_TRUE (imagesEqual (keycapNow(), reserved)) << "Tab is swallowed: still listening";
    ASSERT_TRUE (pressKey ("k"));
    const auto learntK = keycapNow();
    EXPECT_FALSE (imagesEqual (learntK, reserved)) << "the key after Ctrl+S is stored";
    EXPECT_FALSE (imagesEqual (learntK, notSet));

    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (imagesEqual (keycapNow(), listening));
    ASSERT_TRUE (pressKey ("BackSpace"));
    EXPECT_TRUE (imagesEqual (keycapNow(), notSet)) << "Backspace clears the key and ends learning";

    // Focus leaves for the main window: learning ends, nothing stored.
    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (imagesEqual (keycapNow(), listening));
    const std::optional<TopLevelWindow> mainWindow = main;
    ASSERT_TRUE (mainWindow.has_value());
    // A click on the strip along the main window's top, where no control
    // reacts (there is no window manager to move the keyboard focus).
    const juce::Point<int> mainWindowStrip (mainWindow->x + mainWindow->width / 2, mainWindow->y + 8);
    ASSERT_TRUE (program.click (mainWindowStrip));
    EXPECT_TRUE (imagesEqual (keycapNow(), notSet)) << "focus loss ends learning";

    // Back in the editor (its tab list takes the first click), learn K for
    // good and save.
    ASSERT_TRUE (program.click (triggersTabAt));
    EXPECT_TRUE (imagesEqual (keycapNow(), notSet));
    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (imagesEqual (keycapNow(), listening));
    ASSERT_TRUE (pressKey ("k"));
    EXPECT_TRUE (imagesEqual (keycapNow(), learntK));
    ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! editorWindow().has_value(); }, 30000)) << "Save closes the editor";
    juce::String hotkey;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        hotkey = sql ("SELECT hotkey FROM carts WHERE slot = 0;");
        return hotkey.isNotEmpty();
    }, 30000)) << program.log();
    EXPECT_EQ (hotkey, "K");

    // The key fires the pad from the main window.
    JackRecorder recorder ("triggers-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutput (":out_", 0, 30000));
    recorder.startRecording();
    ASSERT_TRUE (program.click (mainWindowStrip));
    ASSERT_TRUE (pressKey ("k"));
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        const auto heard = recorder.channel (0);
        return std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; })
            >= (long) (deviceRate / 4);
    }, 30000)) << "K fires the pad\n" << program.log();
    recorder.stopRecording();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
