// The real program under Xvfb on a JACK dummy server of the test's own, over
// a media library whose deck run order holds a 440 Hz WAV made here, with
// Master on the device's first pair and Headphones on its second. The deck
// sits in the right sidebar from start-up; the operator plays the run
// order's first row with a double click, pauses and resumes it with PLAY,
// sends it to the headphones and back with the listen button, loads a cue
// pad's asset by dragging the pad onto the deck, drops a WAV from outside
// (imported, loaded, played) and pulls the gain fader to its floor, which
// silences the deck. A second, short run draws the deck on OpenGL.
#include "AppTestSupport.h"
#include "DeckScreenTargets.h"
#include "RecentlyHeard.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/OutputBuses.h"
#include "deck/views/PlaylistPanel.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/XScreen.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The share of the gain strip's value-text box (on the screen, the strip at
// `strip`) whose pixels differ from the text the strip itself draws at `dB`
// over the same background.
double gainTextMismatch (const std::vector<std::uint32_t>& screen, int screenWidth, juce::Rectangle<int> strip, float dB)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto at = [&] (int x, int y) { return screen[(size_t) y * (size_t) screenWidth + (size_t) x]; };
    DeckControlStrip reference;
    reference.setSize (strip.getWidth(), strip.getHeight());
    reference.value = dB;
    reference.enabled = true;
    juce::Image drawn (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
    {
        juce::Graphics g (drawn);
        g.fillAll (juce::Colour (at (strip.getX(), strip.getY())));
        reference.paintEntireComponent (g, false);
    }
    const juce::Rectangle<int> text (1, 5, strip.getWidth() - 2, 12);
    int differing = 0;
    for (int y = text.getY(); y < text.getBottom(); ++y)
        for (int x = text.getX(); x < text.getRight(); ++x)
            differing += drawn.getPixelAt (x, y).getARGB() != at (strip.getX() + x, strip.getY() + y) ? 1 : 0;
    return (double) differing / (double) (text.getWidth() * text.getHeight());
}

class DeckSidebarProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
    }

    // A media library whose run order holds the 440 Hz tone "Deck Tone".
    void writeLibraryWithRunOrder()
    {
        const auto tone = app::appDataRoot().getChildFile ("tones").getChildFile ("deck tone.wav");
        ASSERT_TRUE (tone.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (deviceRate * 60), sine (440.0, deviceRate, 0.5f)));
        {
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
        }
        const auto path = tone.getFullPathName();
        const auto seed = querySqlite (
            mediaDb, "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) "
                     "VALUES ('media_00000000d440', 'Deck Tone', '" + path + "', 2, '" + path.toLowerCase() + "', 60000);"
                     "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES "
                     "('variant_d440', 'media_00000000d440', 'source_reference', '" + path + "', 'wav');"
                     "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES "
                     "(3, 0, 'media_00000000d440', 'Deck Tone', 60000);"
                     "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '3') "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
        ASSERT_FALSE (seed.startsWith ("<error>")) << seed;
    }

    // Polls until the last 0.2 s of `input` holds a tone near `hz`.
    testing::AssertionResult hears (const JackRecorder& recorder, int input, double hz)
    {
        RecentlyHeardSound heard;
        if (pollProgramUntil ([&]
            {
                heard = recentlyHeard (recorder, input);
                return heard.rms > 0.1 && std::abs (heard.hz - hz) < 20.0;
            }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "input " << input << " rms " << heard.rms << " at " << heard.hz
                                           << " Hz, wanted " << hz << " Hz\n" << program.log();
    }

    // Polls until the last 0.2 s of every input in `inputs` held nothing.
    testing::AssertionResult silentOn (const JackRecorder& recorder, std::initializer_list<int> inputs)
    {
        RecentlyHeardSound loudest;
        if (pollProgramUntil ([&]
            {
                loudest = {};
                for (int input : inputs)
                    if (const auto h = recentlyHeard (recorder, input); h.peak > loudest.peak)
                        loudest = h;
                return recorder.recordedFrames() > (size_t) deviceRate && loudest.peak < 1.0e-5;
            }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "still heard: peak " << loudest.peak << " at " << loudest.hz << " Hz\n"
                                           << program.log();
    }

    // How often the program logged `text` so far.
    int countOf (const juce::String& text) const
    {
        const auto log = program.log();
        int n = 0;
        for (int at = log.indexOf (text); at >= 0; at = log.indexOf (at + 1, text))
            ++n;
        return n;
    }

    ProgramUnderTest program;
    TempDir scratch;
    juce::File mediaDb { app::appDataRoot().getChildFile ("media.db") };
};
} // namespace

TEST_F (DeckSidebarProcessTest, PlayPauseListenPadAndFileDropsAndTheGainFloorOnTheRunningDeck)
{
    // Eight outputs: Master on the first pair, Headphones on the second.
    JackServer server;
    ASSERT_TRUE (server.start()); // JACK_DEFAULT_SERVER, inherited by the program
    writeLibraryWithRunOrder();
    if (HasFatalFailure())
        return;

    // A Set whose first pad plays a 660 Hz asset of the library.
    const auto padTone = scratch.file ("pad tone.wav");
    ASSERT_TRUE (writeWav (padTone, deviceRate, 2, (juce::int64) (deviceRate * 60), sine (660.0, deviceRate, 0.5f)));
    const auto setFile = app::appDataRoot().getChildFile ("sets").getChildFile ("Deck Show.tarvelo");
    {
        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        MediaLibrary library;
        ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
        const auto asset = library.importFile (padTone, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Deck Show";
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Pad Tone";
        cart.mediaAssetId = asset;
        cart.filePath = padTone.getFullPathName();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    const auto masterStart = busRoutingKey (masterBus, BusRoutingField::startChannel);
    const auto masterCount = busRoutingKey (masterBus, BusRoutingField::channelCount);
    const auto phoneStart = busRoutingKey (headphonesBus, BusRoutingField::startChannel);
    const auto phoneCount = busRoutingKey (headphonesBus, BusRoutingField::channelCount);
    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" },
                     { masterStart.toRawUTF8(), "0" }, { masterCount.toRawUTF8(), "2" },
                     { phoneStart.toRawUTF8(), "2" }, { phoneCount.toRawUTF8(), "2" } });

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=1"); })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    EXPECT_TRUE (program.log().contains ("[deckgl] TARVELO_FORCE_NO_GL set")) << program.log();

    // Inputs 0, 1: Master; 2, 3: Headphones. Each step records afresh.
    JackRecorder recorder ("deck-recorder", 4, 90.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutputs (":out_", 4, 30000)) << program.log();
    recorder.startRecording();

    const auto window = ProgramUnderTest::boundsOf (*main);
    const auto deck = deckOnScreenIn (window);

    // A double click on the run order's first row plays it on Master.
    const auto row = deckFirstRowCentre (deck);
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (row.x), std::to_string (row.y), "click",
                                    "--repeat", "2", "--delay", "60", "1" }));
    ASSERT_TRUE (hears (recorder, 0, 440.0));
    program.screenshot ("deck-sidebar-playing.png");

    // PLAY while playing pauses; a second click plays on.
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    recorder.startRecording();
    ASSERT_TRUE (silentOn (recorder, { 0, 1, 2, 3 }));
    program.screenshot ("deck-sidebar-paused.png");
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 0, 440.0));

    // Listen moves the deck to the Headphones pair, and back.
    ASSERT_TRUE (program.click (deck.at (deck.layout.listen)));
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 2, 440.0));
    ASSERT_TRUE (hears (recorder, 3, 440.0));
    ASSERT_TRUE (silentOn (recorder, { 0, 1 }));
    EXPECT_TRUE (program.log().contains ("[deck.route] listen=phones")) << program.log();
    program.screenshot ("deck-sidebar-listening.png");
    ASSERT_TRUE (program.click (deck.at (deck.layout.listen)));
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 0, 440.0));
    ASSERT_TRUE (silentOn (recorder, { 2, 3 }));
    EXPECT_TRUE (program.log().contains ("[deck.route] listen=master")) << program.log();

    // The cue pad dragged (Ctrl held at the press) onto the deck loads its
    // asset; PLAY plays it.
    const int readyBeforePad = countOf ("[deck] ready \"");
    const auto pad = padCentre (window, 0, 1);
    const auto title = deck.at (deck.layout.title);
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (pad.x), std::to_string (pad.y),
                                    "keydown", "ctrl", "mousedown", "1",
                                    "mousemove", "--sync", std::to_string (pad.x + 20), std::to_string (pad.y + 5),
                                    "keyup", "ctrl",
                                    "mousemove", "--sync", std::to_string ((pad.x + title.x) / 2), std::to_string ((pad.y + title.y) / 2),
                                    "mousemove", "--sync", std::to_string (title.x), std::to_string (title.y),
                                    "mousemove", "--sync", std::to_string (title.x + 2), std::to_string (title.y + 1),
                                    "mouseup", "1" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return countOf ("[deck] ready \"") > readyBeforePad; })) << program.log();
    EXPECT_TRUE (program.log().contains ("[deck] ready \"pad tone\"")) << program.log(); // the asset's title
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 0, 660.0));

    // A WAV dropped from outside is imported, loaded and played.
    const auto dropped = scratch.file ("dropped tone.wav");
    ASSERT_TRUE (writeWav (dropped, deviceRate, 2, (juce::int64) (deviceRate * 60), sine (880.0, deviceRate, 0.5f)));
    const int readyBeforeDrop = countOf ("[deck] ready \"");
    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    ASSERT_TRUE (source.dropFiles (main->id, title.x, title.y, { dropped.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return countOf ("[deck] ready \"") > readyBeforeDrop; })) << program.log();
    EXPECT_TRUE (program.log().contains ("[deck.drop] Deck drop async imported=1")) << program.log();
    EXPECT_EQ (querySqlite (mediaDb, "SELECT count(*) FROM media_assets WHERE original_source_path = '"
                                         + dropped.getFullPathName() + "';"), "1");
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 0, 880.0));

    // The gain fader pulled below its bottom reads "-inf" and silences the deck.
    const auto gainTop = deck.origin + deck.layout.gain.getPosition();
    const auto gainThumb = deck.at (deck.layout.gain).withY (gainTop.y + deck.layout.gain.getHeight() / 3);
    const auto below = gainThumb.withY (gainTop.y + deck.layout.gain.getHeight() + 40);
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (gainThumb.x), std::to_string (gainThumb.y),
                                    "mousedown", "1",
                                    "mousemove", "--sync", std::to_string (gainThumb.x), std::to_string (gainThumb.y + 20),
                                    "mousemove", "--sync", std::to_string (below.x), std::to_string (below.y),
                                    "mouseup", "1" }));
    recorder.startRecording();
    ASSERT_TRUE (silentOn (recorder, { 0, 1, 2, 3 }));
    recorder.stopRecording();
    program.screenshot ("deck-sidebar-gain-floor.png");
    // The strip reads "-inf": its text box is the one the strip draws at
    // -100 dB, and unlike the one at unity.
    const auto strip = deck.layout.gain + deck.origin;
    int screenWidth = 0, screenHeight = 0;
    std::vector<std::uint32_t> screen;
    ASSERT_TRUE (screenPixels (program.displayName(), screenWidth, screenHeight, screen));
    ASSERT_TRUE (juce::Rectangle<int> (screenWidth, screenHeight).contains (strip));
    const auto floorMismatch = gainTextMismatch (screen, screenWidth, strip, -100.0f);
    const auto unityMismatch = gainTextMismatch (screen, screenWidth, strip, 0.0f);
    EXPECT_LT (floorMismatch, 0.02) << "unity " << unityMismatch;
    EXPECT_GT (unityMismatch, 0.05) << "floor " << floorMismatch;

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// Without TARVELO_FORCE_NO_GL the deck's surfaces get OpenGL contexts
// (Mesa's software renderer here) and the jog surface draws the wheel.
TEST_F (DeckSidebarProcessTest, WithOpenGlTheJogSurfaceDrawsTheWheel)
{
    JackServer server (JackServer::Options { 48000, 256, 2, 0, 0 });
    ASSERT_TRUE (server.start());
    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

    program.allowDeckGl();
    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return countOf ("[deckgl] context created") >= 2 && program.log().contains ("[deckgl] jog attached=1 live=1 shaders=1");
    })) << program.log();
    EXPECT_FALSE (program.log().contains ("[deckgl] TARVELO_FORCE_NO_GL set")) << program.log();

    // The wheel's square: the clear colour in its corner, the wheel's grey
    // rim (drawn by the painter the render thread shares) at its top.
    // Polled, since the first frames may still be on their way.
    const auto deck = deckOnScreenIn (ProgramUnderTest::boundsOf (*main));
    const auto jog = deck.layout.jog + deck.origin;
    ASSERT_GT (jog.getWidth(), 40);
    std::uint32_t corner = 0, rim = 0;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        corner = screenPixel (program.displayName(), jog.getX() + 1, jog.getY() + 1);
        rim = screenPixel (program.displayName(), jog.getCentreX(), jog.getY() + 7);
        return rim == 0xff3a3a3au && corner != rim && corner != 0;
    })) << std::hex << "corner " << corner << ", rim " << rim << "\n" << program.log();
    EXPECT_FALSE (program.log().contains ("[deckgl] NO GL CONTEXT")) << program.log();
    EXPECT_FALSE (program.log().contains ("[deckgl] GL CONTEXT UNUSABLE")) << program.log();
    program.screenshot ("deck-sidebar-gl.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
