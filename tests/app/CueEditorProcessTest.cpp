// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set with one 10-second pad whose first 1.5 s are a low tone and the rest
// a high one. Alt+click opens the cue pad editor; the operator renames the
// pad, drags the trim start to about 2 s and saves: the Set file holds
// both, the pad shows the name, and a press plays from the new start (the
// high tone from its first block). The device has two stereo pairs, Master
// on the first and Phone on the second, so a routing change is heard.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/OutputBuses.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/AudioCuePage.h"
#include "CueEditorLayout.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/editor/TriggersCuePage.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double lowToneSeconds = 1.5;


class CueEditorProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        server = std::make_unique<JackServer> (JackServer::Options { 48000, 256, 4, 0, 1000 });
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

        // Master on the device's first pair, Phone on its second.
        const auto masterStart = busRoutingKey (masterBus, BusRoutingField::startChannel);
        const auto phoneStart = busRoutingKey (headphonesBus, BusRoutingField::startChannel);
        const auto masterCount = busRoutingKey (masterBus, BusRoutingField::channelCount);
        const auto phoneCount = busRoutingKey (headphonesBus, BusRoutingField::channelCount);
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() },
                         { masterStart.toRawUTF8(), "0" }, { masterCount.toRawUTF8(), "2" },
                         { phoneStart.toRawUTF8(), "2" }, { phoneCount.toRawUTF8(), "2" } });
    }

    // Changes the pad in the Set file, before the program starts.
    void editPadInSetFile (const std::function<void (Cart&)>& edit)
    {
        SetModel model;
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.loadInto (model));
        auto* cart = model.findCart (0, 0);
        ASSERT_NE (cart, nullptr);
        edit (*cart);
        ASSERT_TRUE (store.save (model));
    }

    // The RMS of the last 0.2 s each input of the recorder heard.
    static std::vector<double> recentLevels (const JackRecorder& recorder, int inputs)
    {
        std::vector<double> levels;
        for (int i = 0; i < inputs; ++i)
        {
            const auto heard = recorder.channel (i);
            const size_t window = (size_t) (deviceRate / 5);
            levels.push_back (heard.size() < window ? 0.0 : rmsOf (heard, heard.size() - window, heard.size()));
        }
        return levels;
    }

    // Polls until the pad is heard on both channels of one pair of a
    // four-input recorder and nothing on the other pair.
    testing::AssertionResult heardOnlyOnPair (const JackRecorder& recorder, int pair)
    {
        std::vector<double> levels;
        if (pollProgramUntil ([&]
            {
                levels = recentLevels (recorder, 4);
                const int other = 1 - pair;
                return levels[(size_t) (2 * pair)] > 0.1 && levels[(size_t) (2 * pair + 1)] > 0.1
                    && levels[(size_t) (2 * other)] < 0.001 && levels[(size_t) (2 * other + 1)] < 0.001;
            }, 30000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "Master " << levels[0] << " " << levels[1] << ", Phone " << levels[2]
                                           << " " << levels[3] << "\n" << program.log();
    }

    // A handle drag: press, a few moves on the way, release.
    bool drag (juce::Point<int> from, juce::Point<int> to)
    {
        if (! program.moveThen (from, { "mousedown", "1" }))
            return false;
        for (int i = 1; i <= 4; ++i)
        {
            const auto p = from + (to - from) * i / 4;
            if (! program.moveThen (p, {}))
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
        ASSERT_TRUE (pollProgramUntil ([&] { return (window = program.findCueEditor()).has_value(); }, 30000)) << program.log();
    }

    // Presses the pad in the main window and records the program's first
    // output until a quarter second of sound has come: what was heard, from
    // the first sound on.
    void recordAPress (const TopLevelWindow& main, std::vector<float>& heard)
    {
        JackRecorder recorder ("press-recorder", 1, 20.0);
        ASSERT_TRUE (recorder.isOpen());
        ASSERT_TRUE (connectToProgramOutput (recorder));
        recorder.startRecording();
        ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (main), 0, 4)));
        const auto loud = [] (float v) { return std::abs (v) >= 0.01f; };
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto samples = recorder.channel (0);
            return std::count_if (samples.begin(), samples.end(), loud) >= (long) (deviceRate / 4);
        }, 30000)) << program.log();
        recorder.stopRecording();
        const auto samples = recorder.channel (0);
        heard.assign (std::find_if (samples.begin(), samples.end(), loud), samples.end());
    }

    juce::String sql (const juce::String& query) { return querySqlite (setFile, query); }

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
    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (trimTab)));
    layout.selectPage (trimTab);
    auto* trim = layout.findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    const auto wave = layout.getLocalArea (&trim->getWaveformView(), trim->getWaveformView().getLocalBounds());
    const int twoSecondsX = wave.getX() + (int) std::lround (0.2 * wave.getWidth());
    ASSERT_TRUE (drag (origin + juce::Point<int> (wave.getX() + 1, wave.getCentreY()),
                       origin + juce::Point<int> (twoSecondsX, wave.getCentreY())));
    program.screenshot ("cue-editor-trim.png");

    // Text that is not a number typed into the Trim End box leaves it "to
    // the end" (it was read as 0 ms once).
    juce::Label* trimEndBox = nullptr;
    for (auto* child : trim->getTrimEndSlider().getChildren())
        if (trimEndBox == nullptr)
            trimEndBox = dynamic_cast<juce::Label*> (child);
    ASSERT_NE (trimEndBox, nullptr);
    const auto trimEndText = layout.getLocalArea (trimEndBox, trimEndBox->getLocalBounds());
    ASSERT_TRUE (program.click (origin + trimEndText.getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "abc" }));
    ASSERT_TRUE (program.xdotool ({ "key", "Return" }));

    ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000)) << "Save closes the editor";

    // The Set file holds both at once (saved on Save, not by the debounce).
    juce::String row;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        row = sql ("SELECT name || '|' || trim_start_ms || '|' || trim_end_ms FROM carts WHERE slot = 0;");
        return row.startsWith ("Station Jingle|");
    }, 30000)) << row << "\n" << program.log();
    const auto parts = juce::StringArray::fromTokens (row, "|", "");
    EXPECT_NEAR (parts[1].getIntValue(), 2000, 120) << row;
    EXPECT_EQ (parts[2], "-1") << "the typed text was no number";
    EXPECT_TRUE (sql ("SELECT details_json FROM set_history_logs WHERE event_type = 'cue.settings_updated';")
                     .contains ("\"old_name\""));
    program.screenshot ("cue-editor-saved.png");

    // A press plays from the new start: the high tone from the first block.
    std::vector<float> heard;
    ASSERT_NO_FATAL_FAILURE (recordAPress (*main, heard));
    ASSERT_LT (9600u, heard.size());
    EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, 2400, 9600), 900.0, 900.0 * 0.03)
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

    // What the keycap shows on the screen now, once it has settled (two
    // looks in a row the same).
    auto keycapNow = [&]
    {
        juce::Image settled;
        pollProgramUntil ([&]
        {
            auto image = screenImage (program.displayName()).getClippedImage (keycapArea);
            const bool same = settled.isValid() && test::samePixels (settled, image);
            settled = image.createCopy();
            return same;
        }, 20000);
        return settled;
    };
    auto pressKey = [&] (const std::string& key) { return program.xdotool ({ "key", "--clearmodifiers", key }); };

    const auto triggersTabAt = origin + cueEditorTabCentre (triggersTab);
    ASSERT_TRUE (program.click (triggersTabAt));
    const auto notSet = keycapNow();

    ASSERT_TRUE (program.click (learnAt));
    const auto listening = keycapNow();
    EXPECT_FALSE (test::samePixels (listening, notSet)) << "Learn shows the page listening";

    ASSERT_TRUE (pressKey ("ctrl+s"));
    const auto reserved = keycapNow();
    EXPECT_FALSE (test::samePixels (reserved, listening)) << "Ctrl+S shows the reserved-key warning";
    EXPECT_FALSE (test::samePixels (reserved, notSet));
    ASSERT_TRUE (pressKey ("Tab"));
    EXPECT_TRUE (test::samePixels (keycapNow(), reserved)) << "Tab is swallowed: still listening";
    ASSERT_TRUE (pressKey ("k"));
    const auto learntK = keycapNow();
    EXPECT_FALSE (test::samePixels (learntK, reserved)) << "the key after Ctrl+S is stored";
    EXPECT_FALSE (test::samePixels (learntK, notSet));

    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (test::samePixels (keycapNow(), listening));
    ASSERT_TRUE (pressKey ("BackSpace"));
    EXPECT_TRUE (test::samePixels (keycapNow(), notSet)) << "Backspace clears the key and ends learning";

    // Focus leaves for the main window: learning ends, nothing stored.
    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (test::samePixels (keycapNow(), listening));
    const std::optional<TopLevelWindow> mainWindow = main;
    ASSERT_TRUE (mainWindow.has_value());
    // A click on the strip along the main window's top, where no control
    // reacts (there is no window manager to move the keyboard focus).
    const juce::Point<int> mainWindowStrip (mainWindow->x + mainWindow->width / 2, mainWindow->y + 8);
    ASSERT_TRUE (program.click (mainWindowStrip));
    EXPECT_TRUE (test::samePixels (keycapNow(), notSet)) << "focus loss ends learning";

    // Back in the editor (its tab list takes the first click), learn K for
    // good and save.
    ASSERT_TRUE (program.click (triggersTabAt));
    EXPECT_TRUE (test::samePixels (keycapNow(), notSet));
    ASSERT_TRUE (program.click (learnAt));
    EXPECT_TRUE (test::samePixels (keycapNow(), listening));
    ASSERT_TRUE (pressKey ("k"));
    EXPECT_TRUE (test::samePixels (keycapNow(), learntK));
    ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000)) << "Save closes the editor";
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

// The live routing change: the pad plays (looped, so it still plays whatever
// the machine's pace) on Master; Phone on the Audio page moves its sound to
// the device's second pair at once, and Cancel puts it back on the first.
TEST_F (CueEditorProcessTest, PhoneRoutingMovesAPlayingPadToThePhonePairAndCancelMovesItBack)
{
    ASSERT_NO_FATAL_FAILURE (editPadInSetFile ([] (Cart& cart)
    {
        cart.playback.behaviorState = InheritState::override;
        cart.playback.behaviorOverride = CartBehavior::looped;
    }));
    std::optional<TopLevelWindow> main, window;
    ASSERT_NO_FATAL_FAILURE (startAndOpenEditor (main, window));

    JackRecorder recorder ("routing-recorder", 4, 90.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutputs (":out_", 4, 30000)) << program.log();
    recorder.startRecording();
    // A press plays the pad; the editor stays on it.
    ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4)));
    ASSERT_TRUE (heardOnlyOnPair (recorder, 0));

    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = padFile.getFullPathName();
    CartEditorComponent layout (context);
    const juce::Point<int> origin (window->x, window->y);
    const int audioTab = layout.getTabNames().indexOf ("Audio");
    ASSERT_GE (audioTab, 0);
    layout.selectPage (audioTab);
    auto* audio = dynamic_cast<AudioCuePage*> (layout.getPage (audioTab));
    ASSERT_NE (audio, nullptr);
    auto& phoneCard = audio->getRoutingSelector().getPhoneCard();
    const auto phoneAt = origin + layout.getLocalArea (&phoneCard, phoneCard.getLocalBounds()).getCentre();
    auto& masterCard = audio->getRoutingSelector().getMasterCard();
    const auto masterAt = origin + layout.getLocalArea (&masterCard, masterCard.getLocalBounds()).getCentre();

    // Phone adds the headphone cue to Master; Master then leaves Phone only.
    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (audioTab)));
    ASSERT_TRUE (program.click (phoneAt));
    ASSERT_TRUE (program.click (masterAt));
    EXPECT_TRUE (heardOnlyOnPair (recorder, 1)) << "the sound moves to the Phone pair";
    program.screenshot ("cue-editor-phone.png");

    ASSERT_TRUE (program.click (origin + layout.getCancelButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000)) << "Cancel closes the editor";
    EXPECT_TRUE (heardOnlyOnPair (recorder, 0)) << "Cancel moves it back";
    recorder.stopRecording();
    EXPECT_EQ (sql ("SELECT output_bus FROM carts WHERE slot = 0;"), "0") << "Cancel stores nothing";

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// Hot cues of a library-bound pad on the Trim page: a click on a hot cue
// pad adds a cue at the needle to the library's media.db, Ctrl+click makes
// it the pad's launch point, and after Save a press in the main window
// plays from the cue.
TEST_F (CueEditorProcessTest, AHotCueSetAtTheNeedleBecomesWhereThePadStarts)
{
    // Each second of the file has its own tone (200 Hz, 300 Hz, ...): the
    // tone heard first tells where the pad started.
    const auto toneOfSecond = [] (double seconds) { return 200.0 + 100.0 * std::floor (seconds); };
    ASSERT_TRUE (writeWav (padFile, deviceRate, 2, (juce::int64) (10.0 * deviceRate), [&] (int, juce::int64 frame)
    {
        const double t = (double) frame / deviceRate;
        return 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneOfSecond (t) * t);
    }));

    // The pad's file as an asset of the library the program opens.
    const juce::String asset = "media_0000cue0edit";
    juce::File mediaDb;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        mediaDb = library.getDatabaseFile();
    }
    ASSERT_TRUE (sqliteRun (mediaDb, assetInsertSql (asset, padFile.getFullPathName())));
    ASSERT_NO_FATAL_FAILURE (editPadInSetFile ([&] (Cart& cart) { cart.mediaAssetId = asset; }));

    std::optional<TopLevelWindow> main, window;
    ASSERT_NO_FATAL_FAILURE (startAndOpenEditor (main, window));

    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = padFile.getFullPathName();
    context.mediaAssetId = asset;
    context.mediaDurationMs = 10000;
    CartEditorComponent layout (context);
    const juce::Point<int> origin (window->x, window->y);
    const int trimTab = layout.getTabNames().indexOf ("Trim");
    ASSERT_GE (trimTab, 0);
    layout.selectPage (trimTab);
    auto* trim = layout.findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    const auto wave = layout.getLocalArea (&trim->getWaveformView(), trim->getWaveformView().getLocalBounds());
    auto& hotCuePad = trim->getHotCueRow().getPad (1);
    const auto padAt = origin + layout.getLocalArea (&hotCuePad, hotCuePad.getLocalBounds()).getCentre();

    // The needle to about 6.5 s, then hot cue pad 2. The view follows the
    // needle: a click leaves it where it is, and the waveform dragged 65 %
    // of its width to the left (away from the trim handles) moves it 6.5 s
    // later.
    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (trimTab)));
    const auto waveAt = [&] (double fraction)
    { return origin + juce::Point<int> (wave.getX() + (int) std::lround (fraction * wave.getWidth()), wave.getCentreY()); };
    ASSERT_TRUE (drag (waveAt (0.8), waveAt (0.15)));
    ASSERT_TRUE (program.click (padAt));
    const auto markerQuery = "SELECT cue_uid || '|' || position_seconds FROM media_cue_markers WHERE media_asset_id = '"
                             + asset + "' AND marker_type = 1 AND hot_index = 1;";
    juce::String marker;
    ASSERT_TRUE (pollProgramUntil ([&] { return (marker = sqliteAnswer (mediaDb, markerQuery)).contains ("|"); }, 30000))
        << marker << "\n" << program.log();
    const auto uid = marker.upToFirstOccurrenceOf ("|", false, false);
    const double cueSeconds = marker.fromFirstOccurrenceOf ("|", false, false).getDoubleValue();
    EXPECT_NEAR (cueSeconds, 6.5, 0.3) << marker;

    ASSERT_TRUE (program.click (padAt, "ctrl"));
    program.screenshot ("cue-editor-hot-cue.png");
    ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000)) << "Save closes the editor";
    ASSERT_TRUE (pollProgramUntil ([&] { return sql ("SELECT active_hot_cue_uid FROM carts WHERE slot = 0;") == uid; },
                                   30000))
        << sql ("SELECT active_hot_cue_uid FROM carts WHERE slot = 0;") << " is not " << uid;
    EXPECT_EQ (sqliteAnswer (mediaDb, markerQuery), marker) << "the launch point changes no marker";

    // A press plays from the cue: the tone of the cue's second first, in
    // what was heard up to where that second ends (less a margin).
    std::vector<float> heard;
    ASSERT_NO_FATAL_FAILURE (recordAPress (*main, heard));
    const auto toneFrames = (size_t) ((std::ceil (cueSeconds) - cueSeconds) * deviceRate);
    const auto analysed = std::min (toneFrames - std::min (toneFrames, (size_t) 2400), heard.size());
    ASSERT_GT (analysed, 4800u) << "the cue's second, heard";
    const double expected = toneOfSecond (cueSeconds);
    EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, 480, analysed), expected, expected * 0.03)
        << "the pad starts at the cue";
    EXPECT_TRUE (program.log().contains ("[hotcue.launch]")) << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// A pad whose whole file is never in memory: 25 minutes of 8 kHz mono, whose
// buffer at the device's 48 kHz stereo (about 550 MiB) exceeds the 512 MiB
// cache. Its media.db waveform rows are deleted before the program starts:
// Alt+click opens the editor, the Trim page rebuilds the peaks from the
// library's copy (three rows of the current format, fingerprinting the copy
// as the import did) and draws them; Shift+click on reopening draws the
// stored ones. The first half is loud and the second quiet, so drawn peaks
// differ between the halves and a view without peaks does not.
TEST_F (CueEditorProcessTest, APadNeverInMemoryGetsItsDeletedPeaksRebuiltAndDrawn)
{
    constexpr double longRate = 8000.0, longSeconds = 25.0 * 60.0;
    const auto longFile = media.file ("long-8k.wav");
    const auto longFrames = (juce::int64) (longRate * longSeconds);
    ASSERT_TRUE (writeWav (longFile, longRate, 1, longFrames,
                           concat (sine (440.0, longRate, 0.8f), longFrames / 2, sine (440.0, longRate, 0.2f))));
    juce::String asset, fingerprints;
    juce::File mediaDb;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        mediaDb = library.getDatabaseFile();
        asset = library.importFile (longFile, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
    }
    const auto rowsQuery = "SELECT group_concat(format_version || ':' || fingerprint, ',') FROM (SELECT * FROM "
                           "media_waveforms WHERE media_asset_id = '" + asset + "' ORDER BY resolution);";
    fingerprints = sqliteAnswer (mediaDb, rowsQuery);
    ASSERT_EQ (juce::StringArray::fromTokens (fingerprints, ",", "").size(), 3) << fingerprints;
    ASSERT_TRUE (sqliteRun (mediaDb, "DELETE FROM media_waveforms WHERE media_asset_id = '" + asset + "';"));
    ASSERT_EQ (sqliteAnswer (mediaDb, rowsQuery), "");
    ASSERT_NO_FATAL_FAILURE (editPadInSetFile ([&] (Cart& cart)
    {
        cart.filePath = longFile.getFullPathName();
        cart.mediaAssetId = asset;
    }));
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setInt (settings_key::cacheBudgetMaxMB, 512));
    }

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const auto padAt = padCentre (ProgramUnderTest::boundsOf (*main), 0, 4);

    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = longFile.getFullPathName();
    context.mediaAssetId = asset;
    context.mediaDurationMs = (int) (longSeconds * 1000.0);
    CartEditorComponent layout (context);
    const int trimTab = layout.getTabNames().indexOf ("Trim");
    ASSERT_GE (trimTab, 0);
    layout.selectPage (trimTab);
    auto* trim = layout.findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    const auto wave = layout.getLocalArea (&trim->getWaveformView(), trim->getWaveformView().getLocalBounds());

    // Columns of the loud fifth (10-30 %) whose pixel a quarter of the view
    // above its centre differs from that of the matching quiet column
    // (70-90 %), in thousandths: near 1000 with peaks drawn, 0 without.
    int shot = 0;
    auto loudQuietContrast = [&] (const TopLevelWindow& window)
    {
        const auto png = program.screenshot ("cue-editor-long-" + juce::String (shot++) + ".png");
        const auto image = juce::ImageFileFormat::loadFrom (png).getClippedImage (wave + juce::Point<int> (window.x, window.y));
        if (! image.isValid())
            return 0;
        const int y = image.getHeight() / 4, span = image.getWidth() / 5;
        int differing = 0;
        for (int i = 0; i < span; ++i)
            differing += image.getPixelAt (image.getWidth() / 10 + i, y) != image.getPixelAt (image.getWidth() * 7 / 10 + i, y) ? 1 : 0;
        return span > 0 ? differing * 1000 / span : 0;
    };
    auto openAndWaitForPeaks = [&] (const std::string& modifier)
    {
        ASSERT_TRUE (program.click (padAt, modifier));
        std::optional<TopLevelWindow> window;
        ASSERT_TRUE (pollProgramUntil ([&] { return (window = program.findCueEditor()).has_value(); }, 30000)) << program.log();
        ASSERT_TRUE (program.click (juce::Point<int> (window->x, window->y) + cueEditorTabCentre (trimTab)));
        int contrast = 0;
        EXPECT_TRUE (pollProgramUntil ([&] { return (contrast = loudQuietContrast (*window)) > 800; }, 60000))
            << modifier << ": contrast " << contrast << "\n" << program.log();
        ASSERT_TRUE (program.click (juce::Point<int> (window->x, window->y) + layout.getCancelButton().getBounds().getCentre()));
        ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000)) << "Cancel closes the editor";
    };

    ASSERT_NO_FATAL_FAILURE (openAndWaitForPeaks ("alt"));
    juce::String rows;
    EXPECT_TRUE (pollProgramUntil ([&] { return (rows = sqliteAnswer (mediaDb, rowsQuery)) == fingerprints; }, 30000))
        << rows << " is not " << fingerprints;
    EXPECT_FALSE (program.log().contains ("[preload] full installed")) << "the long pad never became resident";

    ASSERT_NO_FATAL_FAILURE (openAndWaitForPeaks ("shift"));
    EXPECT_EQ (sqliteAnswer (mediaDb, rowsQuery), fingerprints);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
